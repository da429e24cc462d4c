#include "passes/zelto_alias_analyses.h"

#include "passes/mzaa_alias_analysis.h"
#include "passes/return_no_alias_analysis.h"
#include "passes/stack_alias_analysis.h"

namespace zelto {

bool RegisterZeltoAliasAnalyses(llvm::FunctionAnalysisManager &functionAnalyses,
                                llvm::AAManager &chain) {
  // Every entry in the chain is asked on every query: the analyses join it once.
  const bool registered =
      functionAnalyses.registerPass([] { return MZAAAliasAnalysisProvider(); });
  functionAnalyses.registerPass([] { return StackAliasAnalysisProvider(); });
  functionAnalyses.registerPass([] { return ReturnNoAliasAnalysisProvider(); });
  if (!registered)
    return false;
  chain.registerFunctionAnalysis<MZAAAliasAnalysisProvider>();
  chain.registerFunctionAnalysis<StackAliasAnalysisProvider>();
  chain.registerFunctionAnalysis<ReturnNoAliasAnalysisProvider>();
  return true;
}

} // namespace zelto
