// Accuracy sweep of the shared module's single- and double-precision routines.
//
// For every routine: inputs over its whole domain (random bit patterns, the ranges that
// matter, special values), references from MPFR (or the C library for the exact
// operations), and each instruction set's result: natively for x86 and the portable
// routines, under qemu-user for AArch64 and ARMv7 (the foreign runners compute, this
// program compares). Alongside: native SLEEF 3.5.1 on the same inputs, bit-identity of the
// deterministic "cinz_" routines across instruction sets, and lane independence (results
// must not change when the neighbouring lanes do).
//
//   zelto_math_sweep [--count N] [--only op,op...] [--precision single|double] [--report FILE]
//                    [--check] [--verbose]
//
// --check exits non-zero when a bound, a special value, determinism or lane independence
// fails; --report writes the markdown report; --verbose prints every worst input.
#include <dlfcn.h>
#include <mpfr.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <math.h>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "runner.h"

#include "routine_table.h"

namespace {

// Takes each selected routine through one pipeline. main loads the libraries and gathers the
// variants this host can run, then Sweep::RunOne builds one input set, computes its references on
// a thread pool, runs the variants on it forwards and reversed, and scores the results. Host
// variants are called in-process through a resolver, and foreign ones exchange files with an
// emulated runner. References keep their exponent apart from a two-part significand, so UlpError
// can measure small fractions of an ulp. The MPFR helpers share one scratch set per thread, and
// failures gather in Sweep::failed, which changes the exit status under --check alone.
double Bound(const std::string &op, const std::string &acc) {
  // Has to precede the fall-through: a correctly rounded root is still off by up to half an ulp,
  // which the final 0.0 would reject.
  if (op == "sqrt" && acc.empty()) return 0.5001; // correctly rounded, not exact
  if (acc == "u05") return 0.5001;
  if (acc == "u10") return 1.0;
  if (acc == "u15") return 1.5;
  if (acc == "u35") return 3.5;
  if (acc == "u3500") return 350.0;
  // ScoreOne fails an error greater than the bound, so zero here tolerates no nonzero error.
  return 0.0; // exact operations
}

// ---- variants ----
extern "C" {
// ZM_HOST_VARIANTS is a list of ZM_HOST_VARIANT(name) entries. It is expanded here into
// declarations and again in HostVariants into table rows, so both follow the same list.
#define ZM_HOST_VARIANT(v) int zm_run_##v(zm_resolver, const char *, const char *, const zm_io *); \
  const char *zm_name_##v(const char *, const char *);
ZM_HOST_VARIANTS
#undef ZM_HOST_VARIANT
}

// The length test comes first because s.size() - n would wrap around for a string shorter than the
// tail.
bool EndsWith(const std::string &s, const char *tail) {
  size_t n = strlen(tail);
  return s.size() >= n && s.compare(s.size() - n, n, tail) == 0;
}

// The name carries the properties: a "cinz_" prefix marks a deterministic build, a "_dp" suffix
// double precision, and the instruction set is found by substring. A name that breaks this pattern
// would be run or compared under the wrong rules.
struct Variant {
  std::string name;
  zm_run_fn run = nullptr;   // host variants
  zm_name_fn names = nullptr;
  std::string remote;        // foreign variants: the runner program's key
  bool det() const { return name.rfind("cinz_", 0) == 0; }
  bool dp() const { return EndsWith(name, "_dp"); }
  // Also true for "avx2" names, since "avx" is part of them. main relies on both tests together.
  bool needsAvx() const { return name.find("avx") != std::string::npos; }
  bool needsAvx2() const { return name.find("avx2") != std::string::npos; }
  // Drops the three characters of "_dp", so "cinz_sse2_dp" is reported as "cinz_sse2".
  std::string isa() const { return dp() ? name.substr(0, name.size() - 3) : name; }
};

std::vector<Variant> HostVariants() {
  std::vector<Variant> v;
#define ZM_HOST_VARIANT(n) v.push_back({#n, zm_run_##n, zm_name_##n, ""});
  ZM_HOST_VARIANTS
#undef ZM_HOST_VARIANT
  return v;
}

// One emulated architecture: the runner program, the emulator and system root to start it with,
// and the variants it holds. One runner can hold variants of both precisions, and RunRemote picks
// those that fit.
struct Remote {
  std::string key, program, qemu, sysroot;
  std::vector<std::string> variants;
};

// ---- the two precisions ----
template <class T> struct Fp;
template <> struct Fp<float> {
  using Bits = uint32_t;
  // kMant counts the stored fraction bits, kEmin is the exponent of the smallest normal number,
  // and 2^kEmax is the first power of two beyond the finite range. The smallest subnormal is
  // 2^(kEmin - kMant), here 2^-149.
  static constexpr int kMant = 23, kEmin = -126, kEmax = 128;
  static constexpr const char *kName = "single";
};
template <> struct Fp<double> {
  using Bits = uint64_t;
  static constexpr int kMant = 52, kEmin = -1022, kEmax = 1024;
  static constexpr const char *kName = "double";
};
// Copies the bytes rather than converting the value, so signed zeros and NaN payloads stay
// distinguishable.
template <class T> typename Fp<T>::Bits Bits(T f) {
  typename Fp<T>::Bits u;
  memcpy(&u, &f, sizeof u);
  return u;
}
template <class T> T FromBits(typename Fp<T>::Bits u) {
  T f;
  memcpy(&f, &u, sizeof f);
  return f;
}

// A reference value (hi + lo) 2^e with hi in [1, 2), or hi alone for zeros, infinities and
// NaN: precise beyond double and beyond its exponent range.
struct Ref {
  double hi = 0, lo = 0;
  long e = 0;
};
// Doubles need no low part. For 12.0, frexp gives 0.75 and 4, which become hi = 1.5 and e = 3.
Ref RefOf(double d) {
  Ref r;
  r.hi = d;
  // Returns with hi still equal to d, which keeps the sign of zeros and infinities for the later
  // checks.
  if (d == 0 || !std::isfinite(d)) return r;
  int e;
  r.hi = std::frexp(d, &e) * 2;
  r.e = e - 1;
  return r;
}

// Error of a result against a reference in ulps of the result's precision at the reference.
// An infinite result counts as 2^emax, so that overflow near the largest finite value is
// measured, not failed; a reference at or beyond 2^emax wants an infinity.
template <class T> double UlpError(T got, const Ref &ref) {
  using F = Fp<T>;
  // The special cases come first because the scaled subtraction below has no meaning for them. Any
  // NaN satisfies a NaN reference, whatever its sign or payload, and INFINITY as an error exceeds
  // every bound.
  if (std::isnan(ref.hi)) return std::isnan(got) ? 0 : INFINITY;
  if (std::isnan(got)) return INFINITY;
  if (std::isinf(ref.hi)) return (double)got == ref.hi ? 0 : INFINITY;
  // A zero reference has no exponent to take an ulp from, so the unit is the smallest subnormal: a
  // float result of 2^-149 counts as 1 ulp. The sign of a zero result is left to ScoreOne.
  if (ref.hi == 0) return std::ldexp(std::fabs((double)got), -(F::kEmin - F::kMant));
  if (ref.e >= F::kEmax && std::isinf(got) && std::signbit(got) == std::signbit(ref.hi)) return 0;
  // The exponent of one ulp. Below the normal range the spacing stops shrinking: for a float
  // reference near 2^-130 it is -126 - 23 = -149, not -153.
  long ue = std::max(ref.e, (long)F::kEmin) - F::kMant;
  // Brings the result to the scale of ref.hi. For a float reference with hi = 2 - 2^-24 and e =
  // 127, an infinity becomes 2^(128 - 127) = 2, the difference is 2^-24, and scaling by 2^23 gives
  // 0.5 ulp.
  double gs = std::isinf(got) ? std::copysign(std::ldexp(1.0, (int)std::min(F::kEmax - ref.e, 3000L)), (double)got)
                              : std::ldexp((double)got, (int)std::max(-ref.e, -3000L));
  // hi is subtracted first: close to the reference that difference is exact, and lo can then still
  // contribute. Adding hi and lo beforehand would round lo away.
  double d = (gs - ref.hi) - ref.lo;
  return std::ldexp(std::fabs(d), (int)(ref.e - ue));
}

// ---- references ----
using Mpfr1 = int (*)(mpfr_ptr, mpfr_srcptr, mpfr_rnd_t);
using Mpfr2 = int (*)(mpfr_ptr, mpfr_srcptr, mpfr_srcptr, mpfr_rnd_t);

// Scratch numbers of 192 bits, wide enough to hold a double argument exactly. The null pointers
// end the variadic argument lists of MPFR.
struct Mp {
  mpfr_t a, b, r, t;
  Mp() { mpfr_inits2(192, a, b, r, t, (mpfr_ptr)0); }
  ~Mp() { mpfr_clears(a, b, r, t, (mpfr_ptr)0); }
};
// One set per thread, because the reference workers run concurrently. Each Ref1 or Ref2 call
// overwrites it, so a result has to be turned into a Ref before the next call.
thread_local Mp tmp;

// v must not be tmp.t, which is overwritten with the scaled value; Ref1 and Ref2 pass tmp.r.
Ref RefOf(mpfr_srcptr v) {
  Ref r;
  if (mpfr_nan_p(v)) { r.hi = NAN; return r; }
  if (mpfr_inf_p(v)) { r.hi = mpfr_sgn(v) > 0 ? INFINITY : -INFINITY; return r; }
  if (mpfr_zero_p(v)) { r.hi = mpfr_signbit(v) ? -0.0 : 0.0; return r; }
  // MPFR places the significand in [1/2, 1), hence the minus one.
  long e = mpfr_get_exp(v) - 1; // v = m 2^e with |m| in [1, 2)
  // Scaling by a power of two loses nothing, so the rounding starts with the conversion to hi.
  // What hi misses is then extracted into lo, which roughly doubles the precision of the
  // reference.
  mpfr_mul_2si(tmp.t, v, -e, MPFR_RNDN);
  r.hi = mpfr_get_d(tmp.t, MPFR_RNDN);
  mpfr_sub_d(tmp.t, tmp.t, r.hi, MPFR_RNDN);
  r.lo = mpfr_get_d(tmp.t, MPFR_RNDN);
  r.e = e;
  return r;
}
// The argument arrives as a double, which holds a float exactly, so the reference belongs to the
// very value the routine received.
Ref Ref1(Mpfr1 f, double x) {
  mpfr_set_d(tmp.a, x, MPFR_RNDN);
  f(tmp.r, tmp.a, MPFR_RNDN);
  return RefOf(tmp.r);
}
Ref Ref2(Mpfr2 f, double x, double y) {
  mpfr_set_d(tmp.a, x, MPFR_RNDN);
  mpfr_set_d(tmp.b, y, MPFR_RNDN);
  f(tmp.r, tmp.a, tmp.b, MPFR_RNDN);
  return RefOf(tmp.r);
}
// Adapts mpfr_lgamma to the Mpfr1 signature. The sign of the gamma function comes back through the
// extra pointer and is dropped, leaving the logarithm of the absolute value.
int mp_lgamma(mpfr_ptr r, mpfr_srcptr a, mpfr_rnd_t rnd) {
  int sign;
  return mpfr_lgamma(r, &sign, a, rnd);
}
int mp_exp10(mpfr_ptr r, mpfr_srcptr a, mpfr_rnd_t rnd) { return mpfr_exp10(r, a, rnd); }

// Which members count depends on the routine's shape: i for I_F, v and v2 for PAIR_F, and v alone
// for the others.
struct Expect {
  Ref v, v2;     // reference (second member of pairs)
  int32_t i = 0; // integer results
};

// The C library's exact operations in the precision of T.
template <class T> struct Exact;
template <> struct Exact<float> {
  // The float functions are called by name so that the result is rounded once, to float. A double
  // fma narrowed afterwards would round twice and could differ in the last bit.
  static float fma(float a, float b, float c) { return ::fmaf(a, b, c); }
  static float trunc(float a) { return ::truncf(a); }
  static float floor(float a) { return ::floorf(a); }
  static float ceil(float a) { return ::ceilf(a); }
  static float round(float a) { return ::roundf(a); }
  static float rint(float a) { return ::rintf(a); }
  static float nextafter(float a, float b) { return ::nextafterf(a, b); }
  static float frexp(float a, int *e) { return ::frexpf(a, e); }
  static int ilogb(float a) { return ::ilogbf(a); }
  static float ldexp(float a, int k) { return ::ldexpf(a, k); }
  static float modf(float a, float *ip) { return ::modff(a, ip); }
};
template <> struct Exact<double> {
  static double fma(double a, double b, double c) { return ::fma(a, b, c); }
  static double trunc(double a) { return ::trunc(a); }
  static double floor(double a) { return ::floor(a); }
  static double ceil(double a) { return ::ceil(a); }
  static double round(double a) { return ::round(a); }
  static double rint(double a) { return ::rint(a); }
  static double nextafter(double a, double b) { return ::nextafter(a, b); }
  static double frexp(double a, int *e) { return ::frexp(a, e); }
  static int ilogb(double a) { return ::ilogb(a); }
  static double ldexp(double a, int k) { return ::ldexp(a, k); }
  static double modf(double a, double *ip) { return ::modf(a, ip); }
};

// The reference of op at one input, C99 special values included.
template <class T> Expect Reference(const std::string &op, T a, T b, T c, int32_t k) {
  using X = Exact<T>;
  Expect e;
  auto m1 = [&](Mpfr1 f) { return Ref1(f, a); };
  // A float or double result converts to double without loss, so these references have lo = 0.
  auto ex = [](T v) { return RefOf((double)v); };
  // The comparisons run down to an abort, so a routine added to the lists needs a branch here
  // before it can be swept. Results that come in pairs must be stored in the order of the runner's
  // out and out2: sine before cosine, and the fraction before the integral part.
  if (op == "sin" || op == "fastsin") e.v = m1(mpfr_sin);
  else if (op == "cos" || op == "fastcos") e.v = m1(mpfr_cos);
  else if (op == "tan") e.v = m1(mpfr_tan);
  else if (op == "sincos") { e.v = m1(mpfr_sin); e.v2 = m1(mpfr_cos); }
  else if (op == "sinpi") e.v = m1(mpfr_sinpi);
  else if (op == "cospi") e.v = m1(mpfr_cospi);
  else if (op == "sincospi") { e.v = m1(mpfr_sinpi); e.v2 = m1(mpfr_cospi); }
  else if (op == "asin") e.v = m1(mpfr_asin);
  else if (op == "acos") e.v = m1(mpfr_acos);
  else if (op == "atan") e.v = m1(mpfr_atan);
  else if (op == "atan2") e.v = Ref2(mpfr_atan2, a, b);
  else if (op == "sinh") e.v = m1(mpfr_sinh);
  else if (op == "cosh") e.v = m1(mpfr_cosh);
  else if (op == "tanh") e.v = m1(mpfr_tanh);
  else if (op == "asinh") e.v = m1(mpfr_asinh);
  else if (op == "acosh") e.v = m1(mpfr_acosh);
  else if (op == "atanh") e.v = m1(mpfr_atanh);
  else if (op == "exp") e.v = m1(mpfr_exp);
  else if (op == "exp2") e.v = m1(mpfr_exp2);
  else if (op == "exp10") e.v = m1(mp_exp10);
  else if (op == "expm1") e.v = m1(mpfr_expm1);
  else if (op == "log") e.v = m1(mpfr_log);
  else if (op == "log2") e.v = m1(mpfr_log2);
  else if (op == "log10") e.v = m1(mpfr_log10);
  else if (op == "log1p") e.v = m1(mpfr_log1p);
  else if (op == "pow" || op == "fastpow") e.v = Ref2(mpfr_pow, a, b);
  else if (op == "cbrt") e.v = m1(mpfr_cbrt);
  else if (op == "hypot") e.v = Ref2(mpfr_hypot, a, b);
  else if (op == "sqrt") e.v = m1(mpfr_sqrt);
  else if (op == "erf") e.v = m1(mpfr_erf);
  else if (op == "erfc") e.v = m1(mpfr_erfc);
  else if (op == "lgamma") e.v = m1(mp_lgamma);
  else if (op == "tgamma") e.v = m1(mpfr_gamma);
  // exact operations: the C library is exact for these
  else if (op == "fabs") e.v = ex(std::fabs(a));
  else if (op == "copysign") e.v = ex(std::copysign(a, b));
  else if (op == "fmax") e.v = ex(std::isnan(a) ? b : (std::isnan(b) ? a : (a > b ? a : b)));
  else if (op == "fmin") e.v = ex(std::isnan(a) ? b : (std::isnan(b) ? a : (a < b ? a : b)));
  else if (op == "fdim") e.v = ex(std::isnan(a) || std::isnan(b) ? (T)NAN : (a > b ? (T)(a - b) : (T)0));
  else if (op == "fma") e.v = ex(X::fma(a, b, c));
  else if (op == "trunc") e.v = ex(X::trunc(a));
  else if (op == "floor") e.v = ex(X::floor(a));
  else if (op == "ceil") e.v = ex(X::ceil(a));
  else if (op == "round") e.v = ex(X::round(a));
  else if (op == "rint") e.v = ex(X::rint(a));
  else if (op == "nextafter") e.v = ex(X::nextafter(a, b));
  else if (op == "frfrexp") { int x; e.v = ex(X::frexp(a, &x)); }
  else if (op == "expfrexp") { int x = 0; X::frexp(a, &x); e.i = std::isfinite(a) ? x : 0; }
  else if (op == "ilogb") e.i = a == 0 ? INT32_MIN : (!std::isfinite(a) ? INT32_MAX : X::ilogb(a));
  else if (op == "ldexp") e.v = ex(X::ldexp(a, k));
  // MPFR for these: glibc's remainder gives -0 for some positive x and subnormal y
  else if (op == "fmod") e.v = Ref2(mpfr_fmod, a, b);
  else if (op == "remainder") e.v = Ref2(mpfr_remainder, a, b);
  else if (op == "modf") { T ip; e.v = ex(X::modf(a, &ip)); e.v2 = ex(ip); }
  else { fprintf(stderr, "no reference for %s\n", op.c_str()); abort(); }
  return e;
}

// ---- inputs ----
struct Domain {
  double lo, hi;      // main range (uniform)
  // Also caps the log-uniform magnitudes of the second and third arguments.
  double logmax;      // log-uniform magnitudes up to this
  // Both zero, as in the entries that leave them out, means that the second argument shares the
  // main range.
  double lo2, hi2;    // second argument's main range
};
// The ranges reach past the interesting thresholds: exp runs from -104 to 89, across the underflow
// to zero near -103.97 and the overflow just above 88.72. Operations without an entry use the
// default in DomainOf.
const std::map<std::string, Domain> kDomainsSp = {
    {"sin", {-100, 100, 1e38}},      {"cos", {-100, 100, 1e38}},
    {"tan", {-100, 100, 1e38}},      {"sincos", {-100, 100, 1e38}},
    {"fastsin", {-30, 30, 30}},      {"fastcos", {-30, 30, 30}},
    {"sinpi", {-10, 10, 1e38}},      {"cospi", {-10, 10, 1e38}},
    {"sincospi", {-10, 10, 1e38}},   {"asin", {-1, 1, 1}},
    {"acos", {-1, 1, 1}},            {"atan", {-10, 10, 1e38}},
    {"atan2", {-10, 10, 1e38, -10, 10}}, {"sinh", {-90, 90, 100}},
    {"cosh", {-90, 90, 100}},        {"tanh", {-10, 10, 100}},
    {"asinh", {-100, 100, 1e38}},    {"acosh", {1, 100, 1e38}},
    {"atanh", {-1, 1, 1}},           {"exp", {-104, 89, 200}},
    {"exp2", {-150, 128, 300}},      {"exp10", {-46, 39, 100}},
    {"expm1", {-20, 89, 200}},       {"log", {0, 100, 1e38}},
    {"log2", {0, 100, 1e38}},        {"log10", {0, 100, 1e38}},
    {"log1p", {-1, 10, 1e38}},       {"pow", {0, 10, 1e38, -30, 30}},
    {"fastpow", {0, 10, 100, -10, 10}}, {"cbrt", {-100, 100, 1e38}},
    {"hypot", {-100, 100, 1e38, -100, 100}}, {"sqrt", {0, 100, 1e38}},
    {"erf", {-5, 5, 1e38}},          {"erfc", {-5, 11, 1e38}},
    {"lgamma", {-10, 40, 1e38}},     {"tgamma", {-45, 36, 50}},
    {"fmod", {-100, 100, 1e38, -10, 10}}, {"remainder", {-100, 100, 1e38, -10, 10}},
};
// Separate from the single-precision table because the thresholds move with the exponent range:
// exp now needs -750 to 710.
const std::map<std::string, Domain> kDomainsDp = {
    {"sin", {-100, 100, 1e300}},     {"cos", {-100, 100, 1e300}},
    {"tan", {-100, 100, 1e300}},     {"sincos", {-100, 100, 1e300}},
    {"sinpi", {-10, 10, 1e300}},     {"cospi", {-10, 10, 1e300}},
    {"sincospi", {-10, 10, 1e300}},  {"asin", {-1, 1, 1}},
    {"acos", {-1, 1, 1}},            {"atan", {-10, 10, 1e300}},
    {"atan2", {-10, 10, 1e300, -10, 10}}, {"sinh", {-720, 720, 800}},
    {"cosh", {-720, 720, 800}},      {"tanh", {-20, 20, 100}},
    {"asinh", {-100, 100, 1e300}},   {"acosh", {1, 100, 1e300}},
    {"atanh", {-1, 1, 1}},           {"exp", {-750, 710, 800}},
    {"exp2", {-1080, 1025, 1100}},   {"exp10", {-325, 309, 400}},
    {"expm1", {-40, 710, 800}},      {"log", {0, 100, 1e300}},
    {"log2", {0, 100, 1e300}},       {"log10", {0, 100, 1e300}},
    {"log1p", {-1, 10, 1e300}},      {"pow", {0, 10, 1e300, -300, 300}},
    {"cbrt", {-100, 100, 1e300}},    {"hypot", {-100, 100, 1e300, -100, 100}},
    {"sqrt", {0, 100, 1e300}},       {"erf", {-7, 7, 1e300}},
    {"erfc", {-7, 28, 1e300}},       {"lgamma", {-10, 40, 1e300}},
    {"tgamma", {-190, 172, 200}},    {"fmod", {-100, 100, 1e300, -10, 10}},
    {"remainder", {-100, 100, 1e300, -10, 10}},
};
template <class T> Domain DomainOf(const std::string &op) {
  const auto &d = std::is_same<T, float>::value ? kDomainsSp : kDomainsDp;
  auto it = d.find(op);
  // The fallback serves operations that have no entry, such as trunc or copysign.
  Domain r = it != d.end() ? it->second : Domain{-100, 100, std::is_same<T, float>::value ? 1e38 : 1e300, -100, 100};
  // For "sin" the second range becomes -100 to 100, while "pow" keeps its own -30 to 30 in single
  // precision.
  if (r.lo2 == 0 && r.hi2 == 0) { r.lo2 = r.lo; r.hi2 = r.hi; }
  return r;
}

// Besides zeros, infinities and NaN, the list brackets thresholds, as 88.72 and 88.73 do for the
// overflow of exp. The square of its length is the number of leading input positions given to
// specials, so each addition enlarges that part, and a small --count cuts it short.
const float kSpecialsSp[] = {0.0f, -0.0f, INFINITY, -INFINITY, NAN, -NAN, 1.0f, -1.0f, 0.5f, -0.5f,
                             2.0f, -2.0f, 3.0f, -3.0f, 1.5f, -2.5f, 10.0f, 1e30f, -1e30f, 3.4e38f,
                             -3.4e38f, FLT_MIN, -FLT_MIN, 1e-40f, -1e-40f, 1.4e-45f, -1.4e-45f,
                             88.72f, 88.73f, -87.34f, -103.9f, 89.4f, 128.0f, -150.0f, 1e-7f,
                             0.99999994f, 1.0000001f, 35.04f, -42.5f, 10.05f, 3.9f, 4.08e36f,
                             1.5707964f, 3.1415927f, 6.2831855f, 1e7f, 16777216.0f, 8388609.0f,
                             0x1p-30f, -0x1p-30f};
// 709.782712893384 and the double after it lie on the two sides of the overflow of exp, so one
// wants a finite result and the other an infinity.
const double kSpecialsDp[] = {0.0, -0.0, INFINITY, -INFINITY, NAN, -NAN, 1.0, -1.0, 0.5, -0.5,
                              2.0, -2.0, 3.0, -3.0, 1.5, -2.5, 10.0, 1e300, -1e300, DBL_MAX,
                              -DBL_MAX, DBL_MIN, -DBL_MIN, 1e-310, -1e-310, 4.9e-324, -4.9e-324,
                              709.782712893384, 709.7827128933841, -708.3964185322641,
                              -745.1332191019411, -745.1332191019412, 710.4758600739439,
                              1024.0, -1074.0, -1075.0, 308.2547155599167, -323.3062153431158,
                              1e-17, 0.9999999999999999, 1.0000000000000002, 171.6243769563027,
                              -2.457024738220800, -2.747682646727412, 27.226,
                              1.5707963267948966, 3.141592653589793, 6.283185307179586, 1e22,
                              0x1p52, 0x1p53 + 2, 0x1p1023, 6381956970095103.0 * 0x1p797,
                              0x1.0000000000001p-1022, 0x1p-60, -0x1p-60, 1e15};

template <class T> struct Specials;
template <> struct Specials<float> {
  static const float *data() { return kSpecialsSp; }
  static size_t size() { return sizeof kSpecialsSp / sizeof kSpecialsSp[0]; }
};
template <> struct Specials<double> {
  static const double *data() { return kSpecialsDp; }
  static size_t size() { return sizeof kSpecialsDp / sizeof kSpecialsDp[0]; }
};

template <class T> struct Inputs {
  std::vector<T> a, b, c;
  std::vector<int32_t> k;
};

// Fills the arguments for one routine: first specials, then a random mix, with some positions
// overwritten by cases that are hard for particular operations. The draws depend on one another's
// order, so an added or removed rng() call changes the inputs after it.
template <class T> Inputs<T> MakeInputs(const std::string &op, size_t n, uint64_t seed) {
  using Bits = typename Fp<T>::Bits;
  const bool dp = std::is_same<T, double>::value;
  Domain d = DomainOf<T>(op);
  std::mt19937_64 rng(seed);
  std::uniform_real_distribution<double> u01(0, 1);
  const T *sp = Specials<T>::data();
  size_t ns = Specials<T>::size();
  auto one = [&](double lo, double hi, double logmax, size_t i) -> T {
    // With 50 specials, i = 7 is odd and picks entry 7 % 50 = 7, while i = 120 is even and picks
    // 120 / 50 = 2. Odd positions step quickly through the list and even ones stay on an entry for
    // a block of 50.
    if (i < ns * ns) return sp[(i / (i % 2 ? 1 : ns)) % ns]; // specials, and pairs of them
    // One draw picks the kind of input: 20% random bits, 35% uniform over the main range, 35%
    // log-uniform and the last 10% integers or half-integers.
    double p = u01(rng);
    // The cast keeps the low 32 bits for float. Random patterns cover the whole exponent range and
    // include subnormals, infinities and NaN.
    if (p < 0.2) return FromBits<T>((Bits)rng());
    if (p < 0.55) return (T)(lo + (hi - lo) * u01(rng));
    if (p < 0.9) {
      // Uniform in the logarithm, from 2^-40 or 2^-70 up to logmax, so that small and huge
      // magnitudes get equal shares. A uniform draw up to 1e38 would hardly ever produce a small
      // number.
      double m = std::exp(std::log(dp ? 0x1p-70 : 0x1p-40) +
                          (std::log(logmax) - std::log(dp ? 0x1p-70 : 0x1p-40)) * u01(rng));
      // The sign is random even for operations such as log, so arguments outside the mathematical
      // domain are checked too.
      return (T)(rng() & 1 ? -m : m);
    }
    // integers and half-integers of the main range, and their neighbours
    T v = (T)(std::round((lo + (hi - lo) * u01(rng)) * 2) * 0.5);
    // The half-integer comes from rounding twice the draw: 3.3 gives 6.6, then 7, then 3.5. A step
    // of -1 or 1 moves to the adjacent value, and 0 is handled apart because 0 * INFINITY is NaN.
    int step = (int)(rng() % 3) - 1;
    return step == 0 ? v : std::nextafter(v, (T)(step * INFINITY));
  };
  Inputs<T> in;
  in.a.resize(n); in.b.resize(n); in.c.resize(n); in.k.resize(n);
  size_t pairs = ns * ns;
  for (size_t i = 0; i < n; i++) {
    in.a[i] = one(d.lo, d.hi, d.logmax, i);
    // 7 shares no factor with the 2500 pairs of the float list or the 3249 of the double list, so
    // this is a permutation. Position 0, for example, takes its second argument from position 3.
    size_t j = i < pairs ? (i * 7 + 3) % pairs : i; // pairs of specials in another order
    in.b[i] = one(d.lo2, d.hi2, d.logmax, j);
    in.c[i] = one(d.lo, d.hi, d.logmax, i + 1);
    if (op == "fma" && i % 4 == 0) { // cancelling sums
      // c is the negated neighbour of the rounded product. The exact sum is then about one spacing
      // plus the rounding error of the product, which a separate multiplication and addition would
      // lose.
      T p = in.a[i] * in.b[i];
      in.c[i] = -std::nextafter(p, (T)((rng() & 1) ? INFINITY : -INFINITY));
    }
    if (op == "fma" && i % 8 == 1 && std::isfinite(in.a[i]) && in.a[i] != 0) { // products near the subnormals
      // b gets an exponent that cancels that of a and leaves the product around the bottom of the
      // normal range, from a few powers of two above kEmin to well below it. c is drawn from the
      // same region, so the sum is often subnormal.
      int e = std::ilogb(in.a[i]);
      in.b[i] = std::ldexp((T)(1 + u01(rng)), -e + Fp<T>::kEmin - (int)(rng() % 60) + 5);
      in.c[i] = std::ldexp((T)(u01(rng) - 0.5), Fp<T>::kEmin - (int)(rng() % 40));
    }
    // the nearest T to k pi/2 and its neighbours: the reductions' hardest cancellations
    bool trig = op == "sin" || op == "cos" || op == "tan" || op == "sincos";
    // Starts after the specials so that their pairs stay intact.
    if (trig && i >= pairs && i % 16 == 5) {
      // A whole multiple, log-uniform up to 2^20 for float or 2^40 for double, so small and large
      // multiples are both frequent.
      double k = std::floor(std::exp(u01(rng) * std::log(dp ? 0x1p40 : 0x1p20)));
      mpfr_const_pi(tmp.t, MPFR_RNDN);
      mpfr_mul_d(tmp.t, tmp.t, k * 0.5, MPFR_RNDN);
      // Rounds straight from 192 bits to T. Going through double for a float would round twice and
      // could miss the nearest value.
      T v = dp ? (T)mpfr_get_d(tmp.t, MPFR_RNDN) : (T)mpfr_get_flt(tmp.t, MPFR_RNDN);
      int step = (int)(rng() % 5) - 2;
      for (; step > 0; step--) v = std::nextafter(v, (T)INFINITY);
      for (; step < 0; step++) v = std::nextafter(v, (T)-INFINITY);
      in.a[i] = rng() & 1 ? -v : v;
    }
    uint64_t r = rng();
    int span = dp ? 2201 : 301;
    // One draw in 16 is an arbitrary 32-bit exponent, to exercise saturation. The others lie in
    // -150 to 150 for float, shifted by -50, 0 or 50, so they span -200 to 200; for double the
    // span is -1150 to 1150.
    in.k[i] = r % 16 == 0 ? (int32_t)(r >> 32) : (int32_t)((r >> 40) % span) - span / 2 + (int32_t)(r % 3) * 50 - 50;
  }
  return in;
}

// ---- running a variant ----
template <class T> struct Outputs {
  std::vector<T> out, out2;
  std::vector<int32_t> iout;
  // Stays false when the run fails or the routine is not found. Readers test it before using the
  // arrays.
  bool ok = false;
};

template <class T> Outputs<T> RunHost(const Variant &v, zm_resolver resolve, const Routine &r, const Inputs<T> &in) {
  Outputs<T> o;
  size_t n = in.a.size();
  // Zeroed because a routine writes just the outputs of its shape. The unused arrays then compare
  // equal between variants, and Compare can test out2 without knowing the shape.
  o.out.assign(n, 0); o.out2.assign(n, 0); o.iout.assign(n, 0);
  zm_io io{n, in.a.data(), in.b.data(), in.c.data(), in.k.data(), o.out.data(), o.out2.data(), o.iout.data()};
  // Other statuses mean that the symbol was not resolved (1) or that the variant has no such
  // routine (2).
  o.ok = v.run(resolve, r.op, r.acc, &io) == 0;
  return o;
}

// Both libraries export routines under the same names. Each is therefore searched through its own
// handle, and the resolver given to RunHost decides which one is measured.
void *ours = nullptr, *sleef = nullptr;
void *ResolveOurs(const char *name) { return dlsym(ours, name); }
void *ResolveSleef(const char *name) { return dlsym(sleef, name); }

// Foreign variants: one process per routine runs every variant of its architecture and
// precision.
struct Request { char variant[32]; char op[16]; char acc[8]; uint64_t n, esize; };

template <class T>
std::map<std::string, Outputs<T>> RunRemote(const Remote &rm, const Routine &r, const Inputs<T> &in) {
  std::map<std::string, Outputs<T>> res;
  std::vector<std::string> variants;
  for (auto &v : rm.variants)
    if (EndsWith(v, "_dp") == std::is_same<T, double>::value) variants.push_back(v);
  // Avoids starting an emulator that would receive no requests.
  if (variants.empty()) return res;
  char inName[] = "/tmp/zm_sweep_in_XXXXXX", outName[] = "/tmp/zm_sweep_out_XXXXXX";
  int fi = mkstemp(inName), fo = mkstemp(outName);
  if (fi < 0 || fo < 0) return res;
  close(fo);
  FILE *f = fdopen(fi, "wb");
  size_t n = in.a.size(), es = sizeof(T);
  // Requests are written back to back in the order the runner reads them: header, a, b, c, then k.
  // The header has to keep the layout of the runner's struct, 32 + 16 + 8 bytes of names followed
  // by two 64-bit numbers.
  for (auto &v : variants) {
    Request q{};
    snprintf(q.variant, sizeof q.variant, "%s", v.c_str());
    snprintf(q.op, sizeof q.op, "%s", r.op);
    snprintf(q.acc, sizeof q.acc, "%s", r.acc);
    q.n = n;
    q.esize = es;
    fwrite(&q, sizeof q, 1, f);
    fwrite(in.a.data(), es, n, f); fwrite(in.b.data(), es, n, f);
    fwrite(in.c.data(), es, n, f); fwrite(in.k.data(), 4, n, f);
  }
  // Closing flushes the buffered requests, which has to happen before the runner opens the file.
  fclose(f);
  std::string cmd = rm.qemu + " -L " + rm.sysroot + " " + rm.program + " < " + inName + " > " + outName;
  int rc = system(cmd.c_str());
  FILE *g = fopen(outName, "rb");
  // Replies come in request order. The runner sends full-size arrays even for a nonzero status, so
  // one missing routine does not shift the replies of the variants after it.
  for (auto &v : variants) {
    Outputs<T> o;
    int32_t status = -1;
    o.out.resize(n); o.out2.resize(n); o.iout.resize(n);
    // A failed command or a short read leaves ok false, and RunOne then reports the variant as
    // missing. Reading status first matters, since the arrays follow it in the file.
    if (rc == 0 && g && fread(&status, 4, 1, g) == 1 && fread(o.out.data(), es, n, g) == n &&
        fread(o.out2.data(), es, n, g) == n && fread(o.iout.data(), 4, n, g) == n)
      o.ok = status == 0;
    res[v] = std::move(o);
  }
  if (g) fclose(g);
  unlink(inName);
  unlink(outName);
  return res;
}

// ---- comparing ----
struct Score {
  double maxUlp = 0;
  // Counted per result, so one input of a pair routine can add two.
  size_t failures = 0; // beyond the bound, or special values wrong
  size_t absolute = 0; // within the absolute allowance only (lgamma near its negative zeros)
  double maxAbsoluteUlp = 0;
  std::string worst;   // the input of the largest error
  bool ran = false;
};

bool FastRange(const std::string &op, double a, double b) {
  if (op == "fastsin" || op == "fastcos") return std::fabs(a) <= 30;
  // Keeps |b log2 a| below 100: for a = 2, b = 99 is measured and b = 100 is not. The test a > 0
  // comes first, so the logarithm sees positive values alone.
  if (op == "fastpow") return a > 0 && std::isfinite(b) && std::fabs(b * std::log2(a)) < 100;
  return true;
}

// The plain double, for absolute differences and messages. Limiting the exponent to 3000 either
// way keeps the cast to int in range, and such exponents still overflow to infinity or underflow
// to zero.
double RefValue(const Ref &r) { return std::ldexp(r.hi, (int)std::max(-3000L, std::min(3000L, r.e))); }

// lgamma of a negative double near one of its zeros is the difference of nearly equal
// logarithms: there the class allows 1e-15 absolute as well (SLEEF's bound for negative
// arguments); such inputs are counted apart.
bool NearNegativeZeroOfLgamma(const std::string &op, double a, double got, const Ref &ref) {
  return op == "lgamma" && a < 0 && std::isfinite(got) && std::fabs(got - RefValue(ref)) <= 1e-15;
}

template <class T>
void ScoreOne(const std::string &op, const std::string &acc, double bound, T a, T b, T got,
              const Ref &ref, Score &s) {
  double err = UlpError(got, ref);
  // Tried just for errors already beyond the bound, so a result that meets the ulp bound is scored
  // normally. An accepted one returns here and touches neither maxUlp nor failures.
  if (std::is_same<T, double>::value && err > bound && NearNegativeZeroOfLgamma(op, a, got, ref)) {
    s.absolute++;
    s.maxAbsoluteUlp = std::max(s.maxAbsoluteUlp, err);
    return;
  }
  bool fast = acc == "u3500";
  if (fast) {
    // Inputs outside the range are dropped before anything is recorded, so they affect neither the
    // maximum nor the failure count.
    if (!FastRange(op, a, b)) return;
    // Near a zero of sine or cosine the ulp becomes tiny and a small absolute error would look
    // huge. An error cannot be negative, so the minimum with 0.0 clears it.
    if ((op == "fastsin" || op == "fastcos") && std::fabs((double)got - RefValue(ref)) <= 2e-6) err = std::min(err, 0.0);
  }
  // UlpError sees no difference between the two zeros, so a wrong sign is detected here and fails
  // even at 0 ulp. fmax and fmin are exempt: for equal zeros their reference simply returns the
  // second operand.
  bool zeroSign = ref.hi == 0 && got == 0 && std::signbit(got) != std::signbit(ref.hi) && op != "fmax" &&
                  op != "fmin";
  // A wrong zero sign is recorded as the worst input only while there is none, and a later, larger
  // ulp error replaces it.
  if (err > s.maxUlp || (zeroSign && s.worst.empty())) {
    if (err > s.maxUlp) s.maxUlp = err;
    char buf[200];
    snprintf(buf, sizeof buf, "x=%a y=%a got=%a want=%a", (double)a, (double)b, (double)got, RefValue(ref));
    s.worst = buf;
  }
  if (err > bound || zeroSign) s.failures++;
}

// Uses the limits of float, which suits the flushing variant: it exists in single precision only.
bool Subnormal(double v) { return v != 0 && std::fabs(v) < FLT_MIN; }
bool SubnormalRef(const Ref &r) { return r.hi != 0 && std::isfinite(r.hi) && r.e < -126; }

// The plain ARMv7 routines use the Neon unit, which flushes subnormal operands and results
// to zero: their subnormal inputs are not measured and a subnormal result may be zero.
template <class T>
Score Compare(const Routine &r, const Inputs<T> &in, const std::vector<Expect> &ref, const Outputs<T> &o,
              bool flushes = false) {
  Score s;
  // Leaves ran false and the scores at zero. A zero maximum without a run is not a measurement, so
  // callers check ok first.
  if (!o.ok) return s;
  s.ran = true;
  std::string op = r.op, acc = r.acc;
  double bound = Bound(op, acc);
  for (size_t i = 0; i < in.a.size(); i++) {
    if (flushes) {
      // A flushed operand makes the routine compute with zero, and the reference for the original
      // argument would not apply.
      if (Subnormal(in.a[i]) || Subnormal(in.b[i]) || Subnormal(in.c[i])) continue;
      bool sub = SubnormalRef(ref[i].v) || SubnormalRef(ref[i].v2);
      // Routines with one result leave out2 at zero, so its half of the condition holds for them.
      // A result that is neither zero nor subnormal is still scored.
      if (sub && (o.out[i] == 0 || Subnormal(o.out[i])) && (o.out2[i] == 0 || Subnormal(o.out2[i]))) continue;
    }
    // Integer results have no ulp: a mismatch fails at once and shows as "inf". The message kept
    // is that of the last mismatch.
    if (r.shape == I_F) {
      if (o.iout[i] != ref[i].i) {
        s.failures++;
        s.maxUlp = INFINITY;
        char buf[96];
        snprintf(buf, sizeof buf, "x=%a got=%d want=%d", (double)in.a[i], o.iout[i], ref[i].i);
        s.worst = buf;
      }
      continue;
    }
    ScoreOne(op, acc, bound, in.a[i], in.b[i], o.out[i], ref[i].v, s);
    if (r.shape == PAIR_F) ScoreOne(op, acc, bound, in.a[i], in.b[i], o.out2[i], ref[i].v2, s);
  }
  return s;
}

// With nanEqual false, two NaN must also agree in sign and payload, which is the rule for the
// deterministic builds. Comparing bits also separates 0 from -0.
template <class T> bool SameBits(const Outputs<T> &x, const Outputs<T> &y, size_t i, bool nanEqual) {
  auto eq = [&](T p, T q) { return Bits(p) == Bits(q) || (nanEqual && std::isnan(p) && std::isnan(q)); };
  return eq(x.out[i], y.out[i]) && eq(x.out2[i], y.out2[i]) && x.iout[i] == y.iout[i];
}

std::string Fmt(double u) {
  if (std::isinf(u)) return "inf";
  char b[32];
  snprintf(b, sizeof b, "%.3f", u);
  return b;
}

struct Sweep {
  size_t count;
  bool verbose = false;
  // Empty, or the requested names with a comma at both ends.
  std::string only;
  unsigned threads;
  std::vector<Variant> variants;
  std::vector<Remote> remotes;
  bool failed = false;
  // Indexed by precision: 0 for single, 1 for double.
  std::string summary[2], details[2];

