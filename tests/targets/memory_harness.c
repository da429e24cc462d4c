/* Runs the copies, moves, sets and compares of the memory module (memory_module.cpp) for
 * every build linked into this program and compares each outcome with the C library's:
 * every length up to four 32-byte chunks and longer ones, each constant length of
 * memory_lengths.h, destinations below, on and above overlapping sources, bytes of 0x80
 * and above, and guard bytes around every destination.
 *
 * Build with -DZT_VARIANTS='ZT_VARIANT(prefix) ...' and -fno-builtin, so that the references
 * are the C library's own functions. */
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include "memory_lengths.h"

#ifndef ZT_VARIANTS
#error "ZT_VARIANTS must list the linked builds"
#endif

/* The function types come in pairs: those ending in _n take no length, because it is part of the
   symbol they point to, so the caller has to know the length from elsewhere. */
typedef void (*zm_copy)(uint8_t *, const uint8_t *, int64_t);
typedef void (*zm_set)(uint8_t *, uint8_t, int64_t);
typedef int32_t (*zm_cmp)(const uint8_t *, const uint8_t *, int64_t);
typedef void (*zm_copy32)(uint8_t *, const uint8_t *, int32_t);
typedef void (*zm_copy_n)(uint8_t *, const uint8_t *);
typedef void (*zm_set_n)(uint8_t *, uint8_t);
typedef int32_t (*zm_cmp_n)(const uint8_t *, const uint8_t *);

/* Declares the symbols of one build. ZM_DECLARE_LENGTH may be defined below, since macros are
   expanded only where they are used. */
#define ZM_DECLARE(P)                                                                          \
  extern void P##_copy(uint8_t *, const uint8_t *, int64_t);                                   \
  extern void P##_move(uint8_t *, const uint8_t *, int64_t);                                   \
  extern void P##_set(uint8_t *, uint8_t, int64_t);                                            \
  extern int32_t P##_cmp(const uint8_t *, const uint8_t *, int64_t);                           \
  extern void P##_copy32(uint8_t *, const uint8_t *, int32_t);                                 \
  ZM_LENGTHS(ZM_DECLARE_LENGTH, P)
#define ZM_DECLARE_LENGTH(P, n)                                                                \
  extern void P##_copy_##n(uint8_t *, const uint8_t *);                                        \
  extern void P##_move_##n(uint8_t *, const uint8_t *);                                        \
  extern void P##_set_##n(uint8_t *, uint8_t);                                                 \
  extern int32_t P##_cmp_##n(const uint8_t *, const uint8_t *);
/* ZT_VARIANTS is expanded twice, with ZT_VARIANT first meaning declarations and later table
   entries, so the two cannot list different builds. */
#define ZT_VARIANT(P) ZM_DECLARE(P)
ZT_VARIANTS
#undef ZT_VARIANT

/* The constant-length kernels of one build. */
struct zm_fixed {
  /* The kernels beside it have this length built in; the checks need it to size the buffers and to
     call the C library. */
  int n;
  zm_copy_n copy, move;
  zm_set_n set;
  zm_cmp_n cmp;
};
#define ZM_FIXED(P, n) {n, P##_copy_##n, P##_move_##n, P##_set_##n, P##_cmp_##n},
/* Turns each listed length into +1, so ZM_LENGTH_COUNT is a constant expression usable as an array
   size and follows the list when it changes. */
#define ZM_ONE(P, n) +1
#define ZM_LENGTH_COUNT (0 ZM_LENGTHS(ZM_ONE, _))

struct zm_variant {
  const char *name;
  zm_copy copy, move;
  zm_set set;
  zm_cmp cmp;
  zm_copy32 copy32;
  struct zm_fixed fixed[ZM_LENGTH_COUNT];
};
/* The initialisers are positional, so their order has to match the fields of zm_variant, as those
   of ZM_FIXED have to match zm_fixed. */
#define ZT_VARIANT(P) {#P, P##_copy, P##_move, P##_set, P##_cmp, P##_copy32, {ZM_LENGTHS(ZM_FIXED, P)}},
static const struct zm_variant zm_variants[] = {ZT_VARIANTS};
#undef ZT_VARIANT

/* The fixed seed makes the byte sequence the same on each run, so a mismatch can be reproduced.
   Bits 23 to 30 are taken because the low bits of such a generator repeat after short periods. */
