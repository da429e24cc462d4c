/* Portable core of the double-precision vector math routines (see core.h for the build
 * parameters and the rules every routine keeps: per-lane selects, no conversion of a value
 * that may be out of range, lanes independent). Doubles are classified with floating-point
 * comparisons: no target the double routines run on flushes double subnormals.
 *
 * The 1.0-ulp routines keep their result as a double-double until the last step (dd.h), so
 * that one final rounding decides it; the 3.5-ulp routines compute in plain double. Integer
 * and floating-point conversions stay on 32-bit integers (or use the rounding constant), so
 * that the portable builds need no runtime helpers on 32-bit targets. */
#ifndef ZELTO_MATH_CORE_DP_H
#define ZELTO_MATH_CORE_DP_H

#include "coeffs_dp.h"
#include "dd.h"

typedef struct { vd a, b; } vd2;

extern const uint32_t rempitabdp[];

/* ---- classification and bits ---- */
#define DINF __builtin_inf()
ZM_INLINE vd fabs_dp(vd x) { return dfrom(dbits(x) & 0x7fffffffffffffffll); }
ZM_INLINE vl is_nan_d(vd x) { return x != x; }
ZM_INLINE vl is_inf_d(vd x) { return fabs_dp(x) == DINF; }
ZM_INLINE vl is_finite_d(vd x) { return fabs_dp(x) < DINF; }
ZM_INLINE vl is_nonfinite_d(vd x) { return ~(fabs_dp(x) < DINF); }
ZM_INLINE vl is_zero_d(vd x) { return x == 0.0; }
/* The sign bit as a mask (a shift, not a 64-bit comparison, which SSE4.1 lacks). */
ZM_INLINE vl is_neg_d(vd x) { return -(vl)((vul)dbits(x) >> 63); }
/* Bit b of q as a mask. */
/* A mask whose sign is bit b of q (every use tests or combines only the sign). The one-lane
 * builds shift the bit up instead of negating it: AArch64's unoptimised instruction selection
 * turns a sign test of 0 - x into a compare with the wrong condition on one of two selects
 * sharing it. */
#if ZM_VL == 1
ZM_INLINE vl bit_mask(vl q, int b) { return (vl)((vul)q << (63 - b)); }
#else
ZM_INLINE vl bit_mask(vl q, int b) { return -(vl)(((vul)q >> b) & 1); }
#endif
ZM_INLINE vd signbit_dp(vd x) { return dfrom(dbits(x) & (int64_t)0x8000000000000000ull); }
ZM_INLINE vd copysign_dp(vd x, vd y) {
  return dfrom((dbits(x) & 0x7fffffffffffffffll) | (dbits(y) & (int64_t)0x8000000000000000ull));
}
ZM_INLINE vd mulsign_dp(vd x, vd y) { /* x with its sign flipped where y is negative */
  return dfrom(dbits(x) ^ (dbits(y) & (int64_t)0x8000000000000000ull));
}
ZM_INLINE vd qnan_d(void) { return dfrom((vl)0x7ff8000000000000ll); }
/* Biased exponent field. */
ZM_INLINE vl exp_field(vd x) { return (vl)(((vul)dbits(x) >> 52) & 0x7ff); }
/* Exponent of a finite non-zero double, subnormals included. */
ZM_INLINE vl ilogb_any(vd x) {
  vl sub = fabs_dp(x) < 0x1p-1022;
  vd y = sub ? x * 0x1p54 : x;
  return exp_field(y) - 1023 - (sub & 54);
}
ZM_INLINE vd normalised(vd x) { return fabs_dp(x) < 0x1p-1022 ? x * 0x1p54 : x; }
/* x with its exponent field replaced (x normal, 1 <= field <= 2046). */
ZM_INLINE vd with_exp_field(vd x, vl field) {
  return dfrom((dbits(x) & (int64_t)0x800fffffffffffffull) | (field << 52));
}
/* x * 2^k for |k| <= 2046 when the result is normal or zero: two exact steps. */
ZM_INLINE vd scale2(vd x, vl k) {
  vl k1 = k >> 1;
  return x * pow2i(k1) * pow2i(k - k1);
}
/* 32-bit lanes of 64-bit lane values that fit, and back. */
ZM_INLINE vi narrow(vl x) { return __builtin_convertvector(x, vi); }
ZM_INLINE vl widen(vi x) { return __builtin_convertvector(x, vl); }

/* ---- rounding, bit and selection functions (exact) ---- */
/* For |x| < 2^52 the nearest integer is (|x| + 2^52) - 2^52; larger values are integral. */
ZM_INLINE vd rint_dp(vd x) {
#if ZM_HW_ROUND
  return __builtin_elementwise_roundeven(x);
#endif
  vd a = fabs_dp(x);
  vd r = copysign_dp((a + 0x1p52) - 0x1p52, x);
  return a < 0x1p52 ? r : x;
}
ZM_INLINE vd trunc_dp(vd x) {
#if ZM_HW_ROUND
  return __builtin_elementwise_trunc(x);
#endif
  vd a = fabs_dp(x);
  vd r = (a + 0x1p52) - 0x1p52;
  r = r > a ? r - 1.0 : r;
  return a < 0x1p52 ? copysign_dp(r, x) : x;
}
ZM_INLINE vd floor_dp(vd x) {
#if ZM_HW_ROUND
  return __builtin_elementwise_floor(x);
#endif
  vd t = trunc_dp(x);
  return t > x ? t - 1.0 : t;
}
ZM_INLINE vd ceil_dp(vd x) {
#if ZM_HW_ROUND
  return __builtin_elementwise_ceil(x);
#endif
  vd t = trunc_dp(x);
  return t < x ? t + 1.0 : t;
}
ZM_INLINE vd round_dp(vd x) {
  vd t = trunc_dp(x);
  vd frac = fabs_dp(x) - fabs_dp(t);
  return frac >= 0.5 ? copysign_dp(fabs_dp(t) + 1.0, x) : t;
}
ZM_INLINE vd2 modf_dp(vd x) {
  vd t = trunc_dp(x);
  vd f = copysign_dp(x - t, x);
  f = is_inf_d(x) ? copysign_dp((vd)0.0, x) : f;
  vd2 out = {f, t};
  return out;
}
ZM_INLINE vd fmax_dp(vd x, vd y) {
  vd r = x > y ? x : y;
  r = is_nan_d(y) ? x : r;
  return is_nan_d(x) ? y : r;
}
ZM_INLINE vd fmin_dp(vd x, vd y) {
  vd r = x < y ? x : y;
  r = is_nan_d(y) ? x : r;
  return is_nan_d(x) ? y : r;
}
ZM_INLINE vd fdim_dp(vd x, vd y) {
  vd r = x > y ? x - y : (vd)0.0;
  return is_nan_d(x) | is_nan_d(y) ? x + y : r;
}
/* A monotone integer key of a non-NaN double (both zeros map to 0). */
ZM_INLINE vl order_key_d(vd x) {
  vl b = dbits(x);
  return b < 0 ? -(b & 0x7fffffffffffffffll) : b;
}
ZM_INLINE vd nextafter_dp(vd x, vd y) {
  vl kx = order_key_d(x), ky = order_key_d(y);
  vl k = kx + (ky > kx ? (vl)1 : (vl)-1);
  vd r = dfrom(k < 0 ? (-k) | (int64_t)0x8000000000000000ull : k);
  r = k == 0 ? signbit_dp(x) : r; /* stepping to zero keeps the sign of x */
  r = kx == ky ? y : r;
  return is_nan_d(x) | is_nan_d(y) ? x + y : r;
}
ZM_INLINE vd sqrt_dp(vd x) { return __builtin_elementwise_sqrt(x); }

/* ---- exponent and mantissa access ---- */
ZM_INLINE vi ilogb_dp(vd x) {
  vl zero = is_zero_d(x), nonfinite = is_nonfinite_d(x);
  vi e = narrow(ilogb_any(zero | nonfinite ? (vd)1.0 : x));
  e = narrow(zero) ? (vi)INT32_MIN : e;
  return narrow(nonfinite) ? (vi)INT32_MAX : e;
}
ZM_INLINE vi expfrexp_dp(vd x) {
  vl special = is_zero_d(x) | is_nonfinite_d(x);
  vi e = narrow(ilogb_any(special ? (vd)1.0 : x)) + 1;
  return narrow(special) ? (vi)0 : e;
}
ZM_INLINE vd frfrexp_dp(vd x) {
  vl special = is_zero_d(x) | is_nonfinite_d(x);
  vd m = with_exp_field(normalised(special ? (vd)1.0 : x), (vl)1022);
  return special ? x : m;
}
/* x * 2^k rounded once: the exponent is set directly, and a subnormal result comes from
 * one multiplication of an exact normal value. */
ZM_INLINE vd ldexp_dp(vd x, vi k) {
  vl special = is_zero_d(x) | is_nonfinite_d(x);
  vd one = special ? (vd)1.0 : x;
  vl kk = widen(k > 2200 ? (vi)2200 : (k < -2200 ? (vi)-2200 : k));
  vl e = ilogb_any(one) + kk; /* unbiased exponent of the result */
  e = e > 1024 ? (vl)1024 : (e < -1222 ? (vl)-1222 : e);
  vl low = e < -1022;
  vd y = with_exp_field(normalised(one), (e > 1023 ? (vl)1023 : e) + 1023 + (low & 200));
  vd r = y * (low ? (vd)0x1p-200 : (e > 1023 ? (vd)2.0 : (vd)1.0));
  return special ? x : r;
}

/* ---- fused multiply-add ---- */
#if !ZM_FMA
/* 128-bit unsigned integers for the exact fused multiply-add of the builds without one. */
typedef struct { uint64_t hi, lo; } zm_u128;
/* a >> s, or-ing the bits shifted out into *sticky. */
static inline zm_u128 u128_shr(zm_u128 a, int s, int *sticky) {
  zm_u128 r;
  if (s <= 0)
    return a;
  if (s >= 128) {
    *sticky |= (a.hi | a.lo) != 0;
    r.hi = r.lo = 0;
  } else if (s >= 64) {
    *sticky |= (a.lo | (s > 64 ? a.hi << (128 - s) : 0)) != 0;
    r.lo = s == 64 ? a.hi : a.hi >> (s - 64);
    r.hi = 0;
  } else {
    *sticky |= (a.lo << (64 - s)) != 0;
    r.lo = (a.lo >> s) | (a.hi << (64 - s));
    r.hi = a.hi >> s;
  }
  return r;
}
static inline int u128_lt(zm_u128 a, zm_u128 b) { return a.hi < b.hi || (a.hi == b.hi && a.lo < b.lo); }
/* fma of one lane of finite non-zero operands, exact: the product of the mantissas and the
 * third operand are summed as 128-bit integers (the bits below the kept ones folded into a
 * sticky bit) and rounded once to nearest even at the result's precision, normal or
 * subnormal. Only 32-bit limb products and 64-bit operations, so that it runs anywhere. */
