// Gives the module's memory copies, moves, sets and compares the system's own code, so that
// no call of the C library's memcpy, memmove, memset or memcmp is left: short constant
// lengths become straight-line code, every other call calls a shared loop function.
#pragma once

#include <llvm/IR/PassManager.h>

namespace zelto {
struct TargetMachineRecord;

class IntrinsicImplementationsPass : public llvm::PassInfoMixin<IntrinsicImplementationsPass> {
public:
  IntrinsicImplementationsPass(const TargetMachineRecord &record, bool loopFormsOnly)
      : record(&record), loopFormsOnly(loopFormsOnly) {}

  llvm::PreservedAnalyses run(llvm::Module &module, llvm::ModuleAnalysisManager &analyses);

  static llvm::StringRef name() { return "Zelto Intrinsic Implementations"; }
  void printPipeline(llvm::raw_ostream &out,
                     llvm::function_ref<llvm::StringRef(llvm::StringRef)> mapClassName) {
    out << mapClassName(name());
  }
  static bool isRequired() { return true; }

private:
  // Its platform decides whether LLVM's memory intrinsics stay; its CPU code the chunk width.
  const TargetMachineRecord *record;
  // Every call goes to the loop functions; nothing is specialised or inlined.
  bool loopFormsOnly;
};

void AddIntrinsicImplementationsPass(llvm::ModulePassManager &modulePasses,
                                     const TargetMachineRecord &record, bool loopFormsOnly);

} // namespace zelto
