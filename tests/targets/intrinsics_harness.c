/* Runs the kernels of the executed intrinsics test (intrinsic_cases.def, built by
 * make_intrinsics_object.cpp) for every build linked into this program and compares what they
 * compute with the C library's results on random and edge inputs.
 *
 * Build with -DZI_BUILDS='ZI_BUILD(prefix, cpu, precision, mode, path, level) ...' (path 1 final,
 * 2 clear, 4 pipeline) and link the builds' objects, -lm and, per build, this file compiled with
 * -DZI_TABLE=prefix (the build's kernel table). With -DZI_EMIT nothing is linked: the program
 * writes each case (inputs, expected results, how to compare) as one line to standard output,
 * for intrinsics_harness.cjs to run against a WebAssembly module. -DZI_FLUSHES: the target's
 * vector unit flushes subnormals to zero (ARMv7 Neon), so subnormal inputs are left out and a
 * subnormal result may be zero. */
#define _GNU_SOURCE
#include <float.h>
#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#if !defined(ZI_BUILDS) && !defined(ZI_TABLE)
#error "ZI_BUILDS must list the builds"
#endif

/* For a build, row and round, zi_make_case seeds the shared generator zi_state, fills the operands
   and the expected bytes, and has zi_tolerance choose the comparison. The running main then calls
   the kernel on a patterned buffer and passes the values to zi_same, while the emitting main
   prints the case instead. Kernels are found by row index alone, so the row table and the kernel
   tables must come from the same list in the same order. Inputs depend on the order of draws from
   zi_state: an added or moved draw changes the later inputs of that case. When ZI_TABLE is
   defined, the kernel table takes the place of this machinery. */
enum { F32, F64, I32 };
/* The shape selects the branch of zi_make_case that lays out operands and results. LDX takes one
   exponent per lane, LDS applies the first exponent to the whole vector, and SC and MF return a
   second result at byte 128. */
enum { U1, B2, T3, LDX, LDS, SC, MF, RD, RD2, MK, CP, IU, IB };
/* The first two values are bits and ZI_BOTH is their union, so a row's paths can be masked with a
   build's path. ZI_PIPELINE lies outside that mask and is handled separately in zi_included. */
enum { ZI_FINAL = 1, ZI_CLEAR = 2, ZI_BOTH = 3, ZI_PIPELINE = 4 };

typedef void (*zi_kernel)(void *out, const void *a, const void *b, const void *c);

/* lanes is 0 for a scalar kernel, which zi_make_case treats as one lane; it may not exceed 16, the
   size of the local arrays there. paths is a mask of the path bits. */
struct zi_row {
  const char *name, *op;
  int shape, element, lanes, paths;
};
static const struct zi_row zi_rows[] = {
#define ZI_CASE(name, op, shape, element, lanes, paths) {#name, #op, shape, element, lanes, paths},
#include "intrinsic_cases.def"
#undef ZI_CASE
};
#define ZI_ROW_COUNT ((int)(sizeof zi_rows / sizeof zi_rows[0]))

/* The expected outcome depends on the build as well as the row: cpu and mode decide whether fma
   rounds once or twice, and precision, mode, path and level decide how much error is accepted. */
struct zi_build {
  const char *prefix;
  int cpu, precision, mode, path, level;
  const zi_kernel *kernels; /* by row; null entries for kernels not built */
};

#if defined(ZI_TABLE)
/* The kernel table of one build (-DZI_TABLE=prefix), compiled once per build. Every kernel is
 * weak: rows of the other path are not built. */
#define ZI_GLUE2(a, b) a##_##b
/* The second macro level lets ZI_TABLE expand before ## pastes it. Pasting directly would produce
   the literal name ZI_TABLE_name for every build. */
#define ZI_GLUE(a, b) ZI_GLUE2(a, b)
/* An undefined weak symbol has a null address, so a kernel that was not built still links and
   shows up as a null entry for main to test. */
#define ZI_CASE(name, op, shape, element, lanes, paths)                                        \
  extern void ZI_GLUE(ZI_TABLE, name)(void *, const void *, const void *, const void *)        \
      __attribute__((weak));
#include "intrinsic_cases.def"
#undef ZI_CASE
/* The same list is expanded again, which keeps entry r of this table in step with zi_rows[r]. */
#define ZI_CASE(name, op, shape, element, lanes, paths) ZI_GLUE(ZI_TABLE, name),
/* This needs external linkage, since the harness proper refers to it as zi_table_ followed by the
   prefix. */
