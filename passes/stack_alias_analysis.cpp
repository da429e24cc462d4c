/*
 * Answers alias queries by tracing both pointers to their base objects and comparing the two
 * classes. No state is kept between queries, so each answer reflects the IR as it stands.
 */
#include "passes/stack_alias_analysis.h"

#include "passes/pointer_escape.h"

#include <llvm/IR/GlobalVariable.h>
#include <llvm/IR/Instructions.h>
#include <llvm/IR/Operator.h>

namespace zelto {

// The analysis manager identifies the analysis by this object's address; its content is not used.
llvm::AnalysisKey StackAliasAnalysisProvider::Key;

StackPointerClass ClassifyStackPointer(const llvm::Value &pointer) {
  const llvm::Value *value = &pointer;
  for (;;) {
    if (llvm::isa<llvm::GlobalVariable>(value) || llvm::isa<llvm::Argument>(value))
      return StackPointerClass::Outside;
    if (auto *alloca = llvm::dyn_cast<llvm::AllocaInst>(value))
      return MayEscape(*alloca) ? StackPointerClass::Other : StackPointerClass::Local;
    // Only address computations and bitcasts are followed. A phi, a select or a loaded pointer
    // ends the walk as Other, which never leads to a no-alias answer.
    if (auto *gep = llvm::dyn_cast<llvm::GEPOperator>(value))
      value = gep->getPointerOperand();
    else if (auto *cast = llvm::dyn_cast<llvm::BitCastOperator>(value))
      value = cast->getOperand(0);
    else
      return StackPointerClass::Other;
  }
}

llvm::AliasResult StackAliasResult::alias(const llvm::MemoryLocation &a,
                                          const llvm::MemoryLocation &b, llvm::AAQueryInfo &,
                                          const llvm::Instruction *) {
  const StackPointerClass first = ClassifyStackPointer(*a.Ptr);
  const StackPointerClass second = ClassifyStackPointer(*b.Ptr);
  const bool separated = (first == StackPointerClass::Local && second == StackPointerClass::Outside) ||
                         (first == StackPointerClass::Outside && second == StackPointerClass::Local);
  // MayAlias means no opinion and lets the next analysis in the chain answer. Two different local
  // objects also end here.
  return separated ? llvm::AliasResult::NoAlias : llvm::AliasResult::MayAlias;
}

} // namespace zelto
