// Checks the front end's alias expectations against the pipeline's alias analyses, reports
// every unmet one to the client (code 1310) and removes the expectation calls.
#pragma once

#include <llvm/IR/PassManager.h>

namespace zelto {

inline constexpr int32_t kUnmetAliasExpectationCode = 1310;

class MzaaIntrinsicReplacementPass : public llvm::PassInfoMixin<MzaaIntrinsicReplacementPass> {
public:
  // removeOnly: the calls go without any check (where the pipeline has no alias analyses of
  // its own).
  explicit MzaaIntrinsicReplacementPass(bool removeOnly) : removeOnly(removeOnly) {}

  llvm::PreservedAnalyses run(llvm::Function &function, llvm::FunctionAnalysisManager &analyses);

  static llvm::StringRef name() { return "Zelto MZAA Intrinsic Replacement"; }
  void printPipeline(llvm::raw_ostream &out,
                     llvm::function_ref<llvm::StringRef(llvm::StringRef)> passName) {
    out << passName(name());
  }
  // The calls must go even from functions other passes skip.
  static bool isRequired() { return true; }

private:
  bool removeOnly;
};

void AddMzaaIntrinsicReplacementPass(llvm::FunctionPassManager &functionPasses, bool removeOnly);

} // namespace zelto