const zi_kernel ZI_GLUE(zi_table, ZI_TABLE)[] = {
#include "intrinsic_cases.def"
};
#undef ZI_CASE
#else
#ifdef ZI_EMIT
/* The kernel pointer is null because the emitting main never calls a kernel. */
#define ZI_BUILD(p, cpu, precision, mode, path, level) {#p, cpu, precision, mode, path, level, 0},
#else
/* ZI_BUILDS is expanded twice: first to declare the tables, then, with ZI_BUILD redefined, to fill
   zi_builds. */
#define ZI_BUILD(p, cpu, precision, mode, path, level) extern const zi_kernel zi_table_##p[];
ZI_BUILDS
#undef ZI_BUILD
#define ZI_BUILD(p, cpu, precision, mode, path, level) {#p, cpu, precision, mode, path, level, zi_table_##p},
#endif
static struct zi_build zi_builds[] = {ZI_BUILDS};
#undef ZI_BUILD

/* ---- inputs ---- */

static uint64_t zi_state;
/* A xorshift generator with a multiplied output. A zero state would stay zero, so the seed must be
   nonzero. */
static uint64_t zi_next(void) {
  zi_state ^= zi_state >> 12;
  zi_state ^= zi_state << 25;
  zi_state ^= zi_state >> 27;
  return zi_state * 0x2545F4914F6CDD1Dull;
}
/* Dropping 11 bits leaves 53, which a double holds exactly; scaling by 2^-53 gives a fraction from
   0 up to but excluding 1. */
static double zi_uniform(double low, double high) {
  return low + (high - low) * (double)(zi_next() >> 11) * 0x1p-53;
}

/* The second range counts only when high2 is greater than low2; otherwise the second and third
   operands are drawn from the first range. */
struct zi_domain {
  const char *op;
  double low, high, low2, high2;
  int edges; /* special values (zeros, infinities, NaN, subnormals) are meaningful inputs */
};
/* The ranges keep results representable in single precision: exp(80) is about 5.5e34, below the
   float limit of about 3.4e38. For fmod, the second range keeps the divisor away from zero. */
static const struct zi_domain zi_domains[] = {
    {"cos", -30, 30, 0, 0, 0},        {"sin", -30, 30, 0, 0, 0},        {"tan", -10, 10, 0, 0, 0},
    {"exp", -80, 80, 0, 0, 0},        {"exp2", -120, 120, 0, 0, 0},     {"exp10", -35, 35, 0, 0, 0},
    {"log", 1e-30, 1e30, 0, 0, 0},    {"log2", 1e-30, 1e30, 0, 0, 0},   {"log10", 1e-30, 1e30, 0, 0, 0},
    {"pow", 0.01, 10, 0.01, 10, 0},   {"acos", -1, 1, 0, 0, 0},         {"asin", -1, 1, 0, 0, 0},
    {"atan", -50, 50, 0, 0, 0},       {"atan2", -50, 50, -50, 50, 0},   {"cosh", -80, 80, 0, 0, 0},
    {"sinh", -80, 80, 0, 0, 0},       {"tanh", -10, 10, 0, 0, 0},       {"acosh", 1, 1000, 0, 0, 0},
    {"asinh", -1000, 1000, 0, 0, 0},  {"atanh", -0.99, 0.99, 0, 0, 0},  {"cbrt", -1000, 1000, 0, 0, 0},
    {"cospi", -10, 10, 0, 0, 0},      {"sinpi", -10, 10, 0, 0, 0},      {"erf", -4, 4, 0, 0, 0},
    {"erfc", -3, 9, 0, 0, 0},         {"expm1", -20, 20, 0, 0, 0},      {"log1p", -0.9, 1000, 0, 0, 0},
    {"lgamma", 0.5, 30, 0, 0, 0},     {"tgamma", 0.5, 30, 0, 0, 0},     {"hypot", -1e6, 1e6, -1e6, 1e6, 0},
    {"fdim", -100, 100, -100, 100, 1}, {"nextafter", -10, 10, -10, 10, 1}, {"fmod", -100, 100, 1, 10, 0},
    {"frfrexp", -1e6, 1e6, 0, 0, 1},  {"expfrexp", -1e6, 1e6, 0, 0, 0}, {"modf", -1e6, 1e6, 0, 0, 1},
    {"ldexp", -1e3, 1e3, 0, 0, 1},    {"sincos", -30, 30, 0, 0, 0},     {"sqrt", 0, 1e6, 0, 0, 1},
};
/* Used for floating-point operations without an entry above, such as floor or max, so those
   receive the special values too. */
static const struct zi_domain zi_default_domain = {"", -100, 100, -100, 100, 1};

