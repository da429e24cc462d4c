/* The single-precision routines of the shared module under their exported names and in the
 * calling convention of one instruction set. One build of this file per instruction set,
 * lane count and variant (module.cmake):
 *   ZM_VL     lanes of the exported vectors; 1 for the scalar ("f1", "f") routines
 *   ZM_CVL    lanes of the core; 1 where each lane is computed on its own (the deterministic
 *             ARMv7 routines, whose vector unit flushes subnormals)
 *   ZM_ISA_ID instruction-set suffix (sse4, ..., empty for the unsuffixed routines)
 *   ZM_TYPE_ID type suffix (f4, f8, f1 or f)
 *   ZM_PLAIN_UNDERSCORE 1 where routines without an accuracy class take "_" before the
 *             instruction set ("Sleef_fmodf4_sse4", but "Sleef_fmodf")
 *   ZM_DET    1 for the deterministic "cinz_" variant: no fused operations, NaN results
 *             canonical, so every instruction set gives the same bits
 *   ZM_INT64_LANES  1 where integer vectors travel as 64-bit lanes (__m128i, __m256i)
 *   ZM_PUREC  1 for the "purec" scalar conventions (64-bit ldexp exponent) */
#include "core.h"

#if ZM_DET
#define ZM_PREFIX "Sleef_cinz_"
#else
#define ZM_PREFIX "Sleef_"
#endif
#define ZM_STR2(x) #x
#define ZM_STR(x) ZM_STR2(x)
#define ZM_ISA ZM_STR(ZM_ISA_ID)
#define ZM_TYPE ZM_STR(ZM_TYPE_ID)

#define NAME_ACC(op, acc) ZM_PREFIX #op ZM_TYPE "_" #acc ZM_ISA

/* ---- the exported types ---- */
#if ZM_VL == 1
typedef float AF;
typedef struct { float x, y; } AF2;
#if ZM_PUREC
typedef int64_t AEXP; /* exponent argument of ldexp */
#else
typedef int32_t AEXP;
#endif
typedef int32_t AINT; /* integer results */
#else
typedef float AF __attribute__((ext_vector_type(ZM_VL)));
typedef struct { AF x, y; } AF2;
#if ZM_INT64_LANES
typedef long long AEXP __attribute__((vector_size(ZM_VL * 4)));
#else
typedef int32_t AEXP __attribute__((ext_vector_type(ZM_VL)));
#endif
typedef AEXP AINT;
#endif

#define NCHUNK (ZM_VL / ZM_CVL)

ZM_INLINE vf canon(vf r) {
#if ZM_DET
  return is_nan(r) ? qnan() : r;
#else
  return r;
#endif
}

ZM_INLINE vf get_f(AF a, int c) {
#if ZM_VL == 1
  (void)c;
  return (vf)a;
#else
  vf r;
  for (int j = 0; j < ZM_CVL; j++)
    r[j] = a[c * ZM_CVL + j];
  return r;
#endif
}
ZM_INLINE void put_f(AF *a, int c, vf v) {
#if ZM_VL == 1
  (void)c;
  *a = v[0];
#else
  for (int j = 0; j < ZM_CVL; j++)
    (*a)[c * ZM_CVL + j] = v[j];
#endif
}
ZM_INLINE vi get_exp(AEXP k, int c) {
#if ZM_VL == 1
  (void)c;
  AEXP kc = k > 1000 ? 1000 : (k < -1000 ? -1000 : k);
  return (vi)(int32_t)kc;
#else
  typedef int32_t lanes __attribute__((ext_vector_type(ZM_VL)));
  lanes all = (lanes)k;
  vi r;
  for (int j = 0; j < ZM_CVL; j++)
    r[j] = all[c * ZM_CVL + j];
  return r;
#endif
}
ZM_INLINE void put_int(AINT *a, int c, vi v) {
#if ZM_VL == 1
  (void)c;
  *a = v[0];
#else
  typedef int32_t lanes __attribute__((ext_vector_type(ZM_VL)));
  lanes all = (lanes)*a;
  for (int j = 0; j < ZM_CVL; j++)
    all[c * ZM_CVL + j] = v[j];
  *a = (AINT)all;
#endif
}

/* ---- one definition per routine shape ---- */
#define ZM_EXPORT(sym) __attribute__((visibility("default"))) __asm__(sym)

#define DEF_F_F(id, sym, fn)                                                               \
  AF id(AF a) ZM_EXPORT(sym);                                                              \
  AF id(AF a) {                                                                            \
    AF r;                                                                                  \
    for (int c = 0; c < NCHUNK; c++)                                                       \
      put_f(&r, c, canon(fn(get_f(a, c))));                                                \
    return r;                                                                              \
  }
#define DEF_F_FF(id, sym, fn)                                                              \
  AF id(AF a, AF b) ZM_EXPORT(sym);                                                        \
  AF id(AF a, AF b) {                                                                      \
    AF r;                                                                                  \
    for (int c = 0; c < NCHUNK; c++)                                                       \
      put_f(&r, c, canon(fn(get_f(a, c), get_f(b, c))));                                   \
    return r;                                                                              \
  }
#define DEF_F_FFF(id, sym, fn)                                                             \
  AF id(AF a, AF b, AF d) ZM_EXPORT(sym);                                                  \
  AF id(AF a, AF b, AF d) {                                                                \
    AF r;                                                                                  \
    for (int c = 0; c < NCHUNK; c++)                                                       \
      put_f(&r, c, canon(fn(get_f(a, c), get_f(b, c), get_f(d, c))));                      \
    return r;                                                                              \
  }
#define DEF_PAIR_F(id, sym, fn)                                                            \
  AF2 id(AF a) ZM_EXPORT(sym);                                                             \
  AF2 id(AF a) {                                                                           \
    AF2 r;                                                                                 \
    for (int c = 0; c < NCHUNK; c++) {                                                     \
      vf2 p = fn(get_f(a, c));                                                             \
      put_f(&r.x, c, canon(p.a));                                                          \
      put_f(&r.y, c, canon(p.b));                                                          \
    }                                                                                      \
    return r;                                                                              \
  }
#define DEF_I_F(id, sym, fn)                                                               \
  AINT id(AF a) ZM_EXPORT(sym);                                                            \
  AINT id(AF a) {                                                                          \
    AINT r = {0};                                                                          \
    for (int c = 0; c < NCHUNK; c++)                                                       \
      put_int(&r, c, fn(get_f(a, c)));                                                     \
    return r;                                                                              \
  }
#define DEF_F_FI(id, sym, fn)                                                              \
  AF id(AF a, AEXP k) ZM_EXPORT(sym);                                                      \
  AF id(AF a, AEXP k) {                                                                    \
    AF r;                                                                                  \
    for (int c = 0; c < NCHUNK; c++)                                                       \
      put_f(&r, c, canon(fn(get_f(a, c), get_exp(k, c))));                                 \
    return r;                                                                              \
  }

/* Routines with an accuracy suffix and routines without one. */
#define ACC(shape, op, acc, fn) DEF_##shape(zm_##op##_##acc, NAME_ACC(op, acc), fn)
#if ZM_PLAIN_UNDERSCORE
#define ZM_PLAIN_SEP "_"
#else
#define ZM_PLAIN_SEP ""
#endif
#define PLAIN(shape, op, fn) DEF_##shape(zm_##op, ZM_PREFIX #op ZM_TYPE ZM_PLAIN_SEP ZM_ISA, fn)

#include "routines.def"