  template <class T> void RunAll(const Routine *routines, size_t nroutines);
  template <class T> void RunOne(const Routine &r);
};

template <class T> void Sweep::RunAll(const Routine *routines, size_t nroutines) {
  for (size_t i = 0; i < nroutines; i++) {
    std::string op = routines[i].op;
    // The commas force whole-name matches: with ",sin,cos," the search for ",sin," succeeds, while
    // ",asin," and ",sincos," do not.
    if (!only.empty() && only.find("," + op + ",") == std::string::npos) continue;
    RunOne<T>(routines[i]);
  }
}

template <class T> void Sweep::RunOne(const Routine &r) {
  const bool dp = std::is_same<T, double>::value;
  std::string op = r.op, acc = r.acc;
  // The seed comes from the routine's name, class and precision, so its inputs do not depend on
  // which other routines are selected or on their order.
  Inputs<T> in = MakeInputs<T>(op, count, std::hash<std::string>()(op + acc + (dp ? "d" : "")));
  std::vector<Expect> ref(count);
  {
    // Hands out blocks of 4096 inputs. Each index goes to one worker, so the writes to ref need no
    // lock.
    std::atomic<size_t> next{0};
    std::vector<std::thread> pool;
    for (unsigned t = 0; t < threads; t++)
      pool.emplace_back([&] {
        // With count = 10000 the blocks start at 0, 4096 and 8192. The last one is cut at 10000,
        // and a worker that draws 12288 stops.
        for (size_t i; (i = next.fetch_add(4096)) < count;)
          for (size_t j = i; j < std::min(count, i + 4096); j++)
            ref[j] = Reference<T>(op, in.a[j], in.b[j], in.c[j], in.k[j]);
        // MPFR keeps caches (constants such as pi) per thread until freed.
        mpfr_free_cache2(MPFR_FREE_LOCAL_CACHE);
      });
    // All references must be complete before the scoring below reads them.
    for (auto &t : pool) t.join();
  }
  // the same inputs in reverse order: every input meets other neighbours
  Inputs<T> rev = in;
  // The four arrays are reversed together so that the arguments of one call stay matched.
  std::reverse(rev.a.begin(), rev.a.end()); std::reverse(rev.b.begin(), rev.b.end());
  std::reverse(rev.c.begin(), rev.c.end()); std::reverse(rev.k.begin(), rev.k.end());

  std::map<std::string, Outputs<T>> outs, outsRev;
  // Host variants are recognised by their run pointer. The foreign ones have none, and their
  // outputs are added under the same kind of key by the loop over remotes.
  for (auto &v : variants)
    if (v.run && v.dp() == dp) {
      outs[v.name] = RunHost(v, ResolveOurs, r, in);
      outsRev[v.name] = RunHost(v, ResolveOurs, r, rev);
    }
  for (auto &rm : remotes) {
    for (auto &[k, o] : RunRemote(rm, r, in)) outs[k] = std::move(o);
    for (auto &[k, o] : RunRemote(rm, r, rev)) outsRev[k] = std::move(o);
  }

  std::string name = op + (acc.empty() ? "" : "_" + acc);
  std::string &det = details[dp];
  det += "### " + name + "\n\n| ISA | bound | max ulp | SLEEF max ulp | failures | worst input |\n|---|---|---|---|---|---|\n";
  printf("%s %-16s", dp ? "d" : "f", name.c_str());
  // Points into outs, which must not change while the loop runs. The first deterministic variant
  // with results becomes the reference for the later ones.
  const Outputs<T> *detRef = nullptr;
  std::string detRefName;
  bool detSame = true, lanesSame = true;
  // The negative start marks that no SLEEF result was obtained, and the summary then leaves the
  // column blank.
  double oursMax = 0, sleefMax = -1;
  for (auto &v : variants) {
    if (v.dp() != dp) continue;
    auto it = outs.find(v.name);
    // A variant that should have run but gave nothing is a failure, not a skip. Those the host
    // cannot run were already left out in main.
    if (it == outs.end() || !it->second.ok) {
      printf(" %s:MISSING", v.isa().c_str());
      failed = true;
      continue;
    }
    // Only the plain neon build gets the subnormal allowance; "cinz_neon" is held to the full
    // rules.
    Score s = Compare(r, in, ref, it->second, v.name == "neon");
    std::string sl;
    // SLEEF passes the integer vectors of these differently (or lacks them)
    bool comparable = op != "ilogb" && op != "ldexp" && op != "expfrexp";
    // Limited to variants called in-process and not deterministic. SLEEF's score is informational
    // and does not set failed.
    if (sleef && v.run && !v.det() && comparable) {
      Outputs<T> so = RunHost(v, ResolveSleef, r, in);
      if (so.ok) {
        double m = Compare(r, in, ref, so).maxUlp;
        sl = Fmt(m);
        sleefMax = std::max(sleefMax, m);
      }
    }
    oursMax = std::max(oursMax, s.maxUlp);
    // If the reversed run is absent, the lookup creates an entry with ok false, and the variant is
    // then reported as lane dependent.
    const Outputs<T> &o = it->second, &orv = outsRev[v.name];
    bool lanes = orv.ok;
    for (size_t i = 0; i < count && lanes; i++) {
      // Input i sits at the mirrored position of the reversed run: with 16 inputs, input 3 is at
      // 12.
      size_t j = count - 1 - i;
      // Bits must match, except that the ordinary builds may return different NaN. Deterministic
      // builds have to repeat even those.
      auto eq = [&](T p, T q) { return Bits(p) == Bits(q) || (std::isnan(p) && std::isnan(q) && !v.det()); };
      lanes = eq(o.out[i], orv.out[j]) && eq(o.out2[i], orv.out2[j]) && o.iout[i] == orv.iout[j];
    }
    if (!lanes) { lanesSame = false; failed = true; printf(" %s:LANES", v.isa().c_str()); }
    if (v.det()) {
      if (!detRef) { detRef = &o; detRefName = v.isa(); }
      else
        for (size_t i = 0; i < count; i++)
          if (!SameBits(*detRef, o, i, false)) {
            // Printed for the first mismatch of the routine alone. Later variants that differ
            // still set failed.
            if (detSame) printf(" DET(%s vs %s at x=%a: %a, %a)", detRefName.c_str(), v.isa().c_str(), (double)in.a[i], (double)detRef->out[i], (double)o.out[i]);
            detSame = false;
            failed = true;
            break;
          }
    }
    if (s.failures) failed = true;
    printf(" %s:%s%s", v.isa().c_str(), Fmt(s.maxUlp).c_str(), s.failures ? "!" : "");
    det += "| " + v.isa() + " | " + Fmt(Bound(op, acc)) + " | " + Fmt(s.maxUlp) + " | " + sl + " | " +
           std::to_string(s.failures) + " | " + (s.failures ? s.worst : "") + " |\n";
    if (s.absolute)
      det += "\n" + v.isa() + ": " + std::to_string(s.absolute) + " inputs near the negative zeros within 1e-15 "
             "absolute only (up to " + Fmt(s.maxAbsoluteUlp) + " ulp); they are not in the max ulp column.\n\n";
    // After a failure the worst input is printed in any case, and --verbose adds it for passing
    // variants with a nonzero error.
    if (s.failures || (verbose && s.maxUlp > 0)) printf("\n    worst %s: %s\n   ", v.isa().c_str(), s.worst.c_str());
  }
  det += std::string("\ndet: ") + (detSame ? "identical" : "DIFFERENT") + "; lanes: " +
         (lanesSame ? "independent" : "DEPENDENT") + "\n\n";
  summary[dp] += "| " + name + " | " + Fmt(Bound(op, acc)) + " | " + Fmt(oursMax) + " | " +
                 (sleefMax < 0 ? std::string() : Fmt(sleefMax)) + " | " + (detSame ? "identical" : "DIFFERENT") +
                 " | " + (lanesSame ? "independent" : "DEPENDENT") + " |\n";
  printf("\n");
  fflush(stdout);
}

} // namespace