static const struct zi_domain *zi_domain_of(const char *op) {
  for (size_t i = 0; i < sizeof zi_domains / sizeof zi_domains[0]; ++i)
    if (!strcmp(zi_domains[i].op, op))
      return &zi_domains[i];
  return &zi_default_domain;
}

/* 1e-40 and -7e-42 are subnormal as floats but normal as doubles, and 3.4e38 lies just below the
   largest float. The halves tell the rounding operations apart. */
static const double zi_edges[] = {0.0, -0.0, INFINITY, -INFINITY, NAN, 0.5, -0.5, 1.5, -2.5,
                                  2.5, 1e30, -3.0, 1e-40, -7e-42, 3.4e38, 1.0};
/* zi_make_case indexes this list modulo a literal 10, so a change in its length must be made there
   too. */
static const int32_t zi_int_edges[] = {0, 1, -1, INT32_MIN, INT32_MAX, 0x80, 0x0F0F0F0F, 2, -2, 255};

static int zi_is_float_op(const struct zi_row *row) { return row->element != I32; }

/* finite: fast floating point (mode 3) lets the code assume no NaN or infinity. */
static double zi_input(const struct zi_row *row, int round, int lane, int second, int finite) {
  const struct zi_domain *d = zi_domain_of(row->op);
  /* Round 5 is past both special cases below, so a random value is drawn. The rounds still differ,
     because zi_make_case seeds the generator from the real round number. */
  if (finite)
    round = 5;
  /* The first operand of lane 0 is NaN in round 0 even for operations whose domain excludes the
     edges. expfrexp is excepted, as frexp leaves the exponent of a NaN unspecified. */
  if (round == 0 && lane == 0 && !second && strcmp(row->op, "expfrexp"))
    return NAN;
  if (d->edges && round >= 1 && round <= 4) {
    /* The multipliers spread lanes and operands over the list. In round 1, lane 1, the first
       operand takes index 8, which is -2.5, and the second takes index 15, which is 1.0. */
    double v = zi_edges[(round * 5 + lane * 3 + second * 7) % (sizeof zi_edges / sizeof zi_edges[0])];
#ifdef ZI_FLUSHES
    /* The limit is a little above the smallest normal float, about 1.18e-38. Zeros are kept
       because they are not affected by flushing. */
    if (v != 0 && fabs(v) < 1e-37)
      v = 0.25;
#endif
    return v;
  }
  if (second && d->high2 > d->low2) {
    double v = zi_uniform(d->low2, d->high2);
    /* The range for the divisor is positive, so one more draw decides its sign and negative
       divisors are covered too. */
    return !strcmp(row->op, "fmod") && (zi_next() & 1) ? -v : v;
  }
  return zi_uniform(d->low, d->high);
}

/* ---- one case: inputs, expected results and how to compare them ---- */

enum { EXACT, ZEROS, ULP, REL };
/* An operand holds up to 16 doubles in 128 bytes. expected is twice that size, matching main's
   out, to leave room for a second result in the upper half. */
struct zi_case {
  unsigned char a[128], b[128], c[128], expected[256];
  int element;              /* of the compared values */
  /* offset is in bytes, count in elements. A count of 0 means that the region is not compared. */
  int offset[2], count[2];  /* compared regions of out */
  int kind;
  /* tolerance is a number of representable steps for ULP and a fraction of the expected value for
     REL. absolute is a difference accepted before either is tried; EXACT and ZEROS do not consult
     it. */
  double tolerance, absolute;
};

/* memcpy avoids alignment and aliasing trouble. Integers travel as doubles, which hold 32-bit
   values exactly. */
static void zi_put(unsigned char *p, int element, int index, double v) {
  if (element == F32) { float f = (float)v; memcpy(p + 4 * index, &f, 4); }
  else if (element == F64) memcpy(p + 8 * index, &v, 8);
  else { int32_t i = (int32_t)(int64_t)v; memcpy(p + 4 * index, &i, 4); }
}

static double zi_round(int element, double v) { return element == F32 ? (double)(float)v : v; }

/* A NaN loses to a number, and the result is NaN only when both are. For zeros of opposite sign b
   is returned, which is why zi_tolerance accepts either zero here. */
static double zi_maxnum(double a, double b) { return isnan(a) ? b : isnan(b) ? a : a > b ? a : b; }
static double zi_minnum(double a, double b) { return isnan(a) ? b : isnan(b) ? a : a < b ? a : b; }

