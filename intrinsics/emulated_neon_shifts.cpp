// Shifts by an immediate: shift right and accumulate, shift and insert, saturating shifts of
// scalars, narrowing shifts into the upper half of a vector or of scalars, and widening
// shifts. Counts the instruction cannot encode give null.
#include "intrinsics/emulated_neon_operations.h"

#include "intrinsics/emulated_neon_lowering.h"

#include <llvm/IR/Constants.h>

#include <algorithm>

namespace zelto {
namespace {

using Arguments = llvm::ArrayRef<llvm::Value *>;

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
  const unsigned width = NeonLowering::ElementBits(b);
  if (a->getType() != b->getType() || !IsIntegerOperand(b) || !n.ImmediateIn(1, width))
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
  const unsigned width = NeonLowering::ElementBits(a);
  if (!IsIntegerScalar(a) || b->getType() != a->getType() || !IsNeonWidth(width) ||
      !n.ImmediateIn(right ? 1 : 0, right ? width : width - 1))
    return nullptr;
  return n.Unwrap(n.Neon(intrinsic, {n.Wrap(a, 64), n.Wrap(b, 64)}, 1, nullptr, n.immediate()));
}

// The saturating shifts left of a scalar by imm (0 to W - 1), each operand in lane 0 of 64
// bits.
llvm::Value *ShiftScalar(NeonLowering &n, llvm::StringRef intrinsic) {
  llvm::Value *a = n.arg(0);
  const unsigned width = NeonLowering::ElementBits(a);
  if (!IsIntegerScalar(a) || !IsNeonWidth(width) || !n.ImmediateIn(0, width - 1))
    return nullptr;
  llvm::Value *count = llvm::ConstantInt::get(a->getType(), n.immediate());
  return n.Unwrap(n.Neon(intrinsic, {n.Wrap(a, 64), n.Wrap(count, 64)}, 1, nullptr));
}

// Widening shift left of a vector (or its upper half) by 0 to W. The signed product always
// fits; the unsigned one can set the sign bit, so it has no signed wrap flag.
llvm::Value *ShiftLeftLong(NeonLowering &n, bool isSigned, bool upperHalf) {
  llvm::Value *a = n.arg(0);
  const unsigned width = NeonLowering::ElementBits(a);
  if (!NeonLowering::IsIntegerVector(a) || width > 32 || !n.ImmediateIn(0, width))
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
  const unsigned width = NeonLowering::ElementBits(wide);
  return NeonLowering::IsIntegerVector(wide) && width >= 16 && width <= 64 &&
         NeonLowering::IsIntegerVector(narrow) &&
         NeonLowering::Lanes(narrow) == NeonLowering::Lanes(wide) &&
         NeonLowering::ElementBits(narrow) == width / 2 && n.ImmediateIn(1, width / 2);
}

llvm::Value *TruncatingShiftRight(NeonLowering &n, llvm::Value *wide) {
  llvm::IRBuilder<> &ir = n.ir();
  const unsigned width = NeonLowering::ElementBits(wide);
  llvm::Value *shifted = ir.CreateLShr(wide, llvm::ConstantInt::get(wide->getType(), n.immediate()));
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
  const unsigned width = NeonLowering::ElementBits(a);
  if (!IsIntegerScalar(a) || width < 16 || width > 64 || !IsNeonWidth(width) ||
      !n.ImmediateIn(1, width / 2))
    return nullptr;
  llvm::Type *narrow = n.IntegerType(width / 2, 128 / width);
  return n.Unwrap(n.Neon(intrinsic, {n.Wrap(a, 128)}, 0, narrow, n.immediate()));
}

} // namespace

