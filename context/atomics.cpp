/*
 * Emits atomic operations and a fence, all sequentially consistent and visible to the whole
 * system. Read-modify-write and compare-exchange return the value memory held before the
 * operation. Pointer operands travel as integers of pointer width, and the old value is turned
 * back into a pointer, so callers see the type they passed in.
 */
#include "context/atomics.h"

#include "context/function_body_builder.h"

#include <llvm/IR/DataLayout.h>
#include <llvm/IR/Instructions.h>

namespace zelto {

namespace {

constexpr llvm::AtomicOrdering kOrdering = llvm::AtomicOrdering::SequentiallyConsistent;

llvm::Value *EmitReadModifyWrite(FunctionBodyBuilder &builder, llvm::AtomicRMWInst::BinOp op,
                                 llvm::Value *pointer, llvm::Value *value) {
  // The empty alignment makes the IR builder derive it from the value's size, 4 bytes for an i32,
  // so the address must be aligned accordingly.
  return builder.ir.CreateAtomicRMW(op, pointer, value, llvm::MaybeAlign(), kOrdering,
                                    llvm::SyncScope::System);
}

// The integer as wide as a pointer of address space 0.
llvm::IntegerType *PointerWideInt(FunctionBodyBuilder &builder) {
  return builder.module()->getDataLayout().getIntPtrType(builder.context(), 0);
}

} // namespace

llvm::Value *EmitAtomicAdd(FunctionBodyBuilder &builder, llvm::Value *pointer, llvm::Value *value) {
  // The result is the old value: adding 3 to a stored 5 returns 5 and leaves 8.
  return EmitReadModifyWrite(builder, llvm::AtomicRMWInst::Add, pointer, value);
}

llvm::Value *EmitAtomicSub(FunctionBodyBuilder &builder, llvm::Value *pointer, llvm::Value *value) {
  return EmitReadModifyWrite(builder, llvm::AtomicRMWInst::Sub, pointer, value);
}

llvm::Value *EmitAtomicExchange(FunctionBodyBuilder &builder, llvm::Value *pointer,
                                llvm::Value *value) {
  llvm::Type *type = value->getType();
  if (!type->isPointerTy())
    return EmitReadModifyWrite(builder, llvm::AtomicRMWInst::Xchg, pointer, value);
  llvm::IRBuilderBase &ir = builder.ir;
  llvm::Value *asInt = ir.CreatePtrToInt(value, PointerWideInt(builder));
  llvm::Value *old = EmitReadModifyWrite(builder, llvm::AtomicRMWInst::Xchg, pointer, asInt);
  return ir.CreateIntToPtr(old, type);
}

llvm::Value *EmitAtomicCompareExchange(FunctionBodyBuilder &builder, llvm::Value *pointer,
                                       llvm::Value *comparand, llvm::Value *newValue) {
  llvm::IRBuilderBase &ir = builder.ir;
  llvm::Type *type = comparand->getType();
  // The comparand's type decides for both operands, so newValue must be a pointer whenever the
  // comparand is one.
  bool viaInt = type->isPointerTy();
  if (viaInt) {
    llvm::IntegerType *intType = PointerWideInt(builder);
    comparand = ir.CreatePtrToInt(comparand, intType);
    newValue = ir.CreatePtrToInt(newValue, intType);
  }
  // The second ordering applies when the comparison fails, so a failed exchange is still a
  // sequentially consistent load.
  llvm::Value *pair = ir.CreateAtomicCmpXchg(pointer, comparand, newValue, llvm::MaybeAlign(),
                                             kOrdering, kOrdering, llvm::SyncScope::System);
  // The instruction yields the old value and a success bit. The bit is dropped; callers detect
  // success by comparing the result with their comparand.
  llvm::Value *old = ir.CreateExtractValue(pair, 0);
  return viaInt ? ir.CreateIntToPtr(old, type) : old;
}

llvm::Instruction *EmitAtomicMemoryBarrier(FunctionBodyBuilder &builder) {
  return builder.ir.CreateFence(kOrdering, llvm::SyncScope::System);
}

} // namespace zelto
