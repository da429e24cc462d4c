// The record behind ZeltoFunctionBodyBuilder: an instruction builder, the debug module the
// body was begun with, and the stack slots that mirror arguments.
//
// The system's own code generators build IR with the same instruction functions as the
// front end: they set a builder up in place at an existing block (or before an
// instruction), without debug information, and release it with DestroyFunctionBodyBuilder.
#pragma once

#include "context/handles.h"

#include <llvm/ADT/DenseMap.h>
#include <llvm/IR/IRBuilder.h>
#include <llvm/IR/Instructions.h>

#include <cstdint>

namespace zelto {

struct FunctionBodyBuilder {
  explicit FunctionBodyBuilder(llvm::BasicBlock *atEnd, DebugModule *debug = nullptr)
      : ir(atEnd), debugModule(debug) {}
  explicit FunctionBodyBuilder(llvm::Instruction *before) : ir(before) {}

  llvm::IRBuilder<> ir;
  DebugModule *debugModule = nullptr;
  llvm::SmallDenseMap<uint32_t, llvm::AllocaInst *, 4> argumentSlots;

  llvm::Function *function() const { return ir.GetInsertBlock()->getParent(); }
  llvm::Module *module() const { return function()->getParent(); }
  llvm::LLVMContext &context() const { return ir.getContext(); }
  // The handle the exported instruction functions take.
  ZeltoFunctionBodyBuilder handle() { return toHandle(this); }
};

// Releases the argument map and the instruction builder of a builder constructed in place
// (placement new into storage that another object or a stack frame owns); emits nothing and
// leaves the memory to its owner, which must not destroy the builder a second time.
inline void DestroyFunctionBodyBuilder(FunctionBodyBuilder *builder) {
  builder->~FunctionBodyBuilder();
}

} // namespace zelto