static inline double fma_exact_1(double a, double b, double c) {
  uint64_t bits[3];
  __builtin_memcpy(&bits[0], &a, 8);
  __builtin_memcpy(&bits[1], &b, 8);
  __builtin_memcpy(&bits[2], &c, 8);
  int ex[3];
  uint64_t m[3];
  for (int i = 0; i < 3; i++) { /* mantissas normalised to [2^52, 2^53), subnormals too */
    ex[i] = (int)((bits[i] >> 52) & 0x7ff);
    m[i] = bits[i] & 0xfffffffffffffull;
    if (ex[i]) {
      m[i] |= 1ull << 52;
    } else {
      int s = __builtin_clzll(m[i]) - 11;
      m[i] <<= s;
      ex[i] = 1 - s;
    }
  }
  uint64_t sp = (bits[0] ^ bits[1]) >> 63, sc = bits[2] >> 63;
  /* P = ma * mb in [2^104, 2^106) */
  uint64_t a1 = m[0] >> 32, a0 = m[0] & 0xffffffffu, b1 = m[1] >> 32, b0 = m[1] & 0xffffffffu;
  uint64_t mid = a1 * b0 + a0 * b1, low = a0 * b0;
  zm_u128 p;
  p.lo = low + (mid << 32);
  p.hi = a1 * b1 + (mid >> 32) + (p.lo < low);
  /* P << 20 and C << 73, both in [2^124, 2^126), and the exponents of their unit bits */
  p.hi = (p.hi << 20) | (p.lo >> 44);
  p.lo <<= 20;
  int exp_p = ex[0] + ex[1] - 2150 - 20;
  zm_u128 q = {m[2] << 9, 0};
  int exp_q = ex[2] - 1075 - 73;
  /* Align on the larger exponent. Bits are lost only in shifts above 20, and then the
   * shifted operand is the smaller by far. */
  int sticky = 0;
  int e = exp_p > exp_q ? exp_p : exp_q;
  p = u128_shr(p, e - exp_p, &sticky);
  q = u128_shr(q, e - exp_q, &sticky);
  zm_u128 r;
  uint64_t sign = sp;
  if (sp == sc) {
    r.lo = p.lo + q.lo;
    r.hi = p.hi + q.hi + (r.lo < p.lo);
  } else {
    if (u128_lt(p, q)) {
      zm_u128 t = p;
      p = q;
      q = t;
      sign = sc;
    }
    r.lo = p.lo - q.lo;
    r.hi = p.hi - q.hi - (p.lo < q.lo);
    if (sticky) { /* the smaller operand was a little larger than its kept bits */
      r.hi -= r.lo == 0;
      r.lo -= 1;
    }
  }
  if (!(r.hi | r.lo) && !sticky)
    return 0.0; /* exact cancellation */
  int top = r.hi ? 127 - __builtin_clzll(r.hi) : 63 - __builtin_clzll(r.lo);
  int keep = top - 52; /* lowest kept bit of a normal result */
  if (keep < -1074 - e)
    keep = -1074 - e;  /* subnormal: the grid of 2^-1074 */
  uint64_t mant;
  if (keep <= 0) {
    mant = r.lo << -keep; /* exact */
  } else {
    int unused = 0;
    mant = u128_shr(r, keep, &unused).lo;
    zm_u128 rem, half;
    if (keep >= 64) {
      rem.hi = keep == 64 ? 0 : r.hi & ((1ull << (keep - 64)) - 1);
      rem.lo = r.lo;
    } else {
      rem.hi = 0;
      rem.lo = r.lo & ((1ull << keep) - 1);
    }
    half.hi = keep > 64 ? 1ull << (keep - 65) : 0;
    half.lo = keep > 64 ? 0 : 1ull << (keep - 1);
    int at_half = rem.hi == half.hi && rem.lo == half.lo;
    if (u128_lt(half, rem) || (at_half && (sticky || (mant & 1))))
      mant++;
  }
  int exp = keep + e; /* value = mant * 2^exp */
  if (mant >> 53) {
    mant >>= 1;
    exp++;
  }
  uint64_t out;
  if (mant >> 52) {
    int field = exp + 1075;
    out = field >= 2047 ? 0x7ff0000000000000ull : ((uint64_t)field << 52) | (mant & 0xfffffffffffffull);
  } else {
    out = mant; /* subnormal: exp is -1074 */
  }
  out |= sign << 63;
  double d;
  __builtin_memcpy(&d, &out, 8);
  return d;
}
#endif
ZM_INLINE vd fma_dp(vd x, vd y, vd z) {
#if ZM_FMA
  return __builtin_elementwise_fma(x, y, z);
#else
  /* Special operands: the product is exact (a zero, infinite or NaN factor), or the sum is
   * the product alone (z zero) or z alone (z infinite, x and y finite). */
  vl xyfinite = is_finite_d(x) & is_finite_d(y);
  vl xyzero = is_zero_d(x) | is_zero_d(y);
  vd r = x * y + z;
  r = is_zero_d(z) & xyfinite & ~xyzero ? x * y : r;
  r = is_inf_d(z) & xyfinite ? z : r;
  vl full = xyfinite & ~xyzero & is_finite_d(z) & ~is_zero_d(z);
  if (anyl(full))
    for (int i = 0; i < ZM_CVL; i++)
      if (full[i])
        r[i] = fma_exact_1(x[i], y[i], z[i]);
  return r;
#endif
}

/* ---- remainders ---- */
/* |x| mod |y| exactly, with the parity of the quotient, for finite x and y != 0. Each step
 * takes a quotient q below 2^51 of s = |y| 2^j; q s is exact as a double-double and
 * r - q s is then exact. Divisors from 2^900 on are scaled by 2^-200 (exactly: every
 * remainder of such a divisor stays far above the subnormals). */
ZM_INLINE vd fmod_abs_dp(vd ax, vd ay, vl *odd) {
  vl huge = (ay >= 0x1p900) & (ax >= ay);
  vd scale = huge ? (vd)0x1p-200 : (vd)1.0;
  ax *= scale;
  ay *= scale;
  vd r = ax;
  vl parity = 0;
  vl busy = r >= ay;
  vl ey = ilogb_any(ay);
  vd ny = normalised(ay);
  while (anyl(busy)) {
    vl j = ilogb_any(busy ? r : ay) - ey - 50;
    j = j < 0 ? (vl)0 : j;
    vl es = ey + j;
    /* s = |y| 2^j: from the exponent while it is normal, else a small exact product */
    vd s = es >= -1022 ? with_exp_field(ny, es + 1023) : ay * pow2i(j);
    vd q = rint_d(r / s);
    /* near the largest doubles q s may round past them: work on halves there */
    vd h = r >= 0x1p1000 ? (vd)0.5 : (vd)1.0;
    vdd p = two_prod(q, s * h);
    vd nr = ((r * h - p.h) - p.l) / h;
    vl fix = nr < 0.0; /* the quotient was rounded up */
    nr = fix ? nr + s : nr;
    q = fix ? q - 1.0 : q;
    parity = busy & (j == 0) ? (rint_bits(q) & 1) : parity;
    r = busy ? nr : r;
    busy = r >= ay;
  }
  *odd = parity;
  return r / scale;
}
ZM_INLINE vd fmod_dp(vd x, vd y) {
  vl bad = is_nonfinite_d(x) | is_zero_d(y) | is_nan_d(y);
  vd ax = bad ? (vd)0.0 : fabs_dp(x);
  vd ay = bad ? (vd)1.0 : fabs_dp(y);
  vl odd;
  vd r = copysign_dp(fmod_abs_dp(ax, ay, &odd), x);
  return bad ? qnan_d() : r;
}
ZM_INLINE vd remainder_dp(vd x, vd y) {
  vl bad = is_nonfinite_d(x) | is_zero_d(y) | is_nan_d(y);
  vd ax = bad ? (vd)0.0 : fabs_dp(x);
  vd ay = bad | is_inf_d(y) ? (vd)1.0 : fabs_dp(y);
  vl odd;
  vd r = fmod_abs_dp(ax, ay, &odd);
  vd rest = ay - r; /* exact where it can equal r */
  vl up = (r > rest) | ((r == rest) & -odd); /* odd is 0 or 1 */
  r = up ? -rest : r;
  vd rf = mulsign_dp(r, x);
  rf = is_inf_d(y) & ~is_nonfinite_d(x) ? x : rf;
  return bad ? qnan_d() : rf;
}

/* ---- exponentials ---- */
/* e^(rh + rl) for |rh| <= ln2/2 (a little beyond is fine) and |rl| <= ulp(rh), as an
 * unnormalised pair: 1 + rh split exactly, the rest r^2 Q(r) + rl small beside it. */
ZM_INLINE vdd exp_reduced_dd(vd rh, vd rl) {
  vd q = poly(rh, C_EXPM1_D, COUNT(C_EXPM1_D));
  vd s = 1.0 + rh;
  return dd(s, ((1.0 - s) + rh) + mla(rh * rh, q, rl));
}
/* e^(yh + yl) = 2^k m for |yh| <= 1200: k and m (a double-double near [0.7, 1.42]). */
ZM_INLINE vdd exp_dd_k(vd yh, vd yl, vd *k) {
  vd kk = rint_d(yh * DLOG2E_H);
  vd t = mla(kk, (vd)-DLN2_1, yh); /* exact: k DLN2_1 is exact and close to yh */
  vd p2 = kk * DLN2_2;
  vd rh = t - p2;
  vdd r = two_sum(rh, ((t - rh) - p2) + yl); /* yl may be far above ulp(rh) */
  *k = kk;
  return exp_reduced_dd(r.h, r.l);
}
/* m 2^k for integral |k| <= 2100: two factors, so that a subnormal result rounds once. */
ZM_INLINE vd scale_by_d(vd m, vd k) {
  vd k1 = rint_d(k * 0.5);
  return m * pow2i(rint_bits(k1)) * pow2i(rint_bits(k - k1));
}
/* (m.h + m.l) 2^k rounded once for an integral k, subnormal results too: those are rounded
 * to a multiple of 2^-1074 from the scaled pair (m normalised), which would otherwise round
 * twice. */
ZM_INLINE vd round_dd_scaled(vdd m, vd k) {
  vd r = scale_by_d(m.h + m.l, k);
  vl sub = fabs_dp(r) < 0x1p-1022;
  if (anyl(sub)) {
    vd ks = sub ? k + 1074.0 : (vd)0.0; /* |m.h| 2^ks < 2^52 */
    vd h = scale_by_d(fabs_dp(m.h), ks), l = scale_by_d(mulsign_dp(m.l, m.h), ks);
    vd n = (h + 0x1p52) - 0x1p52;
    vd d = (h - n) + l;
    n = d > 0.5 ? n + 1.0 : (d < -0.5 ? n - 1.0 : n);
    r = sub ? copysign_dp(n * 0x1p-537 * 0x1p-537, m.h) : r;
  }
  return r;
}
/* The same for an unnormalised pair near [0.5, 2] on lanes that may reach the subnormals. */
ZM_INLINE vd scale_dd_by(vdd m, vd k, vl low) {
  vd r = scale_by_d(m.h + m.l, k);
  if (anyl(low))
    r = low ? round_dd_scaled(dd_norm(m), k) : r;
  return r;
}
ZM_INLINE vd clamp_d(vd x, double lo, double hi) { /* NaN stays NaN */
  x = x > hi ? (vd)hi : x;
  return x < lo ? (vd)lo : x;
}
/* m 2^k for m near [0.5, 2] and an integral k that keeps the result normal: the exponent
 * field is added to (as unsigned bits, so that lanes taken by the edge path may hold
 * anything). */
ZM_INLINE vd add_exponent(vd m, vd k) {
  vul kb = (vul)dbits(k + MAGIC_ROUND) - (vul)dbits((vd)MAGIC_ROUND);
  return dfrom((vl)((vul)dbits(m) + (kb << 52)));
}
/* The exponentials: a fast path for arguments whose results are normal, and the edge path
 * (clamped argument, two-step scaling, subnormal results rounded once, NaN) for lanes
 * beyond. */
