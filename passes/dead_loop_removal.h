// Deletes outermost loops whose execution has no observable effect.
#pragma once

#include <llvm/IR/PassManager.h>

namespace zelto {

// An outermost loop is deleted when nothing in it may have side effects, no value it
// computes is used outside it, it is entered from a preheader and left by one edge to an
// exit of its own, and it is known to end: scalar evolution bounds its trip count, or the
// function (or loop) must make progress.
class DeadLoopRemovalPass : public llvm::PassInfoMixin<DeadLoopRemovalPass> {
public:
  llvm::PreservedAnalyses run(llvm::Function &function, llvm::FunctionAnalysisManager &analyses);

  static llvm::StringRef name() { return "Zelto Dead Loop Removal"; }
  void printPipeline(llvm::raw_ostream &out, llvm::function_ref<llvm::StringRef(llvm::StringRef)>) {
    out << name();
  }
};

void AddDeadLoopRemovalPass(llvm::FunctionPassManager &functionPasses);

} // namespace zelto
