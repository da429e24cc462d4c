/*
 * Marks functions and their floating-point instructions with an empty metadata node and tests for
 * that mark. The tests take the number GetExactFloatingPointKind gives for the same context,
 * because custom kinds are numbered per context.
 */
#include "intrinsics/exact_floating_point.h"

#include <llvm/IR/Function.h>
#include <llvm/IR/InstIterator.h>
#include <llvm/IR/Instruction.h>
#include <llvm/IR/Metadata.h>
#include <llvm/IR/Operator.h>

namespace zelto {

unsigned GetExactFloatingPointKind(llvm::LLVMContext &context) {
  return context.getMDKindID(kExactFloatingPointMetadataName);
}

void MarkExactFloatingPoint(llvm::Function &function) {
  llvm::LLVMContext &context = function.getContext();
  const unsigned kind = GetExactFloatingPointKind(context);
  llvm::MDNode *tag = llvm::MDNode::get(context, {});
  function.setMetadata(kind, tag);
  // Besides arithmetic, FPMathOperator covers compares, and calls, selects and phis of
  // floating-point type; loads, stores and integer instructions stay untagged.
  for (llvm::Instruction &instruction : llvm::instructions(function))
    if (llvm::isa<llvm::FPMathOperator>(instruction))
      instruction.setMetadata(kind, tag);
}

bool IsMarkedExactFloatingPoint(const llvm::Function &function, unsigned kind) {
  return function.hasMetadata() && function.getMetadata(kind) != nullptr;
}

bool IsMarkedExactFloatingPoint(const llvm::Instruction &instruction, unsigned kind) {
  return instruction.hasMetadataOtherThanDebugLoc() && instruction.getMetadata(kind) != nullptr;
}

} // namespace zelto
