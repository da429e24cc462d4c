// Stack objects that never escape are no-alias with globals and arguments.
#pragma once

#include <llvm/Analysis/AliasAnalysis.h>
#include <llvm/IR/PassManager.h>

namespace zelto {

// local: a stack object that does not escape (or an address computed from one); outside: a
// global variable or an argument (or an address computed from one); other: anything else,
// loaded pointers included, whatever they were loaded from.
enum class StackPointerClass { Local, Other, Outside };

StackPointerClass ClassifyStackPointer(const llvm::Value &pointer);

class StackAliasResult : public llvm::AAResultBase {
public:
  // No-alias when one pointer is local and the other outside: an argument was made before
  // the function's stack objects, and a global is never one of them.
  llvm::AliasResult alias(const llvm::MemoryLocation &a, const llvm::MemoryLocation &b,
                          llvm::AAQueryInfo &info, const llvm::Instruction *context);

  // The answers are computed from the IR on every query; nothing to invalidate.
  bool invalidate(llvm::Function &, const llvm::PreservedAnalyses &,
                  llvm::FunctionAnalysisManager::Invalidator &) {
    return false;
  }
};

class StackAliasAnalysisProvider : public llvm::AnalysisInfoMixin<StackAliasAnalysisProvider> {
public:
  using Result = StackAliasResult;
  StackAliasResult run(llvm::Function &, llvm::FunctionAnalysisManager &) {
    return StackAliasResult();
  }
  static llvm::StringRef name() { return "StackAliasAnalysisProvider"; }

private:
  friend llvm::AnalysisInfoMixin<StackAliasAnalysisProvider>;
  static llvm::AnalysisKey Key;
};

} // namespace zelto
