// Gives the module's math declarations their bodies while optimising (the system's own short
// bodies, the coded operations' bodies and SLEEF routines from the shared module) and inlines
// their calls, so that the code calls no math library.
#pragma once

#include <llvm/IR/PassManager.h>

namespace zelto {
struct TargetMachineRecord;

class SleefInjectionPass : public llvm::PassInfoMixin<SleefInjectionPass> {
public:
  SleefInjectionPass(const TargetMachineRecord &record, bool inlineAlwaysInline)
      : record(&record), inlineAlwaysInline(inlineAlwaysInline) {}

  llvm::PreservedAnalyses run(llvm::Module &module, llvm::ModuleAnalysisManager &analyses);

  static llvm::StringRef name() { return "Zelto Sleef Injection"; }
  void printPipeline(llvm::raw_ostream &out,
                     llvm::function_ref<llvm::StringRef(llvm::StringRef)> mapClassName) {
    out << mapClassName(name());
  }
  static bool isRequired() { return true; }

private:
  // What the provider's operations read: CPU code, platform, precision and mode.
  const TargetMachineRecord *record;
  // The calls of alwaysinline functions are inlined too.
  bool inlineAlwaysInline;
};

void AddSleefInjectionPass(llvm::ModulePassManager &modulePasses, const TargetMachineRecord &record,
                           bool inlineAlwaysInline);

// True when no chain of users leads from the function to an instruction, a global variable
// or another function (which refers to it as its personality, prefix or prologue).
bool IsUnreferencedFunction(const llvm::Function &function);

} // namespace zelto
