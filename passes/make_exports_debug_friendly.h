// Lets a debugger show the source-level name of exported code: every exported function with
// debug information takes its subprogram's name and becomes internal, and an exported
// wrapper under the interface name forwards to it.
#pragma once

#include <llvm/IR/PassManager.h>

namespace zelto {
struct TargetMachineRecord;

class MakeExportsDebugFriendlyPass : public llvm::PassInfoMixin<MakeExportsDebugFriendlyPass> {
public:
  explicit MakeExportsDebugFriendlyPass(const TargetMachineRecord &record) : record(&record) {}

  llvm::PreservedAnalyses run(llvm::Module &module, llvm::ModuleAnalysisManager &analyses);

  static llvm::StringRef name() { return "Zelto Make Exports Debug Friendly"; }
  void printPipeline(llvm::raw_ostream &out,
                     llvm::function_ref<llvm::StringRef(llvm::StringRef)> mapClassName) {
    out << mapClassName(name());
  }
  static bool isRequired() { return true; }

private:
  // WebAssembly modules are left as they are.
  const TargetMachineRecord *record;
};

void AddMakeExportsDebugFriendlyPass(llvm::ModulePassManager &modulePasses,
                                     const TargetMachineRecord &record);

} // namespace zelto
