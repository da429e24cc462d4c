// Gives the conditional-abort function and its lane variants their bodies once the loop
// vectoriser has run, and makes every plain abort end in a debug trap should the runtime's
// abort function return.
#pragma once

#include <llvm/IR/PassManager.h>

namespace zelto {
struct TargetMachineRecord;

class ConditionalAbortInsertionPass : public llvm::PassInfoMixin<ConditionalAbortInsertionPass> {
public:
  explicit ConditionalAbortInsertionPass(const TargetMachineRecord &record) : record(&record) {}

  llvm::PreservedAnalyses run(llvm::Module &module, llvm::ModuleAnalysisManager &analyses);

  static llvm::StringRef name() { return "Zelto Conditional Abort Insertion"; }
  void printPipeline(llvm::raw_ostream &out,
                     llvm::function_ref<llvm::StringRef(llvm::StringRef)> mapClassName) {
    out << mapClassName(name());
  }

private:
  // Names the vector variants the pipeline's mappings declare.
  const TargetMachineRecord *record;
};

void AddConditionalAbortInsertionPass(llvm::ModulePassManager &modulePasses,
                                      const TargetMachineRecord &record);

} // namespace zelto
