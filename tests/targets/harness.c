/* Runs the functions of the generated test module (make_test_object.cpp) for every build
 * linked into this program and compares each result with the value computed here.
 *
 * Build with -DZT_VARIANTS='ZT_VARIANT(p1) ZT_VARIANT(p2) ...', one entry per symbol prefix
 * of a linked object. With -DZT_DLOPEN the functions are looked up by name in the shared
 * library given as the first argument instead. Only printf and memcpy are taken from the C
 * library, so the program also builds freestanding for Windows.
 *
 * Floating-point references need -ffp-contract=off and, on 32-bit x86, SSE arithmetic
 * (-msse2 -mfpmath=sse). Conversions between 64-bit integers and floating point are
 * computed with integer operations only, independently of the compiler's own lowering. */
#include <stddef.h>
#include <stdint.h>

/* Each build's functions are gathered into one table of pointers, filled by direct linking or by
   symbol lookup, and run_variant calls them through that table with fixed inputs. The expected
   values come from the reference functions or from arithmetic written next to the call. Results
   reach check as raw 64-bit patterns, so integers and floating point share one exact comparison.
   The counters behind check are global, and run_all takes differences of them to report each build
   and turns the mismatch total into the exit status. Some module functions keep state between
   calls, so a build's functions can be run through only once per process. */
int printf(const char *format, ...);
void *memcpy(void *destination, const void *source, size_t size);

#ifdef ZT_DLOPEN
#include <dlfcn.h>
#endif

#ifndef ZT_VARIANTS
#error "ZT_VARIANTS must list the linked builds"
#endif

/* The field order matters because the module walks arrays of this struct using its own idea of the
   layout. Where double is 8-byte aligned, x lies at offset 8, y at 16 and the size is 24; a target
   with 4-byte aligned doubles packs it into 16. */
struct zt_point {
  int32_t id;
  double x;
  float y;
};

/* The module's functions: X(prefix, result, name, parameters). */
#define ZT_FUNCTIONS(X, P)                                                                     \
  X(P, int32_t, int_arith, (int32_t, int32_t))                                                \
  X(P, int64_t, i64_arith, (int64_t, int64_t))                                                \
  X(P, double, f64_arith, (double, double))                                                   \
  X(P, float, f32_arith, (float, float, int32_t))                                             \
  X(P, double, mixed_args,                                                                    \
    (int32_t, double, int64_t, float, int32_t, double, int64_t, int32_t, float, int64_t))     \
  X(P, int64_t, sum_squares, (const int32_t *, int32_t))                                      \
  X(P, uint32_t, gcd, (uint32_t, uint32_t))                                                   \
  X(P, int32_t, classify, (int32_t))                                                          \
  X(P, int32_t, call_chain, (int32_t))                                                        \
  X(P, int32_t, apply, (int32_t (*)(int32_t), int32_t))                                       \
  X(P, int32_t, dispatch, (int32_t, int32_t))                                                 \
  X(P, int32_t, table_lookup, (int32_t))                                                      \
  X(P, int64_t, bump, (int64_t))                                                              \
  X(P, int32_t, atomic_bump, (int32_t))                                                       \
  X(P, const char *, greeting, (void))                                                        \
  X(P, int32_t, byte_at, (int32_t))                                                           \
  X(P, void, vec_f32, (float *, const float *, const float *))                                \
  X(P, int32_t, vec_i32, (const int32_t *, const int32_t *))                                  \
  X(P, void, vec_f64, (double *, const double *))                                             \
  X(P, void, vec_i16, (int16_t *, const int16_t *, const int16_t *))                          \
  X(P, void, copy, (uint8_t *, const uint8_t *, uint32_t))                                    \
  X(P, void, copy_block, (uint64_t *, const uint64_t *))                                      \
  X(P, int32_t, fcmp_bits, (double, double))                                                  \
  X(P, int64_t, to_i64, (double))                                                             \
  X(P, double, from_u64, (uint64_t))                                                          \
  X(P, float, from_i64_f32, (int64_t))                                                        \
  X(P, double, sum_points, (const struct zt_point *, int32_t))                                \
  X(P, int64_t, point_size, (void))

/* The prefix is unused here, so the table has the same fields for every build and the checks need
   no knowledge of prefixes. */
#define ZT_FIELD(P, result, name, parameters) result(*name) parameters;
struct zt_functions {
  ZT_FUNCTIONS(ZT_FIELD, unused)
  int64_t *counter; /* the module's mutable global */
};

