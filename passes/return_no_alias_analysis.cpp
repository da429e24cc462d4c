/*
 * Traces both pointers of an alias query back through address computations and bitcasts to their
 * origin and classifies each origin. The query answers NoAlias only for a fresh, unescaped call
 * result against an argument or a stack slot; every other pairing is MayAlias, including two fresh
 * results, which may stem from the same call.
 */
#include "passes/return_no_alias_analysis.h"

#include "passes/pointer_escape.h"

#include <llvm/IR/Instructions.h>
#include <llvm/IR/Operator.h>

namespace zelto {

// The address of this key identifies the analysis to the analysis manager.
llvm::AnalysisKey ReturnNoAliasAnalysisProvider::Key;

ReturnedPointerClass ClassifyReturnedPointer(const llvm::Value &pointer) {
  const llvm::Value *value = &pointer;
  for (;;) {
    if (llvm::isa<llvm::Argument>(value))
      return ReturnedPointerClass::Argument;
    if (llvm::isa<llvm::AllocaInst>(value))
      return ReturnedPointerClass::Stack;
    if (auto *call = llvm::dyn_cast<llvm::CallInst>(value)) {
      // The call site's own attribute: a declaration's may be broader than this call.
      if (call->getAttributes().hasRetAttr(llvm::Attribute::NoAlias) && !MayEscape(*call))
        return ReturnedPointerClass::Fresh;
      return ReturnedPointerClass::Other;
    }
    if (auto *gep = llvm::dyn_cast<llvm::GEPOperator>(value))
      value = gep->getPointerOperand();
    else if (auto *cast = llvm::dyn_cast<llvm::BitCastOperator>(value))
      value = cast->getOperand(0);
    else
      return ReturnedPointerClass::Other;
  }
}

llvm::AliasResult ReturnNoAliasResult::alias(const llvm::MemoryLocation &a,
                                             const llvm::MemoryLocation &b,
                                             llvm::AAQueryInfo &, const llvm::Instruction *) {
  auto separated = [](ReturnedPointerClass fresh, ReturnedPointerClass other) {
    return fresh == ReturnedPointerClass::Fresh &&
           (other == ReturnedPointerClass::Argument || other == ReturnedPointerClass::Stack);
  };
  const ReturnedPointerClass first = ClassifyReturnedPointer(*a.Ptr);
  const ReturnedPointerClass second = ClassifyReturnedPointer(*b.Ptr);
  // The test is one-sided, so it is tried in both orders.
  return separated(first, second) || separated(second, first) ? llvm::AliasResult::NoAlias
                                                              : llvm::AliasResult::MayAlias;
}

} // namespace zelto
