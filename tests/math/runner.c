/* Calls the routines of one build of the math module (the same build parameters as the
 * module's part, see abi.h) over arrays, looking each routine up through a resolver (dlsym
 * on the library under test, or on native SLEEF for comparison). One build per variant,
 * exporting ZM_RUN_FN. */
#include <stddef.h>
#include <string.h>

#include "abi.h"
#include "runner.h"

/* Turns the routine list into code twice. The first expansion makes each entry a string comparison
   that resolves the symbol and loops over the arrays in steps of ZM_VL elements, and the second
   maps an operation and class to the exported name. The load and store helpers count positions in
   elements and go through memcpy, so the arrays need only the alignment of their elements. */
static AF load_f(const void *p, size_t i) {
  AF v;
  memcpy(&v, (const AE *)p + i, sizeof v);
  return v;
}
static void store_f(void *p, size_t i, AF v) { memcpy((AE *)p + i, &v, sizeof v); }
#if ZM_VL == 1
static AEXP load_exp(const int32_t *p) { return (AEXP)*p; }
static void store_int(int32_t *p, AINT v) { *p = v; }
#else
/* ZM_VL 32-bit lanes, in an integer vector that may be wider */
static AEXP load_exp(const int32_t *p) {
  AEXP v;
  /* The copy below fills just ZM_VL * 4 bytes. Where the vector is wider, the rest would be
     indeterminate without this: two lanes in 16 bytes give 8 bytes of exponents and 8 of zeros. */
  memset(&v, 0, sizeof v);
  memcpy(&v, p, ZM_VL * 4);
  return v;
}
static void store_int(int32_t *p, AINT v) { memcpy(p, &v, ZM_VL * 4); }
#endif

typedef AF (*fn_f_f)(AF);
typedef AF (*fn_f_ff)(AF, AF);
typedef AF (*fn_f_fff)(AF, AF, AF);
typedef AF2 (*fn_pair_f)(AF);
typedef AINT (*fn_i_f)(AF);
typedef AF (*fn_f_fi)(AF, AEXP);

/* Stops when fewer than ZM_VL elements remain: with 8 lanes and n = 20, i takes 0 and 8, and
   elements 16 to 19 get no result. Callers therefore pass a multiple of 8. */
#define LOOP for (size_t i = 0; i + ZM_VL <= io->n; i += ZM_VL)
#define RUN_F_F(f) LOOP store_f(io->out, i, ((fn_f_f)f)(load_f(io->a, i)))
#define RUN_F_FF(f) LOOP store_f(io->out, i, ((fn_f_ff)f)(load_f(io->a, i), load_f(io->b, i)))
#define RUN_F_FFF(f)                                                                       \
  LOOP store_f(io->out, i, ((fn_f_fff)f)(load_f(io->a, i), load_f(io->b, i), load_f(io->c, i)))
#define RUN_PAIR_F(f)                                                                      \
  LOOP {                                                                                   \
    AF2 r = ((fn_pair_f)f)(load_f(io->a, i));                                              \
    store_f(io->out, i, r.x);                                                              \
    store_f(io->out2, i, r.y);                                                             \
  }
#define RUN_I_F(f) LOOP store_int(io->iout + i, ((fn_i_f)f)(load_f(io->a, i)))
#define RUN_F_FI(f) LOOP store_f(io->out, i, ((fn_f_fi)f)(load_f(io->a, i), load_exp(io->k + i)))

/* A matching entry ends the function with 0 or 1, while a mismatch falls through to the next
   entry. The shape is pasted onto RUN_ to pick the loop and with it the function type of the cast. */
#define DISPATCH(shape, sym, opname, accname)                                              \
  if (!strcmp(op, opname) && !strcmp(acc, accname)) {                                       \
    void *f = resolve(sym);                                                                \
    if (!f)                                                                                \
      return 1;                                                                            \
    RUN_##shape(f);                                                                        \
    return 0;                                                                              \
  }
#define ACC(shape, op, acc, fn) DISPATCH(shape, NAME_ACC(op, acc), #op, #acc)
#define PLAIN(shape, op, fn) DISPATCH(shape, NAME_PLAIN(op), #op, "")

#if ZM_DP
#define ZM_ROUTINES "routines_dp.def"
#else
#define ZM_ROUTINES "routines.def"
#endif

int ZM_RUN_FN(zm_resolver resolve, const char *op, const char *acc, const zm_io *io) {
#include ZM_ROUTINES
  return 2;
}

const char *ZM_NAME_FN(const char *o, const char *a) {
#undef ACC
#undef PLAIN
/* The same list now yields name lookups, which is why the dispatching definitions are dropped
   first. */
#define ACC(shape, op, acc, fn) if (!strcmp(o, #op) && !strcmp(a, #acc)) return NAME_ACC(op, acc);
#define PLAIN(shape, op, fn) if (!strcmp(o, #op) && !*a) return NAME_PLAIN(op);
#include ZM_ROUTINES
  return 0;
}
