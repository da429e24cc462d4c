/* The routines of the shared module under their exported names and in the calling
 * convention of one instruction set (abi.h); one build per precision, instruction set, lane
 * count and variant (module.cmake). */
#include "core.h"
#if ZM_DP
#include "core_dp.h"
#endif

#include "abi.h"

/* Each chunk is one call into the core: 8 exported lanes over a 4-lane core give 2. ZM_VL has to
   be a whole multiple of ZM_CVL, since leftover lanes would never be written and a quotient of 0
   would skip the loops altogether. */
#define NCHUNK (ZM_VL / ZM_CVL)

/* The core's vector type of this precision. */
#if ZM_DP
typedef vd ct;
/* DEF_PAIR_F takes the two results from fields a and b of this type. */
typedef vd2 ct2;
#else
typedef vf ct;
typedef vf2 ct2;
#endif

/* NaN results are tested on their bits: a floating-point test would let the optimiser treat
 * the canonical NaN as any NaN and drop the select. */
ZM_INLINE ct canon(ct r) {
#if ZM_DET && ZM_DP
  /* The mask drops the sign, so NaNs of both signs are caught. Infinity is exactly
     0x7ff0000000000000 and passes through; a larger pattern has mantissa bits set and is a NaN. */
  return (dbits(r) & 0x7fffffffffffffffll) > 0x7ff0000000000000ll ? qnan_d() : r;
#elif ZM_DET
  return is_nan(r) ? qnan() : r;
#else
  /* Outside the deterministic variant a NaN keeps whatever sign and payload the core produced. */
  return r;
#endif
}

/* Copies out the lanes of chunk c: with ZM_CVL 4, chunk 1 is lanes 4 to 7. */
ZM_INLINE ct get_f(AF a, int c) {
#if ZM_VL == 1
  (void)c;
  /* The cast makes a core vector of the scalar, so fn sees the same type in scalar and vector
     builds. */
  return (ct)a;
#else
  ct r;
  for (int j = 0; j < ZM_CVL; j++)
    r[j] = a[c * ZM_CVL + j];
  return r;
#endif
}
/* Writes the lanes of chunk c alone. The DEF_ macros leave their float result uninitialised, so it
   is complete only once the loop has covered every chunk. */
ZM_INLINE void put_f(AF *a, int c, ct v) {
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
  /* The clamp must come before the narrowing: with a 64-bit AEXP, 2^32 would truncate to 0 and
     leave the value unscaled. It changes no result, as the whole range of double spans only about
     2100 powers of two. */
  AEXP kc = k > 100000 ? 100000 : (k < -100000 ? -100000 : k);
  return (vi)(int32_t)kc;
#else
  typedef int32_t lanes __attribute__((ext_vector_type(ZM_INT_LANES)));
  /* A cast between vectors of equal size keeps the bits, so this views the argument as 32-bit
     lanes whatever element type AEXP has. Unlike the scalar path, nothing is clamped here. */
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
  typedef int32_t lanes __attribute__((ext_vector_type(ZM_INT_LANES)));
  /* Starts from the current contents because only the lanes of chunk c change below; a fresh
     vector would lose the chunks stored before. */
  lanes all = (lanes)*a;
  for (int j = 0; j < ZM_CVL; j++)
    all[c * ZM_CVL + j] = v[j];
  *a = (AINT)all;
#endif
}

/* ---- one definition per routine shape ---- */
#define ZM_EXPORT(sym) __attribute__((visibility("default"))) __asm__(sym)

/* The separate declaration carries the assembler label, which compilers do not accept on a
   definition. The symbol is sym exactly as spelled, while id is just the name within C. */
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
/* The third operand is called d because c is the chunk index. */
#define DEF_F_FFF(id, sym, fn)                                                             \
  AF id(AF a, AF b, AF d) ZM_EXPORT(sym);                                                  \
  AF id(AF a, AF b, AF d) {                                                                \
    AF r;                                                                                  \
    for (int c = 0; c < NCHUNK; c++)                                                       \
      put_f(&r, c, canon(fn(get_f(a, c), get_f(b, c), get_f(d, c))));                      \
    return r;                                                                              \
  }
/* One call of fn yields both results, and each is made canonical on its own, so a NaN in x leaves
   y alone. */
#define DEF_PAIR_F(id, sym, fn)                                                            \
  AF2 id(AF a) ZM_EXPORT(sym);                                                             \
  AF2 id(AF a) {                                                                           \
    AF2 r;                                                                                 \
    for (int c = 0; c < NCHUNK; c++) {                                                     \
      ct2 p = fn(get_f(a, c));                                                             \
      put_f(&r.x, c, canon(p.a));                                                          \
      put_f(&r.y, c, canon(p.b));                                                          \
    }                                                                                      \
    return r;                                                                              \
  }
/* The zero start matters in vector builds, where put_int reads r before it writes. Integer results
   need no canon. */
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
/* The shape picks the macro by token pasting: PLAIN(F_FF, maxnum, fmax_dp) becomes
   DEF_F_FF(zm_maxnum, NAME_PLAIN(maxnum), fmax_dp). */
#define PLAIN(shape, op, fn) DEF_##shape(zm_##op, NAME_PLAIN(op), fn)

#if ZM_DP
#include "routines_dp.def"
#else
#include "routines.def"
#endif

/* fmax and fmin under the names of the coded maxnum and minnum operations, which is how the
 * lookup asks for them when the declaration is not the LLVM intrinsic. */
#if ZM_DP
PLAIN(F_FF, maxnum, fmax_dp)
PLAIN(F_FF, minnum, fmin_dp)
#else
PLAIN(F_FF, maxnum, fmax_f)
PLAIN(F_FF, minnum, fmin_f)
#endif