/* The reference of one lane of an element-wise operation. */
static double zi_reference(const struct zi_row *row, const struct zi_build *build, double x,
                           double y, double z, int32_t k) {
  /* Most references are computed in double precision and rounded to the element type by the
     caller. Operations whose result depends on where rounding happens work in single precision
     themselves. */
  const char *op = row->op;
  const int e = row->element;
  if (!strcmp(op, "cos")) return cos(x);
  if (!strcmp(op, "sin")) return sin(x);
  if (!strcmp(op, "tan")) return tan(x);
  if (!strcmp(op, "exp")) return exp(x);
  if (!strcmp(op, "exp2")) return exp2(x);
  if (!strcmp(op, "exp10")) return exp10(x);
  if (!strcmp(op, "log")) return log(x);
  if (!strcmp(op, "log2")) return log2(x);
  if (!strcmp(op, "log10")) return log10(x);
  if (!strcmp(op, "pow")) return pow(x, y);
  if (!strcmp(op, "sqrt")) return sqrt(x);
  if (!strcmp(op, "floor")) return floor(x);
  if (!strcmp(op, "ceil")) return ceil(x);
  if (!strcmp(op, "trunc")) return trunc(x);
  /* Halves go away from zero here but to the even neighbour in rint under the default rounding
     mode: 2.5 gives 3 and 2. */
  if (!strcmp(op, "round")) return round(x);
  if (!strcmp(op, "rint")) return rint(x);
  if (!strcmp(op, "abs")) return fabs(x);
  if (!strcmp(op, "copysign")) return copysign(x, y);
  /* NaN and both zeros give +0.0; under EXACT a result of -0.0 would be a mismatch. */
  if (!strcmp(op, "sign")) return x == 0 || isnan(x) ? 0.0 : copysign(1.0, x);
  /* A NaN in either operand is returned. Equal operands give y, so the maximum of 0.0 and -0.0 is
     -0.0, and EXACT checks that sign. */
  if (!strcmp(op, "max")) return x > y ? x : isnan(x) ? x : y;
  if (!strcmp(op, "min")) return x < y ? x : isnan(x) ? x : y;
  if (!strcmp(op, "maxnum")) return zi_maxnum(x, y);
  if (!strcmp(op, "minnum")) return zi_minnum(x, y);
  if (!strcmp(op, "fma") || !strcmp(op, "mad")) {
    const int cpu = build->cpu;
    /* One rounding or two can change the last bit, so the reference follows the build. mad is
       never treated as fused. */
    const int fused = !strcmp(op, "fma") && (cpu == 6 || cpu == 9 || cpu == 11 || cpu == 12 || build->mode == 2);
    if (e == F32) {
      /* volatile forces the product to be rounded to float and keeps the compiler from contracting
         it with the addition. The fused case uses fmaf, since fma followed by a conversion would
         round twice. */
      volatile float p = (float)x * (float)y;
      return fused ? fmaf((float)x, (float)y, (float)z) : (float)(p + (float)z);
    }
    volatile double p = x * y;
    return fused ? fma(x, y, z) : p + z;
  }
  if (!strcmp(op, "acos")) return acos(x);
  if (!strcmp(op, "asin")) return asin(x);
  if (!strcmp(op, "atan")) return atan(x);
  if (!strcmp(op, "atan2")) return atan2(x, y);
  if (!strcmp(op, "cosh")) return cosh(x);
  if (!strcmp(op, "sinh")) return sinh(x);
  if (!strcmp(op, "tanh")) return tanh(x);
  if (!strcmp(op, "acosh")) return acosh(x);
  if (!strcmp(op, "asinh")) return asinh(x);
  if (!strcmp(op, "atanh")) return atanh(x);
  if (!strcmp(op, "cbrt")) return cbrt(x);
  if (!strcmp(op, "cospi")) return cos(M_PI * x);
  if (!strcmp(op, "sinpi")) return sin(M_PI * x);
  if (!strcmp(op, "erf")) return erf(x);
  if (!strcmp(op, "erfc")) return erfc(x);
  if (!strcmp(op, "expm1")) return expm1(x);
  if (!strcmp(op, "log1p")) return log1p(x);
  if (!strcmp(op, "lgamma")) return lgamma(x);
  if (!strcmp(op, "tgamma")) return tgamma(x);
  if (!strcmp(op, "hypot")) return hypot(x, y);
  if (!strcmp(op, "fdim")) return fdim(x, y);
  if (!strcmp(op, "fmod")) return fmod(x, y);
  /* The step depends on the type: a double neighbour of x rounded to float would fall back to x. */
  if (!strcmp(op, "nextafter")) return e == F32 ? (double)nextafterf((float)x, (float)y) : nextafter(x, y);
  if (!strcmp(op, "frfrexp")) { int n; return frexp(x, &n); }
  if (!strcmp(op, "expfrexp")) { int n = 0; if (isfinite(x) && x != 0) frexp(x, &n); return n; }
  if (!strcmp(op, "ldexp")) return ldexp(x, k);
  /* A new floating-point operation of an element-wise shape needs a line above; without it the
     expected value is NaN. */
  printf("no reference for %s\n", op);
  return NAN;
}

