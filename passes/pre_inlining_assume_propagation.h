// Keeps the return ranges that the front end declared for calls as assumptions, which
// survive when inlining replaces the call.
#pragma once

#include <llvm/IR/PassManager.h>

namespace zelto {

// After every call whose result carries a range (!range metadata or a range return
// attribute) that one comparison expresses: llvm.assume of that comparison, one per lane for
// vector results.
class PreInliningAssumePropagationPass
    : public llvm::PassInfoMixin<PreInliningAssumePropagationPass> {
public:
  llvm::PreservedAnalyses run(llvm::Function &function, llvm::FunctionAnalysisManager &analyses);

  static llvm::StringRef name() { return "Zelto Pre Inlining Assume Propagation"; }
  void printPipeline(llvm::raw_ostream &out, llvm::function_ref<llvm::StringRef(llvm::StringRef)>) {
    out << name();
  }
};

void AddPreInliningAssumePropagationPass(llvm::FunctionPassManager &functionPasses);

} // namespace zelto
