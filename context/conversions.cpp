/*
 * Emits casts, truth tests and selects at the builder's insertion point. The general conversions
 * let LLVM pick the cast from the two types and their signedness, while the pointer and bit casts
 * name theirs directly. Truth values are i1 in the IR but may be stored wider, so one function
 * narrows to i1 and another widens from it. Constant operands may be folded, so a result need not
 * be an instruction.
 */
#include "context/conversions.h"

#include "context/arithmetic.h"

#include <llvm/IR/Constants.h>
#include <llvm/IR/DataLayout.h>
#include <llvm/IR/InstrTypes.h>
#include <llvm/IR/Instructions.h>
#include <llvm/IR/Module.h>

namespace zelto {

llvm::Value *EmitConvertTo(FunctionBodyBuilder &builder, llvm::Value *value, bool sourceSigned,
                           llvm::Type *destinationType, bool destinationSigned) {
  // An inttoptr zero-extends a narrow integer, so a signed one is widened first. With 64-bit
  // pointers, i32 -1 becomes 64 set bits; without this step it would become 0xFFFFFFFF.
  if (sourceSigned && value->getType()->isIntegerTy() && destinationType->isPointerTy()) {
    const llvm::DataLayout &layout = builder.module()->getDataLayout();
    const uint64_t pointerBytes = layout.getTypeAllocSize(destinationType);
    if (layout.getTypeAllocSize(value->getType()) < pointerBytes)
      value = builder.ir.CreateSExt(value, builder.ir.getIntNTy(8 * pointerBytes));
  }
  // Chosen after the widening, from the value's current type. Source signedness picks sext or zext
  // for i32 to i64; destination signedness picks fptosi or fptoui for float to integer.
  const llvm::Instruction::CastOps opcode =
      llvm::CastInst::getCastOpcode(value, sourceSigned, destinationType, destinationSigned);
  return builder.ir.CreateCast(opcode, value, destinationType);
}

llvm::Value *EmitConvertToBool1(FunctionBodyBuilder &builder, llvm::Value *value) {
  llvm::Type *type = value->getType();
  if (type->isIntegerTy(1))
    return value;
  // A sign-extended i1 is nonzero exactly when the i1 is true, so the original is reused and no
  // compare is emitted.
  if (auto *extension = llvm::dyn_cast<llvm::SExtInst>(value))
    if (extension->getOperand(0)->getType()->isIntegerTy(1))
      return extension->getOperand(0);
  // The comparison is ordered, so NaN gives false, as do 0.0 and -0.0.
  if (IsFloatingPointValue(value))
    return builder.ir.CreateFCmpONE(value, llvm::ConstantFP::get(type, 0.0));
  return builder.ir.CreateICmpNE(value, llvm::Constant::getNullValue(type));
}

// Treated as unsigned so that true becomes 1, or 1.0 for a float; a signed i1 would give -1.
llvm::Value *EmitConvertBool1To(FunctionBodyBuilder &builder, llvm::Value *value,
                                llvm::Type *destinationType) {
  const llvm::Instruction::CastOps opcode =
      llvm::CastInst::getCastOpcode(value, false, destinationType, false);
  return builder.ir.CreateCast(opcode, value, destinationType);
}

llvm::Value *EmitPointerToInt(FunctionBodyBuilder &builder, llvm::Value *value,
                              llvm::Type *integerType) {
  return builder.ir.CreatePtrToInt(value, integerType);
}

// Unlike EmitConvertTo, this never sign-extends: a narrow integer is zero-extended to pointer
// width.
llvm::Value *EmitIntToPointer(FunctionBodyBuilder &builder, llvm::Value *value,
                              llvm::Type *pointerType) {
  return builder.ir.CreateIntToPtr(value, pointerType);
}

// Without a builder there is nowhere to put an instruction, so the value must be a constant and
// the result is one too.
llvm::Value *EmitBitCastTo(FunctionBodyBuilder *builder, llvm::Value *value, llvm::Type *type) {
  if (builder)
    return builder->ir.CreateBitCast(value, type);
  return llvm::ConstantExpr::getBitCast(llvm::cast<llvm::Constant>(value), type);
}

// Needs no data layout here: the result is a constant expression, resolved once the target's
// layout is known.
llvm::Constant *SizeOf(llvm::Type *type) { return llvm::ConstantExpr::getSizeOf(type); }

// Both values are computed before the select; it does not branch around either.
llvm::Value *EmitSelect(FunctionBodyBuilder &builder, llvm::Value *condition,
                        llvm::Value *trueValue, llvm::Value *falseValue) {
  return builder.ir.CreateSelect(condition, trueValue, falseValue);
}

} // namespace zelto
