/* Portable core of the single-precision vector math routines, written over clang's vector
 * extensions. It is compiled once per instruction set and lane count (see sp.c):
 *   ZM_CVL  lanes of the core's vectors (1, 4 or 8)
 *   ZM_FMA  1 when fused multiply-add may be used (never in the deterministic builds)
 *
 * The routines of the 0.5-, 1.0- and 1.5-ulp classes widen to double, reduce and evaluate
 * there, and round once at the end: the double result is within a tiny fraction of an ulp,
 * so one float rounding keeps them inside their class. Most 3.5-ulp and the fast routines
 * stay in float (end of this file), falling back to the double path for the lanes whose
 * arguments their float reduction cannot take. Special values are classified on the float bits with
 * integer operations, which no flush-to-zero mode can change. Nothing here converts a value
 * that may be out of range to an integer (such conversions give poison), every per-lane
 * choice is a select, and loops over "any lane still busy" leave finished lanes untouched,
 * so a lane's result never depends on the other lanes. */
#ifndef ZELTO_MATH_CORE_H
#define ZELTO_MATH_CORE_H

#include <stdint.h>

#include "coeffs.h"
#include "tables.h"

#define ZM_INLINE static inline __attribute__((always_inline))

/* Rounding instructions (SSE4.1 and later, AArch64): the rounding functions use them; the
 * other builds, which may run where there are none (the scalar builds are compiled for
 * baseline x86-64 and cloned into modules of any target), round on the bits. */
#if defined(__SSE4_1__) || defined(__aarch64__)
#define ZM_HW_ROUND 1
#else
#define ZM_HW_ROUND 0
#endif

typedef float vf __attribute__((ext_vector_type(ZM_CVL)));
typedef double vd __attribute__((ext_vector_type(ZM_CVL)));
typedef int32_t vi __attribute__((ext_vector_type(ZM_CVL)));
typedef uint32_t vu __attribute__((ext_vector_type(ZM_CVL)));
typedef int64_t vl __attribute__((ext_vector_type(ZM_CVL)));
typedef uint64_t vul __attribute__((ext_vector_type(ZM_CVL)));

typedef struct { vf a, b; } vf2;

extern const uint32_t rempitabsp[];

/* ---- conversions, bits and selection ---- */
#define F2D(x) __builtin_convertvector((x), vd)
#define D2F(x) __builtin_convertvector((x), vf)
#define MASK_D(m) __builtin_convertvector((m), vl) /* float-lane mask to double-lane mask */

ZM_INLINE vi bits(vf x) { return (vi)x; }
ZM_INLINE vf fbits(vi x) { return (vf)x; }
ZM_INLINE vl dbits(vd x) { return (vl)x; }
ZM_INLINE vd dfrom(vl x) { return (vd)x; }

ZM_INLINE int any(vi m) { return __builtin_reduce_or(m) != 0; }
ZM_INLINE int anyl(vl m) { return __builtin_reduce_or(m) != 0; }

ZM_INLINE vd mla(vd a, vd b, vd c) {
#if ZM_FMA
  return __builtin_elementwise_fma(a, b, c);
#else
  return a * b + c;
#endif
}
ZM_INLINE vf mlaf(vf a, vf b, vf c) {
#if ZM_FMA
  return __builtin_elementwise_fma(a, b, c);
#else
  return a * b + c;
#endif
}

/* c[0] + c[1] x + ... + c[n-1] x^(n-1), n <= 32, by Estrin's scheme: pairs first, then
 * x^2, x^4, ... (a short dependency chain; the order is fixed, so every build rounds alike).
 * The loops have constant bounds and unroll completely. polyev takes per-lane
 * coefficients; poly and polyf constants. */
#define ZM_UNROLL _Pragma("clang loop unroll(full)")
#define ZM_ESTRIN(T, MLA)                                                                  \
  T t[16];                                                                                 \
  int m = (n + 1) / 2;                                                                     \
  ZM_UNROLL for (int i = 0; i < 16; i++) if (i < m) t[i] =                                \
      2 * i + 1 < n ? MLA(c[2 * i + 1], x, c[2 * i]) : c[2 * i];                         \
  T p = x * x;                                                                             \
  ZM_UNROLL for (int level = 0; level < 4; level++) if (m > 1) {                          \
    int k = (m + 1) / 2;                                                                   \
    ZM_UNROLL for (int i = 0; i < 8; i++) if (i < k) t[i] =                               \
        2 * i + 1 < m ? MLA(t[2 * i + 1], p, t[2 * i]) : t[2 * i];                        \
    m = k;                                                                                 \
    if (m > 1)                                                                             \
      p = p * p;                                                                           \
  }                                                                                        \
  return t[0];
ZM_INLINE vd polyev(vd x, const vd *c, int n) { ZM_ESTRIN(vd, mla) }
ZM_INLINE vf polyfv(vf x, const vf *c, int n) { ZM_ESTRIN(vf, mlaf) }
ZM_INLINE vd poly(vd x, const double *c, int n) {
  vd v[32];
  ZM_UNROLL for (int i = 0; i < 32; i++) if (i < n) v[i] = c[i];
  return polyev(x, v, n);
}
ZM_INLINE vf polyf(vf x, const float *c, int n) {
  vf v[32];
  ZM_UNROLL for (int i = 0; i < 32; i++) if (i < n) v[i] = c[i];
  return polyfv(x, v, n);
}
#define COUNT(a) ((int)(sizeof(a) / sizeof((a)[0])))

/* Float classification on the bits. */
ZM_INLINE vi absbits(vf x) { return bits(x) & 0x7fffffff; }
ZM_INLINE vi is_nan(vf x) { return absbits(x) > 0x7f800000; }
ZM_INLINE vi is_inf(vf x) { return absbits(x) == 0x7f800000; }
ZM_INLINE vi is_nonfinite(vf x) { return absbits(x) >= 0x7f800000; }
ZM_INLINE vi is_zero(vf x) { return absbits(x) == 0; }
ZM_INLINE vi is_neg(vf x) { return bits(x) < 0; }
ZM_INLINE vf fabs_f(vf x) { return fbits(absbits(x)); }
ZM_INLINE vf signbit_f(vf x) { return fbits(bits(x) & (int32_t)0x80000000); }
ZM_INLINE vf copysign_f(vf x, vf y) {
  return fbits(absbits(x) | (bits(y) & (int32_t)0x80000000));
}
/* x with its sign flipped where the mask is set. */
ZM_INLINE vf negate_if(vf x, vi m) { return fbits(bits(x) ^ (m & (int32_t)0x80000000)); }
ZM_INLINE vd negate_if_d(vd x, vl m) { return dfrom(dbits(x) ^ (m & (int64_t)0x8000000000000000)); }

ZM_INLINE vf qnan(void) { return fbits((vi)0x7fc00000); }
ZM_INLINE vf finf(void) { return fbits((vi)0x7f800000); }

/* A monotone integer key of a non-NaN float (both zeros map to 0): ordering by it is
 * ordering by value, whatever the flush-to-zero mode. */
ZM_INLINE vi order_key(vf x) {
  vi b = bits(x);
  return b < 0 ? -(b & 0x7fffffff) : b;
}

/* ---- double helpers ---- */
#define MAGIC_ROUND 0x1.8p52

/* Nearest integer (ties to even) of |d| < 2^51. */
ZM_INLINE vd rint_d(vd d) { return (d + MAGIC_ROUND) - MAGIC_ROUND; }
/* Low bits of the integer rint_d(d) as an integer, for |d| < 2^31. */
ZM_INLINE vl rint_bits(vd d) { return dbits(d + MAGIC_ROUND) - dbits((vd)MAGIC_ROUND); }

/* 2^k for -1022 <= k <= 1023. */
ZM_INLINE vd pow2i(vl k) { return dfrom((k + 1023) << 52); }
/* Exponent of a finite non-zero normal double. */
ZM_INLINE vl ilogb_d(vd d) { return ((dbits(d) >> 52) & 0x7ff) - 1023; }

/* Converts an int64 of magnitude below 2^62 exactly enough (two 32-bit halves). */
ZM_INLINE vd i64_to_d(vl v) {
  vi hi = __builtin_convertvector(v >> 32, vi);
  vu lo = __builtin_convertvector(v & 0xffffffff, vu);
  return mla(__builtin_convertvector(hi, vd), (vd)0x1p32, __builtin_convertvector(lo, vd));
}

/* ---- exponentials (double in, double out) ---- */
/* 2^t with the fit c of 2^r - 1 (C_EXP2M1: about 2^-50 relative, C_EXP2M1_S: 2^-32);
 * NaN stays NaN. */
