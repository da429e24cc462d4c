// Multiply-accumulates by a lane: fused and unfused floating point, integer and long
// integer accumulates, the saturating doubling long accumulates and the rounding doubling
// accumulates (SQRDMLAH, SQRDMLSH).
#include "intrinsics/emulated_neon_operations.h"

#include "intrinsics/emulated_neon_lowering.h"

#include <llvm/IR/Constants.h>
#include <llvm/IR/Intrinsics.h>

namespace zelto {
namespace {

// b and a have one type, a vector of floating point or integers as asked, c is a vector of
// its lanes' type and imm one of c's lanes.
bool AccumulateShape(const NeonLowering &n, bool floating) {
  llvm::Value *a = n.arg(0), *b = n.arg(1), *c = n.arg(2);
  const bool lanes = floating ? NeonLowering::IsFloatVector(a) : NeonLowering::IsIntegerVector(a);
  return lanes && NeonLowering::IsNeonVector(a) && b->getType() == a->getType() &&
         NeonLowering::IsNeonVector(c) && NeonLowering::SameElement(a, c) &&
         NeonLowering::HasLane(c, n.immediate());
}

// The same for scalars a and b.
bool ScalarAccumulateShape(const NeonLowering &n, llvm::Type *scalar) {
  llvm::Value *a = n.arg(0), *b = n.arg(1), *c = n.arg(2);
  return a->getType() == scalar && b->getType() == scalar && NeonLowering::IsNeonVector(c) &&
         NeonLowering::SameElement(a, c) && NeonLowering::HasLane(c, n.immediate());
}

llvm::Value *SplatOfC(NeonLowering &n, unsigned lanes) {
  return n.SplatLane(n.arg(2), n.immediate(), lanes);
}

// fma(±b, c[imm], a) on vectors or floating-point scalars: one rounding.
llvm::Value *FusedMultiplyAccumulate(NeonLowering &n, bool scalar, bool subtract) {
  llvm::Value *a = n.arg(0), *b = n.arg(1);
  const bool shape = scalar ? a->getType()->isFloatingPointTy() &&
                                  ScalarAccumulateShape(n, a->getType())
                            : AccumulateShape(n, true);
  if (!shape)
    return nullptr;
  llvm::IRBuilder<> &ir = n.ir();
  llvm::Value *lane = scalar ? n.Lane(n.arg(2), n.immediate())
                             : SplatOfC(n, LaneCount(b));
  llvm::Value *multiplicand = subtract ? ir.CreateFNeg(b) : b;
  if (!NeonLowering::IsHalfPrecision(a) || n.features().halfPrecision)
    return ir.CreateIntrinsic(llvm::Intrinsic::fma, {a->getType()}, {multiplicand, lane, a});
  // Without half-precision arithmetic: in double precision, which holds the product of two
  // halves exactly, so that rounding the sum to double and then to half rounds it correctly.
  // (Left to code generation, a half fma may be taken to single precision and round twice.)
  llvm::Type *wide = llvm::isa<llvm::VectorType>(a->getType())
                         ? llvm::FixedVectorType::get(ir.getDoubleTy(), LaneCount(a))
                         : ir.getDoubleTy();
  llvm::Value *fused = ir.CreateIntrinsic(
      llvm::Intrinsic::fma, {wide},
      {ir.CreateFPExt(multiplicand, wide), ir.CreateFPExt(lane, wide), ir.CreateFPExt(a, wide)});
  return ir.CreateFPTrunc(fused, a->getType());
}

// a ± (splat c[imm]) * b with separate roundings, or integers.
llvm::Value *MultiplyAccumulate(NeonLowering &n, bool floating, bool subtract) {
  if (!AccumulateShape(n, floating))
    return nullptr;
  llvm::IRBuilder<> &ir = n.ir();
  llvm::Value *a = n.arg(0), *b = n.arg(1);
  llvm::Value *splat = SplatOfC(n, LaneCount(b));
  if (floating) {
    llvm::Value *product = ir.CreateFMul(splat, b);
    return subtract ? ir.CreateFSub(a, product) : ir.CreateFAdd(product, a);
  }
  llvm::Value *product = ir.CreateMul(splat, b);
  return subtract ? ir.CreateSub(a, product) : ir.CreateAdd(product, a);
}

// intrinsic(b, splat c[imm]) of a's type, b of 16- or 32-bit lanes (its upper half when
// `high`), a of as many lanes at twice the width.
llvm::Value *LongProduct(NeonLowering &n, llvm::StringRef intrinsic, bool high) {
  llvm::Value *a = n.arg(0), *b = n.arg(1), *c = n.arg(2);
  const unsigned width = ElementBits(b);
  const unsigned bBits = high ? 128 : 64;
  if (!NeonLowering::IsIntegerVector(b) || b->getType()->getPrimitiveSizeInBits() != bBits ||
      (width != 16 && width != 32) || !NeonLowering::IsNeonVector(c) ||
      !NeonLowering::SameElement(b, c) || !NeonLowering::HasLane(c, n.immediate()))
    return nullptr;
  if (high)
    b = n.UpperHalf(b);
  if (a->getType() != n.IntegerType(2 * width, LaneCount(b)))
    return nullptr;
  return n.Neon(intrinsic, {b, SplatOfC(n, LaneCount(b))}, 0, a->getType());
}

// a ± the long product, wrapping.
llvm::Value *MultiplyAccumulateLong(NeonLowering &n, llvm::StringRef intrinsic, bool high,
                                    bool subtract) {
  llvm::Value *product = LongProduct(n, intrinsic, high);
  if (!product)
    return nullptr;
  return subtract ? n.ir().CreateSub(n.arg(0), product) : n.ir().CreateAdd(product, n.arg(0));
}

// a ± the doubled long product, each step saturating (SQDMLAL, SQDMLSL).
llvm::Value *SaturatingAccumulateLong(NeonLowering &n, llvm::StringRef accumulate, bool high) {
  llvm::Value *product = LongProduct(n, "sqdmull", high);
  if (!product)
    return nullptr;
  return n.Neon(accumulate, {n.arg(0), product}, 0, n.arg(0)->getType());
}

// The same on scalars: a of 64 bits with 32-bit b and c, or of 32 bits with 16-bit b and c
// (whose product goes through lane 0 of vectors).
llvm::Value *SaturatingAccumulateLongScalar(NeonLowering &n, llvm::StringRef accumulate,
                                            unsigned width) {
  llvm::Value *a = n.arg(0), *b = n.arg(1), *c = n.arg(2);
  if (!a->getType()->isIntegerTy(2 * width) || !b->getType()->isIntegerTy(width) ||
      !NeonLowering::IsNeonVector(c) || !NeonLowering::SameElement(b, c) ||
      !NeonLowering::HasLane(c, n.immediate()))
    return nullptr;
  llvm::Value *lane = n.Lane(c, n.immediate());
  llvm::Value *product =
      width == 32 ? n.Neon("sqdmulls.scalar", {b, lane}, 0, nullptr)
                  : n.Unwrap(n.Neon("sqdmull", {n.Wrap(b, 64), n.Wrap(lane, 64)}, 0,
                                    n.IntegerType(32, 4)));
  return n.Neon(accumulate, {a, product}, 1, nullptr);
}

// SQRDMLAH/SQRDMLSH without the instruction: (a·2^W ± 2·b·c + 2^(W-1)) >> W, saturated once
// to W bits. a·2^W contributes a exactly, so this is a + ((±b·c + 2^(W-2)) >> (W - 1)), which
// twice the width holds without overflow.
llvm::Value *RoundingDoublingAccumulateWidened(NeonLowering &n, llvm::Value *a, llvm::Value *b,
                                               llvm::Value *c, bool subtract) {
  llvm::IRBuilder<> &ir = n.ir();
  const unsigned width = ElementBits(a);
  llvm::Type *wide = n.WithIntegerBits(a->getType(), 2 * width);
  auto constant = [&](const llvm::APInt &value) { return llvm::ConstantInt::get(wide, value); };
  llvm::Value *product = ir.CreateMul(ir.CreateSExt(b, wide), ir.CreateSExt(c, wide));
  if (subtract)
    product = ir.CreateNeg(product);
  llvm::Value *half = constant(llvm::APInt::getOneBitSet(2 * width, width - 2));
  llvm::Value *rounded =
      ir.CreateAShr(ir.CreateAdd(product, half), constant(llvm::APInt(2 * width, width - 1)));
  llvm::Value *sum = ir.CreateAdd(ir.CreateSExt(a, wide), rounded);
  llvm::Value *low = constant(llvm::APInt::getSignedMinValue(width).sext(2 * width));
  llvm::Value *high = constant(llvm::APInt::getSignedMaxValue(width).sext(2 * width));
  llvm::Value *saturated = ir.CreateBinaryIntrinsic(
      llvm::Intrinsic::smin, ir.CreateBinaryIntrinsic(llvm::Intrinsic::smax, sum, low), high);
  return ir.CreateTrunc(saturated, a->getType());
}

// The operands of the rounding doubling accumulates: vectors of 16- or 32-bit lanes, 32-bit
// scalars or 16-bit scalars.
enum RoundingShape { kLanes, kWord, kHalfword };

// a ± b·c[imm] rounded and saturated once: the instruction where the CPU has rdm.
llvm::Value *RoundingDoublingAccumulate(NeonLowering &n, RoundingShape shape, bool subtract) {
  llvm::Value *a = n.arg(0), *b = n.arg(1), *c = n.arg(2);
  llvm::IRBuilder<> &ir = n.ir();
  const unsigned width = ElementBits(a);
  const bool fits = shape == kLanes ? AccumulateShape(n, false) && (width == 16 || width == 32)
                                    : ScalarAccumulateShape(n, shape == kWord ? ir.getInt32Ty()
                                                                              : ir.getInt16Ty());
  if (!fits)
    return nullptr;
  llvm::Value *lane = shape == kLanes ? SplatOfC(n, LaneCount(a))
                                      : n.Lane(c, n.immediate());
  if (!n.features().roundingDoubling)
    return RoundingDoublingAccumulateWidened(n, a, b, lane, subtract);
  const char *intrinsic = subtract ? "sqrdmlsh" : "sqrdmlah";
  if (shape != kHalfword)
    return n.Neon(intrinsic, {a, b, lane}, 1, nullptr);
  // The 16-bit scalar form goes through lane 0 of 64-bit vectors.
  return n.Unwrap(n.Neon(intrinsic, {n.Wrap(a, 64), n.Wrap(b, 64), n.Wrap(lane, 64)}, 1,
                         nullptr));
}

} // namespace

ZELTO_NEON_ROW(LowerVfmaLane, FusedMultiplyAccumulate(n, false, false))
ZELTO_NEON_ROW(LowerVfmasLane, FusedMultiplyAccumulate(n, true, false))
ZELTO_NEON_ROW(LowerVfmsLane, FusedMultiplyAccumulate(n, false, true))
ZELTO_NEON_ROW(LowerVfmssLane, FusedMultiplyAccumulate(n, true, true))
ZELTO_NEON_ROW(LowerVmlaLane, MultiplyAccumulate(n, false, false))
ZELTO_NEON_ROW(LowerVmlsLane, MultiplyAccumulate(n, false, true))
ZELTO_NEON_ROW(LowerVfmlaLane, MultiplyAccumulate(n, true, false))
ZELTO_NEON_ROW(LowerVfmlsLane, MultiplyAccumulate(n, true, true))
ZELTO_NEON_ROW(LowerVmlalLane, MultiplyAccumulateLong(n, "smull", false, false))
ZELTO_NEON_ROW(LowerVumlalLane, MultiplyAccumulateLong(n, "umull", false, false))
ZELTO_NEON_ROW(LowerVmlslLane, MultiplyAccumulateLong(n, "smull", false, true))
ZELTO_NEON_ROW(LowerVumlslLane, MultiplyAccumulateLong(n, "umull", false, true))
ZELTO_NEON_ROW(LowerVmlalHighLane, MultiplyAccumulateLong(n, "smull", true, false))
ZELTO_NEON_ROW(LowerVumlalHighLane, MultiplyAccumulateLong(n, "umull", true, false))
ZELTO_NEON_ROW(LowerVmlslHighLane, MultiplyAccumulateLong(n, "smull", true, true))
ZELTO_NEON_ROW(LowerVumlslHighLane, MultiplyAccumulateLong(n, "umull", true, true))
ZELTO_NEON_ROW(LowerVqdmlalLane, SaturatingAccumulateLong(n, "sqadd", false))
ZELTO_NEON_ROW(LowerVqdmlslLane, SaturatingAccumulateLong(n, "sqsub", false))
ZELTO_NEON_ROW(LowerVqdmlalHighLane, SaturatingAccumulateLong(n, "sqadd", true))
ZELTO_NEON_ROW(LowerVqdmlslHighLane, SaturatingAccumulateLong(n, "sqsub", true))
ZELTO_NEON_ROW(LowerVqdmlalsLane, SaturatingAccumulateLongScalar(n, "sqadd", 32))
ZELTO_NEON_ROW(LowerVqdmlslsLane, SaturatingAccumulateLongScalar(n, "sqsub", 32))
ZELTO_NEON_ROW(LowerVqdmlalhLane, SaturatingAccumulateLongScalar(n, "sqadd", 16))
ZELTO_NEON_ROW(LowerVqdmlslhLane, SaturatingAccumulateLongScalar(n, "sqsub", 16))
ZELTO_NEON_ROW(LowerVqrdmlahLane, RoundingDoublingAccumulate(n, kLanes, false))
ZELTO_NEON_ROW(LowerVqrdmlahsLane, RoundingDoublingAccumulate(n, kWord, false))
ZELTO_NEON_ROW(LowerVqrdmlahhLane, RoundingDoublingAccumulate(n, kHalfword, false))
ZELTO_NEON_ROW(LowerVqrdmlshLane, RoundingDoublingAccumulate(n, kLanes, true))
ZELTO_NEON_ROW(LowerVqrdmlshsLane, RoundingDoublingAccumulate(n, kWord, true))
ZELTO_NEON_ROW(LowerVqrdmlshhLane, RoundingDoublingAccumulate(n, kHalfword, true))

} // namespace zelto
