// The system's three alias analyses in the pipeline's alias-analysis chain.
#pragma once

#include <llvm/Analysis/AliasAnalysis.h>
#include <llvm/IR/PassManager.h>

namespace zelto {

// Registers the MZAA, stack and returned-pointer analyses with the function analysis manager
// and appends them to the chain, in that order, where they are asked after the analyses
// already in it. A function analysis manager gets one chain: a second call with a manager
// that already knows the analyses appends nothing and returns false.
bool RegisterZeltoAliasAnalyses(llvm::FunctionAnalysisManager &functionAnalyses,
                                llvm::AAManager &chain);

} // namespace zelto