/* How the results of a SLEEF routine or a body of the lowest precision are compared. */
static void zi_tolerance(const struct zi_row *row, const struct zi_build *build, struct zi_case *c) {
  static const char *exact[] = {"sqrt", "floor", "ceil", "trunc", "round", "rint", "abs",
                                "copysign", "sign", "max", "min", "fma", "mad", "fdim",
                                "nextafter", "frfrexp", "expfrexp", "modf", "ldexp", "csum",
                                "dot", "any", "all", "bitmask", "compress", "popcount", "lzcnt",
                                "tzcnt", "maxUnsigned", "minUnsigned", "cmaxUnsigned", "cminUnsigned"};
  /* The default is 4 steps. The later assignments override earlier ones, so their order matters. */
  c->kind = ULP;
  c->tolerance = 4;
  c->absolute = 0;
  for (size_t i = 0; i < sizeof exact / sizeof exact[0]; ++i)
    if (!strcmp(row->op, exact[i]))
      c->kind = EXACT;
  if (row->element == I32)
    c->kind = EXACT;
  const char *op = row->op;
  if (!strcmp(op, "maxnum") || !strcmp(op, "minnum") || !strcmp(op, "cmax") || !strcmp(op, "cmin"))
    c->kind = row->element == I32 ? EXACT : ZEROS;
  /* The references multiply by a rounded pi, so near a zero they are slightly off: sin(M_PI) is
     about 1.2e-16, not 0. lgamma also has zeros, at 1 and 2, where a count of steps says little. */
  if (!strcmp(op, "cospi") || !strcmp(op, "sinpi") || !strcmp(op, "lgamma"))
    c->absolute = 1e-6;
  const int clear = build->path == ZI_CLEAR || build->path == ZI_PIPELINE;
  const int lowest = build->precision == 3 && row->element == F32;
  /* With REL and a tolerance of 0, only the absolute bound of 1e-4 remains in force. */
  if (!strcmp(op, "fmod"))
    c->kind = clear && lowest ? REL : EXACT, c->tolerance = 0, c->absolute = 1e-4;
  /* The fast routines, also for LLVM's intrinsics of the bodies given at finalisation once the
   * pipeline has run. */
  if ((clear || build->level > 0) && lowest && build->mode != 2 &&
      (!strcmp(op, "cos") || !strcmp(op, "sin") || !strcmp(op, "pow")))
    c->kind = ULP, c->tolerance = 400, c->absolute = 2e-6;
  /* A relative 2e-5 accepts an error of 0.02 at 1000. The logarithms also get an absolute bound,
     because near an input of 1 their result approaches 0 and a relative bound shrinks with it. */
  if (clear && lowest) {
    if (!strcmp(op, "exp") || !strcmp(op, "exp2") || !strcmp(op, "exp10"))
      c->kind = REL, c->tolerance = 2e-5;
    if (!strcmp(op, "log") || !strcmp(op, "log2") || !strcmp(op, "log10"))
      c->kind = REL, c->tolerance = 1e-3, c->absolute = 1e-4;
  }
  /* Fast floating point (mode 3): contracted and reassociated arithmetic, either zero. */
  if (build->mode == 3 && row->element != I32) {
    /* This comes after the other choices so that it can loosen whatever they made exact. */
    if (c->kind == EXACT || c->kind == ZEROS)
      c->kind = ULP, c->tolerance = 2;
    /* Sums of up to 16 terms near 1e4 in any order. */
    if (!strcmp(op, "csum") || !strcmp(op, "dot") || !strcmp(op, "fmod"))
      c->kind = REL, c->tolerance = 1e-5, c->absolute = 0.05;
  }
}

