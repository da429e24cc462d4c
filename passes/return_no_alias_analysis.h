// Fresh results of calls marked as returning an unaliased pointer are no-alias with
// arguments and stack objects.
#pragma once

#include <llvm/Analysis/AliasAnalysis.h>
#include <llvm/IR/PassManager.h>

namespace zelto {

// fresh: the result of a call whose call site marks its return noalias and that does not
// escape; argument; stack: any stack object; other: anything else, loaded pointers included.
// Address computations and bitcasts keep the class of their base.
enum class ReturnedPointerClass { Fresh, Argument, Stack, Other };

ReturnedPointerClass ClassifyReturnedPointer(const llvm::Value &pointer);

class ReturnNoAliasResult : public llvm::AAResultBase {
public:
  // No-alias when one pointer is fresh and the other an argument or a stack object: the
  // call's memory is reached by no pointer that existed before it, and is not on the stack.
  llvm::AliasResult alias(const llvm::MemoryLocation &a, const llvm::MemoryLocation &b,
                          llvm::AAQueryInfo &info, const llvm::Instruction *context);

  bool invalidate(llvm::Function &, const llvm::PreservedAnalyses &,
                  llvm::FunctionAnalysisManager::Invalidator &) {
    return false;
  }
};

class ReturnNoAliasAnalysisProvider
    : public llvm::AnalysisInfoMixin<ReturnNoAliasAnalysisProvider> {
public:
  using Result = ReturnNoAliasResult;
  ReturnNoAliasResult run(llvm::Function &, llvm::FunctionAnalysisManager &) {
    return ReturnNoAliasResult();
  }
  static llvm::StringRef name() { return "ReturnNoAliasAnalysisProvider"; }

private:
  friend llvm::AnalysisInfoMixin<ReturnNoAliasAnalysisProvider>;
  static llvm::AnalysisKey Key;
};

} // namespace zelto