ZM_INLINE vd exp2_gen(vd t, const double *c, int n) {
  /* beyond +-1000 every caller's float result is already infinite or zero */
  t = t > 1000.0 ? (vd)1000.0 : t;
  t = t < -1000.0 ? (vd)-1000.0 : t;
  vd k = rint_d(t);
  vd r = t - k;
  vd p = r * poly(r, c, n);
  return (1.0 + p) * pow2i(rint_bits(k));
}
ZM_INLINE vd exp2_d(vd t) { return exp2_gen(t, C_EXP2M1, COUNT(C_EXP2M1)); }
ZM_INLINE vd exp2s_d(vd t) { return exp2_gen(t, C_EXP2M1_S, COUNT(C_EXP2M1_S)); }
#define LOG2E 0x1.71547652b82fep0
#define LN2 0x1.62e42fefa39efp-1
#define LOG2_10 0x1.a934f0979a371p1
#define LOG10_2 0x1.34413509f79ffp-2
#define LN10 0x1.26bb1bbb55516p1
ZM_INLINE vd exp_d(vd x) { return exp2s_d(x * LOG2E); }

/* e^x - 1 without cancellation near 0. */
ZM_INLINE vd expm1_d(vd x) {
  vd t = x * LOG2E;
  t = t > 1000.0 ? (vd)1000.0 : t;
  t = t < -1000.0 ? (vd)-1000.0 : t;
  vd k = rint_d(t);
  vd r = t - k;
  vd p = r * poly(r, C_EXP2M1_S, COUNT(C_EXP2M1_S));
  vd s = pow2i(rint_bits(k));
  return mla(s, p, s - 1.0);
}

/* ---- logarithms (double in, double out) ---- */
/* log d for positive finite d, with the fit c of log((1+s)/(1-s)) (C_LOG or C_LOG_S). */
ZM_INLINE vd log_gen(vd d, const double *c, int n) {
  vl b = dbits(d);
  vl e = (b - dbits((vd)0x1.6a09e667f3bcdp-1)) >> 52;
  vd m = dfrom(b - (e << 52));
  vd s = (m - 1.0) / (m + 1.0);
  vd s2 = s * s;
  vd lm = mla(s * s2, poly(s2, c, n), s + s);
  vd ed = i64_to_d(e);
  return mla(ed, (vd)LN2, lm);
}
ZM_INLINE vd log_d(vd d) { return log_gen(d, C_LOG, COUNT(C_LOG)); }
ZM_INLINE vd logs_d(vd d) { return log_gen(d, C_LOG_S, COUNT(C_LOG_S)); }
/* log(1 + u) for u > -1, exact in its rounding of 1 + u. */
ZM_INLINE vd log1p_d(vd u) {
  vd w = 1.0 + u;
  vd c = u - (w - 1.0);
  return logs_d(w) + c / w;
}

/* ---- trigonometric reduction ---- */
/* x = (q * pi/2 + r) with |r| <= pi/4 (q modulo 4), for finite x. */
ZM_INLINE void reduce_pio2(vf x, vd *rp, vl *qp) {
  vd d = F2D(x);
  vd k = rint_d(d * 0x1.45f306dc9c883p-1);
  vd r = ((d - k * PIO2_1) - k * PIO2_2) - k * PIO2_3;
  vl q = rint_bits(k);
  vi big = absbits(x) >= 0x4c000000; /* |x| >= 2^25 */
  if (any(big)) {
    /* x = m 2^(E-150); bits of 2/pi from the table window of E give x * 2/pi modulo 4
     * as a 2.62 fixed-point number. */
    vu xb = (vu)bits(x);
    vi E = (vi)((xb >> 23) & 0xff);
    vi idx = E - REMPI_FIRST_EXPONENT;
    idx = idx < 0 ? 0 : idx;
    idx = idx > REMPI_ENTRIES - 1 ? REMPI_ENTRIES - 1 : idx;
    vul w0, w1, w2;
    for (int i = 0; i < ZM_CVL; i++) {
      const uint32_t *w = rempitabsp + 4 * idx[i];
      w0[i] = w[0];
      w1[i] = w[1];
      w2[i] = w[2];
    }
    vul m = __builtin_convertvector((xb & 0x7fffff) | 0x800000, vul);
    vul Q = ((m * w0) << 32) + m * w1 + ((m * w2) >> 32);
    vul kq = (Q + (1ull << 61)) >> 62;
    vl f = (vl)(Q - (kq << 62));
    vd rb = i64_to_d(f) * (0x1.921fb54442d18p0 * 0x1p-62);
    vl qb = (vl)kq;
    vl neg = MASK_D(is_neg(x));
    rb = negate_if_d(rb, neg);
    qb = neg ? -qb : qb;
    vl bigl = MASK_D(big);
    r = bigl ? rb : r;
    q = bigl ? qb : q;
  }
  *rp = r;
  *qp = q & 3;
}

ZM_INLINE vd sin_poly(vd r) {
  vd r2 = r * r;
  return mla(r2 * r, poly(r2, C_SIN, COUNT(C_SIN)), r);
}
ZM_INLINE vd cos_poly(vd r) {
  vd r2 = r * r;
  return mla(r2, poly(r2, C_COS, COUNT(C_COS)), (vd)1.0);
}

/* Sine and cosine from a reduced argument and its quadrant. */
ZM_INLINE void sincos_quadrant(vd s, vd c, vl q, vd *sp, vd *cp) {
  vl swap = (q & 1) != 0;
  vd ss = swap ? c : s;
  vd cc = swap ? s : c;
  *sp = negate_if_d(ss, (q & 2) != 0);
  *cp = negate_if_d(cc, ((q + 1) & 2) != 0);
}

/* Result for a non-finite argument of a periodic function: NaN. */
ZM_INLINE vf nan_if_nonfinite(vf x, vf r) { return is_nonfinite(x) ? x - x : r; }

ZM_INLINE vf2 sincos_f(vf x) {
  vd r, s, c;
  vl q;
  reduce_pio2(x, &r, &q);
  sincos_quadrant(sin_poly(r), cos_poly(r), q, &s, &c);
  vf sf = is_zero(x) ? x : D2F(s); /* the reduction loses the sign of -0 */
  vf2 out = {nan_if_nonfinite(x, sf), nan_if_nonfinite(x, D2F(c))};
  return out;
}
ZM_INLINE vf sin_f(vf x) { return sincos_f(x).a; }
ZM_INLINE vf cos_f(vf x) { return sincos_f(x).b; }
ZM_INLINE vf tan_f(vf x) {
  vd r;
  vl q;
  reduce_pio2(x, &r, &q);
  vd s = sin_poly(r), c = cos_poly(r);
  vl odd = (q & 1) != 0;
  vd t = (odd ? -c : s) / (odd ? s : c);
  return nan_if_nonfinite(x, is_zero(x) ? x : D2F(t));
}

/* sin(pi x) and cos(pi x): the reduction is exact. */
ZM_INLINE void sincospi_d(vd d, vd *sp, vd *cp) {
  vd big = __builtin_elementwise_abs(d) >= 0x1p24 ? (vd)0.0 : d; /* even integers there */
  vd n = rint_d(big + big);
  vd r = big - 0.5 * n;
  vd r2 = r * r;
  vd s = r * poly(r2, C_SINPI, COUNT(C_SINPI));
  vd c = mla(r2, poly(r2, C_COSPI, COUNT(C_COSPI)), (vd)1.0);
  sincos_quadrant(s, c, rint_bits(n), sp, cp);
}
ZM_INLINE vf2 sincospi_f(vf x) {
  vd s, c;
  sincospi_d(F2D(x), &s, &c);
  vf sf = D2F(s), cf = D2F(c);
  sf = is_zero(sf) ? signbit_f(x) : sf;       /* sinpi(n) = +-0 with the sign of n */
  cf = is_zero(cf) ? (vf)0.0f : cf;            /* cospi(n + 1/2) = +0 */
  vf2 out = {nan_if_nonfinite(x, sf), nan_if_nonfinite(x, cf)};
  return out;
}
ZM_INLINE vf sinpi_f(vf x) { return sincospi_f(x).a; }
ZM_INLINE vf cospi_f(vf x) { return sincospi_f(x).b; }

/* ---- inverse trigonometric ---- */
/* atan(y / x) for y, x >= 0 (not both zero, not both infinite), in [0, pi/2]. */
#define PI_D 0x1.921fb54442d18p1
#define PIO2_D 0x1.921fb54442d18p0
#define PIO4_D 0x1.921fb54442d18p-1
ZM_INLINE vd atan_pos_d(vd y, vd x) {
  vl swap = y > x;
  vd n = swap ? x : y, m = swap ? y : x;
  vl shift = n > 0x1.a827999fcef32p-2 * m; /* tan(pi/8) */
  vd t = shift ? (n - m) / (n + m) : n / m;
  vd t2 = t * t;
  vd a = mla(t * t2, poly(t2, C_ATAN, COUNT(C_ATAN)), t);
  a = shift ? a + PIO4_D : a;
  return swap ? PIO2_D - a : a;
}

