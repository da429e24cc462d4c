// The inline advisor of the system's inliner: every verdict comes from ComputeZeltoInlineCost.
#pragma once

#include <llvm/Analysis/InlineAdvisor.h>
#include <llvm/Analysis/InlineCost.h>

#include <memory>

namespace zelto {

// Its pass-entry and pass-exit hooks and its printing are those of LLVM's base advisor: it
// keeps no state between call sites.
class ZeltoInlineAdvisor final : public llvm::InlineAdvisor {
public:
  ZeltoInlineAdvisor(llvm::Module &module, llvm::FunctionAnalysisManager &functionAnalyses,
                     const llvm::InlineParams &params);

protected:
  // Calls are inlined when their cost is below their threshold; invokes and calls with branch
  // targets never.
  std::unique_ptr<llvm::InlineAdvice> getAdviceImpl(llvm::CallBase &call) override;
  std::unique_ptr<llvm::InlineAdvice> getMandatoryAdvice(llvm::CallBase &call,
                                                         bool advice) override;

private:
  llvm::InlineParams params;
};

} // namespace zelto
