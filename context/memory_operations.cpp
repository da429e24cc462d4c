/*
 * Emits memory comparison, copy, move, fill and stack allocation through the builder. Comparison
 * becomes a call to a named function declared in the module, whereas copy, move and fill use
 * LLVM's own memory intrinsics. Byte alignments go through AlignmentFromBytes first.
 */
#include "context/memory_operations.h"

#include "context/function_body_builder.h"
#include "context/memory_access.h"
#include "intrinsics/intrinsic_names.h"

#include <llvm/IR/DerivedTypes.h>
#include <llvm/IR/Function.h>
#include <llvm/Support/Alignment.h>

namespace zelto {

llvm::CallInst *EmitMemcmp(FunctionBodyBuilder &builder, llvm::Value *a, llvm::Value *b,
                           llvm::Value *size) {
  llvm::LLVMContext &context = builder.context();
  // Address space 0 is part of the signature, so a and b must be pointers in that space and size
  // must be an i64; LLVM rejects a call whose arguments differ from the function type.
  llvm::Type *pointer = llvm::PointerType::get(context, 0);
  auto *type = llvm::FunctionType::get(llvm::Type::getInt32Ty(context),
                                       {pointer, pointer, llvm::Type::getInt64Ty(context)},
                                       false);
  llvm::Function *memcmp =
      GetOrInsertTaggedFunction(*builder.module(), kMemcmpFunctionName, type, false);
  return builder.ir.CreateCall(type, memcmp, {a, b, size});
}

llvm::CallInst *EmitMemcpy(FunctionBodyBuilder &builder, llvm::Value *destination,
                           llvm::Value *source, llvm::Value *size, uint32_t alignment,
                           bool isVolatile) {
  // One alignment is claimed for both sides, so it must hold for the less aligned pointer: 16-byte
  // and 4-byte aligned buffers allow at most 4.
  llvm::MaybeAlign align = AlignmentFromBytes(alignment);
  return builder.ir.CreateMemCpy(destination, align, source, align, size, isVolatile);
}

llvm::CallInst *EmitMemmove(FunctionBodyBuilder &builder, llvm::Value *destination,
                            llvm::Value *source, llvm::Value *size, uint32_t alignment,
                            bool isVolatile) {
  // Unlike the copy above, a move permits the two ranges to overlap.
  llvm::MaybeAlign align = AlignmentFromBytes(alignment);
  return builder.ir.CreateMemMove(destination, align, source, align, size, isVolatile);
}

llvm::CallInst *EmitMemset(FunctionBodyBuilder &builder, llvm::Value *pointer,
                           llvm::Value *byteValue, llvm::Value *size, uint32_t alignment,
                           bool isVolatile) {
  // The fill value must be an i8, since the intrinsic repeats a single byte.
  return builder.ir.CreateMemSet(pointer, byteValue, size, AlignmentFromBytes(alignment),
                                 isVolatile);
}

llvm::AllocaInst *EmitAlloca(FunctionBodyBuilder &builder, llvm::Type *type,
                             llvm::Value *elementCount, uint32_t alignment, bool atEntry) {
  llvm::IRBuilderBase &ir = builder.ir;
  // Restores the block, insertion point (or no position) and debug location.
  llvm::IRBuilderBase::InsertPointGuard guard(ir);
  // An alloca inside a loop takes new stack space on each pass; in the entry block it runs once
  // per call. The element count must then be available there, such as a constant or a function
  // argument, and not a value computed later in the body.
  if (atEntry) {
    llvm::BasicBlock &entry = builder.function()->getEntryBlock();
    ir.SetInsertPoint(&entry, entry.getFirstNonPHIIt());
  }
  llvm::AllocaInst *alloca = ir.CreateAlloca(type, elementCount);
  if (llvm::MaybeAlign align = AlignmentFromBytes(alignment))
    alloca->setAlignment(*align);
  return alloca;
}

} // namespace zelto
