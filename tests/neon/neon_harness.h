/* The table the generated part of the Neon wrapper harness (run_neon.py) fills in and the
 * hand-written part (neon_harness.c) runs: every wrapper with its ACLE reference, and per
 * build of the test module the wrappers it exports. */
#ifndef ZELTO_NEON_HARNESS_H
#define ZELTO_NEON_HARNESS_H

/* Element types of arguments and results. */
enum { NH_S8, NH_U8, NH_S16, NH_U16, NH_S32, NH_U32, NH_S64, NH_U64, NH_F16, NH_F32, NH_F64 };
/* Argument kinds: a value read from its slot, a pointer to its slot (loads), a pointer to
 * the result buffer (stores). */
enum { NH_NONE, NH_VALUE, NH_LOAD_POINTER, NH_STORE_POINTER };
/* Wrappers whose effect is the floating-point control register: a reader runs with the
 * case's value in the register, a writer's result is the register afterwards. NH_ANY_NAN: a
 * plain call whose floating-point result lanes may hold any NaN where the reference's is a
 * NaN (IR arithmetic, whose NaN sign and payload LLVM leaves open). */
enum { NH_PLAIN, NH_FPCR_READER, NH_FPCR_WRITER, NH_ANY_NAN };

/* Each argument has a 16-byte slot of the input; results go to a 64-byte buffer. */
#define NH_SLOT_BYTES 16
#define NH_OUT_BYTES 64

typedef void (*NhCall)(const unsigned char *in, unsigned char *out);

typedef struct {
  unsigned char kind, element, lanes;
} NhValue;

typedef struct {
  const char *name;
  const char *family;
  NhCall reference;
  unsigned char argumentCount, effect;
  NhValue result;
  NhValue arguments[4];
} NhWrapper;

typedef struct {
  unsigned short wrapper; /* index into nh_wrappers */
  NhCall test;
  /* Null: the harness's generated cases. Otherwise the entry's one input (the four argument
   * slots), for tests built with constant arguments or inputs chosen for the operation. */
  const unsigned char *input;
} NhEntry;

typedef struct {
  const char *name;
  const NhEntry *entries;
  unsigned count;
} NhBuild;

extern const NhWrapper nh_wrappers[];
extern const unsigned nh_wrapper_count;
extern const NhBuild nh_builds[];
extern const unsigned nh_build_count;

#endif