static void zi_make_case(const struct zi_row *row, const struct zi_build *build, int round,
                         struct zi_case *c) {
  memset(c, 0, sizeof *c);
  /* The seed depends on the round and the row's position, not on the build, so builds start a
     given case from the same state and reruns repeat it. Moving a row in the list changes its
     inputs. */
  zi_state = 0x9E3779B97F4A7C15ull * (uint64_t)(round + 1) + (uint64_t)(row - zi_rows) * 1000003u;
  const int n = row->lanes ? row->lanes : 1, e = row->element;
  double x[16], y[16], z[16];
  int32_t k[16];
  for (int l = 0; l < n; ++l) {
    if (e == I32) {
      /* Round 1, lane 2 takes index 13 % 10 = 3, INT32_MIN. Later rounds shift by 32 to 63,
         leaving 32 down to 1 random bits, so small values and many leading zeros occur too. */
      x[l] = round < 2 ? zi_int_edges[(round * 7 + l * 3) % 10] : (int32_t)(uint32_t)(zi_next() >> (32 + zi_next() % 32));
      y[l] = round < 2 ? zi_int_edges[(round * 5 + l) % 10] : (int32_t)(uint32_t)(zi_next() >> 32);
      z[l] = 0;
    } else {
      const int finite = build->mode == 3;
      x[l] = zi_round(e, zi_input(row, round, l, 0, finite));
      y[l] = zi_round(e, zi_input(row, round, l, 1, finite));
      /* In the edge rounds this equals y, since the index is the same; in the random rounds it is
         a separate draw. */
      z[l] = zi_round(e, zi_input(row, round, l, 1, finite));
    }
    /* An exponent from -30 to 30, drawn even for shapes that do not use it. */
    k[l] = (int32_t)(zi_next() % 61) - 30;
    zi_put(c->a, e, l, x[l]);
    zi_put(c->b, e, l, y[l]);
    zi_put(c->c, e, l, z[l]);
  }
  c->element = e;
  c->offset[0] = 0;
  c->count[0] = n;
  zi_tolerance(row, build, c);
  switch (row->shape) {
  case LDX: case LDS:
    /* The exponents replace the second operand in b as 32-bit integers, whatever the element type. */
    for (int l = 0; l < 16; ++l) zi_put(c->b, I32, l, k[l]);
    /* fall through */
  case U1: case B2: case T3:
    for (int l = 0; l < n; ++l)
      zi_put(c->expected, e, l, zi_round(e, zi_reference(row, build, x[l], y[l], z[l], row->shape == LDS ? k[0] : k[l])));
    break;
  case SC:
    c->offset[1] = 128, c->count[1] = n;
    for (int l = 0; l < n; ++l) {
      zi_put(c->expected, e, l, zi_round(e, sin(x[l])));
      zi_put(c->expected + 128, e, l, zi_round(e, cos(x[l])));
    }
    break;
  case MF:
    c->offset[1] = 128, c->count[1] = n;
    for (int l = 0; l < n; ++l) {
      /* Both parts keep the sign of the input: -2.5 gives -0.5 and -2. */
      double whole, fraction = modf(x[l], &whole);
      zi_put(c->expected, e, l, fraction);
      zi_put(c->expected + 128, e, l, whole);
    }
    break;
  case RD: case RD2: {
    double v[16];
    /* The products of a dot product are rounded before they are added, as separate multiplications
       would do. */
    for (int l = 0; l < n; ++l) v[l] = row->shape == RD2 ? zi_round(e, x[l] * y[l]) : x[l];
    double r = v[0];
    c->count[0] = 1;
    if (!strcmp(row->op, "csum") || !strcmp(row->op, "dot")) {
      if (e == I32) {
        /* Unsigned addition wraps where signed overflow would be undefined: INT32_MAX plus 1
           becomes INT32_MIN. */
        uint32_t s = 0;
        for (int l = 0; l < n; ++l) s += (uint32_t)(int32_t)v[l];
        r = (int32_t)s;
      } else if (n == 4 && e == F32) {
        /* Floating-point addition is not associative, so the order is part of the expectation:
           four floats are added as two pairs, other vectors from left to right. */
        r = zi_round(e, zi_round(e, v[0] + v[1]) + zi_round(e, v[2] + v[3]));
      } else {
        for (int l = 1; l < n; ++l) r = zi_round(e, r + v[l]);
      }
    } else {
      /* Comparing four characters also matches cmaxUnsigned. */
      const int max = !strncmp(row->op, "cmax", 4), isUnsigned = strstr(row->op, "Unsigned") != 0;
      for (int l = 1; l < n; ++l) {
        if (e != I32) r = max ? zi_maxnum(r, v[l]) : zi_minnum(r, v[l]);
        else if (isUnsigned) r = (max ? (uint32_t)(int32_t)v[l] > (uint32_t)(int32_t)r : (uint32_t)(int32_t)v[l] < (uint32_t)(int32_t)r) ? v[l] : r;
        else r = (max ? v[l] > r : v[l] < r) ? v[l] : r;
      }
    }
    zi_put(c->expected, e, 0, r);
    break;
  }
  case MK: {
    /* "all" starts from 1 and clears it; the others start from 0. For bitmask, lanes 0 and 2 set
       give 1 + 4 = 5. */
    int r = !strcmp(row->op, "all");
    for (int l = 0; l < n; ++l) {
      /* A NaN lane counts as set, -0.0 as clear. */
      const int on = x[l] != 0;
      if (!strcmp(row->op, "bitmask")) r |= on << l;
      else if (!strcmp(row->op, "all")) r &= on;
      else r |= on;
    }
    zi_put(c->expected, I32, 0, r);
    /* The result is an integer even when the lanes are floating point. */
    c->element = I32;
    c->count[0] = 1;
    break;
  }
  case CP: {
    /* out is filled with 0xA5 first: the count at 0, the packed lanes from 16, nothing else */
    memset(c->expected, 0xA5, sizeof c->expected);
    int count = 0;
    for (int l = 0; l < 4; ++l) {
      const int32_t on = (int32_t)(zi_next() & 1);
      zi_put(c->b, I32, l, on);
      /* With a mask of 1, 0, 1, 1, lanes 0, 2 and 3 land at bytes 16, 20 and 24, and the count is
         3. */
      if (on) zi_put(c->expected + 16, I32, count++, x[l]);
    }
    zi_put(c->expected, I32, 0, count);
    c->count[0] = 1;
    /* Eight values are compared although at most four are packed, so a write past the packed lanes
       shows up as a changed pattern. */
    c->offset[1] = 16, c->count[1] = 8;
    break;
  }
  case IU: case IB:
    for (int l = 0; l < n; ++l) {
      const int64_t a = (int32_t)x[l], b = (int32_t)y[l];
      const uint32_t ua = (uint32_t)a, ub = (uint32_t)b;
      int64_t r = 0;
      const char *op = row->op;
      /* Zero is handled apart for lzcnt and tzcnt because the builtins are undefined for it. abs
         negates in unsigned arithmetic, so INT32_MIN stays INT32_MIN. */
      if (!strcmp(op, "popcount")) r = __builtin_popcount(ua);
      else if (!strcmp(op, "lzcnt")) r = ua ? __builtin_clz(ua) : 32;
      else if (!strcmp(op, "tzcnt")) r = ua ? __builtin_ctz(ua) : 32;
      else if (!strcmp(op, "abs")) r = (int32_t)(a >= 0 ? ua : 0u - ua);
      else if (!strcmp(op, "sign")) r = a == 0 ? 0 : a < 0 ? -1 : 1;
      else if (!strcmp(op, "max")) r = a > b ? a : b;
      else if (!strcmp(op, "min")) r = a < b ? a : b;
      else if (!strcmp(op, "maxUnsigned")) r = ua > ub ? a : b;
      else if (!strcmp(op, "minUnsigned")) r = ua < ub ? a : b;
      zi_put(c->expected, I32, l, (double)r);
    }
    break;
  }
}