ZM_INLINE vf atan2_f(vf y, vf x) {
  vf ax = fabs_f(x), ay = fabs_f(y);
  /* Both infinite: the ratio is 1; both zero: 0. */
  vi both_inf = is_inf(x) & is_inf(y);
  vd dy = F2D(both_inf ? (vf)1.0f : ay), dx = F2D(both_inf ? (vf)1.0f : ax);
  vd a = atan_pos_d(dy, dx);
  a = MASK_D(is_zero(y) & is_zero(x)) ? (vd)0.0 : a;
  a = MASK_D(is_neg(x)) ? PI_D - a : a;
  vf r = copysign_f(D2F(a), y);
  return is_nan(x) | is_nan(y) ? x + y : r;
}
ZM_INLINE vf atan_f(vf x) {
  vd a = atan_pos_d(F2D(fabs_f(x)), (vd)1.0);
  a = MASK_D(is_inf(x)) ? (vd)PIO2_D : a;
  vf r = copysign_f(D2F(a), x);
  return is_nan(x) ? x : r;
}

/* ---- exponential and logarithmic functions ---- */
ZM_INLINE vf rint_small_f(vf x) { return (x + 0x1.8p23f) - 0x1.8p23f; } /* |x| < 2^22 */
/* Float pairs h + l for the float paths of the 1-ulp class: exact sums and products (fused
 * multiply-add where the build has it, Dekker's split otherwise). */
typedef struct { vf h, l; } vff;
ZM_INLINE vff ff(vf h, vf l) {
  vff r = {h, l};
  return r;
}
ZM_INLINE vff fast_two_sum_f(vf a, vf b) { /* |a| >= |b| or a = 0 */
  vf s = a + b;
  return ff(s, b - (s - a));
}
ZM_INLINE vff two_sum_f(vf a, vf b) {
  vf s = a + b;
  vf bb = s - a;
  return ff(s, (a - (s - bb)) + (b - bb));
}
ZM_INLINE vff two_prod_f(vf a, vf b) {
  vf p = a * b;
#if ZM_FMA
  return ff(p, __builtin_elementwise_fma(a, b, -p));
#else
  vf ca = a * 4097.0f, cb = b * 4097.0f;
  vf ah = ca - (ca - a), al = a - ah, bh = cb - (cb - b), bl = b - bh;
  return ff(p, ((ah * bh - p) + ah * bl + al * bh) + al * bl);
#endif
}

/* e^(rh + rl) for |rh| <= ln2/2 and |rl| small beside rh, as a float pair: 1 + rh split
 * exactly, the rest r^2 Q(r) + rl (1 + rh) small beside it. */
ZM_INLINE vff exp_reduced_ff(vf rh, vf rl) {
  vf q = polyf(rh, C_EXPQF, COUNT(C_EXPQF));
  vf s = 1.0f + rh;
  return ff(s, ((1.0f - s) + rh) + mlaf(rh * rh, q, mlaf(rl, rh, rl)));
}
/* m 2^k for integral |k| <= 300: two factors, so that a subnormal result rounds once. */
ZM_INLINE vf scale_two_f(vf m, vf k) {
  vi ki = bits(k + 0x1.8p23f) - 0x4b400000;
  vi k1 = ki >> 1;
  return m * fbits((k1 + 127) << 23) * fbits((ki - k1 + 127) << 23);
}
/* (m.h + m.l) 2^k rounded once for m near [0.5, 2] and integral |k| <= 300, subnormal
 * results too: those are rounded to a multiple of 2^-149 from the scaled pair. */
ZM_INLINE vf scale_pair_f(vff m, vf k) {
  vf r = scale_two_f(m.h + m.l, k);
  vi sub = absbits(r) < 0x00800000;
  if (any(sub)) {
    vff n = fast_two_sum_f(m.h, m.l);
    vf ks = sub ? k + 149.0f : (vf)0.0f; /* n.h 2^ks < 2^23 */
    vf h = scale_two_f(n.h, ks), l = scale_two_f(n.l, ks);
    vf q = (h + 0x1p23f) - 0x1p23f;
    vf d = (h - q) + l;
    q = d > 0.5f ? q + 1.0f : (d < -0.5f ? q - 1.0f : q);
    r = sub ? q * 0x1p-100f * 0x1p-49f : r;
  }
  return r;
}
/* m 2^k for m near [0.5, 2] and an integral k that keeps the result normal: the exponent
 * field is added to (unsigned, so that lanes the edge path takes may hold anything). */
ZM_INLINE vf add_exponent_f(vf m, vf k) {
  vu kb = (vu)bits(k + 0x1.8p23f) - 0x4b400000u;
  return (vf)((vu)bits(m) + (kb << 23));
}
/* x - k ln2 as a float pair: with a fused multiply-add x - k L is exact (k L and x are
 * multiples of 2^-24 below 2^7, the difference below 1/2), the rest of ln 2 times k is
 * the low part; without, three-part Cody-Waite with the last subtraction split. */
ZM_INLINE vff reduce_ln2_f(vf x, vf k) {
#if ZM_FMA
  return ff(__builtin_elementwise_fma(-k, (vf)FLN2H_1, x), k * -FLN2H_2);
#else
  vf t = mlaf(k, (vf)-FLN2_1, x); /* exact */
  vff r = two_sum_f(t, k * -FLN2_2);
  return ff(r.h, mlaf(k, (vf)-FLN2_3, r.l));
#endif
}
/* The float exponentials of the 1-ulp class: the reduced argument as a float pair, one
 * rounding at the end; a fast path for normal results and the edge path (clamped argument,
 * two-step scaling) for lanes beyond. */
ZM_INLINE vf exp_at_f(vf x) {
  vf k = rint_small_f(x * 0x1.715476p0f);
  vff r = reduce_ln2_f(x, k);
  vff e = exp_reduced_ff(r.h, r.l);
  return add_exponent_f(e.h + e.l, k);
}
ZM_INLINE vf exp_f(vf x) {
  vf r = exp_at_f(x);
  vi edge = ~(absbits(x) <= 0x42ae0000); /* |x| <= 87, NaN outside */
  if (any(edge)) {
    vf xc = x > 89.0f ? (vf)89.0f : x;
    xc = xc < -104.0f ? (vf)-104.0f : xc;
    vf k = rint_small_f(xc * 0x1.715476p0f);
    vff rr = reduce_ln2_f(xc, k);
    r = edge ? scale_pair_f(exp_reduced_ff(rr.h, rr.l), k) : r;
  }
  return r;
}
/* 2^x = 2^k e^(r ln2) with r = x - k exact. */
ZM_INLINE vff exp2_reduced_ff(vf x, vf k) {
  vf r = x - k;
  vff u = two_prod_f(r, (vf)FLN2H_1);
  return exp_reduced_ff(u.h, mlaf(r, (vf)FLN2H_2, u.l));
}
ZM_INLINE vf exp2_f(vf x) {
  vf k = rint_small_f(x);
  vff e = exp2_reduced_ff(x, k);
  vf r = add_exponent_f(e.h + e.l, k);
  vi edge = ~(absbits(x) <= 0x42fa0000); /* |x| <= 125, NaN outside */
  if (any(edge)) {
    vf xc = x > 129.0f ? (vf)129.0f : x;
    xc = xc < -151.0f ? (vf)-151.0f : xc;
    vf ke = rint_small_f(xc);
    r = edge ? scale_pair_f(exp2_reduced_ff(xc, ke), ke) : r;
  }
  return r;
}
/* 10^x = 2^k e^(r ln 10) with r = x - k log10(2) a float pair (three-part Cody-Waite). */
ZM_INLINE vff exp10_reduced_ff(vf x, vf *kp) {
  vf k = rint_small_f(x * 0x1.a934f0p1f);
  vf t = mlaf(k, (vf)-FLOG10_2T_1, x); /* exact */
  vff r = two_sum_f(t, k * -FLOG10_2T_2);
  vf rl = mlaf(k, (vf)-FLOG10_2T_3, r.l);
  vff u = two_prod_f(r.h, (vf)FLN10H_1);
  u = fast_two_sum_f(u.h, mlaf(r.h, (vf)FLN10H_2, mlaf(rl, (vf)FLN10H_1, u.l)));
  *kp = k;
  return exp_reduced_ff(u.h, u.l);
}
ZM_INLINE vf exp10_f(vf x) {
  vf k;
  vff e = exp10_reduced_ff(x, &k);
  vf r = add_exponent_f(e.h + e.l, k);
  vi edge = ~(absbits(x) <= 0x42140000); /* |x| <= 37, NaN outside */
  if (any(edge)) {
    vf xc = x > 39.5f ? (vf)39.5f : x;
    xc = xc < -46.0f ? (vf)-46.0f : xc;
    vf ke;
    vff ee = exp10_reduced_ff(xc, &ke);
    r = edge ? scale_pair_f(ee, ke) : r;
  }
  return r;
}
ZM_INLINE vf expm1_f(vf x) {
  vf r = D2F(expm1_d(F2D(x)));
  return absbits(x) < 0x30800000 ? x : r; /* |x| < 2^-30: e^x - 1 rounds to x */
}

