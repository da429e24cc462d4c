// x86 SIMD emulation: operations named after SSE, AVX, AVX2, FMA, F16C and BMI instructions,
// mostly lowered to target-independent IR, so that they compute the instruction's result on
// every target. The few that can call the x86 instruction itself (the scalar compare, the
// gathers, BEXTR) do so only where the module's CPU has it.
// The handlers of these rows of the emulated intrinsic table (emulated_intrinsic_rows.def):
// shuffles, lanes, conversions and multiplies here (emulated_x86_operations.cpp), gathers in
// emulated_x86_gathers.cpp, FMA, F16C, BMI and the scalar square root in
// emulated_x86_arithmetic.cpp.
#pragma once

#include "intrinsics/emulated_intrinsic_handler.h"

namespace zelto {

#define ZELTO_X86_HANDLER(name)                                                                \
  llvm::Value *name(FunctionBodyBuilder &builder, llvm::ArrayRef<llvm::Value *> arguments,     \
                    int32_t immediate);

// Word shuffles of the low or high four words of each 128-bit half.
ZELTO_X86_HANDLER(LowerShufflehiEpi16)
ZELTO_X86_HANDLER(LowerShuffleloEpi16)
ZELTO_X86_HANDLER(LowerShufflehiEpi16In256)
ZELTO_X86_HANDLER(LowerShuffleloEpi16In256)

// Averages, multiplies and integer-to-floating conversions.
ZELTO_X86_HANDLER(LowerAvgEpu)
ZELTO_X86_HANDLER(LowerPmuludq)
ZELTO_X86_HANDLER(LowerMulEpi32)
ZELTO_X86_HANDLER(LowerCvtsi32Pd)
ZELTO_X86_HANDLER(LowerCvtsiSd)
ZELTO_X86_HANDLER(LowerCvtsiPs)
ZELTO_X86_HANDLER(LowerPiToDouble)
ZELTO_X86_HANDLER(LowerPiToFloat)

// The scalar double compare with an x86 predicate code.
ZELTO_X86_HANDLER(LowerCmpSd)

// Byte alignment of two vectors, per 128-bit half in the 256-bit form.
ZELTO_X86_HANDLER(LowerAlignrEpi8)
ZELTO_X86_HANDLER(LowerAlignrEpi8In256)

// 256-bit shuffles, permutes, duplicates, unpacks, broadcasts and half insertion.
ZELTO_X86_HANDLER(LowerMm256ShufflePd)
ZELTO_X86_HANDLER(LowerMm256ShufflePs)
ZELTO_X86_HANDLER(LowerPermutePd)
ZELTO_X86_HANDLER(LowerMm256PermutePd)
ZELTO_X86_HANDLER(LowerMm256Permute2f128Ps)
ZELTO_X86_HANDLER(LowerMm256MovehdupPs)
ZELTO_X86_HANDLER(LowerMm256MoveldupPs)
ZELTO_X86_HANDLER(LowerMm256MovedupPd)
ZELTO_X86_HANDLER(LowerMm256UnpackhiPd)
ZELTO_X86_HANDLER(LowerMm256UnpackloPd)
ZELTO_X86_HANDLER(LowerMm256UnpackhiPs)
ZELTO_X86_HANDLER(LowerMm256UnpackloPs)
ZELTO_X86_HANDLER(LowerMm256UnpackhiEpi8)
ZELTO_X86_HANDLER(LowerMm256UnpackhiEpi16)
ZELTO_X86_HANDLER(LowerMm256UnpackhiEpi32)
ZELTO_X86_HANDLER(LowerMm256UnpackhiEpi64)
ZELTO_X86_HANDLER(LowerMm256UnpackloEpi8)
ZELTO_X86_HANDLER(LowerMm256UnpackloEpi16)
ZELTO_X86_HANDLER(LowerMm256UnpackloEpi32)
ZELTO_X86_HANDLER(LowerMm256UnpackloEpi64)
ZELTO_X86_HANDLER(LowerBroadcastF)
ZELTO_X86_HANDLER(LowerBroadcastF64)
ZELTO_X86_HANDLER(LowerBroadcastPs)
ZELTO_X86_HANDLER(LowerInsertf128Ps)

// Casts between 128-bit and 256-bit vectors, undefined vectors.
ZELTO_X86_HANDLER(LowerMm256Cast128To256)
ZELTO_X86_HANDLER(LowerUndefinedPs)
ZELTO_X86_HANDLER(LowerMm256UndefinedPs)
ZELTO_X86_HANDLER(LowerMm256Zextps128Ps256)

// Lane insertion and extraction in 256-bit integer vectors.
ZELTO_X86_HANDLER(LowerMm256InsertEpi8)
ZELTO_X86_HANDLER(LowerMm256InsertEpi16)
ZELTO_X86_HANDLER(LowerMm256InsertEpi32)
ZELTO_X86_HANDLER(LowerMm256InsertEpi64)
ZELTO_X86_HANDLER(LowerMm256ExtractEpi8)
ZELTO_X86_HANDLER(LowerMm256ExtractEpi16)
ZELTO_X86_HANDLER(LowerMm256ExtractEpi32)
ZELTO_X86_HANDLER(LowerMm256ExtractEpi64)

// Gathers: (base, indices) with all lanes loaded, or (source, base, indices, mask); the
// immediate is the scale. Named after the index width, the element and the vector size.
ZELTO_X86_HANDLER(LowerGatherI32F32In128)
ZELTO_X86_HANDLER(LowerGatherI32F32In256)
ZELTO_X86_HANDLER(LowerGatherI32F64In128)
ZELTO_X86_HANDLER(LowerGatherI32F64In256)
ZELTO_X86_HANDLER(LowerGatherI32I32In128)
ZELTO_X86_HANDLER(LowerGatherI32I32In256)
ZELTO_X86_HANDLER(LowerGatherI32I64In128)
ZELTO_X86_HANDLER(LowerGatherI32I64In256)
ZELTO_X86_HANDLER(LowerGatherI64F32In128)
ZELTO_X86_HANDLER(LowerGatherI64F32In256)
ZELTO_X86_HANDLER(LowerGatherI64F64In128)
ZELTO_X86_HANDLER(LowerGatherI64F64In256)
ZELTO_X86_HANDLER(LowerGatherI64I32In128)
ZELTO_X86_HANDLER(LowerGatherI64I32In256)
ZELTO_X86_HANDLER(LowerGatherI64I64In128)
ZELTO_X86_HANDLER(LowerGatherI64I64In256)
ZELTO_X86_HANDLER(LowerMaskGatherI32F32In128)
ZELTO_X86_HANDLER(LowerMaskGatherI32F32In256)
ZELTO_X86_HANDLER(LowerMaskGatherI32F64In128)
ZELTO_X86_HANDLER(LowerMaskGatherI32F64In256)
ZELTO_X86_HANDLER(LowerMaskGatherI32I32In128)
ZELTO_X86_HANDLER(LowerMaskGatherI32I32In256)
ZELTO_X86_HANDLER(LowerMaskGatherI32I64In128)
ZELTO_X86_HANDLER(LowerMaskGatherI32I64In256)
ZELTO_X86_HANDLER(LowerMaskGatherI64F32In128)
ZELTO_X86_HANDLER(LowerMaskGatherI64F32In256)
ZELTO_X86_HANDLER(LowerMaskGatherI64F64In128)
ZELTO_X86_HANDLER(LowerMaskGatherI64F64In256)
ZELTO_X86_HANDLER(LowerMaskGatherI64I32In128)
ZELTO_X86_HANDLER(LowerMaskGatherI64I32In256)
ZELTO_X86_HANDLER(LowerMaskGatherI64I64In128)
ZELTO_X86_HANDLER(LowerMaskGatherI64I64In256)

// Fused multiply-adds (a * b ± c, negated products, alternating lanes; the scalar forms
// keep a's upper lanes), half-to-float conversion, BMI bit operations, scalar square root.
ZELTO_X86_HANDLER(LowerFmaddScalar)
ZELTO_X86_HANDLER(LowerFmaddsub)
ZELTO_X86_HANDLER(LowerFmsub)
ZELTO_X86_HANDLER(LowerFmsubScalar)
ZELTO_X86_HANDLER(LowerFmsubadd)
ZELTO_X86_HANDLER(LowerFnmadd)
ZELTO_X86_HANDLER(LowerFnmaddScalar)
ZELTO_X86_HANDLER(LowerFnmsub)
ZELTO_X86_HANDLER(LowerFnmsubScalar)
ZELTO_X86_HANDLER(LowerVcvtph2ps128)
ZELTO_X86_HANDLER(LowerVcvtph2ps256)
ZELTO_X86_HANDLER(LowerBextr)
ZELTO_X86_HANDLER(LowerTzcnt)
ZELTO_X86_HANDLER(LowerMulx)
ZELTO_X86_HANDLER(LowerSqrtSs)

#undef ZELTO_X86_HANDLER

} // namespace zelto
