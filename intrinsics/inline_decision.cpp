/*
 * Decides whether one call may be inlined by trying fixed rules on the callee, refusals first; a
 * call that no rule settles goes to LLVM's cost analysis with the given parameters.
 */
#include "intrinsics/inline_decision.h"

#include <llvm/IR/Attributes.h>
#include <llvm/IR/Function.h>
#include <llvm/IR/InstrTypes.h>

namespace zelto {

llvm::InlineCost ComputeZeltoInlineCost(
    llvm::CallBase &call,
    llvm::function_ref<llvm::TargetTransformInfo &(llvm::Function &)> getTargetInfo,
    llvm::function_ref<const llvm::TargetLibraryInfo &(llvm::Function &)> getLibraryInfo,
    llvm::function_ref<llvm::AssumptionCache &(llvm::Function &)> getAssumptionCache,
    const llvm::InlineParams &params, llvm::ProfileSummaryInfo *profileSummary) {
  auto *callee = llvm::dyn_cast<llvm::Function>(call.getCalledOperand());
  if (!callee || callee->getFunctionType() != call.getFunctionType())
    return llvm::InlineCost::getNever("Function pointer calls cannot be inlined");
  if (callee->getName().starts_with("llvm."))
    return llvm::InlineCost::getNever("Intrinsics cannot be inlined");

  llvm::TargetTransformInfo &targetInfo = getTargetInfo(*callee);

  // onlyWritesMemory reads the callee's memory attributes, not its body, and also holds for a
  // callee that touches no memory. The answer is given before the cost analysis, so the thresholds
  // in params do not limit such a callee's size.
  if (!callee->hasFnAttribute(llvm::Attribute::NoInline) && callee->onlyWritesMemory() &&
      callee->getReturnType()->isVoidTy())
    return llvm::InlineCost::getAlways("Function is void-return and only writes data");

  return llvm::getInlineCost(call, params, targetInfo, getAssumptionCache, getLibraryInfo,
                             /*GetBFI=*/nullptr, profileSummary, /*ORE=*/nullptr,
                             /*GetEphValuesCache=*/nullptr);
}

} // namespace zelto
