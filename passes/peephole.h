// Local rewrites that let later passes see more: branch weights from llvm.expect, no-wrap
// flags that scalar evolution proves, logical shifts of non-negative values, extensions
// moved through shifts, and square roots removed from comparisons where that is allowed.
#pragma once

#include <llvm/IR/PassManager.h>

namespace zelto {

class PeepholePass : public llvm::PassInfoMixin<PeepholePass> {
public:
  llvm::PreservedAnalyses run(llvm::Function &function, llvm::FunctionAnalysisManager &analyses);

  static llvm::StringRef name() { return "Zelto Peephole"; }
  void printPipeline(llvm::raw_ostream &out, llvm::function_ref<llvm::StringRef(llvm::StringRef)>) {
    out << name();
  }
};

void AddPeepholePass(llvm::FunctionPassManager &functionPasses);

} // namespace zelto
