// Prepares the loops that call the front end's per-lane ("zelto.spmd") functions for the
// loop vectoriser: parallel, forced-vectorisation loop metadata and one access group, the
// functions' speculatable instructions hoisted out of their conditional blocks, and the calls
// inlined.
#pragma once

#include <llvm/IR/PassManager.h>

namespace zelto {

// The front end calls a "zelto.spmd" function only from its parallel loops: the iterations
// of the innermost loop around such a call, with everything the function does, carry no
// dependence through memory. The loop's metadata states exactly that.
class SpmdVectorizePass : public llvm::PassInfoMixin<SpmdVectorizePass> {
public:
  llvm::PreservedAnalyses run(llvm::Module &module, llvm::ModuleAnalysisManager &analyses);

  static llvm::StringRef name() { return "Zelto SPMD Vectorize"; }
  void printPipeline(llvm::raw_ostream &out,
                     llvm::function_ref<llvm::StringRef(llvm::StringRef)> passName) {
    out << passName(name());
  }
  static bool isRequired() { return false; }
};

void AddSpmdVectorizePass(llvm::ModulePassManager &modulePasses);

} // namespace zelto