static uint32_t zm_state = 1;
static uint8_t zm_byte(void) {
  zm_state = zm_state * 1103515245u + 12345u;
  return (uint8_t)(zm_state >> 23);
}
static void zm_random(uint8_t *p, size_t n) {
  for (size_t i = 0; i < n; ++i)
    p[i] = zm_byte();
}

#define ZM_GUARD 64
/* The move check needs the most room: 3 * n + 194 bytes, which is 12491 for n = 4099 and fits in
   these 12553. A longer test length requires raising both 4099s. */
#define ZM_MAX (4099 + 4 * ZM_GUARD + 2 * 4099)
static uint8_t zm_got[ZM_MAX], zm_expected[ZM_MAX], zm_source[ZM_MAX];
static int zm_checks, zm_failures;

/* Counts each mismatch but prints only the first 20, so a broken kernel does not flood the output
   and still fails the run. */
static void zm_report(const char *variant, const char *what, int length, int detail) {
  if (++zm_failures <= 20)
    printf("MISMATCH %s %s length %d (%d)\n", variant, what, length, detail);
}

/* Size covers the guards too, so a stray write beside the destination counts as a mismatch just
   like a wrong byte inside it. */
static void zm_compare_buffers(const char *variant, const char *what, int length, int detail,
                               size_t size) {
  ++zm_checks;
  if (memcmp(zm_got, zm_expected, size) != 0)
    zm_report(variant, what, length, detail);
}

/* One copy: fn is the variable form (n given) or the constant form. */
static void zm_check_copy(const char *variant, const char *what, zm_copy copy, zm_copy_n fixed,
                          zm_copy32 copy32, int n) {
  /* The second pass shifts the destination by 1 and the source by 3, which changes their alignment
     relative to each other; hence the 3 extra source bytes. */
  for (int skew = 0; skew < 2; ++skew) {
    size_t size = (size_t)n + 2 * ZM_GUARD;
    memset(zm_got, 0xA5, size);
    memset(zm_expected, 0xA5, size);
    zm_random(zm_source, (size_t)n + 3);
    uint8_t *d = zm_got + ZM_GUARD + skew, *s = zm_source + 3 * skew;
    if (copy)
      copy(d, s, n);
    else if (fixed)
      fixed(d, s);
    else
      copy32(d, s, n);
    memcpy(zm_expected + ZM_GUARD + skew, s, (size_t)n);
    zm_compare_buffers(variant, what, n, skew, size);
  }
}

static void zm_check_move(const char *variant, const char *what, zm_copy move, zm_copy_n fixed,
                          int n) {
  /* A delta of -n or n makes the regions touch without overlapping; smaller distances overlap once
     n exceeds them, on either side of the 16 and 32 byte widths. */
  const int deltas[] = {-n, -33, -32, -31, -17, -16, -15, -1, 0, 1, 15, 16, 17, 31, 32, 33, n};
  for (size_t k = 0; k < sizeof deltas / sizeof deltas[0]; ++k) {
    const int delta = deltas[k];
    /* Leaves room for the larger of n and 33 on both sides of the source, plus a guard. With n = 0
       and delta -33 the destination starts at 97 - 33 = 64, just after the guard. */
    const size_t from = ZM_GUARD + 33 + (size_t)n, size = from + 2 * (size_t)n + 33 + ZM_GUARD;
    /* Random bytes fill the whole buffer, since source and destination share it; source bytes
       outside the destination must also survive. */
    zm_random(zm_got, size);
    memcpy(zm_expected, zm_got, size);
    if (move)
      move(zm_got + from + delta, zm_got + from, n);
    else
      fixed(zm_got + from + delta, zm_got + from);
    memmove(zm_expected + from + delta, zm_expected + from, (size_t)n);
    zm_compare_buffers(variant, what, n, delta, size);
  }
}

static void zm_check_set(const char *variant, const char *what, zm_set set, zm_set_n fixed,
                         int n) {
  /* None of these equals the 0xA5 fill, so a byte left unwritten shows up. */
  const uint8_t values[] = {0x00, 0x80, 0xFF, 0x5C};
  for (int k = 0; k < 4; ++k) {
    size_t size = (size_t)n + 2 * ZM_GUARD;
    memset(zm_got, 0xA5, size);
    memset(zm_expected, 0xA5, size);
    if (set)
      set(zm_got + ZM_GUARD, values[k], n);
    else
      fixed(zm_got + ZM_GUARD, values[k]);
    memset(zm_expected + ZM_GUARD, values[k], (size_t)n);
    zm_compare_buffers(variant, what, n, values[k], size);
  }
}

