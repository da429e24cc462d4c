/*
 * Emits the IR for address computation, loads, stores and aggregate members at the builder's
 * current position. Byte alignments pass through AlignmentFromBytes, and stores measure their
 * value with FixedSizeInBits to choose between a plain store and EmitZeroFill. Invariant loads
 * share one metadata tuple kept in the module itself, so no state lives outside the IR.
 */
#include "context/memory_access.h"

#include <llvm/ADT/bit.h>
#include <llvm/IR/Constants.h>
#include <llvm/IR/DataLayout.h>
#include <llvm/IR/Instructions.h>
#include <llvm/IR/LLVMContext.h>
#include <llvm/IR/Metadata.h>
#include <llvm/IR/Module.h>

namespace zelto {

uint64_t FixedSizeInBits(const llvm::Module &module, llvm::Type *type) {
  // The implicit conversion is what reports a scalable size.
  return module.getDataLayout().getTypeSizeInBits(type);
}

llvm::MaybeAlign AlignmentFromBytes(uint32_t bytes) {
  if (bytes == 0)
    return llvm::MaybeAlign();
  // Align requires a non-zero power of two, hence the early return for 0 and the rounding down: 12
  // becomes 8. Rounding up would promise more alignment than the caller stated.
  return llvm::Align(llvm::bit_floor(bytes));
}

llvm::CallInst *EmitZeroFill(FunctionBodyBuilder &builder, llvm::Value *pointer,
                             uint64_t sizeInBits, llvm::MaybeAlign alignment, bool isVolatile) {
  // Rounds up so that a partial last byte is cleared too: 1025 bits give 129 bytes.
  return builder.ir.CreateMemSet(pointer, builder.ir.getInt8(0), (sizeInBits + 7) / 8,
                                 alignment, isVolatile);
}

llvm::Value *EmitGetElementAddress(FunctionBodyBuilder &builder, llvm::Type *sourceElementType,
                                   llvm::Value *pointer, llvm::ArrayRef<llvm::Value *> indices) {
  // Only computes an address; no memory is read. The GEP is not marked inbounds, so it makes no
  // promise that the result stays inside the object.
  return builder.ir.CreateGEP(sourceElementType, pointer, indices);
}

namespace {

// The module's one invariant tuple, made on first use.
llvm::MDNode *InvariantTuple(llvm::Module &module) {
  llvm::NamedMDNode *named = module.getOrInsertNamedMetadata(kInvariantMetaName);
  // The operand check keeps repeated calls from growing the list. The tuple is empty because LLVM
  // requires an !invariant.load node to have no entries.
  if (named->getNumOperands() == 0)
    named->addOperand(llvm::MDTuple::get(module.getContext(), {}));
  return named->getOperand(0);
}

} // namespace

llvm::LoadInst *EmitLoad(FunctionBodyBuilder &builder, llvm::Type *type, llvm::Value *pointer,
                         const LoadOptions &options) {
  llvm::Module &module = *builder.module();
  llvm::LoadInst *load = builder.ir.CreateLoad(type, pointer);
  load->setVolatile(options.isVolatile);
  // CreateLoad has already set the type's ABI alignment, so an absent alignment leaves that in
  // place.
  if (llvm::MaybeAlign alignment = AlignmentFromBytes(options.alignment))
    load->setAlignment(*alignment);
  // LLVM accepts atomic loads only for integer, pointer and floating-point types of suitable size,
  // so the caller must not ask for one on an aggregate.
  if (options.atomic)
    load->setAtomic(llvm::AtomicOrdering::SequentiallyConsistent, llvm::SyncScope::System);
  if (options.invariant)
    load->setMetadata(llvm::LLVMContext::MD_invariant_load, InvariantTuple(module));
  if (options.dereferenceable) {
    // The implicit conversion is what reports a scalable size.
    const uint64_t bytes = module.getDataLayout().getTypeAllocSize(type);
    // LLVM's verifier accepts !dereferenceable on pointer loads only.
    if (type->isPointerTy())
      load->setMetadata(llvm::LLVMContext::MD_dereferenceable,
                        llvm::MDNode::get(module.getContext(),
                                          {llvm::ConstantAsMetadata::get(
                                              builder.ir.getInt64(bytes))}));
  }
  return load;
}

void EmitStore(FunctionBodyBuilder &builder, llvm::Value *pointer, llvm::Value *value,
               uint32_t alignment, bool isVolatile) {
  const uint64_t bits = FixedSizeInBits(*builder.module(), value->getType());
  // The limit is exclusive: [32 x i32] is exactly 1024 bits and is stored normally, while a zero
  // [33 x i32] has 1056 bits and becomes a 132-byte memset. Only a constant zero aggregate
  // qualifies, not a value that merely turns out zero at run time.
  if (bits > kZeroStoreMemsetThresholdBits && llvm::isa<llvm::ConstantAggregateZero>(value)) {
    EmitZeroFill(builder, pointer, bits, AlignmentFromBytes(alignment), isVolatile);
    return;
  }
  builder.ir.CreateAlignedStore(value, pointer, AlignmentFromBytes(alignment), isVolatile);
}

llvm::Value *EmitExtractFromAggregate(FunctionBodyBuilder &builder, llvm::Value *aggregate,
                                      uint32_t index) {
  // The builder may fold a constant aggregate, so the result need not be an instruction.
  return builder.ir.CreateExtractValue(aggregate, {index});
}

llvm::Value *EmitInsertIntoAggregate(FunctionBodyBuilder &builder, llvm::Value *aggregate,
                                     llvm::Value *value, uint32_t index) {
  return builder.ir.CreateInsertValue(aggregate, value, {index});
}

} // namespace zelto