llvm::Value *LowerVsra(FunctionBodyBuilder &builder, Arguments arguments, int32_t immediate) {
  return NeonLowering::Run(builder, arguments, immediate,
                           [](NeonLowering &n) { return ShiftRightAccumulate(n, true); });
}
llvm::Value *LowerVlsra(FunctionBodyBuilder &builder, Arguments arguments, int32_t immediate) {
  return NeonLowering::Run(builder, arguments, immediate,
                           [](NeonLowering &n) { return ShiftRightAccumulate(n, false); });
}
llvm::Value *LowerVrsradN(FunctionBodyBuilder &builder, Arguments arguments, int32_t immediate) {
  return NeonLowering::Run(builder, arguments, immediate, [](NeonLowering &n) {
    return RoundingShiftRightAccumulate(n, "srshl");
  });
}
llvm::Value *LowerVursradN(FunctionBodyBuilder &builder, Arguments arguments, int32_t immediate) {
  return NeonLowering::Run(builder, arguments, immediate, [](NeonLowering &n) {
    return RoundingShiftRightAccumulate(n, "urshl");
  });
}
llvm::Value *LowerVsliScalarN(FunctionBodyBuilder &builder, Arguments arguments,
                              int32_t immediate) {
  return NeonLowering::Run(builder, arguments, immediate,
                           [](NeonLowering &n) { return InsertScalar(n, "vsli", false); });
}
llvm::Value *LowerVsriScalarN(FunctionBodyBuilder &builder, Arguments arguments,
                              int32_t immediate) {
  return NeonLowering::Run(builder, arguments, immediate,
                           [](NeonLowering &n) { return InsertScalar(n, "vsri", true); });
}

llvm::Value *LowerVshrn(FunctionBodyBuilder &builder, Arguments arguments, int32_t immediate) {
  return NeonLowering::Run(builder, arguments, immediate, [](NeonLowering &n) -> llvm::Value * {
    llvm::Value *a = n.arg(0);
    const unsigned width = NeonLowering::ElementBits(a);
    if (!NeonLowering::IsIntegerVector(a) || width < 16 || width > 64 ||
        !n.ImmediateIn(1, width / 2))
      return nullptr;
    return TruncatingShiftRight(n, a);
  });
}
llvm::Value *LowerVshrnHigh(FunctionBodyBuilder &builder, Arguments arguments,
                            int32_t immediate) {
  return NeonLowering::Run(builder, arguments, immediate, [](NeonLowering &n) -> llvm::Value * {
    if (!NarrowsTo(n, n.arg(1), n.arg(0)))
      return nullptr;
    return n.Concatenate(n.arg(0), TruncatingShiftRight(n, n.arg(1)));
  });
}

llvm::Value *LowerVshll(FunctionBodyBuilder &builder, Arguments arguments, int32_t immediate) {
  return NeonLowering::Run(builder, arguments, immediate,
                           [](NeonLowering &n) { return ShiftLeftLong(n, true, false); });
}
llvm::Value *LowerVshllHigh(FunctionBodyBuilder &builder, Arguments arguments,
                            int32_t immediate) {
  return NeonLowering::Run(builder, arguments, immediate,
                           [](NeonLowering &n) { return ShiftLeftLong(n, true, true); });
}
llvm::Value *LowerVushll(FunctionBodyBuilder &builder, Arguments arguments, int32_t immediate) {
  return NeonLowering::Run(builder, arguments, immediate,
                           [](NeonLowering &n) { return ShiftLeftLong(n, false, false); });
}
llvm::Value *LowerVushllHigh(FunctionBodyBuilder &builder, Arguments arguments,
                             int32_t immediate) {
  return NeonLowering::Run(builder, arguments, immediate,
                           [](NeonLowering &n) { return ShiftLeftLong(n, false, true); });
}

llvm::Value *LowerVqshlScalarN(FunctionBodyBuilder &builder, Arguments arguments,
                               int32_t immediate) {
  return NeonLowering::Run(builder, arguments, immediate,
                           [](NeonLowering &n) { return ShiftScalar(n, "sqshl"); });
}
llvm::Value *LowerVuqshlScalarN(FunctionBodyBuilder &builder, Arguments arguments,
                                int32_t immediate) {
  return NeonLowering::Run(builder, arguments, immediate,
                           [](NeonLowering &n) { return ShiftScalar(n, "uqshl"); });
}
llvm::Value *LowerVqshluScalarN(FunctionBodyBuilder &builder, Arguments arguments,
                                int32_t immediate) {
  return NeonLowering::Run(builder, arguments, immediate,
                           [](NeonLowering &n) { return ShiftScalar(n, "sqshlu"); });
}

