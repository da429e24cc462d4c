#include "passes/dead_loop_removal.h"

#include <llvm/ADT/STLExtras.h>
#include <llvm/ADT/SmallVector.h>
#include <llvm/Analysis/DomTreeUpdater.h>
#include <llvm/Analysis/LoopInfo.h>
#include <llvm/Analysis/PostDominators.h>
#include <llvm/Analysis/ScalarEvolution.h>
#include <llvm/IR/Constants.h>
#include <llvm/IR/Dominators.h>
#include <llvm/IR/Instructions.h>
#include <llvm/Transforms/Utils/BasicBlockUtils.h>

namespace zelto {
namespace {

// Nothing in the loop is observable: no side effects, no value used outside the loop's own
// blocks (a nested loop's blocks count as outside), no block whose address is taken.
bool HasNoEffect(const llvm::Loop &loop, const llvm::LoopInfo &loops) {
  for (const llvm::BasicBlock *block : loop.blocks()) {
    if (block->hasAddressTaken())
      return false;
    for (const llvm::Instruction &instruction : *block) {
      if (instruction.mayHaveSideEffects())
        return false;
      for (const llvm::User *user : instruction.users())
        if (auto *userInstruction = llvm::dyn_cast<llvm::Instruction>(user))
          if (loops.getLoopFor(userInstruction->getParent()) != &loop)
            return false;
    }
  }
  return true;
}

// One way in, from a preheader, and one edge out, to an exit that nothing else reaches:
// after the deletion the preheader leads to the exit and the exit's phis take their values
// from the preheader.
bool HasDeletableShape(const llvm::Loop &loop) {
  llvm::BasicBlock *exit = loop.getExitBlock();
  llvm::BasicBlock *preheader = loop.getLoopPreheader();
  return exit && preheader && exit != preheader && exit->getSinglePredecessor() && !exit->isEHPad();
}

// A side-effect-free loop that never ends is defined behaviour: it may go only when it is
// known to end, it and every loop in it.
bool IsKnownToEnd(llvm::Loop &loop, llvm::function_ref<llvm::ScalarEvolution &()> evolution) {
  for (llvm::Loop *nested : loop.getLoopsInPreorder())
    if (!llvm::isMustProgress(nested) &&
        llvm::isa<llvm::SCEVCouldNotCompute>(evolution().getConstantMaxBackedgeTakenCount(nested)))
      return false;
  return true;
}

void DeleteLoop(llvm::Loop &loop, llvm::LoopInfo &loops, llvm::ScalarEvolution *evolution) {
  llvm::BasicBlock *exit = loop.getExitBlock();
  llvm::BasicBlock *preheader = loop.getLoopPreheader();
  if (evolution)
    evolution->forgetLoop(&loop);

  // The exit's one predecessor is the loop's exiting block; its phis hold values from outside
  // the loop (a loop value used there would be a use outside the loop).
  for (llvm::PHINode &phi : exit->phis())
    for (unsigned i = 0; i < phi.getNumIncomingValues(); ++i)
      if (loop.contains(phi.getIncomingBlock(i)))
        phi.setIncomingBlock(i, preheader);

  llvm::SmallVector<llvm::BasicBlock *, 8> blocks(loop.blocks());
  for (llvm::BasicBlock *block : blocks) {
    for (llvm::Instruction &instruction : *block)
      if (!instruction.getType()->isVoidTy() && !instruction.getType()->isTokenTy())
        instruction.replaceAllUsesWith(llvm::UndefValue::get(instruction.getType()));
    // The preheader's branch into the loop now leads to the exit.
    block->replaceAllUsesWith(exit);
    loops.removeBlock(block);
  }
  for (llvm::BasicBlock *block : blocks)
    block->dropAllReferences();
  for (llvm::BasicBlock *block : blocks)
    block->eraseFromParent();

  llvm::MergeBlockIntoPredecessor(exit, /*DTU=*/nullptr, &loops);

  // The loop and the loops nested in it go together (LoopInfo::erase would hoist the nested
  // ones to the top level, empty).
  loops.removeLoop(llvm::find(loops, &loop));
  loops.destroy(&loop);
}

} // namespace

llvm::PreservedAnalyses DeadLoopRemovalPass::run(llvm::Function &function,
                                                 llvm::FunctionAnalysisManager &analyses) {
  llvm::LoopInfo &loops = analyses.getResult<llvm::LoopAnalysis>(function);
  llvm::ScalarEvolution *evolution = nullptr;
  auto getEvolution = [&]() -> llvm::ScalarEvolution & {
    if (!evolution)
      evolution = &analyses.getResult<llvm::ScalarEvolutionAnalysis>(function);
    return *evolution;
  };

  llvm::SmallVector<llvm::Loop *, 4> candidates;
  for (llvm::Loop *loop : loops)
    if (HasNoEffect(*loop, loops) && HasDeletableShape(*loop) && IsKnownToEnd(*loop, getEvolution))
      candidates.push_back(loop);
  if (candidates.empty())
    return llvm::PreservedAnalyses::all();

  for (llvm::Loop *loop : candidates)
    DeleteLoop(*loop, loops, evolution);

  llvm::DomTreeUpdater trees(analyses.getCachedResult<llvm::DominatorTreeAnalysis>(function),
                             analyses.getCachedResult<llvm::PostDominatorTreeAnalysis>(function),
                             llvm::DomTreeUpdater::UpdateStrategy::Eager);
  trees.recalculate(function);

  llvm::PreservedAnalyses preserved;
  preserved.preserve<llvm::DominatorTreeAnalysis>();
  preserved.preserve<llvm::PostDominatorTreeAnalysis>();
  return preserved;
}

void AddDeadLoopRemovalPass(llvm::FunctionPassManager &functionPasses) {
  functionPasses.addPass(DeadLoopRemovalPass());
}

} // namespace zelto
