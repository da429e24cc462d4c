/*
 * Answers LLVM's inliner for one call site at a time. Ordinary advice comes from a cost computed
 * with the analyses of the function analysis manager, while mandatory advice only wraps a verdict
 * that has already been reached.
 */
#include "passes/inline_advisor.h"

#include "intrinsics/inline_decision.h"

#include <llvm/Analysis/AssumptionCache.h>
#include <llvm/Analysis/TargetLibraryInfo.h>
#include <llvm/Analysis/TargetTransformInfo.h>
#include <llvm/IR/Instructions.h>

namespace zelto {

ZeltoInlineAdvisor::ZeltoInlineAdvisor(llvm::Module &module,
                                       llvm::FunctionAnalysisManager &functionAnalyses,
                                       const llvm::InlineParams &params)
    : llvm::InlineAdvisor(module, functionAnalyses, /*IC=*/std::nullopt), params(params) {}

std::unique_ptr<llvm::InlineAdvice> ZeltoInlineAdvisor::getAdviceImpl(llvm::CallBase &call) {
  llvm::OptimizationRemarkEmitter &remarks = getCallerORE(call);
  // Invokes and other call forms that are not plain calls are declined before any cost is
  // computed.
  if (!llvm::isa<llvm::CallInst>(call))
    return std::make_unique<llvm::InlineAdvice>(this, call, remarks, false);

  // The getters are callbacks so that the cost computation can name the function whose analysis it
  // wants; the manager computes and caches the results.
  auto getTargetInfo = [this](llvm::Function &function) -> llvm::TargetTransformInfo & {
    return FAM.getResult<llvm::TargetIRAnalysis>(function);
  };
  auto getLibraryInfo = [this](llvm::Function &function) -> const llvm::TargetLibraryInfo & {
    return FAM.getResult<llvm::TargetLibraryAnalysis>(function);
  };
  auto getAssumptionCache = [this](llvm::Function &function) -> llvm::AssumptionCache & {
    return FAM.getResult<llvm::AssumptionAnalysis>(function);
  };
  // The cost converts to true only when it is below its threshold: 100 against 225 inlines, 225
  // against 225 does not.
  llvm::InlineCost cost = ComputeZeltoInlineCost(call, getTargetInfo, getLibraryInfo,
                                                 getAssumptionCache, params,
                                                 /*profileSummary=*/nullptr);
  // The always and never answers sit at the ends of the cost range, so the comparison
  // covers them too.
  return std::make_unique<llvm::InlineAdvice>(this, call, remarks, static_cast<bool>(cost));
}

// Neither the cost nor the plain-call restriction of getAdviceImpl applies here.
std::unique_ptr<llvm::InlineAdvice> ZeltoInlineAdvisor::getMandatoryAdvice(llvm::CallBase &call,
                                                                           bool advice) {
  return std::make_unique<llvm::InlineAdvice>(this, call, getCallerORE(call), advice);
}

} // namespace zelto
