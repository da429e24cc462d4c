// Keeps LLVM's loop vectoriser and interleaver away from loops that allocate stack memory.
#pragma once

#include <llvm/IR/PassManager.h>

namespace zelto {

// A loop with an alloca in one of its blocks, and every loop around it, gets vectorisation
// width 1 and interleave count 1.
class NoVectorizeAllocaLoopsPass : public llvm::PassInfoMixin<NoVectorizeAllocaLoopsPass> {
public:
  llvm::PreservedAnalyses run(llvm::Function &function, llvm::FunctionAnalysisManager &analyses);

  static llvm::StringRef name() { return "Zelto No Vectorize Alloca Loops"; }
  void printPipeline(llvm::raw_ostream &out, llvm::function_ref<llvm::StringRef(llvm::StringRef)>) {
    out << name();
  }
};

void AddNoVectorizeAllocaLoopsPass(llvm::FunctionPassManager &functionPasses);

} // namespace zelto