ZM_INLINE vd exp_at(vd x) {
  vd k = rint_d(x * DLOG2E_H);
  vd t = mla(k, (vd)-DLN2_1, x); /* exact: k DLN2_1 is exact and close to x */
  vd p2 = k * DLN2_2;
  vd rh = t - p2;
  vdd m = exp_reduced_dd(rh, (t - rh) - p2);
  vd r = add_exponent(m.h + m.l, k);
  vl edge = ~(fabs_dp(x) <= 708.0);
  if (anyl(edge)) {
    vd xc = clamp_d(x, -760.0, 720.0);
    vd ke = rint_d(xc * DLOG2E_H);
    vd te = mla(ke, (vd)-DLN2_1, xc);
    vd pe = ke * DLN2_2;
    vd re = te - pe;
    r = edge ? scale_dd_by(exp_reduced_dd(re, (te - re) - pe), ke, (vl)-1) : r;
  }
  return r;
}
ZM_INLINE vd exp_dp(vd x) { return exp_at(x); }
/* 2^x = 2^k e^(r ln2) with r = x - k exact. */
ZM_INLINE vdd exp2_reduced(vd x, vd k) {
  vd r = x - k;
  vdd t = two_prod(r, (vd)DLN2_H);
  return exp_reduced_dd(t.h, mla(r, (vd)DLN2_L, t.l));
}
ZM_INLINE vd exp2_dp(vd x) {
  vd k = rint_d(x);
  vd r = add_exponent(dd_val(exp2_reduced(x, k)), k);
  vl edge = ~(fabs_dp(x) <= 1020.0);
  if (anyl(edge)) {
    vd xc = clamp_d(x, -1100.0, 1100.0);
    vd ke = rint_d(xc);
    r = edge ? scale_dd_by(exp2_reduced(xc, ke), ke, (vl)-1) : r;
  }
  return r;
}
/* 10^x = 2^k 10^r with r = x - k log10(2) exact as a double-double, then e^(r ln 10). */
ZM_INLINE vdd exp10_reduced(vd x, vd *kp) {
  vd k = rint_d(x * LOG2_10);
  vd t = mla(k, (vd)-DLOG10_2_1, x); /* exact */
  vd p2 = k * DLOG10_2_2;
  vd rh = t - p2;
  vd rl = (t - rh) - p2;
  vdd u = two_prod(rh, (vd)DLN10_H);
  *kp = k;
  u = fast_two_sum(u.h, mla(rh, (vd)DLN10_L, mla(rl, (vd)DLN10_H, u.l))); /* low part within ulp */
  return exp_reduced_dd(u.h, u.l);
}
ZM_INLINE vd exp10_dp(vd x) {
  vd k;
  vd r = add_exponent(dd_val(exp10_reduced(x, &k)), k);
  vl edge = ~(fabs_dp(x) <= 307.0);
  if (anyl(edge)) {
    vd ke;
    vdd m = exp10_reduced(clamp_d(x, -350.0, 320.0), &ke);
    r = edge ? scale_dd_by(m, ke, (vl)-1) : r;
  }
  return r;
}
/* e^r - 1 for the reduced argument of exp_dd_k, as a double-double accurate relative to
 * itself: r + r^2/2 exactly, then r^3 Q(r). */
ZM_INLINE vdd expm1_reduced_dd(vd rh, vd rl) {
  vdd h = two_sqr(rh);
  vd q = poly(rh, C_EXPM1T_D, COUNT(C_EXPM1T_D));
  vdd s = fast_two_sum(rh, h.h * 0.5);
  return fast_two_sum(s.h, s.l + mla(h.h * rh, q, mla(h.l, (vd)0.5, mla(rl, rh, rl))));
}
/* e^x - 1 = (2^k E + 2^k) - 1 with E = e^r - 1, each sum split exactly, so that nothing
 * cancels for any k (E itself for k = 0); from k = 1000 on the result is 2^k (E + 1). */
ZM_INLINE vd expm1_dp(vd x) {
  vd xc = clamp_d(x, -50.0, 720.0);
  vd k = rint_d(xc * DLOG2E_H);
  vd t = mla(k, (vd)-DLN2_1, xc);
  vd p2 = k * DLN2_2;
  vd rh = t - p2;
  vdd e = expm1_reduced_dd(rh, (t - rh) - p2);
  vl big = k > 1000.0;
  vd kc = big ? (vd)0.0 : k;
  vd a = scale_by_d(e.h, kc), b = scale_by_d(e.l, kc);
  vdd s1 = two_sum(a, scale_by_d((vd)1.0, kc));
  vdd s2 = two_sum(s1.h, (vd)-1.0);
  vd r = s2.h + (s2.l + (s1.l + b));
  r = k == 0.0 ? dd_val(e) : r; /* without the split of 1 + E, which would round twice */
  vdd one = two_sum((vd)1.0, e.h);
  r = big ? scale_by_d(one.h + (one.l + e.l), k) : r;
  return fabs_dp(x) < 0x1p-60 ? x : r; /* keeps -0 */
}
/* 3.5-ulp forms: the reduced argument rounded once. */
ZM_INLINE vd exp_reduced_35(vd r) {
  vd q = poly(r, C_EXPM1_D, COUNT(C_EXPM1_D));
  return 1.0 + mla(r * r, q, r);
}
ZM_INLINE vd exp2_35_dp(vd x) {
  vd k = rint_d(x);
  vd r = add_exponent(exp_reduced_35((x - k) * DLN2_H), k);
  vl edge = ~(fabs_dp(x) <= 1020.0);
  if (anyl(edge)) {
    vd xc = clamp_d(x, -1100.0, 1100.0);
    vd ke = rint_d(xc);
    r = edge ? scale_by_d(exp_reduced_35((xc - ke) * DLN2_H), ke) : r;
  }
  return r;
}
ZM_INLINE vd exp10_35_reduced(vd x, vd *kp) {
  vd k = rint_d(x * LOG2_10);
  *kp = k;
  return exp_reduced_35(mla(k, (vd)-DLOG10_2_2, mla(k, (vd)-DLOG10_2_1, x)) * DLN10_H);
}
ZM_INLINE vd exp10_35_dp(vd x) {
  vd k;
  vd r = add_exponent(exp10_35_reduced(x, &k), k);
  vl edge = ~(fabs_dp(x) <= 307.0);
  if (anyl(edge)) {
    vd ke;
    vd m = exp10_35_reduced(clamp_d(x, -350.0, 320.0), &ke);
    r = edge ? scale_by_d(m, ke) : r;
  }
  return r;
}

/* ---- logarithms ---- */
/* x = 2^e m with m in [sqrt(1/2), sqrt(2)), for positive finite x (subnormals too). */
ZM_INLINE vd log_split(vd x, vd *e) {
  vl sub = x < 0x1p-1022;
  vd y = sub ? x * 0x1p54 : x;
  vl b = dbits(y);
  /* the exponent of y / sqrt(1/2), biased to keep the shift logical */
  vl ei = (vl)(((vul)b - (vul)dbits((vd)0x1.6a09e667f3bcdp-1) + (1023ull << 52)) >> 52) - 1023;
  *e = __builtin_convertvector(narrow(ei - (sub & 54)), vd);
  return dfrom(b - (ei << 52));
}
/* log m for m in [sqrt(1/2), sqrt(2)), with f = m - 1 (exact) and s = f / (2 + f):
 * log m = f - f^2/2 + s (f^2/2 + R(s^2)), R(z) = z P(z). f - f^2/2 is split exactly; the
 * rest, below 6% of the result, is rounded (an unnormalised pair). */
ZM_INLINE vdd log_m_dd(vd m) {
  vd f = m - 1.0;
  vd s = f / (2.0 + f);
  vd z = s * s;
  vd r = z * poly(z, C_LOG35_D, COUNT(C_LOG35_D));
  vdd h = two_sqr(f);
  vd hh = h.h * 0.5;
  vdd a = fast_two_sum(f, -hh);
  return dd(a.h, a.l + mla(s, hh + r, h.l * -0.5));
}
/* e ln2 + l for an integral e and l = log m: e DLN2_1 is exact, and at least as large as l
 * unless e = 0. */
ZM_INLINE vdd add_e_ln2(vd e, vdd l) {
  vdd u = fast_two_sum(e * DLN2_1, l.h);
  return dd(u.h, u.l + mla(e, (vd)DLN2_2, l.l));
}
/* Special values: log(+-0) = -inf, log(x < 0) = NaN, log(+inf) = +inf, NaN stays. */
ZM_INLINE vd log_special_d(vd x, vd r) {
  r = is_zero_d(x) ? (vd)-DINF : r;
  r = x < 0.0 ? qnan_d() : r;
  r = x == DINF ? x : r;
  return is_nan_d(x) ? x : r;
}
ZM_INLINE vd safe_pos_d(vd x) { return (x > 0.0) & (x < DINF) ? x : (vd)1.0; }
ZM_INLINE vd log_dp(vd x) {
  vd e;
  vd m = log_split(safe_pos_d(x), &e);
  return log_special_d(x, dd_val(add_e_ln2(e, log_m_dd(m))));
}
ZM_INLINE vd log2_dp(vd x) {
  vd e;
  vd m = log_split(safe_pos_d(x), &e);
  vdd lm = log_m_dd(m);
  vdd l = two_prod(lm.h, (vd)DLOG2E_H);
  vdd u = fast_two_sum(e, l.h); /* |e| >= |l.h| or e = 0 */
  vd low = mla(lm.h, (vd)DLOG2E_L, mla(lm.l, (vd)DLOG2E_H, l.l));
  return log_special_d(x, u.h + (u.l + low));
}
ZM_INLINE vd log10_dp(vd x) {
  vd e;
  vd m = log_split(safe_pos_d(x), &e);
  vdd lm = log_m_dd(m);
  vdd l = two_prod(lm.h, (vd)DLOG10E_H);
  vdd u = fast_two_sum(e * DLOG10_2_1, l.h); /* exact product, as for ln 2 */
  vd low = mla(e, (vd)DLOG10_2_2, mla(lm.h, (vd)DLOG10E_L, mla(lm.l, (vd)DLOG10E_H, l.l)));
  return log_special_d(x, u.h + (u.l + low));
}
/* log(1 + x): 1 + x split exactly into w + c, log w + c / w; below 2^-12 the series
 * x - x^2/2 + x^3 (1/3 - x/4 + x^2/5 - x^3/6 + x^4/7), its first terms exact. */
ZM_INLINE vd log1p_dp(vd x) {
  vl lt_m1 = x < -1.0, eq_m1 = x == -1.0;
  vd u = lt_m1 | eq_m1 | is_nonfinite_d(x) ? (vd)0.0 : x;
  vdd w = two_sum((vd)1.0, u);
  vd e;
  vd m = log_split(w.h, &e);
  vdd l = add_e_ln2(e, log_m_dd(m));
  vd r = l.h + (l.l + w.l / w.h);
  static const double series[] = {1.0 / 3, -1.0 / 4, 1.0 / 5, -1.0 / 6, 1.0 / 7};
  vdd h = two_sqr(u);
  vdd sm = fast_two_sum(u, h.h * -0.5);
  vd rs = sm.h + (sm.l + mla(h.h * u, poly(u, series, COUNT(series)), h.l * -0.5));
  r = fabs_dp(x) < 0x1p-12 ? rs : r; /* keeps -0 */
  r = eq_m1 ? (vd)-DINF : r;
  r = lt_m1 ? qnan_d() : r;
  r = x == DINF ? x : r;
  return is_nan_d(x) ? x : r;
}
/* 3.5-ulp forms: the same steps, rounded. */
ZM_INLINE vd log_m_35(vd m) {
  vd f = m - 1.0;
  vd s = f / (2.0 + f);
  vd z = s * s;
  vd hh = 0.5 * f * f;
  return f - (hh - s * mla(z, poly(z, C_LOG35_D, COUNT(C_LOG35_D)), hh));
}
ZM_INLINE vd log35_dp(vd x) {
  vd e;
  vd m = log_split(safe_pos_d(x), &e);
  vd l = mla(e, (vd)DLN2_1, mla(e, (vd)DLN2_2, log_m_35(m)));
  return log_special_d(x, l);
}
ZM_INLINE vd log2_35_dp(vd x) {
  vd e;
  vd m = log_split(safe_pos_d(x), &e);
  return log_special_d(x, mla(log_m_35(m), (vd)DLOG2E_H, e));
}

