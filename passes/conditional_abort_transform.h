// Turns the front end's guarded aborts into straight-line calls of the conditional-abort
// function, so that checked code is branch-free and its loops stay vectorisable.
#pragma once

#include <llvm/IR/PassManager.h>

namespace llvm {
class FunctionType;
class GlobalVariable;
} // namespace llvm

namespace zelto {

class ConditionalAbortTransformPass : public llvm::PassInfoMixin<ConditionalAbortTransformPass> {
public:
  llvm::PreservedAnalyses run(llvm::Module &module, llvm::ModuleAnalysisManager &analyses);

  static llvm::StringRef name() { return "Zelto Conditional Abort Transform"; }
  void printPipeline(llvm::raw_ostream &out,
                     llvm::function_ref<llvm::StringRef(llvm::StringRef)> mapClassName) {
    out << mapClassName(name());
  }
  static bool isRequired() { return true; }
};

// float (i1 condition, abort global, ptr, ptr): the abort happens when the condition holds.
llvm::FunctionType *ConditionalAbortType(const llvm::GlobalVariable &abortGlobal);

void AddConditionalAbortTransformPass(llvm::ModulePassManager &modulePasses);

} // namespace zelto
