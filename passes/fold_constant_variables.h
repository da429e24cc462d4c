// Marks constant the module's own globals that nothing writes and the static initialisers
// do not read, so that later passes may fold their contents.
#pragma once

#include <llvm/IR/PassManager.h>

namespace zelto {

// A global becomes constant when it has local linkage, a definitive initialiser, and every
// use of its address, followed through GEPs, casts and constant expressions, is a load or a
// call argument that is only read and not captured; a global that a "zelto.initialize"
// function reads stays as it is.
class FoldConstantVariablesPass : public llvm::PassInfoMixin<FoldConstantVariablesPass> {
public:
  llvm::PreservedAnalyses run(llvm::Module &module, llvm::ModuleAnalysisManager &analyses);

  static llvm::StringRef name() { return "Zelto Fold Constant Variables"; }
  void printPipeline(llvm::raw_ostream &out, llvm::function_ref<llvm::StringRef(llvm::StringRef)>) {
    out << name();
  }
};

void AddFoldConstantVariablesPass(llvm::ModulePassManager &modulePasses);

} // namespace zelto
