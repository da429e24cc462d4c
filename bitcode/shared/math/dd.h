/* Double-double arithmetic over the core's double vectors: a value is the unevaluated sum
 * h + l with |l| <= ulp(h) / 2 (after normalisation). Products are exact with fused
 * multiply-add where the build may use it, and by Dekker's splitting otherwise (operands
 * below 2^995 in magnitude). */
#ifndef ZELTO_MATH_DD_H
#define ZELTO_MATH_DD_H

typedef struct { vd h, l; } vdd;

ZM_INLINE vdd dd(vd h, vd l) {
  vdd r = {h, l};
  return r;
}
/* a + b exactly, for |a| >= |b| or a = 0. */
ZM_INLINE vdd fast_two_sum(vd a, vd b) {
  vd s = a + b;
  return dd(s, b - (s - a));
}
/* a + b exactly, any order. */
ZM_INLINE vdd two_sum(vd a, vd b) {
  vd s = a + b;
  vd bb = s - a;
  return dd(s, (a - (s - bb)) + (b - bb));
}
/* The upper 26 bits of a (Dekker's split). */
ZM_INLINE vd split_hi(vd a) {
  vd c = a * 134217729.0; /* 2^27 + 1 */
  return c - (c - a);
}
/* a * b exactly. */
ZM_INLINE vdd two_prod(vd a, vd b) {
  vd p = a * b;
#if ZM_FMA
  return dd(p, __builtin_elementwise_fma(a, b, -p));
#else
  vd ah = split_hi(a), al = a - ah, bh = split_hi(b), bl = b - bh;
  return dd(p, ((ah * bh - p) + ah * bl + al * bh) + al * bl);
#endif
}
/* a * a exactly. */
ZM_INLINE vdd two_sqr(vd a) {
  vd p = a * a;
#if ZM_FMA
  return dd(p, __builtin_elementwise_fma(a, a, -p));
#else
  vd ah = split_hi(a), al = a - ah;
  return dd(p, ((ah * ah - p) + 2.0 * ah * al) + al * al);
#endif
}

ZM_INLINE vdd dd_norm(vdd a) { return fast_two_sum(a.h, a.l); }
/* Per-lane choice and sign flip. */
ZM_INLINE vdd dd_sel(vl m, vdd a, vdd b) { return dd(m ? a.h : b.h, m ? a.l : b.l); }
ZM_INLINE vdd dd_negate_if(vdd a, vl m) { return dd(negate_if_d(a.h, m), negate_if_d(a.l, m)); }
ZM_INLINE vdd dd_neg(vdd a) { return dd(-a.h, -a.l); }
ZM_INLINE vdd dd_scale(vdd a, vd s) { return dd(a.h * s, a.l * s); } /* s a power of two */
/* Sums, accurate to about 2^-104 relative unless the operands cancel. */
ZM_INLINE vdd dd_add_d(vdd a, vd b) {
  vdd s = two_sum(a.h, b);
  return fast_two_sum(s.h, s.l + a.l);
}
ZM_INLINE vdd d_add_dd(vd a, vdd b) { return dd_add_d(b, a); }
ZM_INLINE vdd dd_add(vdd a, vdd b) {
  vdd s = two_sum(a.h, b.h);
  return fast_two_sum(s.h, s.l + (a.l + b.l));
}
/* a + b for |a.h| >= |b.h| (or a.h = 0). */
ZM_INLINE vdd dd_add_fast(vdd a, vdd b) {
  vdd s = fast_two_sum(a.h, b.h);
  return fast_two_sum(s.h, s.l + (a.l + b.l));
}
ZM_INLINE vdd dd_sub(vdd a, vdd b) { return dd_add(a, dd_neg(b)); }
/* Products and quotients, about 2^-102 relative. */
ZM_INLINE vdd dd_mul_d(vdd a, vd b) {
  vdd p = two_prod(a.h, b);
  return fast_two_sum(p.h, mla(a.l, b, p.l));
}
ZM_INLINE vdd dd_mul(vdd a, vdd b) {
  vdd p = two_prod(a.h, b.h);
  return fast_two_sum(p.h, mla(a.h, b.l, mla(a.l, b.h, p.l)));
}
ZM_INLINE vdd dd_sqr(vdd a) {
  vdd p = two_sqr(a.h);
  return fast_two_sum(p.h, mla(a.h + a.h, a.l, p.l));
}
/* a / b with one division: q = a.h / b.h, then the remainder's share. */
ZM_INLINE vdd dd_div(vdd a, vdd b) {
  vd inv = 1.0 / b.h;
  vd q = a.h * inv;
  vdd p = two_prod(q, b.h);
  vd r = ((a.h - p.h) - p.l + a.l) - q * b.l;
  return fast_two_sum(q, r * inv);
}
ZM_INLINE vdd d_div_dd(vd a, vdd b) { return dd_div(dd(a, (vd)0.0), b); }
ZM_INLINE vdd dd_rec(vdd b) { return d_div_dd((vd)1.0, b); }
/* sqrt(a) for a > 0: one Newton correction of the double root. */
ZM_INLINE vdd dd_sqrt(vdd a) {
  vd s = __builtin_elementwise_sqrt(a.h);
  vdd p = two_sqr(s);
  return fast_two_sum(s, ((a.h - p.h) - p.l + a.l) / (s + s));
}
/* A Horner step a * x + c for |c| above |a x| (or c = 0), as an unnormalised pair. */
ZM_INLINE vdd dd_mla_fast(vdd a, vdd x, vdd c) {
  vdd p = two_prod(a.h, x.h);
  vdd s = fast_two_sum(c.h, p.h);
  return dd(s.h, s.l + (c.l + mla(a.h, x.l, mla(a.l, x.h, p.l))));
}
/* One rounding of the pair. */
ZM_INLINE vd dd_val(vdd a) { return a.h + a.l; }

#endif
