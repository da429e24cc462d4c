// On Windows x64, gives every exported function with debug information an entry that saves
// the callee-saved XMM registers for the abort trampoline: the body moves to an internal
// "…_<cpu>_safe" function and the exported name pushes and pops the save area around it.
#pragma once

#include <llvm/IR/PassManager.h>

namespace zelto {
struct TargetMachineRecord;

class SaveContextStateForSafeAbortPass
    : public llvm::PassInfoMixin<SaveContextStateForSafeAbortPass> {
public:
  explicit SaveContextStateForSafeAbortPass(const TargetMachineRecord &record)
      : record(&record) {}

  llvm::PreservedAnalyses run(llvm::Module &module, llvm::ModuleAnalysisManager &analyses);

  static llvm::StringRef name() { return "Zelto Save Context State For Safe Zelto Abort"; }
  void printPipeline(llvm::raw_ostream &out,
                     llvm::function_ref<llvm::StringRef(llvm::StringRef)> mapClassName) {
    out << mapClassName(name());
  }
  static bool isRequired() { return true; }

private:
  // Its platform and CPU decide whether the pass acts.
  const TargetMachineRecord *record;
};

void AddSaveContextStateForSafeAbortPass(llvm::ModulePassManager &modulePasses,
                                         const TargetMachineRecord &record);

} // namespace zelto