/* Logarithm special values: log(+-0) = -inf, log(x < 0) = NaN, log(+inf) = +inf. */
ZM_INLINE vf log_special(vf x, vf r) {
  r = is_zero(x) ? -finf() : r;
  r = is_neg(x) & !is_zero(x) ? qnan() : r;
  r = bits(x) == 0x7f800000 ? x : r;
  return is_nan(x) ? x : r;
}
ZM_INLINE vd safe_pos(vf x) { /* a positive finite double standing for x in special lanes */
  return F2D(is_neg(x) | is_zero(x) | is_nonfinite(x) ? (vf)1.0f : x);
}
ZM_INLINE vf log_f(vf x) { return log_special(x, D2F(logs_d(safe_pos(x)))); }
ZM_INLINE vf log2_f(vf x) { return log_special(x, D2F(logs_d(safe_pos(x)) * LOG2E)); }
ZM_INLINE vf log10_f(vf x) {
  return log_special(x, D2F(logs_d(safe_pos(x)) * (LOG10_2 * LOG2E)));
}
ZM_INLINE vf log1p_f(vf x) {
  vi lt_m1 = order_key(x) < -0x3f800000; /* x < -1 */
  vi eq_m1 = bits(x) == (int32_t)0xbf800000;
  vd u = MASK_D(lt_m1 | eq_m1 | is_nonfinite(x)) ? (vd)0.0 : F2D(x);
  vf r = D2F(logs_d(1.0 + u)); /* 1 + x is exact in double for |x| >= 2^-29 */
  r = absbits(x) < 0x31000000 ? x : r; /* below, log1p x rounds to x; keeps -0 */
  r = eq_m1 ? -finf() : r;
  r = lt_m1 ? qnan() : r;
  r = bits(x) == 0x7f800000 ? x : r;
  return is_nan(x) ? x : r;
}

/* ---- power ---- */
/* Integer tests on the bits of a float. */
ZM_INLINE vi is_integer(vf y) {
  vi e = (absbits(y) >> 23) - 127;
  vi frac_mask = e < 0 ? (vi)0x7fffffff : ((vi)0x7fffff >> (e > 23 ? (vi)23 : e));
  frac_mask = e >= 23 ? (vi)0 : frac_mask;
  return (absbits(y) & frac_mask) == 0;
}
ZM_INLINE vi is_odd_integer(vf y) {
  vi e = (absbits(y) >> 23) - 127;
  vi sh = 23 - (e < 0 ? (vi)0 : (e > 23 ? (vi)23 : e));
  vi mant = (absbits(y) & 0x7fffff) | 0x800000;
  return is_integer(y) & (e >= 0) & (e <= 23) & (((mant >> sh) & 1) != 0);
}

/* C99 special cases of pow around a result r computed for finite non-zero x, finite y. */
ZM_INLINE vf pow_special(vf x, vf y, vf r) {
  vi yodd = is_odd_integer(y), yint = is_integer(y);
  vi xneg = is_neg(x), yneg = is_neg(y);
  r = negate_if(r, xneg & yodd);
  r = xneg & !yint ? qnan() : r;
  /* x = +-0 */
  vf zr = yneg ? finf() : (vf)0.0f;
  zr = negate_if(zr, xneg & yodd);
  r = is_zero(x) ? zr : r;
  /* x = +-inf */
  vf ir = yneg ? (vf)0.0f : finf();
  ir = negate_if(ir, xneg & yodd);
  r = is_inf(x) ? ir : r;
  /* y = +-inf */
  vi ax_lt1 = absbits(x) < 0x3f800000;
  vf yr = (ax_lt1 != 0) == (yneg != 0) ? finf() : (vf)0.0f;
  yr = absbits(x) == 0x3f800000 ? (vf)1.0f : yr;
  r = is_inf(y) ? yr : r;
  r = is_nan(x) | is_nan(y) ? x + y : r;
  r = is_zero(y) | (bits(x) == 0x3f800000) ? (vf)1.0f : r;
  return r;
}
ZM_INLINE vf pow_f(vf x, vf y) {
  vd l = log_d(safe_pos(fabs_f(x))) * LOG2E;
  vd yd = F2D(is_nonfinite(y) ? (vf)0.0f : y);
  vf r = D2F(exp2_d(yd * l));
  return pow_special(x, y, r);
}

/* ---- hyperbolic ---- */
ZM_INLINE vf sinh_f(vf x) {
  vd a = F2D(fabs_f(x));
  vd e = expm1_d(a);
  vd s = 0.5 * (e + e / (e + 1.0));
  vf r = copysign_f(D2F(s), x);
  return is_nan(x) ? x : r;
}
ZM_INLINE vf cosh_f(vf x) {
  vd e = exp_d(F2D(fabs_f(x)));
  vf r = D2F(0.5 * (e + 1.0 / e));
  return is_nan(x) ? x : r;
}
ZM_INLINE vf tanh_f(vf x) {
  vd a = F2D(fabs_f(x));
  a = a > 40.0 ? (vd)40.0 : a;
  vd e = expm1_d(a + a);
  vf r = copysign_f(D2F(e / (e + 2.0)), x);
  return is_nan(x) ? x : r;
}
ZM_INLINE vf asinh_f(vf x) {
  vf axf = fabs_f(x);
  vd a = F2D(is_nonfinite(x) ? (vf)0.0f : axf);
  vd u = a + a * a / (1.0 + __builtin_elementwise_sqrt(mla(a, a, (vd)1.0)));
  vf r = copysign_f(D2F(log1p_d(u)), x);
  return is_nonfinite(x) ? x : r;
}
ZM_INLINE vf acosh_f(vf x) {
  vi bad = order_key(x) < 0x3f800000; /* x < 1 */
  vd d = F2D(bad | is_nonfinite(x) ? (vf)1.0f : x);
  vd u = (d - 1.0) + __builtin_elementwise_sqrt((d - 1.0) * (d + 1.0));
  vf r = D2F(log1p_d(u));
  r = bad ? qnan() : r;
  r = bits(x) == 0x7f800000 ? x : r;
  return is_nan(x) ? x : r;
}
ZM_INLINE vf atanh_f(vf x) {
  vi ab = absbits(x);
  vd a = F2D(ab >= 0x3f800000 ? (vf)0.0f : fabs_f(x));
  vf r = copysign_f(D2F(0.5 * log1p_d((a + a) / (1.0 - a))), x);
  r = ab == 0x3f800000 ? copysign_f(finf(), x) : r;
  r = ab > 0x3f800000 ? qnan() : r;
  return is_nan(x) ? x : r;
}

/* ---- cube root and hypotenuse ---- */
ZM_INLINE vf cbrt_f(vf x) {
  vd a = F2D(is_zero(x) | is_nonfinite(x) ? (vf)1.0f : fabs_f(x));
  vl e = ilogb_d(a);
  vd m = dfrom((dbits(a) & 0x000fffffffffffffll) | 0x3ff0000000000000ll); /* [1, 2) */
  vd ed = i64_to_d(e);
  vd q = rint_d(ed * (1.0 / 3.0));
  vd rem = ed - 3.0 * q;
  q = rem < 0.0 ? q - 1.0 : q;
  rem = rem < 0.0 ? rem + 3.0 : rem;
  vd y = poly(m, C_CBRT, COUNT(C_CBRT));
  y = y - (y * y * y - m) / (3.0 * y * y);
  y = rem == 1.0 ? y * 0x1.428a2f98d728bp0 : (rem == 2.0 ? y * 0x1.965fea53d6e3dp0 : y);
  vf r = copysign_f(D2F(y * pow2i(rint_bits(q))), x);
  return is_zero(x) | is_nonfinite(x) ? x + x : r;
}
ZM_INLINE vf hypot_f(vf x, vf y) {
  vd dx = F2D(x), dy = F2D(y);
  vf r = D2F(__builtin_elementwise_sqrt(mla(dx, dx, dy * dy)));
  r = is_nan(x) | is_nan(y) ? x + y : r;
  return is_inf(x) | is_inf(y) ? finf() : r;
}

