/* Interface of the per-variant runners (runner.c) and of the foreign-architecture runner
 * programs (runner_main.c). */
#ifndef ZELTO_MATH_RUNNER_H
#define ZELTO_MATH_RUNNER_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef void *(*zm_resolver)(const char *name);

/* Inputs a, b, c (elements of the variant's precision, float or double) and k (exponents),
 * outputs out, out2 (second member of pairs) and iout (integer results); n is a multiple
 * of 8. */
typedef struct {
  size_t n;
  const void *a, *b, *c;
  const int32_t *k;
  void *out, *out2;
  int32_t *iout;
} zm_io;

/* Runs routine op at accuracy acc ("" for none) of one variant: 0 on success, 1 when the
 * resolver does not know the routine, 2 when the variant has no such routine. */
typedef int (*zm_run_fn)(zm_resolver resolve, const char *op, const char *acc, const zm_io *io);
/* The routine's exported name in one variant, or null. */
typedef const char *(*zm_name_fn)(const char *op, const char *acc);

#ifdef __cplusplus
}
#endif
#endif
