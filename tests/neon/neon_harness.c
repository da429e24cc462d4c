/* Runs every wrapper of every build of the Neon test module against its ACLE reference on
 * the same inputs and compares the results bit for bit.
 * Inputs per wrapper: the same edge value in every lane of every argument (saturation
 * edges, INT_MIN, NaN, signed zeros...), then edge values in the first and last lanes with
 * random ones between, then lanes mixing edges, random bits and moderate values. Both
 * sides run the same instructions, so NaN results must match to the payload too. */
#include "neon_harness.h"

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#define NH_EDGE_CASES 40
#define NH_END_LANE_CASES 40
#ifndef NH_MIXED_CASES
#define NH_MIXED_CASES 48
#endif
#define NH_CASES (NH_EDGE_CASES + NH_END_LANE_CASES + NH_MIXED_CASES)
#define NH_REPORTS_PER_WRAPPER 2
#define NH_MAX_FAMILIES 128

static uint64_t next_random(uint64_t *state) {
  uint64_t z = (*state += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

static uint64_t hash_name(const char *name) {
  uint64_t hash = 1469598103934665603ull;
  for (; *name; ++name)
    hash = (hash ^ (unsigned char)*name) * 1099511628211ull;
  return hash;
}

static unsigned element_bytes(unsigned element) {
  switch (element) {
  case NH_S8: case NH_U8: return 1;
  case NH_S16: case NH_U16: case NH_F16: return 2;
  case NH_S32: case NH_U32: case NH_F32: return 4;
  default: return 8;
  }
}

static int is_float(unsigned element) {
  return element == NH_F16 || element == NH_F32 || element == NH_F64;
}

/* ---- edge values, as bit patterns of the element type ---- */

/* Integer edges, truncated to the lane width; the width's MIN, MAX and their neighbours are
 * added per width. Small magnitudes of both signs are the interesting shift counts. */
static const int64_t kIntegerEdges[] = {
    0, 1, -1, 2, -2, 3, 7, 8, 9, 15, 16, 17, 31, 32, 33, 63, 64, 65, -7, -8, -9, -15, -16,
    -17, -31, -32, -33, -63, -64, -65, 0x55555555555555ll, (int64_t)0xAAAAAAAAAAAAAAAAull,
    0x7F, 0x80, 0xFF, 0x7FFF, 0x8000, 0xFFFF,
};

/* Finite values every floating-point width gets (rounded to it): rounding ties, the limits
 * of the integer conversions and of half precision, tiny and huge values. */
static const double kFloatValues[] = {
    1.0, -1.0, 0.5, -0.5, 1.5, -1.5, 2.5, -2.5, 3.5, 0.1, -0.1, 1.0 / 3.0, 100.5, -7.75,
    2147483648.0, -2147483648.0, 2147483520.0, 4294967296.0, 4294967040.0,
    9223372036854775808.0, -9223372036854775808.0, 18446744073709551616.0, 65504.0, 65520.0,
    -65504.0, 1e-8, -1e-8, 32767.0, 32768.0, -32769.0, 1e10, -1e10, 3.0e38, 1e300,
};

/* Special values per width: +0, -0, +inf, -inf, quiet NaNs of both signs, a signalling NaN,
 * a NaN with a payload, the smallest and largest subnormals, the smallest normal, the largest
 * finite value. */
static const uint16_t kHalfSpecials[] = {0x0000, 0x8000, 0x7C00, 0xFC00, 0x7E00, 0xFE00, 0x7C01,
                                         0x7E55, 0x0001, 0x8001, 0x03FF, 0x0400, 0x7BFF, 0xFBFF};
static const uint32_t kFloatSpecials[] = {
    0x00000000u, 0x80000000u, 0x7F800000u, 0xFF800000u, 0x7FC00000u, 0xFFC00000u, 0x7F800001u,
    0x7FC12345u, 0x00000001u, 0x80000001u, 0x007FFFFFu, 0x00800000u, 0x7F7FFFFFu, 0xFF7FFFFFu};
static const uint64_t kDoubleSpecials[] = {
    0x0000000000000000ull, 0x8000000000000000ull, 0x7FF0000000000000ull, 0xFFF0000000000000ull,
    0x7FF8000000000000ull, 0xFFF8000000000000ull, 0x7FF0000000000001ull, 0x7FF8000000012345ull,
    0x0000000000000001ull, 0x8000000000000001ull, 0x000FFFFFFFFFFFFFull, 0x0010000000000000ull,
    0x7FEFFFFFFFFFFFFFull, 0xFFEFFFFFFFFFFFFFull};

#define COUNT(array) (sizeof(array) / sizeof((array)[0]))

static uint64_t float_bits(unsigned element, double value) {
  if (element == NH_F16) {
    __fp16 half = (__fp16)(float)value; /* 32-bit Arm has no direct conversion */
    uint16_t bits;
    memcpy(&bits, &half, 2);
    return bits;
  }
  if (element == NH_F32) {
    float single = (float)value;
    uint32_t bits;
    memcpy(&bits, &single, 4);
    return bits;
  }
  uint64_t bits;
  memcpy(&bits, &value, 8);
  return bits;
}

static unsigned edge_count(unsigned element) {
  if (is_float(element))
    return COUNT(kFloatSpecials) + COUNT(kFloatValues);
  return COUNT(kIntegerEdges) + 4;
}

static uint64_t edge_value(unsigned element, unsigned index) {
  index %= edge_count(element);
  if (is_float(element)) {
    if (index < COUNT(kFloatSpecials))
      return element == NH_F16   ? kHalfSpecials[index]
             : element == NH_F32 ? kFloatSpecials[index]
                                 : kDoubleSpecials[index];
    return float_bits(element, kFloatValues[index - COUNT(kFloatSpecials)]);
  }
  if (index < COUNT(kIntegerEdges))
    return (uint64_t)kIntegerEdges[index];
  const unsigned bits = 8 * element_bytes(element);
  const uint64_t min = 1ull << (bits - 1);
  switch (index - COUNT(kIntegerEdges)) {
  case 0: return min;       /* INT_MIN */
  case 1: return min - 1;   /* INT_MAX */
  case 2: return min + 1;
  default: return min - 2;
  }
}

/* Values near zero: small integers (shift counts past the width of both signs), and
 * multiples of 0.25 up to a thousand. */
static uint64_t moderate_value(unsigned element, uint64_t *state) {
  const int64_t value = (int64_t)(next_random(state) % 8001) - 4000;
  if (is_float(element))
    return float_bits(element, (double)value / 4.0);
  return (uint64_t)(value % 71);
}

enum { kPickEdge, kPickRandom, kPickModerate };

static uint64_t pick(unsigned element, unsigned how, uint64_t *state) {
  switch (how) {
  case kPickEdge: return edge_value(element, (unsigned)next_random(state));
  case kPickModerate: return moderate_value(element, state);
  default: return next_random(state);
  }
}

static void store_lane(unsigned char *slot, unsigned element, unsigned lane, uint64_t value) {
  const unsigned bytes = element_bytes(element);
  memcpy(slot + lane * bytes, &value, bytes); /* little-endian: the low bytes */
}

/* Fills one argument slot for the case. */
static void fill_slot(unsigned char *slot, NhValue value, unsigned test_case, uint64_t *state) {
  const unsigned element = value.element;
  const unsigned lanes = value.kind == NH_LOAD_POINTER ? NH_SLOT_BYTES / element_bytes(element)
                                                       : value.lanes;
  for (unsigned lane = 0; lane < lanes; ++lane) {
    uint64_t bits;
    if (test_case < NH_EDGE_CASES) {
      bits = edge_value(element, test_case);
    } else if (test_case < NH_EDGE_CASES + NH_END_LANE_CASES) {
      const int end = lane == 0 || lane + 1 == lanes;
      bits = pick(element, end ? kPickEdge : (unsigned)(next_random(state) % 3), state);
    } else {
      bits = pick(element, (unsigned)(next_random(state) % 3), state);
    }
    store_lane(slot, element, lane, bits);
  }
}

/* ---- the floating-point control register (AArch64) ---- */

#if defined(__aarch64__)
static uint64_t read_fpcr(void) {
  uint64_t value;
  __asm__ __volatile__("mrs %0, fpcr" : "=r"(value));
  return value;
}
static void write_fpcr(uint64_t value) { __asm__ __volatile__("msr fpcr, %0" : : "r"(value)); }
#else
static uint64_t read_fpcr(void) { return 0; }
static void write_fpcr(uint64_t value) { (void)value; }
#endif

/* Rounding mode, flush-to-zero, default NaN, alternative half precision and FZ16. */
#define NH_FPCR_MODE_BITS 0x07C80000ull

static void call(const NhWrapper *wrapper, NhCall function, const unsigned char *in,
                 unsigned char *out) {
  memset(out, 0xA5, NH_OUT_BYTES);
  if (wrapper->effect == NH_PLAIN || wrapper->effect == NH_ANY_NAN) {
    function(in, out);
    return;
  }
  const uint64_t saved = read_fpcr();
  if (wrapper->effect == NH_FPCR_READER) {
    uint64_t mode;
    memcpy(&mode, in, 8);
    write_fpcr(mode & NH_FPCR_MODE_BITS);
    function(in, out);
  } else {
    function(in, out);
    const uint64_t after = read_fpcr();
    memcpy(out, &after, 8);
  }
  write_fpcr(saved);
}

/* ---- comparison and reports ---- */

static int is_nan(unsigned element, const unsigned char *lane) {
  uint64_t bits = 0;
  memcpy(&bits, lane, element_bytes(element));
  switch (element) {
  case NH_F16: return (bits & 0x7FFF) > 0x7C00;
  case NH_F32: return (bits & 0x7FFFFFFF) > 0x7F800000;
  default: return (bits & 0x7FFFFFFFFFFFFFFFull) > 0x7FF0000000000000ull;
  }
}

/* Bit for bit; for NH_ANY_NAN, a result lane that is a NaN in both matches whatever NaN. */
static int same_result(const NhWrapper *wrapper, const unsigned char *expected,
                       const unsigned char *got) {
  if (memcmp(expected, got, NH_OUT_BYTES) == 0)
    return 1;
  const NhValue result = wrapper->result;
  if (wrapper->effect != NH_ANY_NAN || result.kind != NH_VALUE || !is_float(result.element))
    return 0;
  const unsigned bytes = element_bytes(result.element);
  for (unsigned lane = 0; lane < result.lanes; ++lane) {
    const unsigned char *e = expected + lane * bytes, *g = got + lane * bytes;
    if (memcmp(e, g, bytes) != 0 && !(is_nan(result.element, e) && is_nan(result.element, g)))
      return 0;
  }
  return memcmp(expected + result.lanes * bytes, got + result.lanes * bytes,
                NH_OUT_BYTES - result.lanes * bytes) == 0;
}

static void print_bytes(const char *label, const unsigned char *bytes, unsigned count) {
  printf("    %s", label);
  for (unsigned i = 0; i < count; ++i)
    printf("%s%02x", i && i % 8 == 0 ? " " : "", bytes[i]);
  printf("\n");
}

typedef struct {
  const char *family;
  unsigned wrappers, checks;
} NhFamilyCount;

int main(void) {
  unsigned long checks = 0, failures = 0, tested = 0, failed_wrappers = 0;
  /* Per family: distinct wrappers tested (in any build) and calls compared. */
  static NhFamilyCount families[NH_MAX_FAMILIES];
  unsigned family_count = 0;
  static unsigned char seen[8192];
  /* Aligned for the loads and stores of the widest element. */
  _Alignas(16) unsigned char in[4 * NH_SLOT_BYTES];
  _Alignas(16) unsigned char expected[NH_OUT_BYTES];
  _Alignas(16) unsigned char got[NH_OUT_BYTES];

  for (unsigned b = 0; b < nh_build_count; ++b) {
    const NhBuild *build = &nh_builds[b];
    for (unsigned e = 0; e < build->count; ++e) {
      const unsigned index = build->entries[e].wrapper;
      const NhWrapper *wrapper = &nh_wrappers[index];
      NhFamilyCount *family = NULL;
      for (unsigned f = 0; f < family_count; ++f)
        if (strcmp(families[f].family, wrapper->family) == 0)
          family = &families[f];
      if (!family) {
        if (family_count == NH_MAX_FAMILIES) {
          printf("more than %d families: raise NH_MAX_FAMILIES\n", NH_MAX_FAMILIES);
          return 1;
        }
        family = &families[family_count++];
        family->family = wrapper->family;
      }
      if (!seen[index]) {
        seen[index] = 1;
        ++family->wrappers;
        ++tested;
      }
      const uint64_t seed = hash_name(wrapper->name);
      const unsigned char *fixed = build->entries[e].input;
      const unsigned cases = fixed ? 1 : NH_CASES;
      unsigned wrapper_failures = 0;
      for (unsigned test_case = 0; test_case < cases; ++test_case) {
        uint64_t state = seed ^ (0x100000001B3ull * (test_case + 1));
        memset(in, 0, sizeof in);
        if (fixed)
          memcpy(in, fixed, sizeof in);
        else
          for (unsigned a = 0; a < wrapper->argumentCount; ++a)
            if (wrapper->arguments[a].kind != NH_STORE_POINTER)
              fill_slot(in + a * NH_SLOT_BYTES, wrapper->arguments[a], test_case, &state);
        call(wrapper, wrapper->reference, in, expected);
        call(wrapper, build->entries[e].test, in, got);
        ++checks;
        ++family->checks;
        if (same_result(wrapper, expected, got))
          continue;
        ++failures;
        if (++wrapper_failures <= NH_REPORTS_PER_WRAPPER) {
          if (fixed)
            printf("MISMATCH %s %s fixed input %u\n", build->name, wrapper->name, e);
          else
            printf("MISMATCH %s %s case %u\n", build->name, wrapper->name, test_case);
          for (unsigned a = 0; a < wrapper->argumentCount; ++a) {
            char label[16];
            snprintf(label, sizeof label, "arg %u:   ", a);
            print_bytes(label, in + a * NH_SLOT_BYTES, NH_SLOT_BYTES);
          }
          print_bytes("expected ", expected, 24);
          print_bytes("got      ", got, 24);
        }
      }
      if (wrapper_failures) {
        printf("FAILED %s %s: %u of %u cases differ\n", build->name, wrapper->name,
               wrapper_failures, cases);
        ++failed_wrappers;
      }
    }
    printf("build %s: %u wrappers\n", build->name, build->count);
  }
  for (unsigned f = 0; f < family_count; ++f)
    printf("family %-14s %4u wrappers %8u calls compared\n", families[f].family,
           families[f].wrappers, families[f].checks);
  printf("neon-harness: %lu wrappers in %u builds, %lu calls compared, %lu mismatches in %lu "
         "wrapper builds\n", tested, nh_build_count, checks, failures, failed_wrappers);
  return failures ? 1 : 0;
}