/* Called by the module's call_chain. */
int32_t zt_host_add(int32_t a, int32_t b) { return (int32_t)((uint32_t)a * 3u + (uint32_t)b); }

/* fill returns 0 when a symbol could not be found, and the table must not be called through then.
   With direct linking it ignores library and returns 1. */
struct zt_variant {
  const char *name;
  int (*fill)(struct zt_functions *functions, void *library);
};

#ifdef ZT_DLOPEN
/* Joins prefix, underscore and name in a fixed buffer. The first loop stops at 126 characters,
   which leaves room for the underscore and the terminator; longer names are cut, and the cut name
   is what gets looked up. */
static void *zt_symbol(void *library, const char *prefix, const char *name) {
  char full[128];
  size_t length = 0;
  for (const char *c = prefix; *c && length < sizeof full - 2; ++c)
    full[length++] = *c;
  full[length++] = '_';
  for (const char *c = name; *c && length < sizeof full - 1; ++c)
    full[length++] = *c;
  full[length] = 0;
  void *address = dlsym(library, full);
  if (!address)
    printf("MISSING symbol %s in the shared library\n", full);
  return address;
}
/* Using &= instead of && keeps the lookups going after a failure, so one run prints every missing
   symbol of a build. */
#define ZT_LOOKUP(P, result, name, parameters)                                                 \
  ok &= (functions->name = (result(*) parameters)zt_symbol(library, #P, #name)) != 0;
#define ZT_VARIANT(P)                                                                          \
  static int zt_fill_##P(struct zt_functions *functions, void *library) {                      \
    int ok = 1;                                                                                \
    ZT_FUNCTIONS(ZT_LOOKUP, P)                                                                 \
    ok &= (functions->counter = (int64_t *)zt_symbol(library, #P, "counter")) != 0;            \
    return ok;                                                                                 \
  }
ZT_VARIANTS
#undef ZT_VARIANT
#else
#define ZT_DECLARE(P, result, name, parameters) extern result P##_##name parameters;
#define ZT_ASSIGN(P, result, name, parameters) functions->name = P##_##name;
#define ZT_VARIANT(P)                                                                          \
  ZT_FUNCTIONS(ZT_DECLARE, P)                                                                  \
  extern int64_t P##_counter;                                                                  \
  static int zt_fill_##P(struct zt_functions *functions, void *library) {                      \
    (void)library;                                                                             \
    ZT_FUNCTIONS(ZT_ASSIGN, P)                                                                 \
    functions->counter = &P##_counter;                                                         \
    return 1;                                                                                  \
  }
ZT_VARIANTS
#undef ZT_VARIANT
#endif

#define ZT_VARIANT(P) {#P, zt_fill_##P},
static const struct zt_variant zt_variants[] = {ZT_VARIANTS};
#undef ZT_VARIANT

/* ---- Checking ---- */

static const char *current_variant;
static int check_count, mismatch_count;

/* Narrow results must be cast to an unsigned type of their own width by the caller, or sign
   extension would make equal values differ. Comparing bits also tells -0.0 from 0.0 and lets
   identical NaNs match. The value is printed as two 32-bit halves, which avoids a 64-bit printf
   format that C libraries spell differently. */
static void check(const char *function, int caseIndex, uint64_t got, uint64_t expected) {
  ++check_count;
  if (got == expected)
    return;
  ++mismatch_count;
  printf("MISMATCH %s %s case %d: got 0x%08x%08x expected 0x%08x%08x\n", current_variant,
         function, caseIndex, (unsigned)(got >> 32), (unsigned)got, (unsigned)(expected >> 32),
         (unsigned)expected);
}

static uint64_t f64_bits(double value) {
  uint64_t bits;
  memcpy(&bits, &value, sizeof bits);
  return bits;
}
/* The 32 bits are zero-extended, so the upper half of the value given to check is zero on both
   sides. */
static uint64_t f32_bits(float value) {
  uint32_t bits;
  memcpy(&bits, &value, sizeof bits);
  return bits;
}
static double f64_from_bits(uint64_t bits) {
  double value;
  memcpy(&value, &bits, sizeof value);
  return value;
}

/* ---- References ---- */

static uint32_t ref_int32(int32_t a, int32_t b) {
  /* The sums run in unsigned arithmetic because they are meant to wrap, which is undefined for
     signed integers. b must not be zero, and the pair INT32_MIN and -1 is excluded because its
     quotient does not fit. For a = 7 and b = 3, r goes 52, 52, 40, 42, 43, 43, 45, 44, 100, then
     -111, -108 and finally -106. */
  uint32_t ua = (uint32_t)a, ub = (uint32_t)b;
  uint32_t r = ua * 7u + ub;
  r ^= (uint32_t)(a >> 3);
  r -= ub << 2;
  /* Signed and unsigned division are both covered because they differ for negative input: -7 / 3
     is -2 with remainder -1, while the same bits unsigned give 1431655763 with remainder 0. */
  r += (uint32_t)(a / b);
  r += (uint32_t)(a % b);
  r += ua >> 5;
  r += ua / ub;
  r -= ua % ub;
  /* The mask keeps the shift count below the width, as C requires; b = -9 shifts by 23. */
  r += ua << (ub & 31u);
  r = (r ^ ~ub) + (0u - ua);
  r += (uint32_t)(a < b ? a : b);
  r += ua < ub ? 1u : 2u;
  return r;
}

static uint64_t ref_int64(int64_t a, int64_t b) {
  uint64_t ua = (uint64_t)a, ub = (uint64_t)b;
  uint64_t r = ua * 7u + ub;
  r ^= (uint64_t)(a >> 3);
  r -= ub << 2;
  r += (uint64_t)(a / b);
  r += (uint64_t)(a % b);
  r += ua >> 5;
  r += ua / ub;
  r -= ua % ub;
  r += ua << (ub & 63u);
  r = (r ^ ~ub) + (0u - ua);
  r += (uint64_t)(a < b ? a : b);
  r += ua < ub ? 1u : 2u;
  /* The full-width product is added only in the 64-bit form. On a 32-bit target it has to be
     assembled from several narrower multiplications. */
  return r + ua * ub;
}

/* Rounds a non-zero magnitude to a binary floating-point significand of `bits` bits
 * (round to nearest, ties to even); returns the significand with its implicit bit and sets
 * the exponent of its lowest bit. */
static uint64_t round_magnitude(uint64_t magnitude, int bits, int *exponent) {
  /* Finds the number of significant bits. A zero magnitude would run the loop down to a negative
     shift, which is why both callers return early for zero. */
  int width = 64;
  while (!(magnitude >> (width - 1)))
    --width;
  *exponent = 0;
  /* A value that already fits is returned unshifted, so its top bit may lie below position bits -
     1. The callers therefore search for the top bit again instead of assuming its place. */
  if (width <= bits)
    return magnitude;
  /* 2^53 + 1 at 53 bits has drop 1, kept 2^52 and rest equal to half; kept is even, so it stays
     and the result is 2^53. For 2^53 + 3 kept is odd, so the tie goes up and the result is 2^53 +
     4. */
  int drop = width - bits;
  uint64_t kept = magnitude >> drop;
  uint64_t rest = magnitude & ((UINT64_C(1) << drop) - 1);
  uint64_t half = UINT64_C(1) << (drop - 1);
  if (rest > half || (rest == half && (kept & 1)))
    ++kept;
  /* UINT64_MAX at 53 bits keeps 53 ones and rounds up to 2^53, one bit too wide. Halving it loses
     nothing, since the low bit is zero, and the raised exponent preserves the value 2^64. */
  if (kept >> bits) { /* carried into a new bit */
    kept >>= 1;
    ++drop;
  }
  *exponent = drop;
  return kept;
}

static uint64_t ref_u64_to_f64_bits(uint64_t value) {
  if (!value)
    return 0;
  int shift;
  uint64_t significand = round_magnitude(value, 53, &shift);
  /* top is at most 52 after rounding, so the final left shift is never negative. The implicit bit
     is masked off and the rest is aligned to the top of the fraction field; value 1 gives top 0,
     exponent 1023 and an empty fraction. */
  int top = 63;
  while (!(significand >> top))
    --top;
  uint64_t exponent = (uint64_t)(top + shift + 1023);
  return (exponent << 52) | (significand & ((UINT64_C(1) << top) - 1)) << (52 - top);
}

static uint64_t ref_i64_to_f32_bits(int64_t value) {
  if (!value)
    return 0;
  uint64_t sign = value < 0 ? UINT64_C(0x80000000) : 0;
  /* Negating in unsigned arithmetic also works for INT64_MIN, whose magnitude 2^63 has no signed
     counterpart. */
  uint64_t magnitude = value < 0 ? 0u - (uint64_t)value : (uint64_t)value;
  int shift;
  uint64_t significand = round_magnitude(magnitude, 24, &shift);
  int top = 63;
  while (!(significand >> top))
    --top;
  uint64_t exponent = (uint64_t)(top + shift + 127);
  return sign | (exponent << 23) | (significand & ((UINT64_C(1) << top) - 1)) << (23 - top);
}

/* Truncation towards zero of a double whose result fits in an int64. */
static uint64_t ref_f64_to_i64(double value) {
  uint64_t bits = f64_bits(value);
  /* 1075 is the bias 1023 plus the 52 fraction bits, so the value equals significand times
     2^exponent with an integer significand. For -1.5 the exponent is -52, the shift leaves 1 and
     the sign makes it -1. */
  int exponent = (int)((bits >> 52) & 0x7ff) - 1075;
  uint64_t significand = (bits & ((UINT64_C(1) << 52) - 1)) | (UINT64_C(1) << 52);
  uint64_t magnitude;
  /* A zero exponent field means zero or a subnormal, which has no implicit bit and truncates to 0
     anyway. The last branch also gives 0, because a 53-bit significand shifted right by 53 or more
     is empty, and it avoids shift counts of 64 and above. */
  if (((bits >> 52) & 0x7ff) == 0)
    magnitude = 0;
  else if (exponent >= 0)
    magnitude = significand << exponent;
  else if (exponent > -53)
    magnitude = significand >> -exponent;
  else
    magnitude = 0;
  return (bits >> 63) ? 0u - magnitude : magnitude;
}

static uint32_t ref_helper(uint32_t a, uint32_t b) { return a * a - b; }

/* Handed to the module as a callback, so apply has to make an indirect call back into this program
   with the platform's C calling convention. */
static int32_t harness_function(int32_t value) {
  return (int32_t)((uint32_t)value * 3u + 4u);
}

static int ref_classify(int32_t x) {
  static const int dense[8] = {3, 14, 15, 92, 65, 35, 89, 79};
  if (x >= 0 && x < 8)
    return dense[x];
  switch (x) {
  case 100: return 1000;
  case 1000: return 7;
  case -5: return 55;
  default: return -1;
  }
}

/* ---- One build ---- */

static void run_variant(const struct zt_functions *f) {
  /* New pairs must keep to the preconditions of the reference: no zero divisor, and INT32_MIN
     never with -1. It stands with 3 here and is written as -0x7fffffff - 1 because 0x80000000
     would be an unsigned literal. */
  static const int32_t pairs32[][2] = {
      {7, 3}, {-7, 3}, {100, -9}, {-100000, 7}, {0x7fffffff, 2}, {-0x7fffffff - 1, 3},
      {12345, 0x7fffffff}, {-1, -1}, {31, 17}, {-559038737, 48879}};
  for (int i = 0; i < (int)(sizeof pairs32 / sizeof pairs32[0]); ++i)
    check("int_arith", i, (uint32_t)f->int_arith(pairs32[i][0], pairs32[i][1]),
          ref_int32(pairs32[i][0], pairs32[i][1]));

  static const int64_t pairs64[][2] = {
      {7, 3},
      {-7, 3},
      {INT64_C(1) << 40, -9},
      {INT64_C(-1234567890123), 77},
      {INT64_MAX, 2},
      {INT64_MIN, 3},
      {INT64_C(0x123456789abcdef), INT64_C(0x7654321)},
      {-1, -1},
      {INT64_C(99999999999), INT64_C(-3000000000)},
      {INT64_C(0x5555555555555555), 35}};
  for (int i = 0; i < (int)(sizeof pairs64 / sizeof pairs64[0]); ++i)
    check("i64_arith", i, (uint64_t)f->i64_arith(pairs64[i][0], pairs64[i][1]),
          ref_int64(pairs64[i][0], pairs64[i][1]));

  static const double pairsF64[][2] = {{1.5, 2.25}, {-3.75, 0.125}, {1e9, 3.0}, {-0.1, 7.7},
                                       {123456.789, -0.001}, {1e-300, 1e-10}};
  for (int i = 0; i < (int)(sizeof pairsF64 / sizeof pairsF64[0]); ++i) {
    /* Each operation is rounded separately and in this order; regrouping or fusing the terms could
       change the last bit, and the comparison allows no tolerance. x must lie within the int32
       range for the truncating cast, which turns -3.75 into -3. */
    double x = pairsF64[i][0], y = pairsF64[i][1];
    double r = x * y - x / y;
    r = r + x * 1.25;
    r = r - (-y);
    r = r + (double)(int32_t)x;
    check("f64_arith", i, f64_bits(f->f64_arith(x, y)), f64_bits(r));
  }

  static const float pairsF32[][2] = {{1.5f, 2.25f}, {-3.75f, 0.125f}, {1e10f, 3.0f},
                                      {-0.1f, 7.7f}, {3.14159f, -2.71828f}};
  /* These counts make the integer conversions round: 16777217 becomes 16777216, and -17 read as
     unsigned is 4294967279, which becomes 4294967296. The signed and the unsigned conversion of n
     are both added. */
  static const int32_t countsF32[] = {3, -17, 123456789, -2147483647 - 1, 16777217};
  for (int i = 0; i < (int)(sizeof pairsF32 / sizeof pairsF32[0]); ++i) {
    float x = pairsF32[i][0], y = pairsF32[i][1];
    int32_t n = countsF32[i];
    float r = x * y + (float)n;
    r = r - x / y;
    r = r + (float)(uint32_t)n;
    r = r + (float)((double)x * 0.1);
    check("f32_arith", i, f32_bits(f->f32_arith(x, y, n)), f32_bits(r));
  }

  {
    /* The terms are added in argument order, since floating-point addition is not associative. The
       ten arguments mix widths and register classes, so a misplaced one changes the sum; the
       factors 3.0 and 0.5 further mark the eighth and the tenth. */
    double s = (double)-7;
    s += 0.5;
    s += (double)INT64_C(123456789012);
    s += (double)2.75f;
    s += (double)1000;
    s += -1e-3;
    s += (double)INT64_C(-98765);
    s += (double)42 * 3.0;
    s += (double)-0.25f;
    s += (double)INT64_C(-4000000000) * 0.5;
    check("mixed_args", 0,
          f64_bits(f->mixed_args(-7, 0.5, INT64_C(123456789012), 2.75f, 1000, -1e-3,
                                 INT64_C(-98765), 42, -0.25f, INT64_C(-4000000000))),
          f64_bits(s));
  }

  {
    /* Squares must be widened before the multiplication: 46341 squared is 2147488281, just above
       INT32_MAX. The second check passes a count of 0 and expects an empty sum. */
    static const int32_t values[] = {3, -4, 100000, -65536, 46341, 7, 0, -1, 2147483647};
    int64_t expected = 0;
    for (int i = 0; i < 9; ++i)
      expected += (int64_t)values[i] * values[i];
    check("sum_squares", 0, (uint64_t)f->sum_squares(values, 9), (uint64_t)expected);
    check("sum_squares", 1, (uint64_t)f->sum_squares(values, 0), 0);
  }

  /* Each row holds two operands and their divisor. The zero operands cover loops that end at once
     or swap first, and values above INT32_MAX go wrong if the remainder is taken as signed. */
  static const uint32_t gcds[][3] = {{48, 18, 6}, {17, 5, 1}, {0, 9, 9}, {9, 0, 9},
                                     {4000000000u, 3000000000u, 1000000000u},
                                     {2147483648u, 65536u, 65536u}};
  for (int i = 0; i < 6; ++i)
    check("gcd", i, f->gcd(gcds[i][0], gcds[i][1]), gcds[i][2]);

  /* Besides every listed case, the inputs include direct neighbours such as 8, -1, 99 and 1001,
     which must fall through to the default of -1. */
  static const int32_t classifyInputs[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, -1, 100, 1000, -5, 99, 1001};
  for (int i = 0; i < (int)(sizeof classifyInputs / sizeof classifyInputs[0]); ++i)
    check("classify", i, (uint32_t)f->classify(classifyInputs[i]),
          (uint32_t)ref_classify(classifyInputs[i]));

  static const int32_t chainInputs[] = {0, 1, -3, 1000, 65537, -2147483647};
  for (int i = 0; i < 6; ++i) {
    int32_t x = chainInputs[i];
    uint32_t ux = (uint32_t)x;
    /* The sum covers calls inside the module and one back out to zt_host_add. For x = 0 the terms
       are -3, 1, 12 and 11, so 21 is expected. */
    uint32_t expected = ref_helper(ux, 3) + ref_helper(ux + 1u, ux) + ref_int32(x, 5) +
                        (uint32_t)zt_host_add(x, 11);
    check("call_chain", i, (uint32_t)f->call_chain(x), expected);
  }

  for (int i = 0; i < 3; ++i) {
    int32_t x = 11 * i - 13;
    check("apply", i, (uint32_t)f->apply(harness_function, x),
          (uint32_t)harness_function(x) + 1u);
  }

  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      int32_t x = 1000 * j - 999;
      uint32_t ux = (uint32_t)x;
      /* The selector picks doubling, squaring or negation minus 7, so selector 2 with x = 1
         expects -8. */
      uint32_t expected = i == 0 ? ux + ux : i == 1 ? ux * ux : 0u - ux - 7u;
      check("dispatch", i * 3 + j, (uint32_t)f->dispatch(i, x), expected);
    }

  for (int i = -3; i < 20; ++i) {
    /* The table index is only the low four bits of i, while the unmasked i is added afterwards.
       Index 0 holds 17188 - 30000 = -12812, so i = 0 expects -38436 and i = 16, using the same
       entry, -38420. Negative i wraps too: -3 selects entry 13. */
    int32_t entry = (int32_t)(INT64_C(1000003) * ((i & 15) + 1) % 65521 - 30000);
    check("table_lookup", i, (uint32_t)f->table_lookup(i), (uint32_t)(entry * 3 + i));
  }

  {
    /* The module's counter must still hold its initial 100 here. bump returns the value after the
       addition, giving 101 and then 51, and the direct read of the global afterwards shows that
       both sides use the same storage. */
    int64_t expected = 100;
    static const int64_t steps[] = {1, -50, INT64_C(1) << 40, 7};
    for (int i = 0; i < 4; ++i) {
      expected += steps[i];
      check("bump", i, (uint64_t)f->bump(steps[i]), (uint64_t)expected);
    }
    check("counter", 0, (uint64_t)*f->counter, (uint64_t)expected);
  }

  {
    int32_t expected = 5;
    static const int32_t steps[] = {3, -10, 1000};
    for (int i = 0; i < 3; ++i) {
      /* atomic_bump returns the value before the addition, so expected is advanced only after the
         check: 5, 8, then -2. The closing call adds 0 merely to read the final 998. */
      check("atomic_bump", i, (uint32_t)f->atomic_bump(steps[i]), (uint32_t)expected);
      expected += steps[i];
    }
    check("atomic_bump", 3, (uint32_t)f->atomic_bump(0), (uint32_t)expected);
  }

  {
    static const char text[] = "zelto runs here";
    const char *got = f->greeting();
    int differs = 0;
    /* sizeof text counts the terminator, so 16 bytes are compared and an unterminated string is a
       mismatch. */
    for (size_t i = 0; i < sizeof text; ++i)
      differs |= got[i] != text[i];
    check("greeting", 0, (uint64_t)differs, 0);
  }

  {
    static const uint8_t bytes[] = {1, 1, 2, 3, 5, 8, 13, 21, 34, 55, 89, 144};
    /* The module's pointer starts two bytes into the array, so index -2 must reach the first byte.
       An index extended as unsigned would miss it on a 64-bit target. */
    for (int i = -2; i < 10; ++i)
      check("byte_at", i, (uint32_t)f->byte_at(i), bytes[i + 2]);
  }

  {
    static const float a[4] = {1.5f, -2.25f, 3.0f, 1e-3f}, b[4] = {-0.5f, 4.0f, 0.1f, 8e5f};
    float out[4], r[4], expected[4];
    /* The product is rounded before the addition, so a fused multiply-add could differ here. The
       expected lanes are then drawn from different vectors and positions, which exposes a wrong
       shuffle or lane number. */
    for (int i = 0; i < 4; ++i) {
      float product = a[i] * b[i];
      r[i] = product + a[i];
    }
    expected[0] = r[3];
    expected[1] = a[1] - b[2];
    expected[2] = b[1];
    expected[3] = r[0];
    f->vec_f32(out, a, b);
    for (int i = 0; i < 4; ++i)
      check("vec_f32", i, f32_bits(out[i]), f32_bits(expected[i]));
  }

  {
    static const int32_t a[4] = {1, -20, 300000, 2147483647}, b[4] = {5, 6, -7, -2147483647 - 1};
    uint32_t expected = 0;
    for (int i = 0; i < 4; ++i) {
      int32_t x = (int32_t)(((uint32_t)a[i] + (uint32_t)b[i]) ^ ((uint32_t)a[i] * 3u));
      int32_t m = x > b[i] ? x : b[i];
      /* The weights 1 to 4 make the sum depend on lane order. Lane 3 also wraps: its maximum is
         -2147483646, and four times that is 8 modulo 2^32. */
      expected += (uint32_t)m * (uint32_t)(i + 1);
    }
    check("vec_i32", 0, (uint32_t)f->vec_i32(a, b), expected);
  }

  {
    static const double a[2] = {1.75, -1e-7};
    double out[2];
    f->vec_f64(out, a);
    for (int i = 0; i < 2; ++i) {
      double square = a[i] * a[i];
      check("vec_f64", i, f64_bits(out[i]), f64_bits(square - a[i]));
    }
  }

  {
    static const int16_t a[8] = {1, -2, 300, -32768, 32767, 1000, -1000, 255};
    static const int16_t b[8] = {7, 7, 7, -1, 1, 1000, 999, -256};
    int16_t out[8];
    f->vec_i16(out, a, b);
    for (int i = 0; i < 8; ++i) {
      /* Going through uint32_t avoids signed overflow after integer promotion, and the casts back
         to 16 bits give the lane's wraparound. The shift is logical: for -32768 and -1 the sum is
         0x7fff, the product 0x8000 and the result 0x4000, where an arithmetic shift would give
         0xc000. */
      uint32_t sum = (uint16_t)((uint32_t)(uint16_t)a[i] + (uint32_t)(uint16_t)b[i]);
      uint16_t product = (uint16_t)(sum * (uint32_t)(uint16_t)a[i]);
      check("vec_i16", i, (uint16_t)out[i], (uint16_t)(product >> 1));
    }
  }

  {
    uint8_t source[80], destination[80], expected[80];
    for (int i = 0; i < 80; ++i)
      source[i] = (uint8_t)(i * 37 + 11);
    static const uint32_t sizes[] = {0, 1, 7, 16, 33, 70};
    for (int c = 0; c < 6; ++c) {
      /* The whole destination is filled first, so writes before offset 3 or past the end are
         noticed as well. Offsets 3 and 1 leave the two pointers differently aligned, and the
         largest size of 70 still fits both buffers. */
      for (int i = 0; i < 80; ++i)
        destination[i] = expected[i] = 0xA5;
      for (uint32_t i = 0; i < sizes[c]; ++i)
        expected[3 + i] = source[1 + i];
      f->copy(destination + 3, source + 1, sizes[c]);
      int firstDifference = -1;
      for (int i = 0; i < 80 && firstDifference < 0; ++i)
        if (destination[i] != expected[i])
          firstDifference = i;
      check("copy", c, (uint64_t)(int64_t)firstDifference, (uint64_t)(int64_t)-1);
    }
  }

  {
    uint64_t source[5], destination[6];
    for (int i = 0; i < 5; ++i)
      source[i] = UINT64_C(0x0123456789abcdef) * (uint64_t)(i + 3);
    /* The sixth word is a sentinel: copy_block moves a fixed five words and must leave it
       unchanged. */
    destination[5] = 42;
    f->copy_block(destination, source);
    for (int i = 0; i < 5; ++i)
      check("copy_block", i, destination[i], source[i]);
    check("copy_block", 5, destination[5], 42);
  }

  {
    double nan = f64_from_bits(UINT64_C(0x7ff8000000000000));
    double inf = f64_from_bits(UINT64_C(0x7ff0000000000000));
    const double pairs[][2] = {{1.0, 2.0}, {2.0, 1.0}, {3.0, 3.0}, {0.0, -0.0}, {nan, 1.0},
                               {1.0, nan}, {nan, nan}, {-inf, inf}, {inf, inf}};
    for (int i = 0; i < 9; ++i) {
      double x = pairs[i][0], y = pairs[i][1];
      /* Bits 1, 5 and 7 negate the opposite comparison, so unlike the plain forms they are true
         when an operand is NaN. The pair 1.0 and 2.0 gives 0x4b and any NaN pair gives 0xaa; 0.0
         and -0.0 count as equal. */
      uint32_t expected = (uint32_t)(x < y) | (uint32_t)!(x >= y) << 1 | (uint32_t)(x == y) << 2 |
                          (uint32_t)(x != y) << 3 | (uint32_t)(x >= y) << 4 |
                          (uint32_t)!(x <= y) << 5 | (uint32_t)(x <= y) << 6 |
                          (uint32_t)!(x < y) << 7;
      check("fcmp_bits", i, (uint32_t)f->fcmp_bits(x, y), expected);
    }
  }

  {
    /* Every value must truncate to something an int64 can hold, as other conversions are undefined
       in C. The last one, 2^52 + 1, takes the reference's left-shift branch with a count of 0. */
    static const double values[] = {0.5, -1.5, 1e15 + 0.75, -9.2e18, 123456789012.9, -0.0,
                                     4503599627370497.0};
    for (int i = 0; i < 7; ++i)
      check("to_i64", i, (uint64_t)f->to_i64(values[i]), ref_f64_to_i64(values[i]));
  }

  {
    /* The values ending in 0x401 and 0xc01 lie one unit above a tie at 11 dropped bits. They round
       up only if the lowest bit is not lost on the way. */
    static const uint64_t values[] = {0,
                                      1,
                                      (UINT64_C(1) << 53) + 1,
                                      (UINT64_C(1) << 53) + 3,
                                      UINT64_C(1) << 63,
                                      UINT64_MAX,
                                      UINT64_C(0x8000000000000401),
                                      UINT64_C(0x8000000000000c01),
                                      UINT64_C(0x7fffffffffffffff),
                                      UINT64_C(123456789)};
    for (int i = 0; i < 10; ++i)
      check("from_u64", i, f64_bits(f->from_u64(values[i])), ref_u64_to_f64_bits(values[i]));
  }

  {
    /* 0x20000020000001 is 2^53 + 2^29 + 1, just above a float tie, so it must round up. A
       conversion through double first drops the final 1, then sees an exact tie and rounds down. */
    static const int64_t values[] = {0,
                                     -1,
                                     16777217,
                                     -16777219,
                                     INT64_MIN,
                                     INT64_MAX,
                                     INT64_C(0x20000020000001),
                                     INT64_C(-0x7fffff7fffffffff),
                                     INT64_C(0x1000001),
                                     INT64_C(987654321)};
    for (int i = 0; i < 10; ++i)
      check("from_i64_f32", i, f32_bits(f->from_i64_f32(values[i])),
            ref_i64_to_f32_bits(values[i]));
  }

  {
    static const struct zt_point points[3] = {{3, 1.5, 2.0f}, {-10, -0.25, 8.5f}, {7, 1e6, 1e-3f}};
    double expected = 0.0;
    for (int i = 0; i < 3; ++i) {
      /* The product and the id are summed before joining the running total; the module has to
         group them the same way for the bits to agree. */
      double product = points[i].x * (double)points[i].y;
      expected = expected + (product + (double)points[i].id);
    }
    check("sum_points", 0, f64_bits(f->sum_points(points, 3)), f64_bits(expected));
    check("point_size", 0, (uint64_t)f->point_size(), sizeof(struct zt_point));
  }
}

static int run_all(void *library) {
  int variants = (int)(sizeof zt_variants / sizeof zt_variants[0]);
  for (int v = 0; v < variants; ++v) {
    struct zt_functions functions;
    current_variant = zt_variants[v].name;
    int before = mismatch_count, checksBefore = check_count;
    /* A build with missing symbols counts as one mismatch and is skipped, because its table may
       hold null pointers. It prints no summary line, but the program still fails. */
    if (!zt_variants[v].fill(&functions, library)) {
      ++mismatch_count;
      continue;
    }
    run_variant(&functions);
    printf("%s: %d checks, %d mismatches\n", current_variant, check_count - checksBefore,
           mismatch_count - before);
  }
  printf("zt-harness: %d builds, %d checks, %d mismatches\n", variants, check_count,
         mismatch_count);
  return mismatch_count ? 1 : 0;
}

#if defined(_WIN32)
/* Freestanding Windows program: msvcrt.dll supplies printf, memcpy and exit. */
void exit(int status);
/* Objects built for the Microsoft ABI refer to this symbol when they use floating point. The C
   runtime's startup code normally defines it, and this program links without that code. */
int _fltused = 0;
/* This is the process entry point itself, with no caller that would turn a return value into an
   exit status, so exit has to be called explicitly. */
int mainCRTStartup(void) {
  exit(run_all(0));
  return 0;
}
#elif defined(ZT_DLOPEN)
int main(int argc, char **argv) {
  if (argc < 2) {
    printf("usage: %s library.so\n", argv[0]);
    return 2;
  }
  /* RTLD_NOW resolves the library's function references at load time, so an unresolved one fails
     here with a message instead of in the middle of a check. */
  void *library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (!library) {
    printf("dlopen failed: %s\n", dlerror());
    return 1;
  }
  /* The status is saved before dlclose because the pointers in the function tables are valid only
     while the library is loaded. */
  int status = run_all(library);
  dlclose(library);
  return status;
}
#else
int main(void) { return run_all(0); }
#endif
