// Tells the front end, per entry point, which indexed functions the entry point depends on:
// the "zelto.index.meta" of every externally callable indexed function becomes the list of
// the indices it reaches through the call graph, its own first.
#pragma once

#include <llvm/IR/PassManager.h>

namespace zelto {

class GroupIndexMetaToExternalFunctionsPass
    : public llvm::PassInfoMixin<GroupIndexMetaToExternalFunctionsPass> {
public:
  llvm::PreservedAnalyses run(llvm::Module &module, llvm::ModuleAnalysisManager &analyses);

  static llvm::StringRef name() { return "Group IndexMeta To External Functions Pass"; }
  void printPipeline(llvm::raw_ostream &out, llvm::function_ref<llvm::StringRef(llvm::StringRef)>) {
    out << name();
  }
};

void AddGroupIndexMetaToExternalFunctionsPass(llvm::ModulePassManager &modulePasses);

} // namespace zelto