// SQSHLU of a vector by a count (0 to W - 1) in every lane.
llvm::Value *LowerVqshluN(FunctionBodyBuilder &builder, Arguments arguments, int32_t immediate) {
  return NeonLowering::Run(builder, arguments, immediate, [](NeonLowering &n) -> llvm::Value * {
    llvm::Value *a = n.arg(0);
    if (!NeonLowering::IsIntegerVector(a) || !n.ImmediateIn(0, NeonLowering::ElementBits(a) - 1))
      return nullptr;
    llvm::Value *count = llvm::ConstantInt::get(a->getType(), n.immediate());
    return n.Neon("sqshlu", {a, count}, 0, a->getType());
  });
}

llvm::Value *LowerVrshrnHigh(FunctionBodyBuilder &builder, Arguments arguments,
                             int32_t immediate) {
  return NeonLowering::Run(builder, arguments, immediate,
                           [](NeonLowering &n) { return NarrowHigh(n, "rshrn"); });
}
llvm::Value *LowerVqshrnHigh(FunctionBodyBuilder &builder, Arguments arguments,
                             int32_t immediate) {
  return NeonLowering::Run(builder, arguments, immediate,
                           [](NeonLowering &n) { return NarrowHigh(n, "sqshrn"); });
}
llvm::Value *LowerVqshrunHigh(FunctionBodyBuilder &builder, Arguments arguments,
                              int32_t immediate) {
  return NeonLowering::Run(builder, arguments, immediate,
                           [](NeonLowering &n) { return NarrowHigh(n, "sqshrun"); });
}
llvm::Value *LowerVqrshrnHigh(FunctionBodyBuilder &builder, Arguments arguments,
                              int32_t immediate) {
  return NeonLowering::Run(builder, arguments, immediate,
                           [](NeonLowering &n) { return NarrowHigh(n, "sqrshrn"); });
}
llvm::Value *LowerVqrshrunHigh(FunctionBodyBuilder &builder, Arguments arguments,
                               int32_t immediate) {
  return NeonLowering::Run(builder, arguments, immediate,
                           [](NeonLowering &n) { return NarrowHigh(n, "sqrshrun"); });
}
llvm::Value *LowerVuqshrnHigh(FunctionBodyBuilder &builder, Arguments arguments,
                              int32_t immediate) {
  return NeonLowering::Run(builder, arguments, immediate,
                           [](NeonLowering &n) { return NarrowHigh(n, "uqshrn"); });
}
llvm::Value *LowerVuqrshrnHigh(FunctionBodyBuilder &builder, Arguments arguments,
                               int32_t immediate) {
  return NeonLowering::Run(builder, arguments, immediate,
                           [](NeonLowering &n) { return NarrowHigh(n, "uqrshrn"); });
}

llvm::Value *LowerVqshrnScalarN(FunctionBodyBuilder &builder, Arguments arguments,
                                int32_t immediate) {
  return NeonLowering::Run(builder, arguments, immediate,
                           [](NeonLowering &n) { return NarrowScalar(n, "sqshrn"); });
}
llvm::Value *LowerVqshrunScalarN(FunctionBodyBuilder &builder, Arguments arguments,
                                 int32_t immediate) {
  return NeonLowering::Run(builder, arguments, immediate,
                           [](NeonLowering &n) { return NarrowScalar(n, "sqshrun"); });
}
llvm::Value *LowerVqrshrnScalarN(FunctionBodyBuilder &builder, Arguments arguments,
                                 int32_t immediate) {
  return NeonLowering::Run(builder, arguments, immediate,
                           [](NeonLowering &n) { return NarrowScalar(n, "sqrshrn"); });
}
llvm::Value *LowerVqrshrunScalarN(FunctionBodyBuilder &builder, Arguments arguments,
                                  int32_t immediate) {
  return NeonLowering::Run(builder, arguments, immediate,
                           [](NeonLowering &n) { return NarrowScalar(n, "sqrshrun"); });
}
llvm::Value *LowerVuqshrnScalarN(FunctionBodyBuilder &builder, Arguments arguments,
                                 int32_t immediate) {
  return NeonLowering::Run(builder, arguments, immediate,
                           [](NeonLowering &n) { return NarrowScalar(n, "uqshrn"); });
}
llvm::Value *LowerVuqrshrnScalarN(FunctionBodyBuilder &builder, Arguments arguments,
                                  int32_t immediate) {
  return NeonLowering::Run(builder, arguments, immediate,
                           [](NeonLowering &n) { return NarrowScalar(n, "uqrshrn"); });
}

} // namespace zelto