int main(int argc, char **argv) {
  size_t count = 1000000;
  std::string only, reportPath, precision;
  bool check = false, verbose = false;
  for (int i = 1; i < argc; i++) {
    std::string a = argv[i];
    if (a == "--count" && i + 1 < argc) count = strtoull(argv[++i], nullptr, 10);
    else if (a == "--only" && i + 1 < argc) only = "," + std::string(argv[++i]) + ",";
    else if (a == "--precision" && i + 1 < argc) precision = argv[++i];
    else if (a == "--report" && i + 1 < argc) reportPath = argv[++i];
    else if (a == "--check") check = true;
    else if (a == "--verbose") verbose = true;
    else {
      fprintf(stderr, "usage: %s [--count N] [--only op,...] [--precision single|double] [--report FILE] [--check] [--verbose]\n", argv[0]);
      return 2;
    }
  }
  // Rounds up to a multiple of 8, the widest vector in lanes, because the runner loops leave an
  // incomplete last vector uncomputed: 1000001 becomes 1000008.
  count = (count + 7) / 8 * 8;

  // RTLD_LOCAL keeps the symbols of the two libraries apart, since both define the same names.
  ours = dlopen(ZM_HOST_LIBRARY, RTLD_NOW | RTLD_LOCAL);
  if (!ours) { fprintf(stderr, "cannot load %s: %s\n", ZM_HOST_LIBRARY, dlerror()); return 2; }
  sleef = dlopen("libsleef.so.3", RTLD_NOW | RTLD_LOCAL);
  if (!sleef) printf("native SLEEF not found: no comparison\n");

  Sweep sw;
  sw.count = count;
  sw.only = only;
  sw.verbose = verbose;
  // hardware_concurrency may return 0 when the number is unknown, and at least one worker is
  // needed to fill the references.
  sw.threads = std::max(1u, std::min(8u, std::thread::hardware_concurrency()));
  __builtin_cpu_init();
  bool avx = __builtin_cpu_supports("avx");
  // The AVX2 builds use fused multiply-add as well, so both features are required.
  bool avx2 = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
  for (auto &v : HostVariants()) {
    // Running a build without its instruction set would end the program with an illegal
    // instruction, so such variants never enter the list.
    if ((v.needsAvx2() && !avx2) || (v.needsAvx() && !avx)) {
      printf("skipping %s: the host lacks %s\n", v.name.c_str(), v.needsAvx2() ? "AVX2/FMA" : "AVX");
      continue;
    }
    sw.variants.push_back(v);
  }
#ifdef ZM_REMOTES
  {
    std::vector<Remote> all = {ZM_REMOTES};
    for (auto &rm : all) {
      // Checked before the variants are added. Otherwise a machine without the emulator would
      // report each foreign routine as missing and fail.
      if (access(rm.program.c_str(), X_OK) != 0 || system(("command -v " + rm.qemu + " > /dev/null").c_str()) != 0) {
        printf("skipping %s: runner or %s missing\n", rm.key.c_str(), rm.qemu.c_str());
        continue;
      }
      // The null run pointer is what sends these variants down the RunRemote path.
      for (auto &v : rm.variants) sw.variants.push_back({v, nullptr, nullptr, rm.key});
      sw.remotes.push_back(rm);
    }
  }
#endif

  // Each precision is excluded by naming the other one, so without --precision both run.
  if (precision != "double") sw.RunAll<float>(kRoutines, sizeof kRoutines / sizeof kRoutines[0]);
  if (precision != "single") sw.RunAll<double>(kRoutinesDp, sizeof kRoutinesDp / sizeof kRoutinesDp[0]);

  if (!reportPath.empty()) {
    FILE *f = fopen(reportPath.c_str(), "w");
    if (!f) { perror("report"); return 2; }
    std::string report =
        "# Accuracy of the shared module's vector math routines\n\n"
        "Regenerated by `zelto_math_sweep --count " + std::to_string(count) +
        " --report docs/math-accuracy.md` (tests/math). Inputs per routine: " + std::to_string(count) +
        " (random bit patterns, the ranges that matter, huge arguments (1e38-class for single, 1e300-class for "
        "double trigonometric arguments), subnormal arguments, signed zeros, infinities, NaN, overflow and "
        "underflow edges). Errors are in ulps of the routine's precision against MPFR at 192 bits (the C "
        "library for exact operations); \"SLEEF\" is native SLEEF 3.5.1's routine of the same name on the same "
        "inputs (blank where it has none). The fast routines are measured where SLEEF bounds them (|x| <= 30 "
        "for fastsin and fastcos, with 2e-6 absolute allowed; x > 0 and |y log2 x| < 100 for fastpow). \"det\" "
        "is \"identical\" when every deterministic (cinz_) build gave the same bits for every input; \"lanes\" "
        "when results did not change with the neighbouring lanes.\n\n"
        "x86 and the portable routines (purec, unsuffixed) run natively, advsimd and neon under qemu-user. "
        "ARMv7 Neon has no double vectors, so the double routines have no neon build. ARMv7 Neon arithmetic "
        "flushes subnormal single-precision operands and results to zero: the plain neon routines keep that "
        "where they compute in single precision on the vector unit (the 3.5-ulp and fast paths, and operations "
        "LLVM narrows to single precision), so their subnormal inputs are not measured and a subnormal result "
        "may come out as zero; their double-precision paths run on VFP, which keeps subnormals. The "
        "deterministic neon routines compute each lane on its own with VFP arithmetic and are exact.\n\n";
    const char *title[2] = {"Single precision", "Double precision"};
    for (int p = 0; p < 2; p++) {
      // A precision that was not run, or in which --only matched nothing, gets no heading.
      if (sw.summary[p].empty()) continue;
      report += std::string("## ") + title[p] + "\n\nThe largest error over every instruction set, ours and SLEEF's "
                "(over the instruction sets SLEEF has the routine for).\n\n| routine | bound | max ulp | SLEEF max ulp | "
                "det | lanes |\n|---|---|---|---|---|---|\n" + sw.summary[p] + "\n";
    }
    for (int p = 0; p < 2; p++)
      if (!sw.details[p].empty()) report += std::string("## ") + title[p] + ": per instruction set\n\n" + sw.details[p];
    fputs(report.c_str(), f);
    fclose(f);
  }
  // Failures change the exit status only with --check. Status 2 is used for usage, loading and
  // report errors, so 1 means a failed sweep.
  if (check && sw.failed) { printf("FAILED\n"); return 1; }
  printf("%s\n", sw.failed ? "done, with failures" : "all routines within their bounds");
  return 0;
}
