/*
 * Emits the IR for source-level operators through the builder it is given. Most operations look at
 * the left operand alone to choose between integer and floating-point forms, so both operands must
 * already have matching types. LLVM integer types carry no sign, which is why division, remainder,
 * right shift and comparison take it as a flag. Comparisons first look up their predicates in
 * PredicatesOf.
 */
#include "context/arithmetic.h"

#include "intrinsics/intrinsic_functions.h"

#include <llvm/IR/Constants.h>
#include <llvm/IR/InstrTypes.h>
#include <llvm/IR/Type.h>

namespace zelto {

bool IsFloatingPointValue(const llvm::Value *value) {
  // The scalar type is the element type for a vector, so <4 x float> counts as floating point.
  return value->getType()->getScalarType()->isFloatingPointTy();
}

llvm::Value *EmitAdd(FunctionBodyBuilder &builder, llvm::Value *left, llvm::Value *right,
                     bool noWrap) {
  if (IsFloatingPointValue(left))
    return builder.ir.CreateFAdd(left, right);
  // With both flags set, the result must fit signed and unsigned alike: -1 + 1 is fine as signed
  // but wraps as unsigned, so it becomes poison.
  return builder.ir.CreateAdd(left, right, "", noWrap, noWrap);
}

llvm::Value *EmitSub(FunctionBodyBuilder &builder, llvm::Value *left, llvm::Value *right,
                     bool noWrap) {
  if (IsFloatingPointValue(left))
    return builder.ir.CreateFSub(left, right);
  return builder.ir.CreateSub(left, right, "", noWrap, noWrap);
}

llvm::Value *EmitMul(FunctionBodyBuilder &builder, llvm::Value *left, llvm::Value *right,
                     bool noWrap) {
  if (IsFloatingPointValue(left))
    return builder.ir.CreateFMul(left, right);
  return builder.ir.CreateMul(left, right, "", noWrap, noWrap);
}

llvm::Value *EmitDiv(FunctionBodyBuilder &builder, llvm::Value *left, llvm::Value *right,
                     bool isSigned) {
  if (IsFloatingPointValue(left))
    return builder.ir.CreateFDiv(left, right);
  // The same i8 bits 0xF8 divided by 2 give -4 signed and 124 unsigned. No test for a zero divisor
  // is emitted; callers must rule it out.
  return isSigned ? builder.ir.CreateSDiv(left, right) : builder.ir.CreateUDiv(left, right);
}

llvm::Value *EmitRem(FunctionBodyBuilder &builder, llvm::Value *left, llvm::Value *right,
                     bool isSigned) {
  if (IsFloatingPointValue(left))
    return EmitIntrinsicFmod(builder, left, right);
  // The signed remainder takes the sign of the dividend: -7 and 3 give -1.
  return isSigned ? builder.ir.CreateSRem(left, right) : builder.ir.CreateURem(left, right);
}

llvm::Value *EmitAnd(FunctionBodyBuilder &builder, llvm::Value *left, llvm::Value *right) {
  return builder.ir.CreateAnd(left, right);
}

llvm::Value *EmitOr(FunctionBodyBuilder &builder, llvm::Value *left, llvm::Value *right) {
  return builder.ir.CreateOr(left, right);
}

llvm::Value *EmitXor(FunctionBodyBuilder &builder, llvm::Value *left, llvm::Value *right) {
  return builder.ir.CreateXor(left, right);
}

llvm::Value *EmitNot(FunctionBodyBuilder &builder, llvm::Value *value) {
  return builder.ir.CreateNot(value);
}

llvm::Value *EmitNeg(FunctionBodyBuilder &builder, llvm::Value *value) {
  // A real negation flips the sign bit, so 0.0 becomes -0.0; subtracting from zero would give 0.0.
  if (IsFloatingPointValue(value))
    return builder.ir.CreateFNeg(value);
  // No wrap flags are set, so the smallest value is well defined and maps to itself: i8 -128 stays
  // -128.
  return builder.ir.CreateSub(llvm::Constant::getNullValue(value->getType()), value);
}

llvm::Value *EmitShiftLeft(FunctionBodyBuilder &builder, llvm::Value *left, llvm::Value *right) {
  // A shift amount equal to or above the bit width yields poison; nothing here masks it.
  return builder.ir.CreateShl(left, right);
}

llvm::Value *EmitShiftRight(FunctionBodyBuilder &builder, llvm::Value *left, llvm::Value *right,
                            bool isSigned) {
  // For i8 -8 shifted by one, the arithmetic form copies the sign bit and gives -4; the logical
  // form shifts in a zero and gives 124.
  return isSigned ? builder.ir.CreateAShr(left, right) : builder.ir.CreateLShr(left, right);
}

namespace {

struct ComparisonPredicates {
  llvm::CmpInst::Predicate integer, integerFlagged, floating, floatingFlagged;
};

// Ordered predicates are false when an operand is NaN, unordered ones true. A flagged LessThan is
// thus the exact negation of an unflagged GreaterOrEqual.
ComparisonPredicates PredicatesOf(Comparison comparison) {
  using P = llvm::CmpInst::Predicate;
  switch (comparison) {
  case Comparison::LessThan:
    return {P::ICMP_SLT, P::ICMP_ULT, P::FCMP_OLT, P::FCMP_ULT};
  case Comparison::LessOrEqual:
    return {P::ICMP_SLE, P::ICMP_ULE, P::FCMP_OLE, P::FCMP_ULE};
  case Comparison::GreaterThan:
    return {P::ICMP_SGT, P::ICMP_UGT, P::FCMP_OGT, P::FCMP_UGT};
  case Comparison::GreaterOrEqual:
    return {P::ICMP_SGE, P::ICMP_UGE, P::FCMP_OGE, P::FCMP_UGE};
  case Comparison::Equal:
    return {P::ICMP_EQ, P::ICMP_EQ, P::FCMP_OEQ, P::FCMP_OEQ};
  case Comparison::NotEqual:
    // Unordered, unlike Equal's ordered predicate, so NaN != NaN is true and the two remain
    // opposites.
    return {P::ICMP_NE, P::ICMP_NE, P::FCMP_UNE, P::FCMP_UNE};
  }
  llvm_unreachable("unknown comparison");
}

} // namespace

llvm::Value *EmitCompare(FunctionBodyBuilder &builder, Comparison comparison, llvm::Value *left,
                         llvm::Value *right, bool unsignedOrUnordered) {
  const ComparisonPredicates predicates = PredicatesOf(comparison);
  if (IsFloatingPointValue(left))
    return builder.ir.CreateFCmp(
        unsignedOrUnordered ? predicates.floatingFlagged : predicates.floating, left, right);
  const bool equality = comparison == Comparison::Equal || comparison == Comparison::NotEqual;
  // Vectors of pointers fail this test and, like ordering comparisons of pointers, reach the icmp
  // unconverted.
  if (equality && left->getType()->isPointerTy()) {
    left = builder.ir.CreatePtrToInt(left, builder.ir.getInt64Ty());
    right = builder.ir.CreatePtrToInt(right, builder.ir.getInt64Ty());
  }
  return builder.ir.CreateICmp(
      unsignedOrUnordered ? predicates.integerFlagged : predicates.integer, left, right);
}

} // namespace zelto
