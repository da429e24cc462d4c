/*
 * Gathers the loop around each block that holds an alloca, together with all the loops enclosing
 * it, and then writes the two metadata strings once per gathered loop. Several blocks can lead to
 * the same loop, so a set that keeps insertion order stands between the search and the tagging.
 */
#include "passes/no_vectorize_alloca_loops.h"

#include <llvm/ADT/SetVector.h>
#include <llvm/Analysis/LoopInfo.h>
#include <llvm/IR/Instructions.h>
#include <llvm/Transforms/Utils/LoopUtils.h>

namespace zelto {

llvm::PreservedAnalyses NoVectorizeAllocaLoopsPass::run(llvm::Function &function,
                                                        llvm::FunctionAnalysisManager &analyses) {
  llvm::LoopInfo &loops = analyses.getResult<llvm::LoopAnalysis>(function);
  if (loops.empty())
    return llvm::PreservedAnalyses::all();

  llvm::SmallSetVector<llvm::Loop *, 4> marked;
  for (llvm::BasicBlock &block : function) {
    llvm::Loop *loop = loops.getLoopFor(&block);
    if (!loop)
      continue;
    bool allocates = llvm::any_of(block, [](const llvm::Instruction &instruction) {
      return llvm::isa<llvm::AllocaInst>(instruction);
    });
    if (!allocates)
      continue;
    // A block of an inner loop also belongs to the loops around it: an alloca three levels deep
    // marks three loops.
    for (; loop; loop = loop->getParentLoop())
      marked.insert(loop);
  }
  for (llvm::Loop *loop : marked) {
    llvm::addStringMetadataToLoop(loop, "llvm.loop.vectorize.width", 1);
    llvm::addStringMetadataToLoop(loop, "llvm.loop.interleave.count", 1);
  }
  // Loop metadata is no part of any analysis result.
  return llvm::PreservedAnalyses::all();
}

void AddNoVectorizeAllocaLoopsPass(llvm::FunctionPassManager &functionPasses) {
  functionPasses.addPass(NoVectorizeAllocaLoopsPass());
}

} // namespace zelto
