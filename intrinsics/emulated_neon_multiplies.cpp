// Multiplies by a lane of a vector: plain, long (widening), extended (FMULX) and saturating
// doubling high and long multiplies, on vectors and on scalars.
#include "intrinsics/emulated_neon_operations.h"

#include "intrinsics/emulated_neon_lowering.h"

#include <llvm/IR/Constants.h>

namespace zelto {
namespace {

// Lane widths of the by-lane integer multiplies.
bool IsHalfOrWord(const llvm::Value *value) {
  const unsigned bits = ElementBits(value);
  return value->getType()->getScalarType()->isIntegerTy() && (bits == 16 || bits == 32);
}

// b is a vector whose lanes have a's type (or a's element type) and imm one of its lanes.
bool LaneOf(const NeonLowering &n, const llvm::Value *a, const llvm::Value *b) {
  return NeonLowering::IsNeonVector(b) && NeonLowering::SameElement(a, b) &&
         NeonLowering::HasLane(b, n.immediate());
}

// A vector of twice the lane width: the product of a long multiply of `narrow`.
llvm::Type *LongOf(NeonLowering &n, const llvm::Value *narrow) {
  return n.IntegerType(2 * ElementBits(narrow), LaneCount(narrow));
}

// (splat b[imm]) * a with the plain multiply of integers or floating point.
llvm::Value *MultiplyByLane(NeonLowering &n, bool floating) {
  llvm::Value *a = n.arg(0), *b = n.arg(1);
  const bool shape = floating ? NeonLowering::IsFloatVector(a) : NeonLowering::IsIntegerVector(a);
  if (!shape || !NeonLowering::IsNeonVector(a) || !LaneOf(n, a, b))
    return nullptr;
  llvm::Value *splat = n.SplatLane(b, n.immediate(), LaneCount(a));
  return floating ? n.ir().CreateFMul(splat, a) : n.ir().CreateMul(splat, a);
}

// intrinsic(a, splat b[imm]) giving n_a lanes of twice the width (a of 64 bits).
llvm::Value *MultiplyLong(NeonLowering &n, llvm::StringRef intrinsic) {
  llvm::Value *a = n.arg(0), *b = n.arg(1);
  if (!NeonLowering::IsIntegerVector(a) || a->getType()->getPrimitiveSizeInBits() != 64 ||
      !IsHalfOrWord(a) || !LaneOf(n, a, b))
    return nullptr;
  return n.Neon(intrinsic, {a, n.SplatLane(b, n.immediate(), LaneCount(a))}, 0,
                LongOf(n, a));
}

// The same on the upper half of a 128-bit a.
llvm::Value *MultiplyHighLong(NeonLowering &n, llvm::StringRef intrinsic) {
  llvm::Value *a = n.arg(0), *b = n.arg(1);
  if (!NeonLowering::IsIntegerVector(a) || a->getType()->getPrimitiveSizeInBits() != 128 ||
      !IsHalfOrWord(a) || !LaneOf(n, a, b))
    return nullptr;
  llvm::Value *high = n.UpperHalf(a);
  return n.Neon(intrinsic, {high, n.SplatLane(b, n.immediate(), LaneCount(high))}, 0,
                LongOf(n, high));
}

// FMULX without half-precision arithmetic: the product of two halves is exact in single
// precision, so single-precision FMULX rounded to half is the instruction's result. Widening
// quiets signalling NaNs, after which a quiet NaN in a would win over a signalling one in b;
// the instruction returns b's, so such an a is replaced by b.
llvm::Value *HalfMulxInSingle(NeonLowering &n, llvm::Value *a, llvm::Value *b) {
  llvm::IRBuilder<> &ir = n.ir();
  // Eight singles are more than a register: the two halves one after the other.
  if (LaneCount(a) == 8) {
    llvm::Value *low = HalfMulxInSingle(n, ir.CreateShuffleVector(a, {0, 1, 2, 3}),
                                        ir.CreateShuffleVector(b, {0, 1, 2, 3}));
    return n.Concatenate(low, HalfMulxInSingle(n, n.UpperHalf(a), n.UpperHalf(b)));
  }
  llvm::Type *bitsType = n.WithIntegerBits(a->getType(), 16);
  auto isSignalling = [&](llvm::Value *x) {
    llvm::Value *bits = ir.CreateBitCast(x, bitsType);
    llvm::Value *nanExponent = ir.CreateICmpEQ(
        ir.CreateAnd(bits, llvm::ConstantInt::get(bitsType, 0x7E00)),
        llvm::ConstantInt::get(bitsType, 0x7C00));
    llvm::Value *payload = ir.CreateICmpNE(
        ir.CreateAnd(bits, llvm::ConstantInt::get(bitsType, 0x01FF)),
        llvm::ConstantInt::get(bitsType, 0));
    return ir.CreateAnd(nanExponent, payload);
  };
  llvm::Value *first =
      ir.CreateSelect(ir.CreateAnd(isSignalling(b), ir.CreateNot(isSignalling(a))), b, a);
  llvm::Type *single = llvm::isa<llvm::VectorType>(a->getType())
                           ? llvm::FixedVectorType::get(ir.getFloatTy(), LaneCount(a))
                           : ir.getFloatTy();
  llvm::Value *product =
      n.Neon("fmulx", {ir.CreateFPExt(first, single), ir.CreateFPExt(b, single)}, 1, nullptr);
  return product ? ir.CreateFPTrunc(product, a->getType()) : nullptr;
}

llvm::Value *Mulx(NeonLowering &n, llvm::Value *a, llvm::Value *b) {
  if (NeonLowering::IsHalfPrecision(a) && !n.features().halfPrecision)
    return HalfMulxInSingle(n, a, b);
  return n.Neon("fmulx", {a, b}, 1, nullptr);
}

// intrinsic(a, splat b[imm]) of a's type.
llvm::Value *MultiplySame(NeonLowering &n, llvm::StringRef intrinsic) {
  llvm::Value *a = n.arg(0), *b = n.arg(1);
  const bool mulx = intrinsic == "fmulx";
  const bool shape = mulx ? NeonLowering::IsFloatVector(a) : IsHalfOrWord(a);
  if (!shape || !NeonLowering::IsNeonVector(a) || !LaneOf(n, a, b))
    return nullptr;
  llvm::Value *splat = n.SplatLane(b, n.immediate(), LaneCount(a));
  return mulx ? Mulx(n, a, splat) : n.Neon(intrinsic, {a, splat}, 0, a->getType());
}

// intrinsic(a, b[imm]) on scalars: FMULX, or the 32-bit saturating multiplies (the 16-bit
// forms go through a vector, below).
llvm::Value *MultiplyScalarByLane(NeonLowering &n, llvm::StringRef intrinsic) {
  llvm::Value *a = n.arg(0), *b = n.arg(1);
  const bool mulx = intrinsic == "fmulx";
  const bool shape = mulx ? a->getType()->isFloatingPointTy() : a->getType()->isIntegerTy(32);
  if (!shape || !LaneOf(n, a, b))
    return nullptr;
  llvm::Value *lane = n.Lane(b, n.immediate());
  if (mulx)
    return Mulx(n, a, lane);
  // The scalar long multiply has one signature and is not overloaded.
  const bool overloaded = intrinsic != "sqdmulls.scalar";
  return n.Neon(intrinsic, {a, lane}, overloaded ? 1 : 0, nullptr);
}

// intrinsic(a, b[imm]) on 16- or 32-bit scalars, each in lane 0 of 64 bits.
llvm::Value *MultiplyScalarVia64(NeonLowering &n, llvm::StringRef intrinsic) {
  llvm::Value *a = n.arg(0), *b = n.arg(1);
  if (!IsHalfOrWord(a) || NeonLowering::Vector(a) || !LaneOf(n, a, b))
    return nullptr;
  return n.Unwrap(n.Neon(intrinsic, {n.Wrap(a, 64), n.Wrap(n.Lane(b, n.immediate()), 64)}, 1,
                         nullptr));
}

// a * b[imm] on floating-point scalars.
llvm::Value *VmulsLane(NeonLowering &n) {
  llvm::Value *a = n.arg(0), *b = n.arg(1);
  if (!a->getType()->isFloatingPointTy() || !LaneOf(n, a, b))
    return nullptr;
  return n.ir().CreateFMul(a, n.Lane(b, n.immediate()));
}

// SQDMULL of 16-bit scalars: each in lane 0 of 64 bits, the 32-bit product from lane 0.
llvm::Value *VqdmullhLane(NeonLowering &n) {
  llvm::Value *a = n.arg(0), *b = n.arg(1);
  if (!a->getType()->isIntegerTy(16) || !LaneOf(n, a, b))
    return nullptr;
  return n.Unwrap(n.Neon("sqdmull", {n.Wrap(a, 64), n.Wrap(n.Lane(b, n.immediate()), 64)}, 0,
                         n.IntegerType(32, 4)));
}

} // namespace

ZELTO_NEON_ROW(LowerVmulLane, MultiplyByLane(n, false))
ZELTO_NEON_ROW(LowerVfmulLane, MultiplyByLane(n, true))
ZELTO_NEON_ROW(LowerVmulsLane, VmulsLane(n))
ZELTO_NEON_ROW(LowerVmullLane, MultiplyLong(n, "smull"))
ZELTO_NEON_ROW(LowerVumullLane, MultiplyLong(n, "umull"))
ZELTO_NEON_ROW(LowerVqdmullLane, MultiplyLong(n, "sqdmull"))
ZELTO_NEON_ROW(LowerVmullHighLane, MultiplyHighLong(n, "smull"))
ZELTO_NEON_ROW(LowerVumullHighLane, MultiplyHighLong(n, "umull"))
ZELTO_NEON_ROW(LowerVqdmullHighLane, MultiplyHighLong(n, "sqdmull"))
ZELTO_NEON_ROW(LowerVmulxLane, MultiplySame(n, "fmulx"))
ZELTO_NEON_ROW(LowerVqdmulhLane, MultiplySame(n, "sqdmulh"))
ZELTO_NEON_ROW(LowerVqrdmulhLane, MultiplySame(n, "sqrdmulh"))
ZELTO_NEON_ROW(LowerVmulxsLane, MultiplyScalarByLane(n, "fmulx"))
ZELTO_NEON_ROW(LowerVqdmulhsLane, MultiplyScalarByLane(n, "sqdmulh"))
ZELTO_NEON_ROW(LowerVqrdmulhsLane, MultiplyScalarByLane(n, "sqrdmulh"))
ZELTO_NEON_ROW(LowerVqdmullsLane, MultiplyScalarByLane(n, "sqdmulls.scalar"))
ZELTO_NEON_ROW(LowerVqdmulhLaneScalar, MultiplyScalarVia64(n, "sqdmulh"))
ZELTO_NEON_ROW(LowerVqrdmulhLaneScalar, MultiplyScalarVia64(n, "sqrdmulh"))
ZELTO_NEON_ROW(LowerVqdmullhLane, VqdmullhLane(n))

} // namespace zelto