/* ---- error functions ---- */
/* erfc a for a >= 1 (a <= 10.1): exp(-a^2) times a fitted factor. */
ZM_INLINE vd erfc_tail_d(vd a) {
  vd f = poly(a - 4.0, C_ERFC4, COUNT(C_ERFC4));
  vl lt4 = a < 4.0, lt2 = a < 2.0;
  if (anyl(lt4))
    f = lt4 ? poly(a - 2.0, C_ERFC2, COUNT(C_ERFC2)) : f;
  if (anyl(lt2))
    f = lt2 ? poly(a - 1.0, C_ERFC1, COUNT(C_ERFC1)) : f;
  return exp_d(-(a * a)) * f;
}
ZM_INLINE vd erf_small_d(vd d) { return d * poly(d * d, C_ERF, COUNT(C_ERF)); }

ZM_INLINE vf erf_f(vf x) {
  vi ab = absbits(x);
  vd a = F2D(ab > 0x41200000 ? (vf)10.0f : fabs_f(x));
  vd small = erf_small_d(a < 1.0 ? a : (vd)0.0);
  vd big = 1.0 - erfc_tail_d(a < 1.0 ? (vd)1.0 : a);
  vd r = a < 1.0 ? small : big;
  vf rf = copysign_f(D2F(r), x);
  rf = ab > 0x41200000 ? copysign_f((vf)1.0f, x) : rf;
  return is_nan(x) ? x : rf;
}
ZM_INLINE vf erfc_f(vf x) {
  vi ab = absbits(x);
  vd d = F2D(ab > 0x4121999a ? copysign_f((vf)10.5f, x) : x); /* |x| > 10.1 */
  vd a = __builtin_elementwise_abs(d);
  vl mid = a < 1.0;
  vd tail = erfc_tail_d(mid || a > 10.1 ? (vd)1.0 : a);
  vd r = d < 0.0 ? 2.0 - tail : tail;
  r = a > 10.1 ? (d < 0.0 ? (vd)2.0 : (vd)0.0) : r;
  if (anyl(mid))
    r = mid ? 1.0 - erf_small_d(mid ? d : (vd)0.0) : r;
  vf rf = D2F(r);
  return is_nan(x) ? x : rf;
}

/* ---- gamma functions ---- */
/* lgamma z for z >= 8 by Stirling's series. */
ZM_INLINE vd lgamma_stirling_d(vd z) {
  vd w = 1.0 / z;
  vd series = w * poly(w * w, C_STIRLING, COUNT(C_STIRLING));
  return mla(z - 0.5, log_d(z), HALF_LOG_2PI - z) + series;
}
/* lgamma(2 + t) for |t| <= 1/2, from its Taylor series. */
ZM_INLINE vd lgamma2_d(vd t) { return t * poly(t, C_LGAMMA2, LGAMMA_TERMS); }

/* lgamma w for a positive double w. */
ZM_INLINE vd lgamma_pos_d(vd w) {
  vl big = w >= 8.0;
  vd r = lgamma_stirling_d(big ? w : (vd)8.0);
  vl mid = !big;
  if (anyl(mid)) {
    vd v = mid ? w : (vd)2.0;
    /* below 1.5: lgamma v = lgamma(v + 1) - log v (or + 2 and log(v (v + 1)) below 0.5);
     * from 2.5 on: lgamma v = lgamma(v - n) + log((v - 1) ... (v - n)). */
    vd shiftUp = v < 0.5 ? (vd)2.0 : (v < 1.5 ? (vd)1.0 : (vd)0.0);
    vd n = v >= 2.5 ? rint_d(v - 2.0) : (vd)0.0; /* v - n in [1.5, 2.5] */
    vd prod = 1.0;
    for (int i = 1; i <= 6; i++)
      prod = n >= (double)i ? prod * (v - (double)i) : prod;
    prod = shiftUp == 2.0 ? v * (v + 1.0) : (shiftUp == 1.0 ? v : prod);
    vd t = v + shiftUp - n - 2.0;
    vd lp = log_d(prod);
    vd l = shiftUp > 0.0 ? lgamma2_d(t) - lp : lgamma2_d(t) + lp;
    r = mid ? l : r;
  }
  return r;
}
ZM_INLINE vf lgamma_f(vf x) {
  vi neg = is_neg(x);
  vi pole = is_zero(x) | (neg & is_integer(x)) | is_inf(x);
  vd d = F2D(pole | is_nan(x) ? (vf)1.0f : x);
  vl negl = MASK_D(neg);
  vd w = negl ? 1.0 - d : d;
  vd l = lgamma_pos_d(w);
  if (any(neg)) {
    vd s, c;
    sincospi_d(negl ? d : (vd)0.5, &s, &c);
    vd refl = (0x1.250d048e7a1bdp0 /* log pi */ - log_d(__builtin_elementwise_abs(s))) - l;
    l = negl ? refl : l;
  }
  vf r = D2F(l);
  r = pole ? finf() : r;
  return is_nan(x) ? x : r;
}
/* Gamma w for w >= 1/2: Stirling after shifting w up to at least 8. */
ZM_INLINE vd tgamma_pos_d(vd w) {
  vd n = w < 8.0 ? rint_d(8.5 - w) : (vd)0.0;
  vd prod = 1.0;
  for (int i = 0; i < 8; i++)
    prod = n > (double)i ? prod * (w + (double)i) : prod;
  return exp_d(lgamma_stirling_d(w + n)) / prod;
}
ZM_INLINE vf tgamma_f(vf x) {
  vi neg = is_neg(x) & !is_zero(x);
  vd d = F2D(is_nonfinite(x) | is_zero(x) ? (vf)1.0f : x);
  vd w = d < 0.5 ? 1.0 - d : d;
  vd g = tgamma_pos_d(w);
  vl refl = d < 0.5;
  if (anyl(refl)) {
    vd s, c;
    sincospi_d(refl ? d : (vd)0.5, &s, &c);
    vd gr = PI_D / (s * g);
    g = refl ? gr : g;
  }
  vf r = D2F(g);
  r = is_zero(x) ? copysign_f(finf(), x) : r;
  r = neg & is_integer(x) ? qnan() : r; /* negative integers and -inf */
  r = bits(x) == 0x7f800000 ? x : r;
  return is_nan(x) ? x : r;
}

/* ---- remainders ---- */
/* |x| mod |y| exactly, with the parity of the quotient, for finite x and y != 0. Each
 * step takes a quotient below 2^29 of a scaled |y|, so q * s and r - q * s are exact. */
ZM_INLINE vd fmod_abs_d(vd ax, vd ay, vl *odd) {
  vd r = ax;
  vl parity = 0;
  vl busy = r >= ay;
  while (anyl(busy)) {
    vl j = ilogb_d(busy ? r : ay) - ilogb_d(ay) - 28;
    j = j < 0 ? (vl)0 : j;
    vd s = ay * pow2i(j);
    vd q = r / s;
    vd qr = rint_d(q);
    q = qr > q ? qr - 1.0 : qr; /* floor; a quotient rounded up is fixed below */
    vd nr = r - q * s;
    vl fix = nr < 0.0;
    nr = fix ? nr + s : nr;
    q = fix ? q - 1.0 : q;
    vl last = j == 0;
    parity = busy && last ? (rint_bits(q) & 1) : parity;
    r = busy ? nr : r;
    busy = r >= ay;
  }
  *odd = parity;
  return r;
}
ZM_INLINE vf fmod_f(vf x, vf y) {
  vi bad = is_nonfinite(x) | is_zero(y) | is_nan(y);
  vd ax = F2D(bad ? (vf)0.0f : fabs_f(x));
  vd ay = F2D(bad ? (vf)1.0f : fabs_f(y));
  vl odd;
  vf r = copysign_f(D2F(fmod_abs_d(ax, ay, &odd)), x);
  return bad ? qnan() : r;
}
ZM_INLINE vf remainder_f(vf x, vf y) {
  vi bad = is_nonfinite(x) | is_zero(y) | is_nan(y);
  vd ax = F2D(bad ? (vf)0.0f : fabs_f(x));
  vd ay = F2D(bad | is_inf(y) ? (vf)1.0f : fabs_f(y));
  vl odd;
  vd r = fmod_abs_d(ax, ay, &odd);
  vl up = (r + r > ay) | ((r + r == ay) & (odd != 0));
  r = up ? r - ay : r;
  vf rf = negate_if(D2F(r), is_neg(x));
  rf = is_inf(y) & !is_nonfinite(x) ? x : rf;
  return bad ? qnan() : rf;
}