/* ---- comparing ---- */

static double zi_get(const unsigned char *p, int element, int index) {
  if (element == F32) { float f; memcpy(&f, p + 4 * index, 4); return f; }
  if (element == F64) { double d; memcpy(&d, p + 8 * index, 8); return d; }
  int32_t i; memcpy(&i, p + 4 * index, 4); return i;
}

/* Maps the bit pattern to an integer that rises with the value, so neighbouring values of one sign
   differ by 1. Both zeros map to 0. */
static uint64_t zi_ordered(double v, int element) {
  if (element == F32) {
    float f = (float)v;
    int32_t i;
    memcpy(&i, &f, 4);
    return (uint64_t)(int64_t)(i < 0 ? INT32_MIN - i : i);
  }
  int64_t i;
  memcpy(&i, &v, 8);
  return (uint64_t)(i < 0 ? INT64_MIN - i : i);
}

static int zi_same(double got, double want, const struct zi_case *c) {
  if (c->element == I32) return got == want;
  /* NaN matches NaN whatever its sign or payload. */
  if (isnan(got) || isnan(want)) return isnan(got) && isnan(want);
#ifdef ZI_FLUSHES
  const double smallest = c->element == F32 ? FLT_MIN : DBL_MIN;
  if ((got == 0 && fabs(want) < smallest) || (want == 0 && fabs(got) < smallest)) return 1;
#endif
  if (c->kind == ZEROS && got == 0 && want == 0) return 1;
  /* Infinities must match exactly whatever the kind. signbit is needed because 0.0 == -0.0 holds. */
  if (c->kind == EXACT || c->kind == ZEROS || isinf(got) || isinf(want))
    return got == want && signbit(got) == signbit(want);
  const double difference = fabs(got - want);
  /* Tested before the relative and step bounds, which become very tight near zero. */
  if (difference <= c->absolute) return 1;
  if (c->kind == REL) return difference <= c->tolerance * fabs(want);
  const uint64_t a = zi_ordered(got, c->element), b = zi_ordered(want, c->element);
  return (a > b ? a - b : b - a) <= (uint64_t)c->tolerance;
}

