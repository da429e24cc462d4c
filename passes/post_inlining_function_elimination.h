// Deletes the functions that inlining has left without any use.
#pragma once

#include <llvm/IR/PassManager.h>

namespace zelto {

// A function goes when nothing refers to it and no entry point of the module reaches it
// through the call graph; the members of a COMDAT go only together.
class PostInliningFunctionEliminationPass
    : public llvm::PassInfoMixin<PostInliningFunctionEliminationPass> {
public:
  llvm::PreservedAnalyses run(llvm::Module &module, llvm::ModuleAnalysisManager &analyses);

  static llvm::StringRef name() { return "Zelto Post Inlining Function Elimination"; }
  void printPipeline(llvm::raw_ostream &out, llvm::function_ref<llvm::StringRef(llvm::StringRef)>) {
    out << name();
  }
};

void AddPostInliningFunctionEliminationPass(llvm::ModulePassManager &modulePasses);

} // namespace zelto