/* ---- exponent and mantissa access ---- */
ZM_INLINE vf ldexp_f(vf x, vi k) {
  vi kc = k > 300 ? (vi)300 : (k < -300 ? (vi)-300 : k);
  return D2F(F2D(x) * pow2i(__builtin_convertvector(kc, vl)));
}
ZM_INLINE vi expfrexp_f(vf x) {
  vi special = is_zero(x) | is_nonfinite(x);
  vi e = __builtin_convertvector(ilogb_d(F2D(special ? (vf)1.0f : x)), vi) + 1;
  return special ? (vi)0 : e;
}
ZM_INLINE vf frfrexp_f(vf x) {
  vi special = is_zero(x) | is_nonfinite(x);
  vd d = F2D(special ? (vf)1.0f : x);
  vd m = d * pow2i(-(ilogb_d(d) + 1));
  return special ? x : D2F(m);
}
ZM_INLINE vi ilogb_f(vf x) {
  vi e = __builtin_convertvector(ilogb_d(F2D(is_zero(x) | is_nonfinite(x) ? (vf)1.0f : x)), vi);
  e = is_zero(x) ? (vi)INT32_MIN : e;
  return is_nonfinite(x) ? (vi)INT32_MAX : e;
}

/* ---- rounding, bit and selection functions ---- */
ZM_INLINE vf trunc_f(vf x) {
#if ZM_HW_ROUND
  return __builtin_elementwise_trunc(x);
#endif
  vi e = (absbits(x) >> 23) - 127;
  vi mask = e < 0 ? (vi)0x7fffffff : ((vi)0x7fffff >> (e > 23 ? (vi)23 : (e < 0 ? (vi)0 : e)));
  mask = e >= 23 ? (vi)0 : mask;
  return fbits(bits(x) & ~mask);
}
ZM_INLINE vf floor_f(vf x) {
#if ZM_HW_ROUND
  return __builtin_elementwise_floor(x);
#endif
  vf t = trunc_f(x);
  return is_neg(x) & (bits(t) != bits(x)) & !is_nan(x) ? t - 1.0f : t;
}
ZM_INLINE vf ceil_f(vf x) {
#if ZM_HW_ROUND
  return __builtin_elementwise_ceil(x);
#endif
  vf t = trunc_f(x);
  vf c = t + 1.0f;
  return !is_neg(x) & (bits(t) != bits(x)) & !is_nan(x) ? c : t;
}
ZM_INLINE vf round_f(vf x) {
  vf t = trunc_f(x);
  vf frac = fabs_f(x) - fabs_f(t);
  vf away = copysign_f(fabs_f(t) + 1.0f, x);
  return (frac >= 0.5f) & !is_nonfinite(x) ? away : t;
}
ZM_INLINE vf rint_f(vf x) {
#if ZM_HW_ROUND
  return __builtin_elementwise_roundeven(x);
#endif
  vf a = fabs_f(x);
  vf r = (a + 0x1p23f) - 0x1p23f;
  return absbits(x) >= 0x4b000000 ? x : copysign_f(r, x);
}
ZM_INLINE vf modf_frac_f(vf x, vf t) {
  vf f = D2F(F2D(x) - F2D(t));
  f = copysign_f(f, x);
  return is_inf(x) ? copysign_f((vf)0.0f, x) : f;
}
ZM_INLINE vf2 modf_f(vf x) {
  vf t = trunc_f(x);
  vf2 out = {modf_frac_f(x, t), t};
  return out;
}
/* fmax and fmin in plain comparisons, never LLVM's maxnum and minnum: the lookup serves those
 * intrinsics with these very routines, so a routine that called them would call itself. */
ZM_INLINE vf fmax_f(vf x, vf y) {
  vf r = order_key(x) >= order_key(y) ? x : y;
  r = is_nan(y) ? x : r;
  return is_nan(x) ? y : r;
}
ZM_INLINE vf fmin_f(vf x, vf y) {
  vf r = order_key(x) <= order_key(y) ? x : y;
  r = is_nan(y) ? x : r;
  return is_nan(x) ? y : r;
}
ZM_INLINE vf fdim_f(vf x, vf y) {
  vf d = D2F(F2D(x) - F2D(y));
  vf r = order_key(x) > order_key(y) ? d : (vf)0.0f;
  return is_nan(x) | is_nan(y) ? x + y : r;
}
ZM_INLINE vf nextafter_f(vf x, vf y) {
  vi kx = order_key(x), ky = order_key(y);
  vi k = kx + (ky > kx ? (vi)1 : (vi)-1);
  vf r = fbits(k < 0 ? (-k) | (int32_t)0x80000000 : k);
  r = k == 0 ? signbit_f(x) : r; /* stepping to zero keeps the sign of x */
  r = kx == ky ? y : r;
  return is_nan(x) | is_nan(y) ? x + y : r;
}
ZM_INLINE vf sqrt_f(vf x) { return __builtin_elementwise_sqrt(x); }
ZM_INLINE vf fma_f(vf x, vf y, vf z) {
#if ZM_FMA
  return __builtin_elementwise_fma(x, y, z);
#else
  /* The double sum rounded to odd, then to float: a single correct rounding. */
  vd p = F2D(x) * F2D(y), c = F2D(z);
  vd s = p + c;
  vd bb = s - p;
  vd err = (p - (s - bb)) + (c - bb);
  vl sb = dbits(s);
  vl adjust = (err != 0.0) & ((sb & 1) == 0) & (((sb >> 52) & 0x7ff) != 0x7ff);
  vl toward = (dbits(err) ^ sb) < 0 ? (vl)-1 : (vl)1;
  s = adjust ? dfrom(sb + toward) : s;
  return D2F(s);
#endif
}

/* ---- fast routines (float arithmetic, 3500-ulp class) ---- */

ZM_INLINE vf fast_sin_poly(vf r) {
  vf r2 = r * r;
  return mlaf(r2 * r, polyf(r2, C_FASTSIN, COUNT(C_FASTSIN)), r);
}
ZM_INLINE vf fastsin_f(vf x) {
  vf xs = absbits(x) >= 0x4a800000 ? (vf)0.0f : x; /* |x| >= 2^22: no bound is kept */
  vf q = rint_small_f(xs * 0x1.45f306p-2f);
  vf r = mlaf(q, (vf)-FPI_1, xs);
  r = mlaf(q, (vf)-(FPI_2 + FPI_3), r);
  vi odd = (bits(q + 0x1.8p23f) & 1) != 0;
  vf s = negate_if(fast_sin_poly(r), odd);
  s = is_zero(x) ? x : s;
  return nan_if_nonfinite(x, s);
}
ZM_INLINE vf fastcos_f(vf x) {
  vf xs = absbits(x) >= 0x4a800000 ? (vf)0.0f : x;
  vf q = rint_small_f(mlaf(xs, (vf)0x1.45f306p-2f, (vf)-0.5f));
  vf k = q + q + 1.0f;
  vf r = mlaf(k, (vf)-FPIO2_1, xs);
  r = mlaf(k, (vf)-(FPIO2_2 + FPIO2_3), r);
  vi even = (bits(q + 0x1.8p23f) & 1) == 0;
  return nan_if_nonfinite(x, negate_if(fast_sin_poly(r), even));
}
ZM_INLINE vf fastpow_f(vf x, vf y) {
  vf a = fabs_f(x);
  vi sub = absbits(x) < 0x00800000;
  a = sub ? a * 0x1p25f : a;
  vi b = bits(a);
  vi e = ((b - 0x3f3504f3) >> 23);
  vf m = fbits(b - (e << 23));
  vf ef = __builtin_convertvector(e - (sub ? (vi)25 : (vi)0), vf);
  vf s = (m - 1.0f) / (m + 1.0f);
  vf l = mlaf(s, polyf(s * s, C_FASTLOG2, COUNT(C_FASTLOG2)), ef);
  vf t = y * l;
  t = t > 130.0f ? (vf)130.0f : t;
  t = t < -160.0f ? (vf)-160.0f : t;
  t = is_nonfinite(y) | is_zero(x) | is_nonfinite(x) ? (vf)0.0f : t;
  vf k = rint_small_f(t);
  vf p = polyf(t - k, C_EXP2F, COUNT(C_EXP2F));
  vi ki = bits(k + 0x1.8p23f) - 0x4b400000;
  vi k1 = ki >> 1;
  vf r = p * fbits((k1 + 127) << 23) * fbits((ki - k1 + 127) << 23);
  return pow_special(x, y, r);
}

/* ---- float paths of the 3.5-ulp class (each measured by the sweep in tests/math) ---- */
/* sin and cos in float arithmetic for |x| < 3000 (the quadrant k stays below 2^11, so each
 * k * part of pi/2 is exact and every subtraction of the reduction cancels exactly); other
 * lanes take the double path. */