/* The C library promises only the sign of memcmp's result, so it is reduced to -1, 0 or 1 before
   comparing. */
static int zm_sign(int v) { return (v > 0) - (v < 0); }

/* Equal, then one differing byte at chosen places; a difference past the end is ignored. */
static void zm_check_cmp(const char *variant, const char *what, zm_cmp cmp, zm_cmp_n fixed,
                         int n) {
  uint8_t *a = zm_got, *b = zm_expected;
  zm_random(a, (size_t)n + 1);
  memcpy(b, a, (size_t)n);
  /* Differs from a[n] even when 255 wraps to 0, so a compare that takes in one byte too many gives
     a nonzero result for equal inputs. */
  b[n] = (uint8_t)(a[n] + 1);
  const int places[] = {0, 1, 15, 16, 17, 31, 32, 33, n / 2, n - 1};
  const uint8_t pairs[][2] = {{0x58, 0x59}, {0x80, 0x01}, {0xFF, 0x7F}, {0x80, 0x81}};
  /* Pass -1 leaves the buffers equal and runs once; the others run each pair in both orders. */
  for (int p = -1; p < (int)(sizeof places / sizeof places[0]); ++p) {
    const int place = p < 0 ? -1 : places[p];
    /* Drops places outside the length; for n = 0 that is all of them, including n - 1 = -1. */
    if (p >= 0 && (place < 0 || place >= n))
      continue;
    for (int k = 0; k < (p < 0 ? 1 : 8); ++k) {
      uint8_t keep_a = 0, keep_b = 0;
      if (place >= 0) {
        keep_a = a[place];
        keep_b = b[place];
        /* With k = 2, a gets 0x80 and b gets 0x01, so the expected result is 1; a signed byte
           comparison would see -128 against 1 and return -1. */
        a[place] = pairs[k / 2][k & 1];
        b[place] = pairs[k / 2][1 - (k & 1)];
      }
      const int32_t got = cmp ? cmp(a, b, n) : fixed(a, b);
      ++zm_checks;
      /* The kernel's result is not reduced to its sign, so it has to be exactly -1, 0 or 1. */
      if (got != zm_sign(memcmp(a, b, (size_t)n)))
        zm_report(variant, what, n, place);
      /* Restoring both bytes keeps the next place the only difference within the length. */
      if (place >= 0) {
        a[place] = keep_a;
        b[place] = keep_b;
      }
    }
  }
}

static void zm_run(const struct zm_variant *v) {
  const char *name = v->name;
  const struct zm_fixed *fixed = v->fixed;
  static const int longer[] = {255, 256, 257, 1023, 1024, 1025, 4099};
  /* k runs to 138: up to 131 it is the length itself, then 132 picks longer[0] = 255 and 138 picks
     longer[6] = 4099. */
  for (int k = 0; k <= 131 + (int)(sizeof longer / sizeof longer[0]); ++k) {
    const int n = k <= 131 ? k : longer[k - 132];
    /* The null arguments select the form under test: each check calls the first pointer that is
       set. */
    zm_check_copy(name, "memcpy", v->copy, 0, 0, n);
    zm_check_copy(name, "memcpy i32", 0, 0, v->copy32, n);
    zm_check_move(name, "memmove", v->move, 0, n);
    zm_check_set(name, "memset", v->set, 0, n);
    zm_check_cmp(name, "memcmp", v->cmp, 0, n);
  }
  for (int k = 0; k < ZM_LENGTH_COUNT; ++k) {
    const int n = fixed[k].n;
    zm_check_copy(name, "constant memcpy", 0, fixed[k].copy, 0, n);
    zm_check_move(name, "constant memmove", 0, fixed[k].move, n);
    zm_check_set(name, "constant memset", 0, fixed[k].set, n);
    zm_check_cmp(name, "constant memcmp", 0, fixed[k].cmp, n);
  }
}

int main(void) {
  for (size_t k = 0; k < sizeof zm_variants / sizeof zm_variants[0]; ++k)
    zm_run(&zm_variants[k]);
  printf("zt-harness: %d checks, %d mismatches\n", zm_checks, zm_failures);
  /* Any mismatch gives exit status 1, including those beyond the printed ones. */
  return zm_failures != 0;
}
