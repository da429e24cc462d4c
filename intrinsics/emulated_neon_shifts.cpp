// Shifts by an immediate: shift right and accumulate, shift and insert, saturating shifts of
// scalars, narrowing shifts into the upper half of a vector or of scalars, and widening
// shifts. Counts the instruction cannot encode give null.
#include "intrinsics/emulated_neon_operations.h"

#include "intrinsics/emulated_neon_lowering.h"

#include <llvm/IR/Constants.h>

#include <algorithm>

namespace zelto {
namespace {

bool IsIntegerScalar(const llvm::Value *value) { return value->getType()->isIntegerTy(); }

bool IsIntegerOperand(const llvm::Value *value) {
  return IsIntegerScalar(value) || NeonLowering::IsIntegerVector(value);
}

// Lane widths of a Neon integer.
bool IsNeonWidth(unsigned bits) { return bits == 8 || bits == 16 || bits == 32 || bits == 64; }

// (b >> imm) + a, imm from 1 to the width. An arithmetic shift by the width gives what a
// shift by width - 1 gives (every bit the sign); a logical one gives 0, so a is the result.
llvm::Value *ShiftRightAccumulate(NeonLowering &n, bool arithmetic) {
  llvm::Value *a = n.arg(0), *b = n.arg(1);
  const unsigned width = ElementBits(b);
  if (a->getType() != b->getType() || !IsIntegerOperand(b) || !IsNeonWidth(width) ||
      !n.ImmediateIn(1, width))
    return nullptr;
  llvm::IRBuilder<> &ir = n.ir();
  if (!arithmetic && static_cast<unsigned>(n.immediate()) == width)
    return a;
  const unsigned count = std::min(static_cast<unsigned>(n.immediate()), width - 1);
  llvm::Constant *amount = llvm::ConstantInt::get(b->getType(), count);
  return ir.CreateAdd(arithmetic ? ir.CreateAShr(b, amount) : ir.CreateLShr(b, amount), a);
}

// a + (b >> imm) rounded, on 64-bit scalars: the rounding shift left by -imm.
llvm::Value *RoundingShiftRightAccumulate(NeonLowering &n, llvm::StringRef intrinsic) {
  llvm::Value *a = n.arg(0), *b = n.arg(1);
  if (!a->getType()->isIntegerTy(64) || b->getType() != a->getType() || !n.ImmediateIn(1, 64))
    return nullptr;
  llvm::Value *shifted =
      n.Neon(intrinsic, {b, n.ir().getInt64(static_cast<uint64_t>(-int64_t{n.immediate()}))}, 1,
             nullptr);
  return shifted ? n.ir().CreateAdd(shifted, a) : nullptr;
}

// SLI (counts 0 to W - 1) and SRI (1 to W) of two scalars, each in lane 0 of 64 bits.
llvm::Value *InsertScalar(NeonLowering &n, llvm::StringRef intrinsic, bool right) {
  llvm::Value *a = n.arg(0), *b = n.arg(1);
  const unsigned width = ElementBits(a);
  if (!IsIntegerScalar(a) || b->getType() != a->getType() || !IsNeonWidth(width) ||
      !n.ImmediateIn(right ? 1 : 0, right ? width : width - 1))
    return nullptr;
  return n.Unwrap(n.Neon(intrinsic, {n.Wrap(a, 64), n.Wrap(b, 64)}, 1, nullptr, n.immediate()));
}

// The saturating shifts left of a scalar by imm (0 to W - 1), each operand in lane 0 of 64
// bits.
llvm::Value *ShiftScalar(NeonLowering &n, llvm::StringRef intrinsic) {
  llvm::Value *a = n.arg(0);
  const unsigned width = ElementBits(a);
  if (!IsIntegerScalar(a) || !IsNeonWidth(width) || !n.ImmediateIn(0, width - 1))
    return nullptr;
  llvm::Value *count = llvm::ConstantInt::get(a->getType(), n.immediate());
  return n.Unwrap(n.Neon(intrinsic, {n.Wrap(a, 64), n.Wrap(count, 64)}, 1, nullptr));
}

// Widening shift left of a vector (or its upper half) by 0 to W. The signed product always
// fits; the unsigned one can set the sign bit, so it has no signed wrap flag.
llvm::Value *ShiftLeftLong(NeonLowering &n, bool isSigned, bool upperHalf) {
  llvm::Value *a = n.arg(0);
  const unsigned width = ElementBits(a);
  if (!NeonLowering::IsIntegerVector(a) || width > 32 || !IsNeonWidth(width) ||
      !n.ImmediateIn(0, width))
    return nullptr;
  if (upperHalf && !(a = n.UpperHalf(a)))
    return nullptr;
  llvm::IRBuilder<> &ir = n.ir();
  llvm::Type *wide = n.WithIntegerBits(a->getType(), 2 * width);
  llvm::Value *extended = isSigned ? ir.CreateSExt(a, wide) : ir.CreateZExt(a, wide);
  return ir.CreateShl(extended, llvm::ConstantInt::get(wide, n.immediate()), "",
                      /*HasNUW=*/!isSigned, /*HasNSW=*/isSigned);
}

// Whether `narrow` has the lanes of the vector `wide` at half their width and the count fits
// a narrowing shift (1 to W/2).
bool NarrowsTo(const NeonLowering &n, const llvm::Value *wide, const llvm::Value *narrow) {
  const unsigned width = ElementBits(wide);
  return NeonLowering::IsIntegerVector(wide) && width >= 16 && IsNeonWidth(width) &&
         NeonLowering::IsIntegerVector(narrow) &&
         LaneCount(narrow) == LaneCount(wide) &&
         ElementBits(narrow) == width / 2 && n.ImmediateIn(1, width / 2);
}

llvm::Value *TruncatingShiftRight(NeonLowering &n, llvm::Value *wide) {
  llvm::IRBuilder<> &ir = n.ir();
  const unsigned width = ElementBits(wide);
  llvm::Value *shifted =
      ir.CreateLShr(wide, llvm::ConstantInt::get(wide->getType(), n.immediate()));
  return ir.CreateTrunc(shifted, n.WithIntegerBits(wide->getType(), width / 2));
}

// a in the lower half, b narrowed by the intrinsic in the upper half.
llvm::Value *NarrowHigh(NeonLowering &n, llvm::StringRef intrinsic) {
  llvm::Value *a = n.arg(0), *b = n.arg(1);
  if (!NarrowsTo(n, b, a))
    return nullptr;
  return n.Concatenate(a, n.Neon(intrinsic, {b}, 0, a->getType(), n.immediate()));
}

// A scalar narrowed by the intrinsic, in lane 0 of 128 bits.
llvm::Value *NarrowScalar(NeonLowering &n, llvm::StringRef intrinsic) {
  llvm::Value *a = n.arg(0);
  const unsigned width = ElementBits(a);
  if (!IsIntegerScalar(a) || width < 16 || !IsNeonWidth(width) || !n.ImmediateIn(1, width / 2))
    return nullptr;
  llvm::Type *narrow = n.IntegerType(width / 2, 128 / width);
  return n.Unwrap(n.Neon(intrinsic, {n.Wrap(a, 128)}, 0, narrow, n.immediate()));
}

llvm::Value *Vshrn(NeonLowering &n) {
  llvm::Value *a = n.arg(0);
  const unsigned width = ElementBits(a);
  if (!NeonLowering::IsIntegerVector(a) || width < 16 || !IsNeonWidth(width) ||
      !n.ImmediateIn(1, width / 2))
    return nullptr;
  return TruncatingShiftRight(n, a);
}

llvm::Value *VshrnHigh(NeonLowering &n) {
  if (!NarrowsTo(n, n.arg(1), n.arg(0)))
    return nullptr;
  return n.Concatenate(n.arg(0), TruncatingShiftRight(n, n.arg(1)));
}

// SQSHLU of a vector by a count (0 to W - 1) in every lane.
llvm::Value *VqshluN(NeonLowering &n) {
  llvm::Value *a = n.arg(0);
  if (!NeonLowering::IsIntegerVector(a) || !n.ImmediateIn(0, ElementBits(a) - 1))
    return nullptr;
  llvm::Value *count = llvm::ConstantInt::get(a->getType(), n.immediate());
  return n.Neon("sqshlu", {a, count}, 0, a->getType());
}

} // namespace

ZELTO_NEON_ROW(LowerVsra, ShiftRightAccumulate(n, true))
ZELTO_NEON_ROW(LowerVlsra, ShiftRightAccumulate(n, false))
ZELTO_NEON_ROW(LowerVrsradN, RoundingShiftRightAccumulate(n, "srshl"))
ZELTO_NEON_ROW(LowerVursradN, RoundingShiftRightAccumulate(n, "urshl"))
ZELTO_NEON_ROW(LowerVsliScalarN, InsertScalar(n, "vsli", false))
ZELTO_NEON_ROW(LowerVsriScalarN, InsertScalar(n, "vsri", true))
ZELTO_NEON_ROW(LowerVshrn, Vshrn(n))
ZELTO_NEON_ROW(LowerVshrnHigh, VshrnHigh(n))
ZELTO_NEON_ROW(LowerVshll, ShiftLeftLong(n, true, false))
ZELTO_NEON_ROW(LowerVshllHigh, ShiftLeftLong(n, true, true))
ZELTO_NEON_ROW(LowerVushll, ShiftLeftLong(n, false, false))
ZELTO_NEON_ROW(LowerVushllHigh, ShiftLeftLong(n, false, true))
ZELTO_NEON_ROW(LowerVqshlScalarN, ShiftScalar(n, "sqshl"))
ZELTO_NEON_ROW(LowerVuqshlScalarN, ShiftScalar(n, "uqshl"))
ZELTO_NEON_ROW(LowerVqshluScalarN, ShiftScalar(n, "sqshlu"))
ZELTO_NEON_ROW(LowerVqshluN, VqshluN(n))
ZELTO_NEON_ROW(LowerVrshrnHigh, NarrowHigh(n, "rshrn"))
ZELTO_NEON_ROW(LowerVqshrnHigh, NarrowHigh(n, "sqshrn"))
ZELTO_NEON_ROW(LowerVqshrunHigh, NarrowHigh(n, "sqshrun"))
ZELTO_NEON_ROW(LowerVqrshrnHigh, NarrowHigh(n, "sqrshrn"))
ZELTO_NEON_ROW(LowerVqrshrunHigh, NarrowHigh(n, "sqrshrun"))
ZELTO_NEON_ROW(LowerVuqshrnHigh, NarrowHigh(n, "uqshrn"))
ZELTO_NEON_ROW(LowerVuqrshrnHigh, NarrowHigh(n, "uqrshrn"))
ZELTO_NEON_ROW(LowerVqshrnScalarN, NarrowScalar(n, "sqshrn"))
ZELTO_NEON_ROW(LowerVqshrunScalarN, NarrowScalar(n, "sqshrun"))
ZELTO_NEON_ROW(LowerVqrshrnScalarN, NarrowScalar(n, "sqrshrn"))
ZELTO_NEON_ROW(LowerVqrshrunScalarN, NarrowScalar(n, "sqrshrun"))
ZELTO_NEON_ROW(LowerVuqshrnScalarN, NarrowScalar(n, "uqshrn"))
ZELTO_NEON_ROW(LowerVuqrshrnScalarN, NarrowScalar(n, "uqrshrn"))

} // namespace zelto