/* ---- power ---- */
/* log |x| to about 2^-66 relative, for pow: the terms 2s and 2s^3/3 as double-doubles. */
ZM_INLINE vdd log_pow_dd(vd x) {
  vd e;
  vd m = log_split(x, &e);
  vdd s = dd_div(dd(m - 1.0, (vd)0.0), fast_two_sum((vd)1.0, m)); /* (m - 1) / (m + 1) */
  vdd s2 = dd_sqr(s);
  vd r = poly(s2.h, C_LOGR_D, COUNT(C_LOGR_D));
  vdd c = dd_add_d(dd((vd)DTWO_THIRDS_H, (vd)DTWO_THIRDS_L), s2.h * r);
  vdd lm = dd_add(dd_scale(s, (vd)2.0), dd_mul(dd_mul(s2, s), c));
  return dd_norm(add_e_ln2(e, lm));
}
ZM_INLINE vl is_integer_d(vd y) { return (fabs_dp(y) >= 0x1p52) | (trunc_dp(y) == y); }
ZM_INLINE vl is_odd_integer_d(vd y) {
  vd h = y * 0.5;
  return (fabs_dp(y) < 0x1p53) & (trunc_dp(y) == y) & (trunc_dp(h) != h);
}
/* C99 special cases of pow around a result r computed for finite non-zero x, finite y. */
ZM_INLINE vd pow_special_d(vd x, vd y, vd r) {
  vl yodd = is_odd_integer_d(y), yint = is_integer_d(y);
  vl xneg = is_neg_d(x), yneg = y < 0.0;
  r = xneg & yodd ? -r : r;
  r = xneg & ~yint ? qnan_d() : r;
  vd zr = yneg ? (vd)DINF : (vd)0.0; /* x = +-0 */
  zr = xneg & yodd ? -zr : zr;
  r = is_zero_d(x) ? zr : r;
  vd ir = yneg ? (vd)0.0 : (vd)DINF; /* x = +-inf */
  ir = xneg & yodd ? -ir : ir;
  r = is_inf_d(x) ? ir : r;
  vd ax = fabs_dp(x);
  vd yr = (ax < 1.0) == yneg ? (vd)DINF : (vd)0.0; /* y = +-inf */
  yr = ax == 1.0 ? (vd)1.0 : yr;
  r = is_inf_d(y) ? yr : r;
  r = is_nan_d(x) | is_nan_d(y) ? x + y : r;
  return is_zero_d(y) | (x == 1.0) ? (vd)1.0 : r;
}
ZM_INLINE vd pow_dp(vd x, vd y) {
  vd ax = fabs_dp(x);
  vdd l = log_pow_dd(safe_pos_d(ax));
  /* |y| beyond 2^64 only decides overflow or underflow, as 2^64 does */
  vd yc = is_nonfinite_d(y) ? (vd)0.0 : clamp_d(y, -0x1p64, 0x1p64);
  vdd t = two_prod(yc, l.h);
  t.l = mla(yc, l.l, t.l);
  vl big = fabs_dp(t.h) > 1200.0;
  t.h = big ? copysign_dp((vd)1200.0, t.h) : t.h;
  t.l = big ? (vd)0.0 : t.l;
  vd k;
  vdd m = exp_dd_k(t.h, t.l, &k);
  vd r = scale_dd_by(m, k, t.h < -708.0);
  /* positive finite x and finite y need none of the special cases */
  vl plain = (x > 0.0) & (x < DINF) & is_finite_d(y);
  return anyl(~plain) ? pow_special_d(x, y, r) : r;
}

/* ---- cube root ---- */
/* m^(1/3) for m in [1, 2): a fitted start, one Newton step in double, then a Newton
 * correction with the exact residual m - y^3, as a double-double. */
ZM_INLINE vd cbrt_start(vd m) {
  vd y = poly(m, C_CBRT, COUNT(C_CBRT));
  return y - (y - m / (y * y)) * (1.0 / 3.0);
}
/* |x| = 2^(3q + rem) m: m, q and rem in {0, 1, 2}, for finite non-zero x. */
ZM_INLINE vd cbrt_split(vd ax, vd *q, vd *rem) {
  vd n = normalised(ax);
  vd e = __builtin_convertvector(narrow(ilogb_any(ax)), vd);
  vd qq = rint_d(e * (1.0 / 3.0));
  vd rr = e - 3.0 * qq;
  *q = rr < 0.0 ? qq - 1.0 : qq;
  *rem = rr < 0.0 ? rr + 3.0 : rr;
  return with_exp_field(n, (vl)1023);
}
ZM_INLINE vd cbrt_dp(vd x) {
  vl special = is_zero_d(x) | is_nonfinite_d(x);
  vd q, rem;
  vd m = cbrt_split(special ? (vd)1.0 : fabs_dp(x), &q, &rem);
  vd y = cbrt_start(m);
  vdd y2 = two_sqr(y);
  vdd y3 = two_prod(y, y2.h);
  vd resid = ((m - y3.h) - y3.l) - y * y2.l;
  vdd c = fast_two_sum(y, resid / (3.0 * y2.h));
  vd ch = rem == 1.0 ? (vd)DCBRT2_H : (rem == 2.0 ? (vd)DCBRT4_H : (vd)1.0);
  vd cl = rem == 1.0 ? (vd)DCBRT2_L : (rem == 2.0 ? (vd)DCBRT4_L : (vd)0.0);
  vd r = dd_val(dd_mul(c, dd(ch, cl))) * pow2i(rint_bits(q));
  return special ? x + x : copysign_dp(r, x);
}
ZM_INLINE vd cbrt35_dp(vd x) {
  vl special = is_zero_d(x) | is_nonfinite_d(x);
  vd q, rem;
  vd m = cbrt_split(special ? (vd)1.0 : fabs_dp(x), &q, &rem);
  vd y = cbrt_start(m);
  y = y - (y - m / (y * y)) * (1.0 / 3.0);
  y = rem == 1.0 ? y * DCBRT2_H : (rem == 2.0 ? y * DCBRT4_H : y);
  vd r = y * pow2i(rint_bits(q));
  return special ? x + x : copysign_dp(r, x);
}

/* ---- trigonometric reduction ---- */
#define TWO_OVER_PI 0x1.45f306dc9c883p-1
/* x = q pi/2 + (h + l) for |x| >= 2^20 (finite): the bits of 2/pi that matter for x,
 * from the window of its exponent in rempitabdp, times the 53-bit mantissa m give x 2/pi
 * modulo 4 as a 2.126 fixed-point number (32-bit columns of 32x32-bit products); its nearest
 * quadrant and the rest, scaled by pi/2, follow. */
ZM_INLINE void reduce_large_dp(vd x, vdd *r, vl *qp) {
  vul b = (vul)dbits(x);
  vl idx = (vl)((b >> 52) & 0x7ff) - 1076 - REMPIDP_FIRST; /* window j = exponent - 1076 */
  idx = idx < 0 ? (vl)0 : idx;
  idx = idx > REMPIDP_ENTRIES - 1 ? (vl)(REMPIDP_ENTRIES - 1) : idx;
  vul w[6];
  for (int i = 0; i < ZM_CVL; i++) {
    const uint32_t *t = rempitabdp + REMPIDP_WORDS * idx[i];
    for (int j = 0; j < 6; j++)
      w[j][i] = t[j];
  }
  const vul lo32 = 0xffffffffu;
  vul m = (b & 0xfffffffffffffull) | (1ull << 52);
  vul mh = m >> 32, ml = m & lo32;
#define ZM_P(a, j) ((a) * w[j]) /* below 2^64: both factors below 2^32 */
  vul pl5 = ZM_P(ml, 5), ph5 = ZM_P(mh, 5), pl4 = ZM_P(ml, 4), ph4 = ZM_P(mh, 4);
  vul pl3 = ZM_P(ml, 3), ph3 = ZM_P(mh, 3), pl2 = ZM_P(ml, 2), ph2 = ZM_P(mh, 2);
  vul pl1 = ZM_P(ml, 1), ph1 = ZM_P(mh, 1), pl0 = ZM_P(ml, 0);
#undef ZM_P
  /* column c holds bits 32c .. 32c + 31 of the product above bit 64 (column -1 for carries) */
  vul cm = (pl5 >> 32) + (ph5 & lo32) + (pl4 & lo32);
  vul c0 = (ph5 >> 32) + (pl4 >> 32) + (ph4 & lo32) + (pl3 & lo32) + (cm >> 32);
  vul c1 = (ph4 >> 32) + (pl3 >> 32) + (ph3 & lo32) + (pl2 & lo32) + (c0 >> 32);
  vul c2 = (ph3 >> 32) + (pl2 >> 32) + (ph2 & lo32) + (pl1 & lo32) + (c1 >> 32);
  vul c3 = (ph2 >> 32) + (pl1 >> 32) + (ph1 & lo32) + (pl0 & lo32) + (c2 >> 32);
  /* the top 64 bits, rounded to the nearest quadrant (2^61 is half of one) */
  vul hi = (((c3 << 32) | (c2 & lo32)) + (1ull << 61));
  vl q = (vl)(hi >> 62);
  vul g = hi & ((1ull << 62) - 1); /* fraction + 1/2, 62 bits */
  vul lo = (c1 << 32) | (c0 & lo32);
  /* f = g 2^-62 - 1/2 + lo 2^-126 from exact 32-bit pieces, summed exactly */
  vd g1 = __builtin_convertvector(__builtin_convertvector(g >> 32, vu), vd) * 0x1p-30 - 0.5;
  vd g0 = __builtin_convertvector(__builtin_convertvector(g & lo32, vu), vd) * 0x1p-62;
  vd l1 = __builtin_convertvector(__builtin_convertvector(lo >> 32, vu), vd) * 0x1p-94;
  vd l0 = __builtin_convertvector(__builtin_convertvector(lo & lo32, vu), vd) * 0x1p-126;
  vdd s1 = two_sum(g1, g0);
  vdd s2 = two_sum(s1.h, l1);
  vdd s3 = two_sum(s2.h, l0);
  vdd f = fast_two_sum(s3.h, (s1.l + s2.l) + s3.l);
  vdd rr = dd_mul(f, dd((vd)DPIO2_H, (vd)DPIO2_L));
  vl neg = is_neg_d(x);
  *r = dd_negate_if(rr, neg);
  *qp = neg ? -q : q;
}
/* x = q pi/2 + (h + l) with |h + l| <= pi/4 (a hair beyond) and q modulo 4, for finite x.
 * With fused multiply-adds: x - k T1 is exact for |x| < 2^20 (k T1 and x are multiples of
 * 2^-52 there and the difference is below 1), k T2 is split exactly, and its subtraction
 * too; T1 + T2 + T3 is pi/2. Without: Cody-Waite with three 33-bit parts (k * part exact
 * below 2^20) and a fourth, the sums split exactly. Larger arguments by reduce_large_dp. */