ZM_INLINE vi reduce35_f(vf x, vf *rp, vf *kp) {
  vi small = absbits(x) < 0x453b8000;
  vf xs = small ? x : (vf)0.0f;
  vf k = rint_small_f(xs * 0x1.45f306p-1f);
  vf r = mlaf(k, (vf)-FPIO2_1, xs);
  r = mlaf(k, (vf)-FPIO2_2, r);
  r = mlaf(k, (vf)-FPIO2_3, r);
  *rp = mlaf(k, (vf)-FPIO2_4, r);
  *kp = k;
  return small;
}
ZM_INLINE vf2 sincos35_f(vf x) {
  vf r, k;
  vi small = reduce35_f(x, &r, &k);
  vf r2 = r * r;
  vf s = mlaf(r2 * r, polyf(r2, C_SINF, COUNT(C_SINF)), r);
  vf c = mlaf(r2, polyf(r2, C_COSF, COUNT(C_COSF)), (vf)1.0f);
  vi q = bits(k + 0x1.8p23f);
  vi swap = (q & 1) != 0;
  vf ss = swap ? c : s, cc = swap ? s : c;
  vf2 out = {negate_if(ss, (q & 2) != 0), negate_if(cc, ((q + 1) & 2) != 0)};
  out.a = is_zero(x) ? x : out.a;
  if (any(!small)) {
    vf2 wide = sincos_f(x);
    out.a = small ? out.a : wide.a;
    out.b = small ? out.b : wide.b;
  }
  return out;
}
/* sin or cos alone: x = k pi/2 + r with k of one parity (even for sin, odd for cos), so one
 * sine polynomial over |r| <= pi/2 serves; the parts of pi/2 are those of reduce35_f. */
ZM_INLINE vf sin_odd_even35_f(vf x, vf r, vf k, vi small, int cos) {
  vf r2 = r * r;
  vf s = mlaf(r2 * r, polyf(r2, C_FASTSIN, COUNT(C_FASTSIN)), r);
  vi q = bits(k + 0x1.8p23f);
  s = negate_if(s, ((cos ? q + 1 : q) & 2) != 0);
  if (any(!small)) {
    vf2 w = sincos_f(x);
    s = small ? s : (cos ? w.b : w.a);
  }
  return s;
}
ZM_INLINE vf reduce_parts35_f(vf k, vf xs) {
  vf r = mlaf(k, (vf)-FPIO2_1, xs);
  r = mlaf(k, (vf)-FPIO2_2, r);
  r = mlaf(k, (vf)-FPIO2_3, r);
  return mlaf(k, (vf)-FPIO2_4, r);
}
ZM_INLINE vf sin35_f(vf x) {
  vi small = absbits(x) < 0x453b8000;
  vf xs = small ? x : (vf)0.0f;
  vf k = rint_small_f(xs * 0x1.45f306p-2f);
  k = k + k;
  vf s = sin_odd_even35_f(x, reduce_parts35_f(k, xs), k, small, 0);
  return is_zero(x) ? x : s;
}
ZM_INLINE vf cos35_f(vf x) {
  vi small = absbits(x) < 0x453b8000;
  vf xs = small ? x : (vf)0.0f;
  vf k = rint_small_f(mlaf(xs, (vf)0x1.45f306p-2f, (vf)-0.5f));
  k = k + k + 1.0f;
  return sin_odd_even35_f(x, reduce_parts35_f(k, xs), k, small, 1);
}

/* log |x| in float for finite non-zero x: e ln2 + log m with m in [sqrt(1/2), sqrt(2)). */
ZM_INLINE void log_parts_f(vf x, vf *ef, vf *lm) {
  vf a = fabs_f(x);
  vi sub = absbits(x) < 0x00800000;
  a = sub ? a * 0x1p25f : a;
  vi b = bits(a);
  vi e = (b - 0x3f3504f3) >> 23;
  vf m = fbits(b - (e << 23));
  *ef = __builtin_convertvector(e - (sub ? (vi)25 : (vi)0), vf);
  vf s = (m - 1.0f) / (m + 1.0f);
  vf s2 = s * s;
  *lm = mlaf(s * s2, polyf(s2, C_LOGF, COUNT(C_LOGF)), s + s);
}
ZM_INLINE vf safe_pos_f(vf x) {
  return is_neg(x) | is_zero(x) | is_nonfinite(x) ? (vf)1.0f : x;
}
ZM_INLINE vf log35_f(vf x) {
  vf ef, lm;
  log_parts_f(safe_pos_f(x), &ef, &lm);
  return log_special(x, mlaf(ef, (vf)FLN2_1, mlaf(ef, (vf)FLN2_2, mlaf(ef, (vf)FLN2_3, lm))));
}
ZM_INLINE vf log2_35_f(vf x) {
  vf ef, lm;
  log_parts_f(safe_pos_f(x), &ef, &lm);
  return log_special(x, mlaf(lm, (vf)0x1.715476p0f, ef));
}

/* 2^(k + r) with the integer k applied in two steps, so that subnormal results round once. */
ZM_INLINE vf scale_by_f(vf p, vf k) {
  vi ki = bits(k + 0x1.8p23f) - 0x4b400000;
  vi k1 = ki >> 1;
  return p * fbits((k1 + 127) << 23) * fbits((ki - k1 + 127) << 23);
}
ZM_INLINE vf exp2_35_f(vf x) {
  vf t = x > 129.0f ? (vf)129.0f : x;
  t = t < -151.0f ? (vf)-151.0f : t;
  vf k = rint_small_f(t);
  return scale_by_f(polyf(t - k, C_EXP2F, COUNT(C_EXP2F)), k);
}
ZM_INLINE vf exp10_35_f(vf x) {
  vf t = x > 39.5f ? (vf)39.5f : x;
  t = t < -46.0f ? (vf)-46.0f : t;
  vf k = rint_small_f(t * 0x1.a934f0p1f);
  vf r = mlaf(k, (vf)-FLOG10_2_1, t);
  r = mlaf(k, (vf)-FLOG10_2_2, r);
  return scale_by_f(polyf(r, C_EXP10F, COUNT(C_EXP10F)), k);
}

/* atan t for t in [0, 1]. */
ZM_INLINE vf atan_unit_f(vf t) {
  vf t2 = t * t;
  return mlaf(t * t2, polyf(t2, C_ATANF, COUNT(C_ATANF)), t);
}
ZM_INLINE vf pio2_minus_f(vf a) { return ((vf)FPIO2H_1 - a) + FPIO2H_2; }

/* tan in float for the 3.5-ulp class. The reduced argument as a float pair: with fused
 * multiply-adds x - k T1 is exact below 2^20 (k T1 and x are multiples of 2^-23, the
 * difference below 1), k T2 is split exactly and so is its subtraction; without, and for
 * larger arguments, from the double reduction. Then sine and cosine as pairs (1 - r^2/2
 * split exactly) and one division. */
/* tan r = r + r^3 P(r^2) on the reduction of sin and cos; an odd quadrant takes -1 / tan r. */
ZM_INLINE vf tan35_f(vf x) {
  vf r, k;
  vi small = reduce35_f(x, &r, &k);
  vf r2 = r * r;
  vf t = mlaf(r2 * r, polyf(r2, C_TANF, COUNT(C_TANF)), r);
  vi odd = (bits(k + 0x1.8p23f) & 1) != 0;
  t = odd ? -1.0f / t : t;
  t = is_zero(x) ? x : t;
  if (any(!small)) t = small ? t : tan_f(x);
  return t;
}
ZM_INLINE vf pi_minus_f(vf a) { return ((vf)FPIH_1 - a) + FPIH_2; }
ZM_INLINE vf atan35_f(vf x) {
  vf a = fabs_f(x);
  vi swap = absbits(x) > 0x3f800000;
  vf r = atan_unit_f(swap ? 1.0f / a : a);
  r = swap ? pio2_minus_f(r) : r;
  r = copysign_f(r, x);
  return is_nan(x) ? x : r;
}
ZM_INLINE vf atan2_35_f(vf y, vf x) {
  vf ax = fabs_f(x), ay = fabs_f(y);
  vi both_inf = is_inf(x) & is_inf(y);
  ax = both_inf ? (vf)1.0f : ax;
  ay = both_inf ? (vf)1.0f : ay;
  vi swap = order_key(ay) > order_key(ax);
  vf n = swap ? ax : ay, m = swap ? ay : ax;
  vf t = n / m;
  t = is_zero(m) ? (vf)0.0f : t;
  vf r = atan_unit_f(t);
  r = swap ? pio2_minus_f(r) : r;
  r = is_neg(x) ? pi_minus_f(r) : r;
  r = copysign_f(r, y);
  return is_nan(x) | is_nan(y) ? x + y : r;
}
/* asin a for a in [0, 1]: near 0 by the series form, above 1/2 through
 * asin a = pi/2 - 2 asin(sqrt((1 - a) / 2)); this returns the inner asin. */
