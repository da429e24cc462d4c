// Evaluates math calls on constant arguments at compile time with the routines the module's
// code runs, so that a folded result has the bits of the run-time result and never depends
// on the compiling machine's math library.
#pragma once

#include <llvm/IR/PassManager.h>

namespace zelto {
struct TargetMachineRecord;

class DeterministicConstantFoldingPass
    : public llvm::PassInfoMixin<DeterministicConstantFoldingPass> {
public:
  explicit DeterministicConstantFoldingPass(const TargetMachineRecord &record) : record(&record) {}

  llvm::PreservedAnalyses run(llvm::Function &function, llvm::FunctionAnalysisManager &analyses);

  static llvm::StringRef name() { return "Zelto Deterministic Constant Folding"; }
  void printPipeline(llvm::raw_ostream &out,
                     llvm::function_ref<llvm::StringRef(llvm::StringRef)> mapClassName) {
    out << mapClassName(name());
  }

private:
  // Its floating-point precision and mode choose the routines, as they do for the intrinsic
  // provider.
  const TargetMachineRecord *record;
};

void AddDeterministicConstantFoldingPass(llvm::FunctionPassManager &functionPasses,
                                         const TargetMachineRecord &record);

} // namespace zelto
