// Accuracy sweep of the shared module's single-precision routines.
//
// For every routine: inputs over its whole domain (random bit patterns, the ranges that
// matter, special values), references from MPFR (or the C library for the exact
// operations), and each instruction set's result: natively for x86 and the portable
// routines, under qemu-user for AArch64 and ARMv7 (the foreign runners compute, this
// program compares). Alongside: native SLEEF 3.5.1 on the same inputs, bit-identity of the
// deterministic "cinz_" routines across instruction sets, and lane independence (results
// must not change when the neighbouring lanes do).
//
//   zelto_math_sweep [--count N] [--only op,op...] [--report FILE] [--check]
//
// --check exits non-zero when a bound, a special value, determinism or lane independence
// fails; --report writes the markdown report.
#include <dlfcn.h>
#include <mpfr.h>
#include <unistd.h>

#include <algorithm>
#include <cfloat>
#include <math.h>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "runner.h"

#include "routine_table.h"

namespace {

double Bound(const std::string &op, const std::string &acc) {
  if (op == "sqrt" && acc.empty()) return 0.5001; // correctly rounded, not exact
  if (acc == "u05") return 0.5001;
  if (acc == "u10") return 1.0;
  if (acc == "u15") return 1.5;
  if (acc == "u35") return 3.5;
  if (acc == "u3500") return 350.0;
  return 0.0; // exact operations
}

// ---- variants ----
extern "C" {
#define ZM_HOST_VARIANT(v) int zm_run_##v(zm_resolver, const char *, const char *, const zm_io *); \
  const char *zm_name_##v(const char *, const char *);
ZM_HOST_VARIANTS
#undef ZM_HOST_VARIANT
}

struct Variant {
  std::string name;
  zm_run_fn run = nullptr;   // host variants
  zm_name_fn names = nullptr;
  std::string remote;        // foreign variants: the runner program's key
  bool det() const { return name.rfind("cinz_", 0) == 0; }
  bool needsAvx() const { return name.find("avx") != std::string::npos; }
  bool needsAvx2() const { return name.find("avx2") != std::string::npos; }
};

std::vector<Variant> HostVariants() {
  std::vector<Variant> v;
#define ZM_HOST_VARIANT(n) v.push_back({#n, zm_run_##n, zm_name_##n, ""});
  ZM_HOST_VARIANTS
#undef ZM_HOST_VARIANT
  return v;
}

struct Remote {
  std::string key, program, qemu, sysroot;
  std::vector<std::string> variants;
};

// ---- float helpers ----
uint32_t Bits(float f) { uint32_t u; memcpy(&u, &f, 4); return u; }
float FromBits(uint32_t u) { float f; memcpy(&f, &u, 4); return f; }

// Error of a float result against a reference in units of the float ulp at the reference.
// An infinite result counts as 2^128 so that overflow near FLT_MAX is measured, not failed.
double UlpError(float got, double ref) {
  if (std::isnan(ref)) return std::isnan(got) ? 0 : INFINITY;
  if (std::isnan(got)) return INFINITY;
  if (std::isinf(ref) || std::fabs(ref) >= 0x1p128) {
    double r = std::isinf(ref) ? ref : std::copysign(INFINITY, ref);
    return (double)got == r ? 0 : INFINITY;
  }
  double g = std::isinf(got) ? std::copysign(0x1p128, got) : got;
  int e = ref == 0 ? -126 : std::max(std::ilogb(ref), -126);
  return std::fabs(g - ref) / std::ldexp(1.0, e - 23);
}

// ---- references ----
using Mpfr1 = int (*)(mpfr_ptr, mpfr_srcptr, mpfr_rnd_t);
using Mpfr2 = int (*)(mpfr_ptr, mpfr_srcptr, mpfr_srcptr, mpfr_rnd_t);

struct Mp {
  mpfr_t a, b, r;
  Mp() { mpfr_inits2(160, a, b, r, (mpfr_ptr)0); }
  ~Mp() { mpfr_clears(a, b, r, (mpfr_ptr)0); }
};
thread_local Mp tmp;

double Ref1(Mpfr1 f, float x) {
  mpfr_set_flt(tmp.a, x, MPFR_RNDN);
  f(tmp.r, tmp.a, MPFR_RNDN);
  return mpfr_get_d(tmp.r, MPFR_RNDN);
}
double Ref2(Mpfr2 f, float x, float y) {
  mpfr_set_flt(tmp.a, x, MPFR_RNDN);
  mpfr_set_flt(tmp.b, y, MPFR_RNDN);
  f(tmp.r, tmp.a, tmp.b, MPFR_RNDN);
  return mpfr_get_d(tmp.r, MPFR_RNDN);
}
int mp_lgamma(mpfr_ptr r, mpfr_srcptr a, mpfr_rnd_t rnd) {
  int sign;
  return mpfr_lgamma(r, &sign, a, rnd);
}
int mp_exp10(mpfr_ptr r, mpfr_srcptr a, mpfr_rnd_t rnd) { return mpfr_exp10(r, a, rnd); }

struct Expect {
  double v = 0, v2 = 0; // reference (second member of pairs)
  int32_t i = 0;        // integer results
};

// The reference of op at one input, C99 special values included.
Expect Reference(const std::string &op, float a, float b, float c, int32_t k) {
  Expect e;
  auto m1 = [&](Mpfr1 f) { return Ref1(f, a); };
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
  else if (op == "fabs") e.v = std::fabs(a);
  else if (op == "copysign") e.v = std::copysign(a, b);
  else if (op == "fmax") e.v = std::isnan(a) ? b : (std::isnan(b) ? a : (a > b ? a : b));
  else if (op == "fmin") e.v = std::isnan(a) ? b : (std::isnan(b) ? a : (a < b ? a : b));
  else if (op == "fdim") e.v = std::isnan(a) || std::isnan(b) ? NAN : (a > b ? (double)(float)((double)a - b) : 0.0);
  else if (op == "fma") e.v = ::fmaf(a, b, c);
  else if (op == "trunc") e.v = ::truncf(a);
  else if (op == "floor") e.v = ::floorf(a);
  else if (op == "ceil") e.v = ::ceilf(a);
  else if (op == "round") e.v = ::roundf(a);
  else if (op == "rint") e.v = ::rintf(a);
  else if (op == "nextafter") e.v = ::nextafterf(a, b);
  else if (op == "frfrexp") { int x; e.v = ::frexpf(a, &x); }
  else if (op == "expfrexp") { int x = 0; ::frexpf(a, &x); e.i = std::isfinite(a) ? x : 0; }
  else if (op == "ilogb") e.i = a == 0 ? INT32_MIN : (!std::isfinite(a) ? INT32_MAX : ::ilogbf(a));
  else if (op == "ldexp") e.v = ::ldexpf(a, k);
  else if (op == "fmod") e.v = ::fmodf(a, b);
  else if (op == "remainder") e.v = ::remainderf(a, b);
  else if (op == "modf") { float ip; e.v = ::modff(a, &ip); e.v2 = ip; }
  else { fprintf(stderr, "no reference for %s\n", op.c_str()); abort(); }
  return e;
}

// ---- inputs ----
struct Domain {
  double lo, hi;      // main range (uniform)
  double logmax;      // log-uniform magnitudes up to this
  double lo2, hi2;    // second argument's main range
};
Domain DomainOf(const std::string &op) {
  static const std::map<std::string, Domain> d = {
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
  auto it = d.find(op);
  if (it != d.end()) {
    Domain r = it->second;
    if (r.lo2 == 0 && r.hi2 == 0) { r.lo2 = r.lo; r.hi2 = r.hi; }
    return r;
  }
  return {-100, 100, 1e38, -100, 100};
}

const float kSpecials[] = {0.0f, -0.0f, INFINITY, -INFINITY, NAN, -NAN, 1.0f, -1.0f, 0.5f, -0.5f,
                           2.0f, -2.0f, 3.0f, -3.0f, 1.5f, -2.5f, 10.0f, 1e30f, -1e30f, 3.4e38f,
                           -3.4e38f, FLT_MIN, -FLT_MIN, 1e-40f, -1e-40f, 1.4e-45f, -1.4e-45f,
                           88.72f, 88.73f, -87.34f, -103.9f, 89.4f, 128.0f, -150.0f, 1e-7f,
                           0.99999994f, 1.0000001f, 35.04f, -42.5f, 10.05f, 3.9f, 4.08e36f,
                           1.5707964f, 3.1415927f, 6.2831855f, 1e7f, 16777216.0f, 8388609.0f,
                           0x1p-30f, -0x1p-30f};

struct Inputs {
  std::vector<float> a, b, c;
  std::vector<int32_t> k;
};

Inputs MakeInputs(const std::string &op, size_t n, uint64_t seed) {
  Domain d = DomainOf(op);
  std::mt19937_64 rng(seed);
  std::uniform_real_distribution<double> u01(0, 1);
  auto one = [&](double lo, double hi, double logmax, size_t i) -> float {
    size_t ns = sizeof kSpecials / sizeof kSpecials[0];
    if (i < ns * ns) return kSpecials[(i / (i % 2 ? 1 : ns)) % ns]; // specials, and pairs of them
    double p = u01(rng);
    if (p < 0.2) return FromBits((uint32_t)rng());
    if (p < 0.55) return (float)(lo + (hi - lo) * u01(rng));
    if (p < 0.9) {
      double m = std::exp(std::log(0x1p-40) + (std::log(logmax) - std::log(0x1p-40)) * u01(rng));
      return (float)(rng() & 1 ? -m : m);
    }
    // integers and half-integers of the main range, and their neighbours
    float v = (float)std::round((lo + (hi - lo) * u01(rng)) * 2) * 0.5f;
    int step = (int)(rng() % 3) - 1;
    return step == 0 ? v : ::nextafterf(v, step * INFINITY);
  };
  Inputs in;
  in.a.resize(n); in.b.resize(n); in.c.resize(n); in.k.resize(n);
  for (size_t i = 0; i < n; i++) {
    in.a[i] = one(d.lo, d.hi, d.logmax, i);
    size_t j = i < 2500 ? (i * 7 + 3) % 2500 : i; // pairs of specials in another order
    in.b[i] = one(d.lo2, d.hi2, d.logmax, j);
    in.c[i] = one(d.lo, d.hi, d.logmax, i + 1);
    if (op == "fma" && i % 4 == 0) { // cancelling sums
      float p = in.a[i] * in.b[i];
      in.c[i] = -::nextafterf(p, (rng() & 1) ? INFINITY : -INFINITY);
    }
    uint64_t r = rng();
    in.k[i] = r % 16 == 0 ? (int32_t)(r >> 32) : (int32_t)(r >> 40) % 301 - 150 + (int32_t)(r % 3) * 50 - 50;
  }
  return in;
}

// ---- running a variant ----
struct Outputs {
  std::vector<float> out, out2;
  std::vector<int32_t> iout;
  bool ok = false;
};

Outputs RunHost(const Variant &v, zm_resolver resolve, const Routine &r, const Inputs &in) {
  Outputs o;
  size_t n = in.a.size();
  o.out.assign(n, 0); o.out2.assign(n, 0); o.iout.assign(n, 0);
  zm_io io{n, in.a.data(), in.b.data(), in.c.data(), in.k.data(), o.out.data(), o.out2.data(), o.iout.data()};
  o.ok = v.run(resolve, r.op, r.acc, &io) == 0;
  return o;
}

void *ours = nullptr, *sleef = nullptr;
void *ResolveOurs(const char *name) { return dlsym(ours, name); }
void *ResolveSleef(const char *name) { return dlsym(sleef, name); }

// Foreign variants: one process per routine runs every variant of its architecture.
struct Request { char variant[32]; char op[16]; char acc[8]; uint64_t n; };

std::map<std::string, Outputs> RunRemote(const Remote &rm, const Routine &r, const Inputs &in) {
  std::map<std::string, Outputs> res;
  char inName[] = "/tmp/zm_sweep_in_XXXXXX", outName[] = "/tmp/zm_sweep_out_XXXXXX";
  int fi = mkstemp(inName), fo = mkstemp(outName);
  if (fi < 0 || fo < 0) return res;
  close(fo);
  FILE *f = fdopen(fi, "wb");
  size_t n = in.a.size();
  for (auto &v : rm.variants) {
    Request q{};
    snprintf(q.variant, sizeof q.variant, "%s", v.c_str());
    snprintf(q.op, sizeof q.op, "%s", r.op);
    snprintf(q.acc, sizeof q.acc, "%s", r.acc);
    q.n = n;
    fwrite(&q, sizeof q, 1, f);
    fwrite(in.a.data(), 4, n, f); fwrite(in.b.data(), 4, n, f);
    fwrite(in.c.data(), 4, n, f); fwrite(in.k.data(), 4, n, f);
  }
  fclose(f);
  std::string cmd = rm.qemu + " -L " + rm.sysroot + " " + rm.program + " < " + inName + " > " + outName;
  int rc = system(cmd.c_str());
  FILE *g = fopen(outName, "rb");
  for (auto &v : rm.variants) {
    Outputs o;
    int32_t status = -1;
    o.out.resize(n); o.out2.resize(n); o.iout.resize(n);
    if (rc == 0 && g && fread(&status, 4, 1, g) == 1 && fread(o.out.data(), 4, n, g) == n &&
        fread(o.out2.data(), 4, n, g) == n && fread(o.iout.data(), 4, n, g) == n)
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
  size_t failures = 0; // beyond the bound, or special values wrong
  std::string worst;   // the input of the largest error
  bool ran = false;
};

bool FastRange(const std::string &op, float a, float b) {
  if (op == "fastsin" || op == "fastcos") return std::fabs(a) <= 30;
  if (op == "fastpow") return a > 0 && std::isfinite(b) && std::fabs(b * std::log2(a)) < 100;
  return true;
}

void ScoreOne(const std::string &op, const std::string &acc, double bound, float a, float b,
              float got, double ref, Score &s) {
  double err = UlpError(got, ref);
  bool fast = acc == "u3500";
  if (fast) {
    if (!FastRange(op, a, b)) return;
    if ((op == "fastsin" || op == "fastcos") && std::fabs(got - ref) <= 2e-6) err = std::min(err, 0.0);
  }
  bool zeroSign = ref == 0 && got == 0 && std::signbit(got) != std::signbit(ref) && op != "fmax" &&
                  op != "fmin";
  if (err > s.maxUlp || (zeroSign && s.worst.empty())) {
    if (err > s.maxUlp) s.maxUlp = err;
    char buf[160];
    snprintf(buf, sizeof buf, "x=%a y=%a got=%a want=%a", a, b, got, ref);
    s.worst = buf;
  }
  if (err > bound || zeroSign) s.failures++;
}

bool Subnormal(double v) { return v != 0 && std::fabs(v) < FLT_MIN; }

// The plain ARMv7 routines use the Neon unit, which flushes subnormal operands and results
// to zero: their subnormal inputs are not measured and a subnormal result may be zero.
Score Compare(const Routine &r, const Inputs &in, const std::vector<Expect> &ref, const Outputs &o,
              bool flushes = false) {
  Score s;
  if (!o.ok) return s;
  s.ran = true;
  std::string op = r.op, acc = r.acc;
  double bound = Bound(op, acc);
  for (size_t i = 0; i < in.a.size(); i++) {
    if (flushes) {
      if (Subnormal(in.a[i]) || Subnormal(in.b[i]) || Subnormal(in.c[i])) continue;
      bool sub = Subnormal(ref[i].v) || Subnormal(ref[i].v2);
      if (sub && (o.out[i] == 0 || Subnormal(o.out[i])) && (o.out2[i] == 0 || Subnormal(o.out2[i]))) continue;
    }
    if (r.shape == I_F) {
      if (o.iout[i] != ref[i].i) {
        s.failures++;
        s.maxUlp = INFINITY;
        char buf[96];
        snprintf(buf, sizeof buf, "x=%a got=%d want=%d", in.a[i], o.iout[i], ref[i].i);
        s.worst = buf;
      }
      continue;
    }
    ScoreOne(op, acc, bound, in.a[i], in.b[i], o.out[i], ref[i].v, s);
    if (r.shape == PAIR_F) ScoreOne(op, acc, bound, in.a[i], in.b[i], o.out2[i], ref[i].v2, s);
  }
  return s;
}

bool SameBits(const Outputs &x, const Outputs &y, size_t i, bool nanEqual) {
  auto eq = [&](float p, float q) {
    return Bits(p) == Bits(q) || (nanEqual && std::isnan(p) && std::isnan(q));
  };
  return eq(x.out[i], y.out[i]) && eq(x.out2[i], y.out2[i]) && x.iout[i] == y.iout[i];
}

std::string Fmt(double u) {
  if (std::isinf(u)) return "inf";
  char b[32];
  snprintf(b, sizeof b, "%.3f", u);
  return b;
}

} // namespace

int main(int argc, char **argv) {
  size_t count = 1000000;
  std::string only, reportPath;
  bool check = false;
  for (int i = 1; i < argc; i++) {
    std::string a = argv[i];
    if (a == "--count" && i + 1 < argc) count = strtoull(argv[++i], nullptr, 10);
    else if (a == "--only" && i + 1 < argc) only = "," + std::string(argv[++i]) + ",";
    else if (a == "--report" && i + 1 < argc) reportPath = argv[++i];
    else if (a == "--check") check = true;
    else { fprintf(stderr, "usage: %s [--count N] [--only op,...] [--report FILE] [--check]\n", argv[0]); return 2; }
  }
  count = (count + 7) / 8 * 8;

  ours = dlopen(ZM_HOST_LIBRARY, RTLD_NOW | RTLD_LOCAL);
  if (!ours) { fprintf(stderr, "cannot load %s: %s\n", ZM_HOST_LIBRARY, dlerror()); return 2; }
  sleef = dlopen("libsleef.so.3", RTLD_NOW | RTLD_LOCAL);
  if (!sleef) printf("native SLEEF not found: no comparison\n");

  __builtin_cpu_init();
  bool avx = __builtin_cpu_supports("avx");
  bool avx2 = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
  std::vector<Variant> variants;
  for (auto &v : HostVariants()) {
    if ((v.needsAvx2() && !avx2) || (v.needsAvx() && !avx)) {
      printf("skipping %s: the host lacks %s\n", v.name.c_str(), v.needsAvx2() ? "AVX2/FMA" : "AVX");
      continue;
    }
    variants.push_back(v);
  }
  std::vector<Remote> remotes;
#ifdef ZM_REMOTES
  {
    std::vector<Remote> all = {ZM_REMOTES};
    for (auto &rm : all) {
      if (access(rm.program.c_str(), X_OK) != 0 || system(("command -v " + rm.qemu + " > /dev/null").c_str()) != 0) {
        printf("skipping %s: runner or %s missing\n", rm.key.c_str(), rm.qemu.c_str());
        continue;
      }
      for (auto &v : rm.variants) variants.push_back({v, nullptr, nullptr, rm.key});
      remotes.push_back(rm);
    }
  }
#endif

  unsigned threads = std::max(1u, std::min(8u, std::thread::hardware_concurrency()));
  bool failed = false;
  std::string report, summary, details;
  report += "# Accuracy of the shared module's single-precision routines\n\n";
  report += "Regenerated by `zelto_math_sweep --count " + std::to_string(count) +
            " --report docs/math-accuracy.md` (tests/math). Inputs per routine: " + std::to_string(count) +
            " (random bit patterns, the ranges that matter, huge and subnormal arguments, signed zeros, "
            "infinities, NaN). Errors are in float ulps against MPFR (the C library for exact operations); "
            "\"SLEEF\" is native SLEEF 3.5.1's routine of the same name on the same inputs (blank where it has "
            "none). The fast routines are measured where SLEEF bounds them (|x| <= 30 for fastsin and fastcos, "
            "with 2e-6 absolute allowed; x > 0 and |y log2 x| < 100 for fastpow). \"det\" is \"identical\" when "
            "every deterministic (cinz_) build gave the same bits for every input; \"lanes\" when results did not "
            "change with the neighbouring lanes.\n\n"
            "x86 and the portable routines (purec, unsuffixed) run natively, advsimd and neon under qemu-user. "
            "ARMv7 Neon arithmetic flushes subnormal operands and results to zero: the plain neon routines keep "
            "that where they compute in single precision on the vector unit (the 3.5-ulp and fast paths, and "
            "operations LLVM narrows to single precision), so their subnormal inputs are not measured and a "
            "subnormal result may come out as zero; their double-precision paths run on VFP, which keeps "
            "subnormals. The deterministic neon routines compute each lane on its own with VFP arithmetic and "
            "are exact.\n\n";

  for (const Routine &r : kRoutines) {
    std::string op = r.op, acc = r.acc;
    if (!only.empty() && only.find("," + op + ",") == std::string::npos) continue;
    Inputs in = MakeInputs(op, count, std::hash<std::string>()(op + acc));
    std::vector<Expect> ref(count);
    {
      std::atomic<size_t> next{0};
      std::vector<std::thread> pool;
      for (unsigned t = 0; t < threads; t++)
        pool.emplace_back([&] {
          for (size_t i; (i = next.fetch_add(4096)) < count;)
            for (size_t j = i; j < std::min(count, i + 4096); j++)
              ref[j] = Reference(op, in.a[j], in.b[j], in.c[j], in.k[j]);
          // MPFR keeps caches (constants such as pi) per thread until freed.
          mpfr_free_cache2(MPFR_FREE_LOCAL_CACHE);
        });
      for (auto &t : pool) t.join();
    }
    // the same inputs in reverse order: every input meets other neighbours
    Inputs rev = in;
    std::reverse(rev.a.begin(), rev.a.end()); std::reverse(rev.b.begin(), rev.b.end());
    std::reverse(rev.c.begin(), rev.c.end()); std::reverse(rev.k.begin(), rev.k.end());

    std::map<std::string, Outputs> outs, outsRev;
    for (auto &v : variants)
      if (v.run) {
        outs[v.name] = RunHost(v, ResolveOurs, r, in);
        outsRev[v.name] = RunHost(v, ResolveOurs, r, rev);
      }
    for (auto &rm : remotes) {
      for (auto &[k, o] : RunRemote(rm, r, in)) outs[k] = std::move(o);
      for (auto &[k, o] : RunRemote(rm, r, rev)) outsRev[k] = std::move(o);
    }

    std::string name = op + (acc.empty() ? "" : "_" + acc);
    details += "## " + name + "\n\n| ISA | bound | max ulp | SLEEF max ulp | failures | worst input |\n|---|---|---|---|---|---|\n";
    printf("%-18s", name.c_str());
    const Outputs *detRef = nullptr;
    std::string detRefName;
    bool detSame = true, lanesSame = true;
    double oursMax = 0, sleefMax = -1;
    for (auto &v : variants) {
      auto it = outs.find(v.name);
      if (it == outs.end() || !it->second.ok) {
        printf(" %s:MISSING", v.name.c_str());
        failed = true;
        continue;
      }
      Score s = Compare(r, in, ref, it->second, v.name == "neon");
      std::string sl;
      // SLEEF passes the integer vectors of these differently (or lacks them)
      bool comparable = op != "ilogb" && op != "ldexp" && op != "expfrexp";
      if (sleef && v.run && !v.det() && comparable) {
        Outputs so = RunHost(v, ResolveSleef, r, in);
        if (so.ok) {
          double m = Compare(r, in, ref, so).maxUlp;
          sl = Fmt(m);
          sleefMax = std::max(sleefMax, m);
        }
      }
      oursMax = std::max(oursMax, s.maxUlp);
      const Outputs &o = it->second, &orv = outsRev[v.name];
      bool lanes = orv.ok;
      for (size_t i = 0; i < count && lanes; i++) {
        size_t j = count - 1 - i;
        auto eq = [&](float p, float q) { return Bits(p) == Bits(q) || (std::isnan(p) && std::isnan(q) && !v.det()); };
        lanes = eq(o.out[i], orv.out[j]) && eq(o.out2[i], orv.out2[j]) && o.iout[i] == orv.iout[j];
      }
      if (!lanes) { lanesSame = false; failed = true; printf(" %s:LANES", v.name.c_str()); }
      if (v.det()) {
        if (!detRef) { detRef = &o; detRefName = v.name; }
        else
          for (size_t i = 0; i < count; i++)
            if (!SameBits(*detRef, o, i, false)) {
              if (detSame) printf(" DET(%s vs %s at x=%a)", detRefName.c_str(), v.name.c_str(), in.a[i]);
              detSame = false;
              failed = true;
              break;
            }
      }
      if (s.failures) failed = true;
      printf(" %s:%s%s", v.name.c_str(), Fmt(s.maxUlp).c_str(), s.failures ? "!" : "");
      details += "| " + v.name + " | " + Fmt(Bound(op, acc)) + " | " + Fmt(s.maxUlp) + " | " + sl + " | " +
                std::to_string(s.failures) + " | " + (s.failures ? s.worst : "") + " |\n";
      if (s.failures) printf("\n    worst %s: %s\n   ", v.name.c_str(), s.worst.c_str());
    }
    details += std::string("\ndet: ") + (detSame ? "identical" : "DIFFERENT") + "; lanes: " +
              (lanesSame ? "independent" : "DEPENDENT") + "\n\n";
    summary += "| " + name + " | " + Fmt(Bound(op, acc)) + " | " + Fmt(oursMax) + " | " +
               (sleefMax < 0 ? std::string() : Fmt(sleefMax)) + " | " + (detSame ? "identical" : "DIFFERENT") +
               " | " + (lanesSame ? "independent" : "DEPENDENT") + " |\n";
    printf("\n");
    fflush(stdout);
  }
  if (!reportPath.empty()) {
    FILE *f = fopen(reportPath.c_str(), "w");
    if (!f) { perror("report"); return 2; }
    report += "## Summary\n\nThe largest error over every instruction set, ours and SLEEF's (over the instruction "
              "sets SLEEF has the routine for).\n\n| routine | bound | max ulp | SLEEF max ulp | det | lanes |\n"
              "|---|---|---|---|---|---|\n" + summary + "\n" + details;
    fputs(report.c_str(), f);
    fclose(f);
  }
  if (check && failed) { printf("FAILED\n"); return 1; }
  printf("%s\n", failed ? "done, with failures" : "all routines within their bounds");
  return 0;
}