ZM_INLINE vdd reduce_pio2_dp(vd x, vl *qp) {
  vd k = rint_d(x * TWO_OVER_PI);
#if ZM_FMA
  vd r1 = __builtin_elementwise_fma(-k, (vd)DPIO2T_1, x);
  vdd p = two_prod(k, (vd)DPIO2T_2);
  vdd s = two_sum(r1, -p.h);
  vdd r = fast_two_sum(s.h, __builtin_elementwise_fma(-k, (vd)DPIO2T_3, s.l - p.l));
#else
  vd t1 = mla(k, (vd)-DPIO2_1, x); /* exact */
  vdd s1 = two_sum(t1, k * -DPIO2_2);
  vdd s2 = two_sum(s1.h, k * -DPIO2_3);
  vdd r = fast_two_sum(s2.h, (s1.l + s2.l) - k * DPIO2_4);
#endif
  vl q = rint_bits(k);
  vl big = ~(fabs_dp(x) < 0x1p20);
  if (anyl(big)) {
    vdd rb;
    vl qb;
    reduce_large_dp(is_finite_d(x) ? x : (vd)0x1p20, &rb, &qb);
    r.h = big ? rb.h : r.h;
    r.l = big ? rb.l : r.l;
    q = big ? qb : q;
  }
  *qp = q & 3;
  return r;
}

/* sin and cos of a reduced argument h + l as unnormalised pairs (see the fits). */
ZM_INLINE vdd sin_r_dd(vdd r) {
  vd z = r.h * r.h;
  vd s = poly(z, C_SIN_D, COUNT(C_SIN_D));
  return dd(r.h, mla(r.h * z, s, mla(r.l * z, (vd)-0.5, r.l)));
}
/* The same to about 2^-60 relative: r^3/6 as a double-double, the rest of the polynomial
 * (r^5/120 and beyond) rounded. */
ZM_INLINE vdd sin_r_dd_precise(vdd r) {
  vdd z = two_sqr(r.h);
  vdd r3 = two_prod(r.h, z.h);
  r3.l = mla(r.h, z.l, r3.l);
  vdd t6 = two_prod(r3.h, (vd)-DSIXTH_H);
  t6.l = mla(r3.h, (vd)-DSIXTH_L, mla(r3.l, (vd)-DSIXTH_H, t6.l));
  const double d0 = (C_SIN_D[0] + DSIXTH_H) + DSIXTH_L; /* the fit's first term beyond -1/6 */
  vd rest = r3.h * mla(z.h, poly(z.h, C_SIN_D + 1, COUNT(C_SIN_D) - 1), (vd)d0);
  vdd a = fast_two_sum(r.h, t6.h);
  return dd(a.h, a.l + (t6.l + (rest + mla(r.l * z.h, (vd)-0.5, r.l))));
}
ZM_INLINE vdd cos_r_dd(vdd r) {
  vdd p = two_sqr(r.h);
  vd c = poly(p.h, C_COS_D, COUNT(C_COS_D));
  vdd a = fast_two_sum((vd)1.0, p.h * -0.5);
  return dd(a.h, a.l + mla(p.h * p.h, c, mla(-r.h, r.l, p.l * -0.5)));
}
/* The pair (sin, cos) of quadrant q from those of the reduced argument. */
ZM_INLINE void quadrant_dd(vdd s, vdd c, vl q, vdd *sp, vdd *cp) {
  vl swap = bit_mask(q, 0), sneg = bit_mask(q, 1), cneg = bit_mask(q + 1, 1);
  *sp = dd_negate_if(dd_sel(swap, c, s), sneg);
  *cp = dd_negate_if(dd_sel(swap, s, c), cneg);
}
ZM_INLINE vd nan_if_nonfinite_d(vd x, vd r) { return is_finite_d(x) ? r : x - x; }
ZM_INLINE vd2 sincos_dp(vd x) {
  vl q;
  vdd r = reduce_pio2_dp(x, &q);
  vdd s, c;
  quadrant_dd(sin_r_dd(r), cos_r_dd(r), q, &s, &c);
  vd sv = is_zero_d(x) ? x : dd_val(s); /* the reduction loses the sign of -0 */
  vd2 out = {nan_if_nonfinite_d(x, sv), nan_if_nonfinite_d(x, dd_val(c))};
  return out;
}
ZM_INLINE vd sin_dp(vd x) { return sincos_dp(x).a; }
ZM_INLINE vd cos_dp(vd x) { return sincos_dp(x).b; }
/* tan: the pairs normalised and divided (num / den with one residual step). */
ZM_INLINE vd tan_dp(vd x) {
  vl q;
  vdd r = reduce_pio2_dp(x, &q);
  vdd s = dd_norm(sin_r_dd_precise(r)), c = dd_norm(cos_r_dd(r));
  vl odd = bit_mask(q, 0);
  vdd num = dd_sel(odd, dd_neg(c), s), den = dd_sel(odd, s, c);
  vd t = dd_val(dd_div(num, den));
  return nan_if_nonfinite_d(x, is_zero_d(x) ? x : t);
}

/* 3.5-ulp forms. sin and cos alone reduce by multiples of pi (cos by odd multiples of
 * pi/2), so that one polynomial over |r| <= pi/2 serves; the sums round once each. */
ZM_INLINE vd sin35_poly(vd r) {
  vd z = r * r;
  return mla(r * z, poly(z, C_SIN35_D, COUNT(C_SIN35_D)), r);
}
/* r and the sign of sin(x) = +-sin(r) for x = n pi/2 + r with n = 2k (cos: n = 2k + 1),
 * |r| <= pi/2, from the quadrant reduction of a large x. */
ZM_INLINE vd half_turn_from_quadrant(vdd r, vl q, vl *neg) {
  vl odd = bit_mask(q, 0), up = odd & (r.h > 0.0);
  vdd p = dd_add(r, dd(up ? (vd)-DPIO2_H : (vd)DPIO2_H, up ? (vd)-DPIO2_L : (vd)DPIO2_L));
  *neg = bit_mask(q, 1) ^ up;
  return odd ? dd_val(p) : dd_val(r);
}
ZM_INLINE vd sin_cos35(vd x, int cos) {
  vd k = cos ? rint_d(mla(x, (vd)(TWO_OVER_PI * 0.5), (vd)-0.5)) : rint_d(x * (TWO_OVER_PI * 0.5));
  vd n = cos ? k + k + 1.0 : k + k; /* multiple of pi/2 */
  /* n DPIO2_1 and n DPIO2_2 are exact and the first subtraction is; the second is split, so
   * that the rest lands on its rounding error, not on a sum far above a small r */
  vdd t = two_sum(mla(n, (vd)-DPIO2_1, x), n * -DPIO2_2);
  vd r = t.h + mla(n, (vd)-DPIO2_4, mla(n, (vd)-DPIO2_3, t.l));
  vl neg = bit_mask(rint_bits(k), 0);
  neg = cos ? ~neg : neg;
  vl big = ~(fabs_dp(x) < 0x1p20);
  if (anyl(big)) {
    vdd rb;
    vl qb, negb;
    reduce_large_dp(is_finite_d(x) ? x : (vd)0x1p20, &rb, &qb);
    vd rr = half_turn_from_quadrant(rb, cos ? qb + 1 : qb, &negb);
    r = big ? rr : r;
    neg = big ? negb : neg;
  }
  vd s = sin35_poly(r);
  s = neg ? -s : s;
  return nan_if_nonfinite_d(x, (cos ? (vl)0 : is_zero_d(x)) ? x : s);
}
ZM_INLINE vd sin35_dp(vd x) { return sin_cos35(x, 0); }
ZM_INLINE vd cos35_dp(vd x) { return sin_cos35(x, 1); }
/* sin and cos of a reduced double: the same polynomials, rounded. */
ZM_INLINE vd sin_r35(vd r) {
  vd z = r * r;
  return mla(r * z, poly(z, C_SIN_D, COUNT(C_SIN_D)), r);
}
ZM_INLINE vd cos_r35(vd r) {
  vd z = r * r;
  return mla(z * z, poly(z, C_COS_D, COUNT(C_COS_D)), mla(z, (vd)-0.5, (vd)1.0));
}
ZM_INLINE vd reduce35_pio2(vd x, vl *q) {
  vdd r = reduce_pio2_dp(x, q);
  return r.h;
}
ZM_INLINE vd2 sincos35_dp(vd x) {
  vl q;
  vd r = reduce35_pio2(x, &q);
  vd s = sin_r35(r), c = cos_r35(r);
  vl swap = bit_mask(q, 0);
  vd ss = swap ? c : s, cc = swap ? s : c;
  ss = bit_mask(q, 1) ? -ss : ss;
  cc = bit_mask(q + 1, 1) ? -cc : cc;
  vd2 out = {nan_if_nonfinite_d(x, is_zero_d(x) ? x : ss), nan_if_nonfinite_d(x, cc)};
  return out;
}
/* tan from the tangent u of half the reduced argument: tan 2u = 2u / (1 - u^2), and in odd
 * quadrants -1 / tan 2u = (u^2 - 1) / 2u, one division either way. */
ZM_INLINE vd tan35_dp(vd x) {
  vl q;
  vdd r = reduce_pio2_dp(x, &q);
  vd h = r.h * 0.5, z = h * h;
  vd u = mla(h * z, poly(z, C_TAN35_D, COUNT(C_TAN35_D)), h) + r.l * 0.5;
  vd d = mla(-u, u, (vd)1.0), n = u + u;
  vl odd = bit_mask(q, 0);
  vd t = (odd ? -d : n) / (odd ? n : d);
  return nan_if_nonfinite_d(x, is_zero_d(x) ? x : t);
}

/* ---- sin(pi x) and cos(pi x): the reduction is exact ---- */
/* x = n/2 + r with |r| <= 1/4 (and n modulo 4). From 2^50 on, x is first reduced modulo 2
 * (exactly: x/2 and its integral part are exact). */
ZM_INLINE vd reduce_half(vd x, vl *q) {
  vd a = x;
  vl big = fabs_dp(x) >= 0x1p50;
  if (anyl(big))
    a = big ? x - 2.0 * trunc_dp(x * 0.5) : x;
  vd n = rint_d(a + a);
  *q = rint_bits(n);
  return a - 0.5 * n;
}
/* sin(pi r) and cos(pi r) for |r| <= 1/4, the Taylor terms up to r^5 (r^6) as
 * double-doubles, to about 2^-66: enough for one rounding within 0.5001 ulp. */
