// Exported functions: the coded intrinsic operations, one per operation code.
#include "context/function_body_builder.h"
#include "context/handles.h"
#include "intrinsics/intrinsic_functions.h"
#include "intrinsics/intrinsic_names.h"

#include <llvm/ADT/SmallVector.h>

#include <initializer_list>

using namespace zelto;

namespace {

// Each wrapper below comes down to this: handles are unwrapped in the order given, which becomes
// both the argument order and the order of types in the declaration's name. Nothing checks the
// operands here. Three inline slots are enough, as the wrappers pass one to three operands.
ZeltoValue Coded(ZeltoFunctionBodyBuilder builder, IntrinsicCode code,
                 std::initializer_list<ZeltoValue> operands) {
  llvm::SmallVector<llvm::Value *, 3> values;
  for (ZeltoValue operand : operands)
    values.push_back(fromHandle(operand));
  return toHandle(EmitCodedIntrinsic(*fromHandle(builder), code, values));
}

} // namespace

extern "C" {

// The wrapper names no result type; GetIntrinsicResultType derives it from the code's entry and
// both operand types, which lets a product of two vectors have a type other than theirs.
ZELTO_API ZeltoValue zelto_Intrinsic_dot(ZeltoFunctionBodyBuilder builder, ZeltoValue a,
                                         ZeltoValue b) {
  return Coded(builder, kIntrinsicDot, {a, b});
}
ZELTO_API ZeltoValue zelto_Intrinsic_acos(ZeltoFunctionBodyBuilder builder, ZeltoValue value) {
  return Coded(builder, kIntrinsicAcos, {value});
}
ZELTO_API ZeltoValue zelto_Intrinsic_acosh(ZeltoFunctionBodyBuilder builder, ZeltoValue value) {
  return Coded(builder, kIntrinsicAcosh, {value});
}
ZELTO_API ZeltoValue zelto_Intrinsic_asin(ZeltoFunctionBodyBuilder builder, ZeltoValue value) {
  return Coded(builder, kIntrinsicAsin, {value});
}
ZELTO_API ZeltoValue zelto_Intrinsic_asinh(ZeltoFunctionBodyBuilder builder, ZeltoValue value) {
  return Coded(builder, kIntrinsicAsinh, {value});
}
// The operands are passed on as a, then b, and the order matters: atan2(1, 0) and atan2(0, 1) are
// different angles.
ZELTO_API ZeltoValue zelto_Intrinsic_atan2(ZeltoFunctionBodyBuilder builder, ZeltoValue a,
                                           ZeltoValue b) {
  return Coded(builder, kIntrinsicAtan2, {a, b});
}
ZELTO_API ZeltoValue zelto_Intrinsic_atan(ZeltoFunctionBodyBuilder builder, ZeltoValue value) {
  return Coded(builder, kIntrinsicAtan, {value});
}
ZELTO_API ZeltoValue zelto_Intrinsic_atanh(ZeltoFunctionBodyBuilder builder, ZeltoValue value) {
  return Coded(builder, kIntrinsicAtanh, {value});
}
// A code of its own instead of pow with one third, which is not exact in binary and gives NaN for
// a negative base.
ZELTO_API ZeltoValue zelto_Intrinsic_cbrt(ZeltoFunctionBodyBuilder builder, ZeltoValue value) {
  return Coded(builder, kIntrinsicCbrt, {value});
}
ZELTO_API ZeltoValue zelto_Intrinsic_cos(ZeltoFunctionBodyBuilder builder, ZeltoValue value) {
  return Coded(builder, kIntrinsicCos, {value});
}
ZELTO_API ZeltoValue zelto_Intrinsic_cosh(ZeltoFunctionBodyBuilder builder, ZeltoValue value) {
  return Coded(builder, kIntrinsicCosh, {value});
}
// The value goes on unscaled; a factor of pi multiplied in here would round before the cosine is
// taken.
ZELTO_API ZeltoValue zelto_Intrinsic_cospi(ZeltoFunctionBodyBuilder builder, ZeltoValue value) {
  return Coded(builder, kIntrinsicCospi, {value});
}
// Not built as 1 - erf: for a large value erf rounds to 1 and the difference would be 0.
ZELTO_API ZeltoValue zelto_Intrinsic_erfc(ZeltoFunctionBodyBuilder builder, ZeltoValue value) {
  return Coded(builder, kIntrinsicErfc, {value});
}
ZELTO_API ZeltoValue zelto_Intrinsic_erf(ZeltoFunctionBodyBuilder builder, ZeltoValue value) {
  return Coded(builder, kIntrinsicErf, {value});
}
// exp10, exp2, exp and expm1 have the same signature for the same operand type, so only the
// constant tells them apart and a mixed-up one would still compile.
ZELTO_API ZeltoValue zelto_Intrinsic_exp10(ZeltoFunctionBodyBuilder builder, ZeltoValue value) {
  return Coded(builder, kIntrinsicExp10, {value});
}
ZELTO_API ZeltoValue zelto_Intrinsic_exp2(ZeltoFunctionBodyBuilder builder, ZeltoValue value) {
  return Coded(builder, kIntrinsicExp2, {value});
}
ZELTO_API ZeltoValue zelto_Intrinsic_exp(ZeltoFunctionBodyBuilder builder, ZeltoValue value) {
  return Coded(builder, kIntrinsicExp, {value});
}
// The 1 is not subtracted here: for a tiny value exp rounds to 1 and the result would be lost.
ZELTO_API ZeltoValue zelto_Intrinsic_expm1(ZeltoFunctionBodyBuilder builder, ZeltoValue value) {
  return Coded(builder, kIntrinsicExpm1, {value});
}
// Not symmetric: in C fdim(5, 3) is 2 and fdim(3, 5) is 0, so the operand order has to be kept.
ZELTO_API ZeltoValue zelto_Intrinsic_fdim(ZeltoFunctionBodyBuilder builder, ZeltoValue a,
                                          ZeltoValue b) {
  return Coded(builder, kIntrinsicFdim, {a, b});
}
// Passes the same code as EmitIntrinsicFmod, so for equal operand types both reach the same
// declaration in a module.
ZELTO_API ZeltoValue zelto_Intrinsic_fmod(ZeltoFunctionBodyBuilder builder, ZeltoValue a,
                                          ZeltoValue b) {
  return Coded(builder, kIntrinsicFmod, {a, b});
}
// Takes no address operand, so unlike C's frexp it has no pointer through which to hand back a
// second result.
ZELTO_API ZeltoValue zelto_Intrinsic_frfrexp(ZeltoFunctionBodyBuilder builder, ZeltoValue value) {
  return Coded(builder, kIntrinsicFrfrexp, {value});
}
ZELTO_API ZeltoValue zelto_Intrinsic_hypot(ZeltoFunctionBodyBuilder builder, ZeltoValue a,
                                           ZeltoValue b) {
  return Coded(builder, kIntrinsicHypot, {a, b});
}
// The two operand types may differ, and both enter the name: a float x with an i32 and with an i64
// exponent gives two declarations.
ZELTO_API ZeltoValue zelto_Intrinsic_ldexp(ZeltoFunctionBodyBuilder builder, ZeltoValue x,
                                           ZeltoValue exponent) {
  return Coded(builder, kIntrinsicLdexp, {x, exponent});
}
ZELTO_API ZeltoValue zelto_Intrinsic_lgamma(ZeltoFunctionBodyBuilder builder, ZeltoValue value) {
  return Coded(builder, kIntrinsicLgamma, {value});
}
ZELTO_API ZeltoValue zelto_Intrinsic_log10(ZeltoFunctionBodyBuilder builder, ZeltoValue value) {
  return Coded(builder, kIntrinsicLog10, {value});
}
// The value is passed without adding 1, since 1 + 1e-20 is exactly 1 in double and the small part
// would be gone.
ZELTO_API ZeltoValue zelto_Intrinsic_log1p(ZeltoFunctionBodyBuilder builder, ZeltoValue value) {
  return Coded(builder, kIntrinsicLog1p, {value});
}
ZELTO_API ZeltoValue zelto_Intrinsic_log(ZeltoFunctionBodyBuilder builder, ZeltoValue value) {
  return Coded(builder, kIntrinsicLog, {value});
}
ZELTO_API ZeltoValue zelto_Intrinsic_nextafter(ZeltoFunctionBodyBuilder builder, ZeltoValue a,
                                               ZeltoValue b) {
  return Coded(builder, kIntrinsicNextafter, {a, b});
}
ZELTO_API ZeltoValue zelto_Intrinsic_pow(ZeltoFunctionBodyBuilder builder, ZeltoValue a,
                                         ZeltoValue b) {
  return Coded(builder, kIntrinsicPow, {a, b});
}
ZELTO_API ZeltoValue zelto_Intrinsic_sin(ZeltoFunctionBodyBuilder builder, ZeltoValue value) {
  return Coded(builder, kIntrinsicSin, {value});
}
// Both addresses are plain pointer operands, so the signature cannot tell them apart; the sine
// address has to come first.
ZELTO_API ZeltoValue zelto_Intrinsic_sincos(ZeltoFunctionBodyBuilder builder, ZeltoValue x,
                                            ZeltoValue sinAddress, ZeltoValue cosAddress) {
  return Coded(builder, kIntrinsicSincos, {x, sinAddress, cosAddress});
}
// The order matches the parameters of EmitCompress. With mask lanes {1, 0, 1, 0}, lanes 0 and 2
// are stored at the destination and the call yields 2.
ZELTO_API ZeltoValue zelto_Intrinsic_compress(ZeltoFunctionBodyBuilder builder, ZeltoValue vector,
                                              ZeltoValue destination, ZeltoValue mask) {
  return Coded(builder, kIntrinsicCompress, {vector, destination, mask});
}
ZELTO_API ZeltoValue zelto_Intrinsic_popcount(ZeltoFunctionBodyBuilder builder, ZeltoValue value) {
  return Coded(builder, kIntrinsicPopcount, {value});
}
// LLVM's own ctlz has a second operand that says whether zero is poison. None is passed here, so
// the result for zero is up to the body.
ZELTO_API ZeltoValue zelto_Intrinsic_lzcnt(ZeltoFunctionBodyBuilder builder, ZeltoValue value) {
  return Coded(builder, kIntrinsicLzcnt, {value});
}
ZELTO_API ZeltoValue zelto_Intrinsic_tzcnt(ZeltoFunctionBodyBuilder builder, ZeltoValue value) {
  return Coded(builder, kIntrinsicTzcnt, {value});
}
ZELTO_API ZeltoValue zelto_Intrinsic_sinh(ZeltoFunctionBodyBuilder builder, ZeltoValue value) {
  return Coded(builder, kIntrinsicSinh, {value});
}
ZELTO_API ZeltoValue zelto_Intrinsic_sinpi(ZeltoFunctionBodyBuilder builder, ZeltoValue value) {
  return Coded(builder, kIntrinsicSinpi, {value});
}
ZELTO_API ZeltoValue zelto_Intrinsic_tan(ZeltoFunctionBodyBuilder builder, ZeltoValue value) {
  return Coded(builder, kIntrinsicTan, {value});
}
ZELTO_API ZeltoValue zelto_Intrinsic_tanh(ZeltoFunctionBodyBuilder builder, ZeltoValue value) {
  return Coded(builder, kIntrinsicTanh, {value});
}
ZELTO_API ZeltoValue zelto_Intrinsic_tgamma(ZeltoFunctionBodyBuilder builder, ZeltoValue value) {
  return Coded(builder, kIntrinsicTgamma, {value});
}
// In C the result is an int whatever the floating-point operand, a case where the result type
// cannot be read off the operand.
ZELTO_API ZeltoValue zelto_Intrinsic_ilogb(ZeltoFunctionBodyBuilder builder, ZeltoValue value) {
  return Coded(builder, kIntrinsicIlogb, {value});
}
ZELTO_API ZeltoValue zelto_Intrinsic_sqrt(ZeltoFunctionBodyBuilder builder, ZeltoValue value) {
  return Coded(builder, kIntrinsicSqrt, {value});
}
ZELTO_API ZeltoValue zelto_Intrinsic_fma(ZeltoFunctionBodyBuilder builder, ZeltoValue a,
                                         ZeltoValue b, ZeltoValue c) {
  return Coded(builder, kIntrinsicFma, {a, b, c});
}
ZELTO_API ZeltoValue zelto_Intrinsic_floor(ZeltoFunctionBodyBuilder builder, ZeltoValue value) {
  return Coded(builder, kIntrinsicFloor, {value});
}
ZELTO_API ZeltoValue zelto_Intrinsic_ceil(ZeltoFunctionBodyBuilder builder, ZeltoValue value) {
  return Coded(builder, kIntrinsicCeil, {value});
}
ZELTO_API ZeltoValue zelto_Intrinsic_trunc(ZeltoFunctionBodyBuilder builder, ZeltoValue value) {
  return Coded(builder, kIntrinsicTrunc, {value});
}
// round and rint need separate codes because C's functions part on ties: 2.5 goes to 3 with round
// and to 2 with rint in the default rounding mode.
ZELTO_API ZeltoValue zelto_Intrinsic_round(ZeltoFunctionBodyBuilder builder, ZeltoValue value) {
  return Coded(builder, kIntrinsicRound, {value});
}
ZELTO_API ZeltoValue zelto_Intrinsic_rint(ZeltoFunctionBodyBuilder builder, ZeltoValue value) {
  return Coded(builder, kIntrinsicRint, {value});
}
ZELTO_API ZeltoValue zelto_Intrinsic_copysign(ZeltoFunctionBodyBuilder builder,
                                              ZeltoValue magnitude, ZeltoValue sign) {
  return Coded(builder, kIntrinsicCopysign, {magnitude, sign});
}
ZELTO_API ZeltoValue zelto_Intrinsic_sign(ZeltoFunctionBodyBuilder builder, ZeltoValue value) {
  return Coded(builder, kIntrinsicSign, {value});
}
ZELTO_API ZeltoValue zelto_Intrinsic_max(ZeltoFunctionBodyBuilder builder, ZeltoValue a,
                                         ZeltoValue b) {
  return Coded(builder, kIntrinsicMax, {a, b});
}
ZELTO_API ZeltoValue zelto_Intrinsic_maxnum(ZeltoFunctionBodyBuilder builder, ZeltoValue a,
                                            ZeltoValue b) {
  return Coded(builder, kIntrinsicMaxnum, {a, b});
}
// LLVM integer types carry no sign, so the code has to say it: the i32 bits 0xFFFFFFFF are -1 to a
// signed compare and 4294967295 to an unsigned one.
ZELTO_API ZeltoValue zelto_Intrinsic_maxUnsigned(ZeltoFunctionBodyBuilder builder, ZeltoValue a,
                                                 ZeltoValue b) {
  return Coded(builder, kIntrinsicMaxUnsigned, {a, b});
}
ZELTO_API ZeltoValue zelto_Intrinsic_min(ZeltoFunctionBodyBuilder builder, ZeltoValue a,
                                         ZeltoValue b) {
  return Coded(builder, kIntrinsicMin, {a, b});
}
ZELTO_API ZeltoValue zelto_Intrinsic_minnum(ZeltoFunctionBodyBuilder builder, ZeltoValue a,
                                            ZeltoValue b) {
  return Coded(builder, kIntrinsicMinnum, {a, b});
}
ZELTO_API ZeltoValue zelto_Intrinsic_minUnsigned(ZeltoFunctionBodyBuilder builder, ZeltoValue a,
                                                 ZeltoValue b) {
  return Coded(builder, kIntrinsicMinUnsigned, {a, b});
}
// No flag says what happens to the lowest integer, unlike LLVM's abs, which takes one; its
// negation does not fit the type.
ZELTO_API ZeltoValue zelto_Intrinsic_abs(ZeltoFunctionBodyBuilder builder, ZeltoValue value) {
  return Coded(builder, kIntrinsicAbs, {value});
}
// Takes one vector, where max takes two values; the maximum is over the lanes of that vector.
ZELTO_API ZeltoValue zelto_Intrinsic_cmax(ZeltoFunctionBodyBuilder builder, ZeltoValue value) {
  return Coded(builder, kIntrinsicCmax, {value});
}
ZELTO_API ZeltoValue zelto_Intrinsic_cmaxUnsigned(ZeltoFunctionBodyBuilder builder,
                                                  ZeltoValue value) {
  return Coded(builder, kIntrinsicCmaxUnsigned, {value});
}
ZELTO_API ZeltoValue zelto_Intrinsic_cmin(ZeltoFunctionBodyBuilder builder, ZeltoValue value) {
  return Coded(builder, kIntrinsicCmin, {value});
}
ZELTO_API ZeltoValue zelto_Intrinsic_cminUnsigned(ZeltoFunctionBodyBuilder builder,
                                                  ZeltoValue value) {
  return Coded(builder, kIntrinsicCminUnsigned, {value});
}
ZELTO_API ZeltoValue zelto_Intrinsic_csum(ZeltoFunctionBodyBuilder builder, ZeltoValue value) {
  return Coded(builder, kIntrinsicCsum, {value});
}
ZELTO_API ZeltoValue zelto_Intrinsic_bitmask(ZeltoFunctionBodyBuilder builder, ZeltoValue value) {
  return Coded(builder, kIntrinsicBitmask, {value});
}
// For the lanes {0, 1, 0, 0} any is true and all is false, so the two need separate codes.
ZELTO_API ZeltoValue zelto_Intrinsic_any(ZeltoFunctionBodyBuilder builder, ZeltoValue value) {
  return Coded(builder, kIntrinsicAny, {value});
}
ZELTO_API ZeltoValue zelto_Intrinsic_all(ZeltoFunctionBodyBuilder builder, ZeltoValue value) {
  return Coded(builder, kIntrinsicAll, {value});
}
ZELTO_API ZeltoValue zelto_Intrinsic_log2(ZeltoFunctionBodyBuilder builder, ZeltoValue value) {
  return Coded(builder, kIntrinsicLog2, {value});
}
// mad and fma take the same operands but pass different codes, so they never share a declaration
// and can round differently.
ZELTO_API ZeltoValue zelto_Intrinsic_mad(ZeltoFunctionBodyBuilder builder, ZeltoValue a,
                                         ZeltoValue b, ZeltoValue c) {
  return Coded(builder, kIntrinsicMad, {a, b, c});
}

} // extern "C"