ZM_INLINE vf asin_inner_f(vf a, vi big) {
  vf z = big ? (1.0f - a) * 0.5f : a * a;
  vf s = big ? __builtin_elementwise_sqrt(z) : a;
  return mlaf(s * z, polyf(z, C_ASINF, COUNT(C_ASINF)), s);
}
ZM_INLINE vf asin35_f(vf x) {
  vf a = fabs_f(x);
  vi big = absbits(x) > 0x3f000000;
  vf p = asin_inner_f(a, big);
  vf r = copysign_f(big ? pio2_minus_f(p + p) : p, x);
  return absbits(x) > 0x3f800000 ? (x - x) / (x - x) : r;
}
ZM_INLINE vf acos35_f(vf x) {
  vf a = fabs_f(x);
  vi big = absbits(x) > 0x3f000000;
  vf p = asin_inner_f(a, big);
  vf r = big ? (is_neg(x) ? pi_minus_f(p + p) : p + p) : pio2_minus_f(copysign_f(p, x));
  return absbits(x) > 0x3f800000 ? (x - x) / (x - x) : r;
}
/* The 1-ulp class in float: the same forms as float pairs. Above 1/2, s = sqrt(z) with its
 * rounding error from the exact residual z - s^2 (z = (1 - a) / 2 is exact); the result
 * pi/2 - 2 asin(s) (acos: 2 asin(s) or pi - 2 asin(s)) with pi/2 and pi as float pairs. */
ZM_INLINE vff asin_kernel_ff(vf a, vi big) {
  vf z = big ? (1.0f - a) * 0.5f : a * a;
  vf s = __builtin_elementwise_sqrt(z);
  vff p = two_prod_f(s, s);
  vf sl = ((z - p.h) - p.l) / (s + s + 0x1p-100f); /* s = 0 at a = 1 */
  vf base = big ? s : a, low = big ? sl : (vf)0.0f;
  vf tail = mlaf(base * z, polyf(z, C_ASINF, COUNT(C_ASINF)), low);
  vf two = big ? (vf)2.0f : (vf)1.0f;
  return ff(base * two, tail * two);
}
ZM_INLINE vf const_minus_ff(float h, float l, vff a) {
  vff d = fast_two_sum_f((vf)h, -a.h);
  return d.h + (d.l + ((vf)l - a.l));
}
ZM_INLINE vf asin_f(vf x) {
  vf a = fabs_f(x);
  vi big = absbits(x) > 0x3f000000;
  vff k = asin_kernel_ff(absbits(x) > 0x3f800000 ? (vf)1.0f : a, big);
  vf r = copysign_f(big ? const_minus_ff(FPIO2H_1, FPIO2H_2, k) : k.h + k.l, x);
  return absbits(x) > 0x3f800000 ? (x - x) / (x - x) : r;
}
ZM_INLINE vf acos_f(vf x) {
  vf a = fabs_f(x);
  vi big = absbits(x) > 0x3f000000;
  vff k = asin_kernel_ff(absbits(x) > 0x3f800000 ? (vf)1.0f : a, big);
  vff ks = ff(negate_if(k.h, is_neg(x)), negate_if(k.l, is_neg(x))); /* asin x, small lanes */
  vf r = big ? (is_neg(x) ? const_minus_ff(FPIH_1, FPIH_2, k) : k.h + k.l)
             : const_minus_ff(FPIO2H_1, FPIO2H_2, ks);
  return absbits(x) > 0x3f800000 ? (x - x) / (x - x) : r;
}

/* e^x - 1 for the reduced argument of x = k ln2 + r (three-part ln 2). */
ZM_INLINE vf expm1_reduced_f(vf t, vf *k) {
  vf kk = rint_small_f(t * 0x1.715476p0f);
  vf r = mlaf(kk, (vf)-FLN2_1, t);
  r = mlaf(kk, (vf)-FLN2_2, r);
  r = mlaf(kk, (vf)-FLN2_3, r);
  *k = kk;
  return mlaf(r * r, polyf(r, C_EXPM1F, COUNT(C_EXPM1F)), r);
}
/* e^a / 2 for 0 <= a <= 90 (k lowered by one: no rounding, no early overflow). */
ZM_INLINE vf half_exp_f(vf a) {
  vf k;
  vf q = expm1_reduced_f(a > 90.0f ? (vf)90.0f : a, &k);
  return scale_by_f(1.0f + q, k - 1.0f);
}
ZM_INLINE vf cosh35_f(vf x) {
  vf h = half_exp_f(fabs_f(x));
  vf r = h + 0.25f / h;
  return is_nan(x) ? x : r;
}
/* e^t - 1 for 0 <= t <= 20 without cancellation: 2^k q + (2^k - 1). */
ZM_INLINE vf expm1_small_f(vf t) {
  vf k;
  vf q = expm1_reduced_f(t, &k);
  vf p2 = scale_by_f((vf)1.0f, k);
  return mlaf(p2, q, p2 - 1.0f);
}
ZM_INLINE vf sinh35_f(vf x) {
  vf a = fabs_f(x);
  vi small = absbits(x) < 0x41200000; /* 10 */
  vf e = expm1_small_f(small ? a : (vf)0.0f);
  vf s = 0.5f * (e + e / (e + 1.0f));
  if (any(!small)) {
    vf h = half_exp_f(small ? (vf)1.0f : a);
    s = small ? s : h - 0.25f / h;
  }
  s = copysign_f(s, x);
  return is_nan(x) ? x : s;
}
ZM_INLINE vf tanh35_f(vf x) {
  vf a = fabs_f(x);
  vf t = a + a;
  vf e = expm1_small_f(t > 20.0f ? (vf)20.0f : t);
  vf r = copysign_f(e / (e + 2.0f), x);
  return is_nan(x) ? x : r;
}

/* sin(pi x) and cos(pi x) in float: n = rint(2x) and r = x - n/2 are exact below 2^21;
 * larger lanes take the double path. */
ZM_INLINE vf2 sincospi35_f(vf x) {
  vi small = absbits(x) < 0x4a000000;
  vf xs = small ? x : (vf)0.0f;
  vf n = rint_small_f(xs + xs);
  vf r = xs - 0.5f * n;
  vf r2 = r * r;
  vf s = r * polyf(r2, C_SINPIF, COUNT(C_SINPIF));
  vf c = mlaf(r2, polyf(r2, C_COSPIF, COUNT(C_COSPIF)), (vf)1.0f);
  vi q = bits(n + 0x1.8p23f);
  vi swap = (q & 1) != 0;
  vf ss = swap ? c : s, cc = swap ? s : c;
  ss = negate_if(ss, (q & 2) != 0);
  cc = negate_if(cc, ((q + 1) & 2) != 0);
  ss = is_zero(ss) ? signbit_f(x) : ss;
  cc = is_zero(cc) ? (vf)0.0f : cc;
  vf2 out = {ss, cc};
  if (any(!small)) {
    vf2 wide = sincospi_f(x);
    out.a = small ? out.a : wide.a;
    out.b = small ? out.b : wide.b;
  }
  return out;
}

/* cbrt in float: a fitted start on [1, 2), one Newton step, then 2^(rem/3) and 2^q. */
ZM_INLINE vf cbrt35_f(vf x) {
  vf a = fabs_f(is_zero(x) | is_nonfinite(x) ? (vf)1.0f : x);
  vi sub = absbits(a) < 0x00800000;
  a = sub ? a * 0x1p24f : a;
  vi e = (absbits(a) >> 23) - 127 - (sub ? (vi)24 : (vi)0);
  vf m = fbits((bits(a) & 0x7fffff) | 0x3f800000);
  vf ef = __builtin_convertvector(e, vf);
  vf q = rint_small_f(ef * (1.0f / 3.0f));
  vf rem = mlaf(q, (vf)-3.0f, ef);
  q = rem < 0.0f ? q - 1.0f : q;
  rem = rem < 0.0f ? rem + 3.0f : rem;
  vf y = polyf(m, C_CBRTF, COUNT(C_CBRTF));
  y = y - (y * y * y - m) / (3.0f * y * y);
  y = rem == 1.0f ? y * 0x1.428a3p0f : (rem == 2.0f ? y * 0x1.965feap0f : y);
  vf r = copysign_f(scale_by_f(y, q), x);
  return is_zero(x) | is_nonfinite(x) ? x + x : r;
}

/* hypot in float: max * sqrt(1 + (min / max)^2). */
ZM_INLINE vf hypot35_f(vf x, vf y) {
  vf ax = fabs_f(x), ay = fabs_f(y);
  vi swap = order_key(ay) > order_key(ax);
  vf m = swap ? ay : ax, n = swap ? ax : ay;
  vf t = n / (is_zero(m) ? (vf)1.0f : m);
  vf r = m * __builtin_elementwise_sqrt(mlaf(t, t, (vf)1.0f));
  r = is_nan(x) | is_nan(y) ? x + y : r;
  return is_inf(x) | is_inf(y) ? finf() : r;
}

#endif