ZM_INLINE vdd sinpi_r_dd(vd r) {
  vdd z = two_sqr(r);
  vd t = poly(z.h, C_SINPI_D, COUNT(C_SINPI_D));
  vdd u = fast_two_sum((vd)DSINPI_5_H, t * z.h); /* r^7 on: below 2^-14 of the result */
  u.l += DSINPI_5_L;
  u = dd_mla_fast(u, z, dd((vd)DSINPI_3_H, (vd)DSINPI_3_L));
  u = dd_mla_fast(u, z, dd((vd)DPI_H, (vd)DPI_L));
  vdd p = two_prod(u.h, r);
  return dd(p.h, mla(u.l, r, p.l));
}
ZM_INLINE vdd cospi_r_dd(vd r) {
  vdd z = two_sqr(r);
  vd t = poly(z.h, C_COSPI_D, COUNT(C_COSPI_D));
  vdd u = fast_two_sum((vd)DCOSPI_6_H, t * z.h); /* r^8 on: below 2^-18 of the result */
  u.l += DCOSPI_6_L;
  u = dd_mla_fast(u, z, dd((vd)DCOSPI_4_H, (vd)DCOSPI_4_L));
  u = dd_mla_fast(u, z, dd((vd)DCOSPI_2_H, (vd)DCOSPI_2_L));
  return dd_mla_fast(u, z, dd((vd)1.0, (vd)0.0));
}
/* Signs: sinpi(n) is +-0 with the sign of x, cospi(n + 1/2) is +0. */
ZM_INLINE vd2 sincospi_finish(vd x, vd s, vd c, vl q) {
  vl swap = bit_mask(q, 0);
  vd ss = swap ? c : s, cc = swap ? s : c;
  ss = bit_mask(q, 1) ? -ss : ss;
  cc = bit_mask(q + 1, 1) ? -cc : cc;
  ss = is_zero_d(ss) ? signbit_dp(x) : ss;
  cc = is_zero_d(cc) ? (vd)0.0 : cc;
  vd2 out = {nan_if_nonfinite_d(x, ss), nan_if_nonfinite_d(x, cc)};
  return out;
}
ZM_INLINE vd2 sincospi_dp(vd x) {
  vl q;
  vd r = reduce_half(x, &q);
  vd s = dd_val(sinpi_r_dd(r));
  vl tiny = fabs_dp(x) < 0x1p-1000; /* pi x, whose double-double would lose its low part */
  if (anyl(tiny))
    s = tiny ? round_dd_scaled(dd_mul_d(dd((vd)DPI_H, (vd)DPI_L), x * 0x1p200), (vd)-200.0) : s;
  return sincospi_finish(x, s, dd_val(cospi_r_dd(r)), q);
}
ZM_INLINE vd sinpi_dp(vd x) { return sincospi_dp(x).a; }
ZM_INLINE vd cospi_dp(vd x) { return sincospi_dp(x).b; }
ZM_INLINE vd2 sincospi35_dp(vd x) {
  vl q;
  vd r = reduce_half(x, &q);
  vd z = r * r;
  vd s = r * poly(z, C_SINPI35_D, COUNT(C_SINPI35_D));
  vl tiny = fabs_dp(x) < 0x1p-1000;
  if (anyl(tiny))
    s = tiny ? (x * 0x1p200) * DPI_H * 0x1p-200 : s;
  vd c = mla(z, poly(z, C_COSPI35_D, COUNT(C_COSPI35_D)), (vd)1.0);
  return sincospi_finish(x, s, c, q);
}

/* ---- inverse trigonometric ---- */
/* atan(n / m) for 0 <= n <= m (m finite and non-zero, both below 2^900), as an
 * unnormalised pair in [0, pi/4]: for n / m above tan(pi/8), pi/4 + atan((n - m) / (n + m));
 * the quotient as a double-double, except for n below 2^-900, where atan(n / m) is the
 * rounded quotient itself (the residual would underflow). */
#define TAN_PI_8 0x1.a827999fcef32p-2
ZM_INLINE vdd atan_ratio_dd(vd n, vd m) {
  vl shift = n > TAN_PI_8 * m;
  vdd num = dd_sel(shift, two_sum(n, -m), dd(n, (vd)0.0));
  vdd den = dd_sel(shift, two_sum(n, m), dd(m, (vd)0.0));
  vdd t = dd_div(num, den);
  vl tiny = n < 0x1p-900;
  t = dd_sel(tiny, dd(n / m, (vd)0.0), t);
  vd z = t.h * t.h;
  vd tail = mla(t.h * z, poly(z, C_ATAN_D, COUNT(C_ATAN_D)), mla(t.l * z, (vd)-1.0, t.l));
  vdd a = fast_two_sum(shift ? (vd)DPIO4_H : (vd)0.0, t.h);
  return dd(a.h, a.l + (tail + (shift ? (vd)DPIO4_L : (vd)0.0)));
}
/* pi/2 - a and pi - a for a pair a in [0, pi/2]. */
ZM_INLINE vdd pio2_minus(vdd a) {
  vdd s = fast_two_sum((vd)DPIO2_H, -a.h);
  return dd(s.h, s.l + ((vd)DPIO2_L - a.l));
}
ZM_INLINE vdd pi_minus(vdd a) {
  vdd s = fast_two_sum((vd)DPI_H, -a.h);
  return dd(s.h, s.l + ((vd)DPI_L - a.l));
}
/* atan(n / m) for 0 <= n <= m: the two scaled together by a power of two so that m lies in
 * [2^-800, 2^900] (no overflow in the sums and products, no underflow in the residuals),
 * and m = 0 or m infinite taken as atan(0). */
ZM_INLINE vdd atan_ratio_scaled(vd n, vd m) {
  vd sc = m > 0x1p900 ? (vd)0x1p-600 : (m < 0x1p-800 ? (vd)0x1p600 : (vd)1.0);
  vl degenerate = is_zero_d(m) | is_inf_d(m);
  return atan_ratio_dd(degenerate ? (vd)0.0 : n * sc, degenerate ? (vd)1.0 : m * sc);
}
ZM_INLINE vd atan2_dp(vd y, vd x) {
  vd ay = fabs_dp(y), ax = fabs_dp(x);
  vl both_inf = is_inf_d(x) & is_inf_d(y);
  ay = both_inf ? (vd)1.0 : ay;
  ax = both_inf ? (vd)1.0 : ax;
  vl swap = ay > ax;
  vdd a = atan_ratio_scaled(swap ? ax : ay, swap ? ay : ax);
  a = dd_sel(swap, pio2_minus(a), a);
  a = dd_sel(is_neg_d(x), pi_minus(a), a);
  vd r = mulsign_dp(dd_val(a), y);
  return is_nan_d(x) | is_nan_d(y) ? x + y : r;
}
ZM_INLINE vd atan_dp(vd x) {
  vd ax = fabs_dp(x);
  vl swap = ax > 1.0;
  vdd a = atan_ratio_scaled(swap ? (vd)1.0 : ax, swap ? ax : (vd)1.0);
  a = dd_sel(swap, pio2_minus(a), a);
  vd r = mulsign_dp(dd_val(a), x);
  return is_nan_d(x) ? x : r;
}

/* asin a for a in [0, 1] as an unnormalised pair: up to 1/2 from the series in z = a^2;
 * above, through asin a = pi/2 - 2 asin(s), s = sqrt((1 - a) / 2) as a double-double
 * (z = s^2 exact). One polynomial serves both: its argument is chosen per lane. *big marks
 * the lanes of the second form, whose pair is 2 asin(s). */
ZM_INLINE vdd asin_kernel_dd(vd a, vl *big) {
  vl b = a > 0.5;
  vd z = b ? (1.0 - a) * 0.5 : a * a; /* (1 - a) / 2 is exact */
  vd s = __builtin_elementwise_sqrt(z);
  vdd p = two_sqr(s);
  vd sl = ((z - p.h) - p.l) / (s + s + 0x1p-1000); /* s = 0 at a = 1 */
  vd base = b ? s : a, low = b ? sl : (vd)0.0;
  vd tail = mla(base * z, poly(z, C_ASIN_D, COUNT(C_ASIN_D)), low);
  *big = b;
  return dd_sel(b, dd(base + base, tail + tail), dd(base, tail));
}
ZM_INLINE vd asin_dp(vd x) {
  vd a = fabs_dp(x);
  vl big;
  vdd k = asin_kernel_dd(a > 1.0 ? (vd)1.0 : a, &big);
  vdd r = dd_sel(big, pio2_minus(k), k);
  vd v = mulsign_dp(dd_val(r), x);
  return a > 1.0 ? qnan_d() : (is_nan_d(x) ? x : v);
}
ZM_INLINE vd acos_dp(vd x) {
  vd a = fabs_dp(x);
  vl big;
  vdd k = asin_kernel_dd(a > 1.0 ? (vd)1.0 : a, &big);
  vdd ks = dd_negate_if(k, is_neg_d(x)); /* asin x for the small lanes */
  vdd r = dd_sel(big, dd_sel(is_neg_d(x), pi_minus(k), k), pio2_minus(ks));
  vd v = dd_val(r);
  return a > 1.0 ? qnan_d() : (is_nan_d(x) ? x : v);
}

/* 3.5-ulp forms: the same steps in double. */
/* c - a for a constant c = h + l: one rounding at the result's magnitude. */
ZM_INLINE vd const_minus(double h, double l, vd a) { return (vd)h - (a - l); }
ZM_INLINE vd atan_ratio35(vd n, vd m) {
  vl shift = n > TAN_PI_8 * m;
  vd t = shift ? (n - m) / (n + m) : n / m;
  vd z = t * t;
  vd a = mla(t * z, poly(z, C_ATAN35_D, COUNT(C_ATAN35_D)), t);
  return shift ? const_minus(DPIO4_H, DPIO4_L, -a) : a;
}
ZM_INLINE vd atan2_35_dp(vd y, vd x) {
  vd ay = fabs_dp(y), ax = fabs_dp(x);
  vl both_inf = is_inf_d(x) & is_inf_d(y);
  ay = both_inf ? (vd)1.0 : ay;
  ax = both_inf ? (vd)1.0 : ax;
  vl swap = ay > ax;
  vd n = swap ? ax : ay, m = swap ? ay : ax;
  vd sc = m > 0x1p900 ? (vd)0x1p-600 : (vd)1.0; /* n + m must not overflow */
  vl degenerate = is_zero_d(m) | is_inf_d(m);
  vd a = atan_ratio35(degenerate ? (vd)0.0 : n * sc, degenerate ? (vd)1.0 : m * sc);
  a = swap ? const_minus(DPIO2_H, DPIO2_L, a) : a;
  a = is_neg_d(x) ? const_minus(DPI_H, DPI_L, a) : a;
  vd r = mulsign_dp(a, y);
  return is_nan_d(x) | is_nan_d(y) ? x + y : r;
}
ZM_INLINE vd atan35_dp(vd x) {
  vd ax = fabs_dp(x);
  vl swap = ax > 1.0;
  vd t = swap ? 1.0 / ax : ax; /* 1 / inf = 0 */
  vd a = atan_ratio35(t, (vd)1.0);
  a = swap ? const_minus(DPIO2_H, DPIO2_L, a) : a;
  vd r = mulsign_dp(a, x);
  return is_nan_d(x) ? x : r;
}
ZM_INLINE vd asin_inner35(vd a, vl big, vd *s) {
  vd z = big ? (1.0 - a) * 0.5 : a * a;
  vd r = big ? __builtin_elementwise_sqrt(z) : a;
  *s = r;
  return mla(r * z, poly(z, C_ASIN35_D, COUNT(C_ASIN35_D)), r);
}
ZM_INLINE vd asin35_dp(vd x) {
  vd a = fabs_dp(x), s;
  vl big = a > 0.5;
  vd p = asin_inner35(a, big, &s);
  vd r = big ? const_minus(DPIO2_H, DPIO2_L, p + p) : p;
  r = mulsign_dp(r, x);
  return a > 1.0 ? qnan_d() : (is_nan_d(x) ? x : r);
}
ZM_INLINE vd acos35_dp(vd x) {
  vd a = fabs_dp(x), s;
  vl big = a > 0.5;
  vd p = asin_inner35(a, big, &s);
  vd sp = mulsign_dp(p, x);
  vd r = big ? (is_neg_d(x) ? const_minus(DPI_H, DPI_L, p + p) : p + p) : const_minus(DPIO2_H, DPIO2_L, sp);
  return a > 1.0 ? qnan_d() : (is_nan_d(x) ? x : r);
}

/* ---- hyperbolic ---- */
/* e^a = E (a double-double) for 0 <= a <= 40. */
ZM_INLINE vdd exp_small_dd(vd a) {
  vd k;
  vdd m = dd_norm(exp_dd_k(a, (vd)0.0, &k));
  vd p = pow2i(rint_bits(k));
  return dd(m.h * p, m.l * p);
}
/* e^a / 2 for 0 <= a <= 720 (infinite beyond the doubles): k lowered by one, so that it
 * overflows only where the result does. */