static int zi_included(const struct zi_row *row, const struct zi_build *build) {
  /* The pipeline path serves the rows of both others. */
  return build->path == ZI_PIPELINE ? row->paths != 0 : (row->paths & build->path) != 0;
}

/* Rounds 0 to 4 can carry special values for floating-point rows, leaving 19 random rounds;
   integer rows use their edge list in rounds 0 and 1. */
#define ZI_ROUNDS 24

#ifdef ZI_EMIT
/* Bytes are written in memory order, so the text follows the byte order of the machine that emits
   it. */
static void zi_hex(const unsigned char *p, int size) {
  putchar(' ');
  for (int i = 0; i < size; ++i) printf("%02x", p[i]);
}
int main(void) {
  for (size_t b = 0; b < sizeof zi_builds / sizeof zi_builds[0]; ++b)
    for (int r = 0; r < ZI_ROW_COUNT; ++r) {
      if (!zi_included(&zi_rows[r], &zi_builds[b])) continue;
      for (int round = 0; round < ZI_ROUNDS; ++round) {
        struct zi_case c;
        zi_make_case(&zi_rows[r], &zi_builds[b], round, &c);
        const int size = c.element == F64 ? 8 : 4;
        /* The order of the fields is a contract with the reader. The row's precision and the
           compared element are separate because a mask test on doubles yields an integer. 17
           significant digits reproduce a double exactly. */
        printf("%s %s %d %d %d %d %d %d %d %.17g %.17g", zi_builds[b].prefix, zi_rows[r].name,
               zi_rows[r].element == F64, c.element, c.offset[0], c.count[0], c.offset[1],
               c.count[1], c.kind, c.tolerance, c.absolute);
        zi_hex(c.a, 128);
        zi_hex(c.b, 128);
        zi_hex(c.c, 128);
        zi_hex(c.expected, 256);
        (void)size;
        putchar('\n');
      }
    }
  return 0;
}
#else
int main(void) {
  int checks = 0, mismatches = 0, absent = 0;
  for (size_t b = 0; b < sizeof zi_builds / sizeof zi_builds[0]; ++b) {
    const struct zi_build *build = &zi_builds[b];
    int before = mismatches;
    for (int r = 0; r < ZI_ROW_COUNT; ++r) {
      const struct zi_row *row = &zi_rows[r];
      if (!zi_included(row, build)) continue;
      /* A missing double-precision kernel is merely counted; another missing kernel counts as a
         mismatch and fails the run. */
      if (!build->kernels[r]) {
        if (row->element == F64) { ++absent; continue; }
        printf("MISSING %s_%s\n", build->prefix, row->name);
        ++mismatches;
        continue;
      }
      int failed = 0;
      /* Testing stops at the first wrong value, so a kernel adds at most one mismatch. */
      for (int round = 0; round < ZI_ROUNDS && !failed; ++round) {
        struct zi_case c;
        unsigned char out[256];
        zi_make_case(row, build, round, &c);
        /* The pattern must equal the one zi_make_case puts in expected for CP, where untouched
           bytes are compared. */
        memset(out, 0xA5, sizeof out);
        build->kernels[r](out, c.a, c.b, c.c);
        for (int region = 0; region < 2 && !failed; ++region)
          for (int l = 0; l < c.count[region] && !failed; ++l) {
            const int element = row->shape == CP ? I32 : c.element;
            double got = zi_get(out + c.offset[region], element, l);
            double want = zi_get(c.expected + c.offset[region], element, l);
            ++checks;
            if (!zi_same(got, want, &c)) {
              /* The second region is numbered from 100, so value 102 is lane 2 of the second
                 result. */
              printf("MISMATCH %s_%s round %d value %d: got %.9g expected %.9g (input %.9g, %.9g)\n",
                     build->prefix, row->name, round, region * 100 + l, got, want,
                     zi_get(c.a, c.element, l), zi_get(c.b, c.element, l));
              ++mismatches;
              failed = 1;
            }
          }
      }
    }
    printf("%s: %d mismatches\n", build->prefix, mismatches - before);
  }
  if (absent) printf("note: %d double-precision kernels not built (no double routines yet)\n", absent);
  printf("zi-harness: %d builds, %d checks, %d mismatches\n",
         (int)(sizeof zi_builds / sizeof zi_builds[0]), checks, mismatches);
  return mismatches != 0;
}
#endif
#endif /* ZI_TABLE */
