/* Prints what the deterministic-mode test module (make_deterministic_object.cpp) computes, for
 * every build linked into this program: one line per build, precision and form, "<prefix>
 * <f|d> <folded|scalar|vector> <hex of every result in memory order>", for run_determinism.py
 * to compare across forms and targets.
 *
 * Build with -DZT_VARIANTS='ZT_VARIANT(prefix) ...'. */
#include <stdint.h>
#include <stdio.h>

#ifndef ZT_VARIANTS
#error "ZT_VARIANTS must list the linked builds"
#endif

#define ZD_VALUES (21 * 64)

typedef void (*zd_float_form)(float *);
typedef void (*zd_double_form)(double *);

#define ZT_VARIANT(P)                                                                          \
  extern void P##_folded_f(float *), P##_scalar_f(float *), P##_vector_f(float *);             \
  extern void P##_folded_d(double *), P##_scalar_d(double *), P##_vector_d(double *);
ZT_VARIANTS
#undef ZT_VARIANT

struct zd_variant {
  const char *name;
  zd_float_form f[3];
  zd_double_form d[3];
};
#define ZT_VARIANT(P)                                                                          \
  {#P, {P##_folded_f, P##_scalar_f, P##_vector_f}, {P##_folded_d, P##_scalar_d, P##_vector_d}},
static const struct zd_variant zd_variants[] = {ZT_VARIANTS};
#undef ZT_VARIANT

static const char *const zd_forms[3] = {"folded", "scalar", "vector"};

static void zd_print(const char *name, const char *precision, const char *form,
                     const unsigned char *bytes, size_t size) {
  printf("%s %s %s ", name, precision, form);
  for (size_t i = 0; i < size; ++i)
    printf("%02x", bytes[i]);
  putchar('\n');
}

int main(void) {
  static float f[ZD_VALUES];
  static double d[ZD_VALUES];
  for (size_t k = 0; k < sizeof zd_variants / sizeof zd_variants[0]; ++k)
    for (int form = 0; form < 3; ++form) {
      zd_variants[k].f[form](f);
      zd_print(zd_variants[k].name, "f", zd_forms[form], (const unsigned char *)f, sizeof f);
      zd_variants[k].d[form](d);
      zd_print(zd_variants[k].name, "d", zd_forms[form], (const unsigned char *)d, sizeof d);
    }
  printf("zt-harness: %d builds\n", (int)(sizeof zd_variants / sizeof zd_variants[0]));
  return 0;
}