ZM_INLINE vd half_exp_big(vd a) {
  vd k;
  vdd m = exp_dd_k(a > 720.0 ? (vd)720.0 : a, (vd)0.0, &k);
  return scale_by_d(dd_val(m), k - 1.0);
}
/* e^a - 1 for 0 <= a <= 40 as an unnormalised pair: 2^k E + (2^k - 1), E = e^r - 1. */
ZM_INLINE vdd expm1_small_dd(vd a) {
  vd k = rint_d(a * DLOG2E_H);
  vd t = mla(k, (vd)-DLN2_1, a);
  vd p2 = k * DLN2_2;
  vd rh = t - p2;
  vdd e = expm1_reduced_dd(rh, (t - rh) - p2);
  vd p = pow2i(rint_bits(k));
  vdd s = two_sum(e.h * p, p - 1.0);
  return dd(s.h, s.l + e.l * p);
}
/* e^a - 1 for 0 <= a <= 40 in double: 2^k E + (2^k - 1) (2^k - 1 exact up to k = 53,
 * and beyond it the -1 is below the result's ulp). */
ZM_INLINE vd expm1_small35(vd a) {
  vd k = rint_d(a * DLOG2E_H);
  vd r = mla(k, (vd)-DLN2_2, mla(k, (vd)-DLN2_1, a));
  vd e = mla(r * r, poly(r, C_EXPM1_D, COUNT(C_EXPM1_D)), r);
  vd p = pow2i(rint_bits(k));
  return mla(p, e, p - 1.0);
}
/* sinh: the odd polynomial up to 1/2, then (E + E / (E + 1)) / 2 with E = e^a - 1 (no
 * cancellation; as double-doubles in the 1-ulp form), and e^a / 2 from 22 on. */
ZM_INLINE vd sinh_at(vd x, int precise) {
  vd a = fabs_dp(x);
  vd z = a * a;
  vd r = mla(a * z, poly(z, C_SINH_D, COUNT(C_SINH_D)), a);
  vl mid = (a > 0.5) & (a <= 22.0);
  if (anyl(mid)) {
    vd am = mid ? a : (vd)1.0;
    vd s;
    if (precise) {
      vdd e = dd_norm(expm1_small_dd(am));
      s = dd_val(dd_add(e, dd_div(e, dd_add_d(e, (vd)1.0))));
    } else {
      vd e = expm1_small35(am);
      s = e + e / (e + 1.0);
    }
    r = mid ? s * 0.5 : r;
  }
  vl big = a > 22.0; /* e^-a is below half an ulp of e^a there */
  if (anyl(big))
    r = big ? half_exp_big(big ? a : (vd)22.0) : r;
  r = copysign_dp(r, x);
  return is_nan_d(x) ? x : r;
}
ZM_INLINE vd sinh_dp(vd x) { return sinh_at(x, 1); }
/* cosh: (E + 1/E) / 2 with E = e^a (as double-doubles in the 1-ulp form), e^a / 2 from 22
 * on. */
ZM_INLINE vd cosh_at(vd x, int precise) {
  vd a = fabs_dp(x);
  vl big = a > 22.0;
  vdd e = exp_small_dd(big ? (vd)0.0 : a);
  vd r = (precise ? dd_val(dd_add(e, dd_rec(e))) : e.h + 1.0 / e.h) * 0.5;
  if (anyl(big))
    r = big ? half_exp_big(a) : r;
  return is_nan_d(x) ? x : r;
}
ZM_INLINE vd cosh_dp(vd x) { return cosh_at(x, 1); }
/* tanh: the odd polynomial up to 1/4, then E / (E + 2) with E = e^2a - 1 (no
 * cancellation; as double-doubles in the 1-ulp form); 1 - 2e^-2a rounds to 1 from 19.1 on. */
ZM_INLINE vd tanh_at(vd x, int precise) {
  vd a = fabs_dp(x);
  vd z = a * a;
  vd r = mla(a * z, poly(z, C_TANH_D, COUNT(C_TANH_D)), a);
  vl mid = (a > 0.25) & (a <= 19.1);
  if (anyl(mid)) {
    vd a2 = mid ? a + a : (vd)1.0;
    vd t;
    if (precise) {
      vdd e = dd_norm(expm1_small_dd(a2));
      t = dd_val(dd_div(e, dd_add_d(e, (vd)2.0)));
    } else {
      vd e = expm1_small35(a2);
      t = e / (e + 2.0);
    }
    r = mid ? t : r;
  }
  r = a > 19.1 ? (vd)1.0 : r;
  r = copysign_dp(r, x);
  return is_nan_d(x) ? x : r;
}
ZM_INLINE vd tanh_dp(vd x) { return tanh_at(x, 1); }

/* log w for a double-double w > 0 with w.h normal: log w.h + w.l / w.h, as a pair. */
ZM_INLINE vdd log_of_dd(vdd w) {
  vd e;
  vd m = log_split(w.h, &e);
  vdd l = add_e_ln2(e, log_m_dd(m));
  return dd(l.h, l.l + w.l / w.h);
}
/* asinh |x| = log(a + sqrt(a^2 + 1)) with the sum as a double-double; from 2^28 on
 * log a + ln 2 (a^2 + 1 would round to a^2 and overflow later). */
ZM_INLINE vd asinh_dp(vd x) {
  vd a = fabs_dp(x);
  vl big = a > 0x1p28;
  vd as = big ? (vd)1.0 : a;
  vdd s = dd_sqrt(dd_add_d(two_sqr(as), (vd)1.0));
  vd r = dd_val(log_of_dd(dd_add_d(s, as)));
  if (anyl(big)) {
    vdd l = log_of_dd(dd(big & is_finite_d(a) ? a : (vd)1.0, (vd)0.0));
    r = big ? dd_val(dd_add(l, dd((vd)DLN2_H, (vd)DLN2_L))) : r;
  }
  r = a < 0x1p-26 ? mla(a * a * a, (vd)(-1.0 / 6.0), a) : r; /* a - a^3/6 */
  r = copysign_dp(r, x);
  return is_nonfinite_d(x) ? x : r;
}
/* acosh x = log(x + sqrt((x - 1)(x + 1))), x - 1 exact; from 2^28 on log x + ln 2. */
ZM_INLINE vd acosh_dp(vd x) {
  vl bad = x < 1.0, big = x > 0x1p28;
  vd d = bad | big | is_nan_d(x) ? (vd)1.0 : x;
  vdd u = dd_mul_d(two_sum(d, (vd)1.0), d - 1.0);
  vdd s = dd_sqrt(dd_add_d(u, (vd)0x1p-1074)); /* x = 1: sqrt of (0, 0) */
  vd r = dd_val(log_of_dd(dd_add_d(s, d)));
  r = d == 1.0 ? (vd)0.0 : r;
  if (anyl(big)) {
    vdd l = log_of_dd(dd(big & is_finite_d(x) ? x : (vd)1.0, (vd)0.0));
    r = big ? dd_val(dd_add(l, dd((vd)DLN2_H, (vd)DLN2_L))) : r;
  }
  r = bad ? qnan_d() : r;
  r = x == DINF ? x : r;
  return is_nan_d(x) ? x : r;
}
/* atanh a = log((1 + a) / (1 - a)) / 2, the quotient as a double-double. */
ZM_INLINE vd atanh_dp(vd x) {
  vd a = fabs_dp(x);
  vd as = a >= 1.0 ? (vd)0.0 : a;
  vdd w = dd_div(two_sum((vd)1.0, as), two_sum((vd)1.0, -as));
  vd r = dd_val(log_of_dd(w)) * 0.5;
  r = a < 0x1p-26 ? mla(a * a * a, (vd)(1.0 / 3.0), a) : r; /* a + a^3/3 */
  r = copysign_dp(r, x);
  r = a == 1.0 ? copysign_dp((vd)DINF, x) : r;
  r = a > 1.0 ? qnan_d() : r;
  return is_nan_d(x) ? x : r;
}

/* 3.5-ulp forms: the same steps, the last ones in double. */
ZM_INLINE vd sinh35_dp(vd x) { return sinh_at(x, 0); }
ZM_INLINE vd cosh35_dp(vd x) { return cosh_at(x, 0); }
ZM_INLINE vd tanh35_dp(vd x) { return tanh_at(x, 0); }

/* ---- hypotenuse ---- */
/* sqrt(m^2 + n^2) with the sum of squares as a double-double and one Newton correction of
 * its root: within 0.5 ulp and a hair. m and n are scaled by a power of two into the range
 * where the squares' low parts stay normal; results that reach the subnormals are rounded
 * once from the scaled pair. */
ZM_INLINE vd hypot_dp(vd x, vd y) {
  vd ax = fabs_dp(x), ay = fabs_dp(y);
  vd m = ax > ay ? ax : ay, n = ax > ay ? ay : ax;
  vd e = m > 0x1p500 ? (vd)-600.0 : (m < 0x1p-450 ? (vd)600.0 : (vd)0.0);
  vd sc = pow2i(rint_bits(e));
  vd ms = m * sc, ns = n * sc;
  vl bad = is_nonfinite_d(m) | is_zero_d(m);
  ms = bad ? (vd)1.0 : ms;
  ns = bad ? (vd)0.0 : ns;
  vdd p = two_sqr(ms), q = two_sqr(ns);
  vdd s = two_sum(p.h, q.h);
  s = fast_two_sum(s.h, s.l + (p.l + q.l));
  vdd r = dd_sqrt(s);
  vd v = round_dd_scaled(r, -e);
  v = is_zero_d(m) ? (vd)0.0 : v;
  v = is_nan_d(x) | is_nan_d(y) ? x + y : v;
  return is_inf_d(x) | is_inf_d(y) ? (vd)DINF : v;
}
/* The 3.5-ulp form: the same scaling, the sum and root rounded. */
ZM_INLINE vd hypot35_dp(vd x, vd y) {
  vd ax = fabs_dp(x), ay = fabs_dp(y);
  vd m = ax > ay ? ax : ay;
  vd sc = m > 0x1p500 ? (vd)0x1p-600 : (m < 0x1p-450 ? (vd)0x1p600 : (vd)1.0);
  vd xs = ax * sc, ys = ay * sc;
  vd v = __builtin_elementwise_sqrt(mla(xs, xs, ys * ys)) / sc;
  v = is_nan_d(x) | is_nan_d(y) ? x + y : v;
  return is_inf_d(x) | is_inf_d(y) ? (vd)DINF : v;
}

/* ---- error functions ---- */
/* erfc a for 1/2 <= a <= 27.3 as a double-double: e^(-a^2) (a^2 exact) times the fit of its
 * interval (its constant term a double-double), and the scale 2^k kept apart (*k), so that
 * subnormal results round once. */
ZM_INLINE vdd erfc_big_dd(vd a, vd *k) {
  vl tail = a >= 4.0;
  vd row = tail ? (vd)7.0 : trunc_dp(a + a - 1.0); /* intervals of width 1/2 from 1/2 */
  vd v = tail ? 1.0 / (a * a) : a - mla(row, (vd)0.5, (vd)0.75);
  vl ri = rint_bits(row);
  vd c[15];
  for (int i = 0; i < ZM_CVL; i++)
    for (int j = 0; j < 15; j++)
      c[j][i] = C_ERFC_D[ri[i]][j];
  vdd f = fast_two_sum(c[0], v * polyev(v, c + 2, 13));
  f.l += c[1];
  vdd a2 = two_sqr(a);
  vdd m = dd_mul(dd_norm(exp_dd_k(-a2.h, -a2.l, k)), f);
  return dd_sel(tail, dd_div(m, dd(a, (vd)0.0)), m);
}
/* erf a = (2/sqrt(pi)) a + a^3 E(a^2) below 1/2 (3/4 for the fit) as a pair, the first term
 * exact. */
