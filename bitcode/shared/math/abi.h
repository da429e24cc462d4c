/* Names and calling convention of the exported routines of one build.
 * Build parameters (module.cmake):
 *   ZM_DP     1 for the double-precision routines, 0 for the single-precision ones
 *   ZM_VL     lanes of the exported vectors; 1 for the scalar ("f1", "f", "d1", "") routines
 *   ZM_CVL    lanes of the core; 1 where each lane is computed on its own (the deterministic
 *             ARMv7 routines, whose vector unit flushes subnormals)
 *   ZM_ISA_ID instruction-set suffix (sse4, ..., empty for the unsuffixed routines)
 *   ZM_TYPE_ID type suffix (f4, f8, f1, f, d2, d4, d1 or empty)
 *   ZM_DET    1 for the deterministic "cinz_" variant: no fused operations, NaN results
 *             canonical, so every instruction set gives the same bits
 *   ZM_INT64_LANES  1 where integer vectors travel as 64-bit lanes (__m128i, __m256i)
 *   ZM_PUREC  1 for the "purec" scalar conventions (64-bit ldexp exponent for floats)
 *   ZM_PLAIN_UNDERSCORE 1 where routines without an accuracy class take "_" before the
 *             instruction set ("Sleef_fmodf4_sse4", but "Sleef_fmodf") */
#ifndef ZELTO_MATH_ABI_H
#define ZELTO_MATH_ABI_H

#include <stdint.h>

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
#if ZM_PLAIN_UNDERSCORE
#define ZM_PLAIN_SEP "_"
#else
#define ZM_PLAIN_SEP ""
#endif
#define NAME_PLAIN(op) ZM_PREFIX #op ZM_TYPE ZM_PLAIN_SEP ZM_ISA

/* ---- the exported types ---- */
#if ZM_DP
typedef double AE; /* element */
#else
typedef float AE;
#endif
#if ZM_VL == 1
typedef AE AF;
typedef struct { AE x, y; } AF2;
#if ZM_PUREC && !ZM_DP
typedef int64_t AEXP; /* exponent argument of ldexp */
#else
typedef int32_t AEXP;
#endif
typedef int32_t AINT; /* integer results */
#else
typedef AE AF __attribute__((ext_vector_type(ZM_VL)));
typedef struct { AF x, y; } AF2;
/* Integer vectors hold one 32-bit lane per element: on x86 in a 128-bit or 256-bit integer
 * register (doubles: always 128 bits, the upper lanes unused for two elements). */
#if ZM_INT64_LANES
#if ZM_DP
typedef long long AEXP __attribute__((vector_size(16)));
#else
typedef long long AEXP __attribute__((vector_size(ZM_VL * 4)));
#endif
#else
typedef int32_t AEXP __attribute__((ext_vector_type(ZM_VL)));
#endif
typedef AEXP AINT;
#endif
/* 32-bit lanes of an integer vector */
#define ZM_INT_LANES ((int)(sizeof(AINT) / 4))

#endif
