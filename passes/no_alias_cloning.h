// Proves at single call sites that a pointer argument is the only way the callee reaches its
// memory, and gives the callee (or a clone serving every call with the same pattern) the
// noalias attribute for that parameter.
#pragma once

#include <llvm/IR/PassManager.h>

namespace llvm {
class AAResults;
class CallInst;
class DominatorTree;
} // namespace llvm

namespace zelto {

class NoAliasCloningPass : public llvm::PassInfoMixin<NoAliasCloningPass> {
public:
  // optimizeForSize: a callee with several calls is cloned only when all of them agree.
  explicit NoAliasCloningPass(bool optimizeForSize) : optimizeForSize(optimizeForSize) {}

  llvm::PreservedAnalyses run(llvm::Module &module, llvm::ModuleAnalysisManager &analyses);

  static llvm::StringRef name() { return "Zelto No Alias Cloning"; }
  void printPipeline(llvm::raw_ostream &out,
                     llvm::function_ref<llvm::StringRef(llvm::StringRef)> passName) {
    out << passName(name());
  }
  static bool isRequired() { return false; }

private:
  bool optimizeForSize;
};

void AddNoAliasCloningPass(llvm::ModulePassManager &modulePasses, bool optimizeForSize);

// Whether, during this call, the callee reaches the memory behind argument index only through
// that argument, so that the parameter may be noalias. The argument must be
// - a stack object or the result of a call returning a fresh (noalias) object, or a parameter
//   of the caller that is itself noalias, byval or sret, or
// - another parameter of the caller whose pointee type the type map gives, when the callee
//   accesses no memory but what its pointer arguments point to (so that no global reaches it);
// a pointee type that is known contains no pointer; the object is not captured before the
// call (nor by it); and the caller's alias results separate it from every other pointer the
// call is given.
bool ArgumentIsUnaliasedDuringCall(const llvm::CallInst &call, unsigned index,
                                   llvm::AAResults &callerAliasing,
                                   const llvm::DominatorTree &callerDominators);

} // namespace zelto
