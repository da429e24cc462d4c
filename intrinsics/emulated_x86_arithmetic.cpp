// The FMA, F16C and BMI rows and the scalar square root: portable IR everywhere, except BEXTR,
// which runs as the instruction on CPUs with BMI.
#include "intrinsics/emulated_x86_operations.h"

#include "context/arithmetic.h"
#include "context/conversions.h"
#include "context/function_body_builder.h"
#include "context/memory_access.h"
#include "context/vectors.h"
#include "intrinsics/emulated_operation_support.h"
#include "intrinsics/intrinsics_by_name.h"

#include <llvm/ADT/SmallVector.h>
#include <llvm/IR/Constants.h>
#include <llvm/IR/DerivedTypes.h>
#include <llvm/IR/Intrinsics.h>

namespace zelto {
namespace {

using Arguments = llvm::ArrayRef<llvm::Value *>;

// Computes a * b + c with a single rounding. The intrinsic is overloaded on the operand type, so
// the same call serves whole vectors and the scalars that FusedScalar extracts.
llvm::Value *Fma(FunctionBodyBuilder &builder, llvm::Value *a, llvm::Value *b, llvm::Value *c) {
  return builder.ir.CreateIntrinsic(llvm::Intrinsic::fma, {a->getType()}, {a, b, c});
}

// a * b + c with the product and the addend negated as asked.
llvm::Value *FusedLanes(FunctionBodyBuilder &builder, Arguments arguments, bool negateProduct,
                        bool negateAddend) {
  llvm::Value *a = arguments[0];
  // Negating one factor negates the exact product, and a sign change rounds nothing, so the result
  // is still rounded once.
  if (negateProduct)
    a = EmitNeg(builder, a);
  llvm::Value *c = negateAddend ? EmitNeg(builder, arguments[2]) : arguments[2];
  return Fma(builder, a, arguments[1], c);
}

// The same on lane 0, inserted into a.
llvm::Value *FusedScalar(FunctionBodyBuilder &builder, Arguments arguments, bool negateProduct,
                         bool negateAddend) {
  // The three lane 0 values form a scalar argument list for FusedLanes. The upper lanes of b and c
  // are never read, and those of the result come from a.
  llvm::Value *lanes[3];
  for (int i = 0; i < 3; ++i)
    lanes[i] = EmitVectorGetComponentFixed(builder, arguments[i], 0);
  llvm::Value *fused = FusedLanes(builder, lanes, negateProduct, negateAddend);
  return EmitVectorSetComponentFixed(builder, arguments[0], fused, 0);
}

// Even lanes subtract and odd lanes add (evenLanesAdd: the other way round).
llvm::Value *Alternating(FunctionBodyBuilder &builder, Arguments arguments, bool evenLanesAdd) {
  // Both results are computed for all lanes, and the shuffle then takes half of each.
  llvm::Value *sum = FusedLanes(builder, arguments, false, false);
  llvm::Value *difference = FusedLanes(builder, arguments, false, true);
  llvm::Value *odd = evenLanesAdd ? difference : sum;
  llvm::Value *even = evenLanesAdd ? sum : difference;
  const unsigned lanes = LaneCount(arguments[0]);
  llvm::SmallVector<int, 16> mask;
  // Indices from `lanes` upwards select from the second shuffle operand, `even`. With four lanes
  // the mask is 4, 1, 6, 3.
  for (unsigned i = 0; i < lanes; ++i)
    mask.push_back(static_cast<int>(i % 2 ? i : lanes + i));
  return EmitVectorShuffleFixed(builder, odd, even, mask);
}

// Reads the operand's bits as 16-bit floats and widens them to 32-bit floats, which is exact. The
// operand's size sets the count: 128 bits hold eight halves, giving eight floats, or four when
// lowFourOnly drops the upper ones.
llvm::Value *HalvesToFloats(FunctionBodyBuilder &builder, llvm::Value *a, bool lowFourOnly) {
  const unsigned halves = static_cast<unsigned>(a->getType()->getPrimitiveSizeInBits() / 16);
  llvm::Value *bits =
      EmitBitCastTo(&builder, a, llvm::FixedVectorType::get(builder.ir.getHalfTy(), halves));
  if (lowFourOnly)
    bits = EmitVectorShuffleFixed(builder, bits, bits, {0, 1, 2, 3});
  return builder.ir.CreateFPExt(
      bits, llvm::FixedVectorType::get(builder.ir.getFloatTy(), LaneCount(bits)));
}

// BEXTR without the instruction: (a >> start) keeping len bits, where a start at or past the
// width gives zero and a length at or past it keeps every bit; shifts stay below the width.
llvm::Value *ExtractBits(FunctionBodyBuilder &builder, llvm::Value *a, llvm::Value *start,
                         llvm::Value *length) {
  llvm::Type *type = a->getType();
  const unsigned width = type->getIntegerBitWidth();
  llvm::Value *limit = llvm::ConstantInt::get(type, width - 1);
  llvm::Value *zero = llvm::ConstantInt::get(type, 0);
  // An LLVM shift by the width or more yields poison, so the amount is clamped even though the
  // select discards that result. For a 32-bit value and a start of 40, the shift uses 31 and the
  // select returns zero.
  llvm::Value *shifted = builder.ir.CreateSelect(
      builder.ir.CreateICmpUGT(start, limit), zero,
      builder.ir.CreateLShr(a,
                            builder.ir.CreateBinaryIntrinsic(llvm::Intrinsic::umin, start, limit)));
  // (1 << length) - 1 sets the low `length` bits: a length of 8 gives 255. The clamp keeps the
  // shift defined for longer lengths, whose result the next select replaces.
  llvm::Value *lowBits = builder.ir.CreateSub(
      builder.ir.CreateShl(llvm::ConstantInt::get(type, 1),
                           builder.ir.CreateBinaryIntrinsic(llvm::Intrinsic::umin, length, limit)),
      llvm::ConstantInt::get(type, 1));
  // A full-width mask would need a shift by the whole width, so lengths from the width upwards
  // take the all-ones constant instead.
  llvm::Value *keep = builder.ir.CreateSelect(builder.ir.CreateICmpUGT(length, limit),
                                              llvm::Constant::getAllOnesValue(type), lowBits);
  // For a = 0xABCD, start 4 and length 8, shifted is 0xABC and keep is 0xFF, so the result is
  // 0xBC.
  return builder.ir.CreateAnd(shifted, keep);
}

} // namespace

// The fused rows differ in the two flags they pass: (false, false) is a * b + c, (false, true) is
// a * b - c, (true, false) is -(a * b) + c and (true, true) is -(a * b) - c. None of them reads
// the immediate.
llvm::Value *LowerFmaddScalar(FunctionBodyBuilder &builder, Arguments arguments, int32_t) {
  return FusedScalar(builder, arguments, false, false);
}
// Lane 0 gets a * b - c and lane 1 gets a * b + c; LowerFmsubadd swaps the two.
llvm::Value *LowerFmaddsub(FunctionBodyBuilder &builder, Arguments arguments, int32_t) {
  return Alternating(builder, arguments, /*evenLanesAdd=*/false);
}
llvm::Value *LowerFmsub(FunctionBodyBuilder &builder, Arguments arguments, int32_t) {
  return FusedLanes(builder, arguments, false, true);
}
llvm::Value *LowerFmsubScalar(FunctionBodyBuilder &builder, Arguments arguments, int32_t) {
  return FusedScalar(builder, arguments, false, true);
}
llvm::Value *LowerFmsubadd(FunctionBodyBuilder &builder, Arguments arguments, int32_t) {
  return Alternating(builder, arguments, /*evenLanesAdd=*/true);
}
llvm::Value *LowerFnmadd(FunctionBodyBuilder &builder, Arguments arguments, int32_t) {
  return FusedLanes(builder, arguments, true, false);
}
llvm::Value *LowerFnmaddScalar(FunctionBodyBuilder &builder, Arguments arguments, int32_t) {
  return FusedScalar(builder, arguments, true, false);
}
llvm::Value *LowerFnmsub(FunctionBodyBuilder &builder, Arguments arguments, int32_t) {
  return FusedLanes(builder, arguments, true, true);
}
llvm::Value *LowerFnmsubScalar(FunctionBodyBuilder &builder, Arguments arguments, int32_t) {
  return FusedScalar(builder, arguments, true, true);
}

// Only the low 64 bits of the operand count: four halves become four floats.
llvm::Value *LowerVcvtph2ps128(FunctionBodyBuilder &builder, Arguments arguments, int32_t) {
  return HalvesToFloats(builder, arguments[0], /*lowFourOnly=*/true);
}
llvm::Value *LowerVcvtph2ps256(FunctionBodyBuilder &builder, Arguments arguments, int32_t) {
  return HalvesToFloats(builder, arguments[0], /*lowFourOnly=*/false);
}

llvm::Value *LowerBextr(FunctionBodyBuilder &builder, Arguments arguments, int32_t) {
  llvm::Value *a = arguments[0];
  llvm::Type *type = a->getType();
  llvm::Value *start = builder.ir.CreateZExtOrTrunc(arguments[1], builder.ir.getInt32Ty());
  llvm::Value *length = builder.ir.CreateZExtOrTrunc(arguments[2], builder.ir.getInt32Ty());
  // The avx2 flag stands for BMI here, since X86Capabilities has no separate flag for it.
  if (ModuleX86Capabilities(*builder.module()).avx2) {
    // The control word: start in bits 0 to 7, length in bits 8 to 15.
    llvm::Value *control =
        builder.ir.CreateOr(builder.ir.CreateAnd(builder.ir.CreateShl(length, 8), 65280),
                            builder.ir.CreateAnd(start, 255));
    // The 64-bit form takes a 64-bit control word; for a 32-bit operand this extension changes
    // nothing. Start 4 and length 8 give (8 << 8) | 4 = 2052.
    control = builder.ir.CreateZExt(control, type);
    return EmitIntrinsicByName(
        builder, type->isIntegerTy(32) ? "llvm.x86.bmi.bextr.32" : "llvm.x86.bmi.bextr.64",
        {a, control}, kNoImmediate, 0, 0, nullptr);
  }
  // Keeping one byte of each operand matches the fields of the control word, so both paths agree
  // on oversized values: a start of 260 acts as 4 in either.
  llvm::Value *startByte = builder.ir.CreateZExt(builder.ir.CreateAnd(start, 255), type);
  llvm::Value *lengthByte = builder.ir.CreateZExt(builder.ir.CreateAnd(length, 255), type);
  return ExtractBits(builder, a, startByte, lengthByte);
}

// The false flag makes a zero input well defined: cttz then returns the width, 32 for an i32, as
// TZCNT does.
llvm::Value *LowerTzcnt(FunctionBodyBuilder &builder, Arguments arguments, int32_t) {
  llvm::Value *a = arguments[0];
  return builder.ir.CreateIntrinsic(llvm::Intrinsic::cttz, {a->getType()},
                                    {a, builder.ir.getFalse()});
}

// Two factors of `width` bits always fit in a product of twice that width, so nothing is lost. For
// 32 bits, 0xFFFFFFFF * 2 is 0x1FFFFFFFE: the high half, 1, is stored through the third argument
// and the low half, 0xFFFFFFFE, is returned.
llvm::Value *LowerMulx(FunctionBodyBuilder &builder, Arguments arguments, int32_t) {
  llvm::Value *a = arguments[0];
  const unsigned width = a->getType()->getIntegerBitWidth();
  llvm::Type *wide = builder.ir.getIntNTy(2 * width);
  llvm::Value *product = builder.ir.CreateMul(builder.ir.CreateZExt(a, wide),
                                              builder.ir.CreateZExt(arguments[1], wide));
  llvm::Value *high = builder.ir.CreateTrunc(
      builder.ir.CreateLShr(product, llvm::ConstantInt::get(wide, width)), a->getType());
  EmitStore(builder, AsAddress(builder, arguments[2]), high, 0, false);
  return builder.ir.CreateTrunc(product, a->getType());
}

// The root is taken of lane 0 alone; the other lanes of a pass through unchanged.
llvm::Value *LowerSqrtSs(FunctionBodyBuilder &builder, Arguments arguments, int32_t) {
  llvm::Value *a = arguments[0];
  llvm::Value *lane = EmitVectorGetComponentFixed(builder, a, 0);
  llvm::Value *root = builder.ir.CreateUnaryIntrinsic(llvm::Intrinsic::sqrt, lane);
  return EmitVectorSetComponentFixed(builder, a, root, 0);
}

} // namespace zelto