ZM_INLINE vdd erf_small_dd(vd a) {
  vdd p = two_prod(a, (vd)DTWO_OVER_SQRTPI_H);
  vd z = a * a;
  return dd(p.h, mla(a * z, poly(z, C_ERF_D, COUNT(C_ERF_D)), mla(a, (vd)DTWO_OVER_SQRTPI_L, p.l)));
}
/* erf: the series below 1/2; 1 - erfc |x| from 1/2 to 6; +-1 beyond. */
ZM_INLINE vd erf_dp(vd x) {
  vd a = fabs_dp(x);
  vd r = dd_val(erf_small_dd(a < 1e-300 ? a * 0x1p100 : a));
  r = a < 1e-300 ? r * 0x1p-100 : r; /* keeps the low part of tiny arguments */
  vl mid = (a >= 0.5) & (a < 6.0);
  if (anyl(mid)) {
    vd k;
    vdd e = erfc_big_dd(mid ? a : (vd)1.0, &k);
    vdd s = fast_two_sum((vd)1.0, -scale_by_d(e.h, k));
    r = mid ? s.h + (s.l - scale_by_d(e.l, k)) : r;
  }
  r = a >= 6.0 ? (vd)1.0 : r;
  r = copysign_dp(r, x);
  return is_nan_d(x) ? x : r;
}
/* erfc x = 1 - erf x below 1/2 in magnitude (split exactly), the fits from 1/2 to 27.3,
 * 2 - erfc |x| for negative x. */
ZM_INLINE vd erfc_dp(vd x) {
  vd a = fabs_dp(x);
  vl small = a < 0.5;
  vd xs = small ? x : (vd)0.0;
  vdd e = erf_small_dd(xs);
  vdd s = fast_two_sum((vd)1.0, -e.h);
  vd r = s.h + (s.l - e.l);
  vl big = ~small & (a < 27.3);
  if (anyl(big)) {
    vd k;
    vdd e = dd_norm(erfc_big_dd(big ? a : (vd)1.0, &k));
    vl neg = x < 0.0;
    vd pos = round_dd_scaled(e, k);
    vdd t = fast_two_sum((vd)2.0, -scale_by_d(e.h, k));
    vd negv = t.h + (t.l - scale_by_d(e.l, k));
    r = big ? (neg ? negv : pos) : r;
  }
  r = a >= 27.3 ? (x < 0.0 ? (vd)2.0 : (vd)0.0) : r;
  return is_nan_d(x) ? x : r;
}

/* ---- gamma functions ---- */
/* lgamma(2 + t) for |t| <= 1/2 from its Taylor series, the first two terms as
 * double-doubles, as an unnormalised pair. */
ZM_INLINE vdd lgamma2_dd(vd t) {
  vd tail = t * t * t * poly(t, C_LGAMMA2 + 2, LGAMMA_TERMS - 2);
  vdd u = dd_add(dd_mul_d(dd((vd)DLGAMMA_C2_H, (vd)DLGAMMA_C2_L), t), dd((vd)DLGAMMA_C1_H, (vd)DLGAMMA_C1_L));
  vdd v = dd_mul_d(u, t);
  return dd(v.h, v.l + tail);
}
/* The Stirling series for x >= 8 beyond its leading terms, in 1/x. */
ZM_INLINE vd stirling_series(vd x) {
  vd w = 1.0 / x;
  return w * poly(w * w, C_STIRLING_D, DSTIRLING_TERMS);
}
/* (x - 1)(x - 2) ... (x - n) for 1 <= n <= 6 (the factors are exact), as a double-double. */
ZM_INLINE vdd shift_product(vd x, vd n) {
  vdd p = dd(x - 1.0, (vd)0.0);
  for (int i = 2; i <= 6; i++) {
    vdd q = dd_mul_d(p, x - (double)i);
    p = dd_sel(n >= (double)i, q, p);
  }
  return p;
}
/* lgamma x for finite x > 0, as a pair: Stirling from 8 on; below, lgamma(2 + t) and the
 * logarithm of the shift (down from [2.5, 8), up below 1.5). */
ZM_INLINE vdd lgamma_pos_dd(vd x) {
  vl stir = x >= 8.0;
  vdd r;
  {
    vd xs = stir ? x : (vd)8.0;
    vdd l = dd_norm(log_of_dd(dd(xs, (vd)0.0)));
    vdd p = dd_add(dd_mul_d(l, xs), dd_scale(l, (vd)-0.5)); /* x - 1/2 is inexact from 2^52 */
    p = dd_add_d(p, -xs);
    p = dd_add(p, dd((vd)DHALF_LOG_2PI_H, (vd)DHALF_LOG_2PI_L));
    r = dd(p.h, p.l + stirling_series(xs));
    vl huge = x > 0x1p900; /* x (log x - 1), the rest far below its ulp; scaled by 2^-100 */
    if (anyl(huge)) {
      vdd lh = log_of_dd(dd(huge ? x : (vd)1.0, (vd)0.0));
      vdd q = dd_mul_d(dd_norm(dd_add_d(dd_norm(lh), (vd)-1.0)), x * 0x1p-100);
      r = dd_sel(huge, dd(dd_val(q) * 0x1p100, (vd)0.0), r);
    }
  }
  vl low = ~stir;
  if (anyl(low)) {
    vd xl = low ? x : (vd)2.0;
    vl down = xl >= 2.5, up1 = xl < 1.5, up2 = xl < 0.5;
    vd n = down ? trunc_dp(xl - 1.5) : (vd)0.0;
    vd t = down ? (xl - n) - 2.0 : (up2 ? xl : (up1 ? xl - 1.0 : xl - 2.0));
    vdd g = lgamma2_dd(t);
    /* the argument of the logarithm: the shift product, x, or x (x + 1) */
    vdd arg = dd_sel(down, shift_product(xl, n), dd_sel(up2, dd_mul_d(two_sum(xl, (vd)1.0), xl), dd(xl, (vd)0.0)));
    vdd lg = log_of_dd(dd_norm(arg));
    vl any_shift = down | up1;
    vdd s = dd_add(g, dd_sel(down, lg, dd_neg(lg)));
    vdd rl = dd_sel(any_shift, s, g);
    r = dd_sel(low, rl, r);
  }
  return r;
}
/* |sin(pi x)| as a double-double for finite x. */
ZM_INLINE vdd abs_sinpi_dd(vd x) {
  vl q;
  vd r = reduce_half(x, &q);
  vdd s = dd_sel(bit_mask(q, 0), cospi_r_dd(r), sinpi_r_dd(r));
  return dd_negate_if(s, is_neg_d(s.h));
}
/* lgamma: the positive path, and for x < 0 the reflection
 * lgamma x = log pi - log |x sin(pi x)| - lgamma(-x). Poles and infinities give +inf. */
ZM_INLINE vd lgamma_dp(vd x) {
  vl neg = x < 0.0;
  vl pole = is_zero_d(x) | (neg & (trunc_dp(x) == x)) | is_inf_d(x);
  vd a = pole | is_nan_d(x) | (fabs_dp(x) < 0x1p-60) ? (vd)1.0 : fabs_dp(x);
  vdd l = lgamma_pos_dd(a);
  if (anyl(neg & ~pole)) {
    vd xn = neg & ~pole ? x : (vd)-0.5;
    vdd ls = log_of_dd(dd_norm(dd_mul_d(abs_sinpi_dd(xn), -xn)));
    vdd refl = dd_sub(dd_sub(dd((vd)DLOG_PI_H, (vd)DLOG_PI_L), ls), l);
    l = dd_sel(neg, refl, l);
  }
  vd r = dd_val(l);
  /* |x| below 2^-60: -log |x| (the next term, -gamma x, is below its ulp) */
  vl tiny = fabs_dp(x) < 0x1p-60;
  if (anyl(tiny))
    r = tiny ? -dd_val(log_of_dd(dd(tiny & ~pole ? fabs_dp(x) : (vd)1.0, (vd)0.0))) : r;
  r = pole ? (vd)DINF : r;
  return is_nan_d(x) ? x : r;
}

/* Gamma x for finite x > 0 as m 2^k (m a double-double, k kept apart so that the
 * reflection can reach results far below the largest gamma values): Stirling from 8 on
 * (its exponent to about 2^-56 absolute, the logarithm of x to 2^-66); below, e^lgamma(2 + t)
 * times the shift product, or divided by x or x (x + 1). */
ZM_INLINE vdd tgamma_pos_dd(vd x, vd *k) {
  vl stir = x >= 8.0;
  vd xs = stir ? (x > 200.0 ? (vd)200.0 : x) : (vd)8.0; /* Gamma(200) is far beyond the doubles */
  vdd p = dd_mul_d(log_pow_dd(xs), xs - 0.5);
  p = dd_add_d(p, -xs);
  p = dd_add(p, dd((vd)DHALF_LOG_2PI_H, (vd)DHALF_LOG_2PI_L));
  p = fast_two_sum(p.h, p.l + stirling_series(xs));
  vdd r = dd_norm(exp_dd_k(p.h, p.l, k));
  vl low = ~stir;
  if (anyl(low)) {
    vd xl = low ? x : (vd)2.0;
    vl down = xl >= 2.5, up1 = xl < 1.5, up2 = xl < 0.5;
    vd n = down ? trunc_dp(xl - 1.5) : (vd)0.0;
    vd t = down ? (xl - n) - 2.0 : (up2 ? xl : (up1 ? xl - 1.0 : xl - 2.0));
    vd kg;
    vdd lg = lgamma2_dd(t);
    vdd g = dd_norm(exp_dd_k(lg.h, lg.l, &kg)); /* kg is 0 or -1 */
    g = dd_scale(g, pow2i(rint_bits(kg)));
    vdd prod = shift_product(xl, n);
    vdd div = dd_sel(up2, dd_mul_d(two_sum(xl, (vd)1.0), xl), dd(xl, (vd)0.0));
    vdd rl = dd_sel(down, dd_mul(g, prod), dd_sel(up1, dd_div(g, dd_norm(div)), g));
    r = dd_sel(low, rl, r);
    *k = low ? (vd)0.0 : *k;
  }
  return r;
}
/* tgamma: the positive path, and for x < 0 the reflection
 * Gamma x = -pi / (x sin(pi x) Gamma(-x)), rounded once with its scale. */
ZM_INLINE vd tgamma_dp(vd x) {
  vl neg = x < 0.0;
  vl tiny = fabs_dp(x) < 0x1p-60; /* Gamma x = 1/x - gamma + ...: 1/x rounds alike */
  vl nonint_neg = neg & (trunc_dp(x) != x) & is_finite_d(x) & ~tiny;
  vd a = neg ? -x : x;
  a = is_finite_d(a) & ~tiny ? a : (vd)1.0;
  vd k;
  vdd g = tgamma_pos_dd(a, &k);
  vd r = scale_by_d(dd_val(g), k);
  if (anyl(nonint_neg)) {
    vd xn = nonint_neg ? x : (vd)-0.5;
    vdd d = dd_mul_d(dd_mul(abs_sinpi_dd(xn), g), -xn); /* |x sin(pi x)| Gamma(-x) */
    vdd q = dd_div(dd((vd)DPI_H, (vd)DPI_L), dd_norm(d));
    /* the sign of sin(pi x) for x < 0 alternates with the integer part */
    vd th = trunc_dp(xn) * 0.5;
    vl odd = trunc_dp(th) != th;
    q = dd_negate_if(q, ~odd);
    r = nonint_neg ? round_dd_scaled(q, -k) : r;
  }
  r = neg & ~nonint_neg ? qnan_d() : r;          /* negative integers and -inf */
  r = tiny ? 1.0 / x : r;                         /* +-inf at +-0 */
  r = x == DINF ? x : r;
  return is_nan_d(x) ? x : r;
}

#endif
