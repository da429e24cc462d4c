// Gives every function compiled once per CPU a name that ends with the module's CPU name,
// so that modules built for several CPUs link together, and makes every abort in a
// set-jump module continue with a long jump to the saved context.
#pragma once

#include <llvm/IR/PassManager.h>

namespace zelto {

class RenameOdrTaggedCpuMetadataPass
    : public llvm::PassInfoMixin<RenameOdrTaggedCpuMetadataPass> {
public:
  llvm::PreservedAnalyses run(llvm::Module &module, llvm::ModuleAnalysisManager &analyses);

  static llvm::StringRef name() { return "Zelto Rename ODR tagged CPU METADATA Pass"; }
  void printPipeline(llvm::raw_ostream &out,
                     llvm::function_ref<llvm::StringRef(llvm::StringRef)> mapClassName) {
    out << mapClassName(name());
  }
  static bool isRequired() { return true; }
};

void AddRenameOdrTaggedCpuMetadataPass(llvm::ModulePassManager &modulePasses);

} // namespace zelto
