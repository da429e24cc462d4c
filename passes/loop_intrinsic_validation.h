// Reports the loops whose vectorisation differs from the front end's expectation.
#pragma once

#include <llvm/IR/PassManager.h>

namespace zelto {

// Reads the "zelto.loop" nodes after vectorisation: a loop vectorised against its
// expectation is reported with 1321, an expectation whose loop is gone with 1322. The IR is
// not changed.
class LoopIntrinsicValidationPass : public llvm::PassInfoMixin<LoopIntrinsicValidationPass> {
public:
  llvm::PreservedAnalyses run(llvm::Function &function, llvm::FunctionAnalysisManager &analyses);

  static llvm::StringRef name() { return "Zelto Loop Intrinsic Validation"; }
  static bool isRequired() { return true; }
  void printPipeline(llvm::raw_ostream &out, llvm::function_ref<llvm::StringRef(llvm::StringRef)>) {
    out << name();
  }
};

void AddLoopIntrinsicValidationPass(llvm::FunctionPassManager &functionPasses);

} // namespace zelto
