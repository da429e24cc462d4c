/*
 * Looks at the declared result range of each call and, where one comparison can state it, emits
 * that comparison and an assumption right behind the call. Calls that already feed a matching
 * assumed compare are passed over, which keeps repeated runs from piling up copies. New
 * assumptions are registered with the assumption cache if one exists, so that cache stays valid
 * along with the CFG analyses.
 */
#include "passes/pre_inlining_assume_propagation.h"

#include <llvm/Analysis/AssumptionCache.h>
#include <llvm/IR/ConstantRange.h>
#include <llvm/IR/Constants.h>
#include <llvm/IR/IRBuilder.h>
#include <llvm/IR/Instructions.h>
#include <llvm/IR/IntrinsicInst.h>
#include <llvm/IR/PatternMatch.h>

#include <optional>

namespace zelto {
namespace {

// The range the call's result is declared to have: its !range metadata, narrowed by the
// range return attribute of the call or the callee.
std::optional<llvm::ConstantRange> DeclaredRange(const llvm::CallInst &call) {
  // When both sources are present they are intersected, as the result must satisfy both.
  std::optional<llvm::ConstantRange> range;
  if (const llvm::MDNode *metadata = call.getMetadata(llvm::LLVMContext::MD_range))
    range = llvm::getConstantRangeFromMetadata(*metadata);
  if (std::optional<llvm::ConstantRange> attribute = call.getRange())
    range = range ? range->intersectWith(*attribute) : *attribute;
  return range;
}

bool IsAssumed(const llvm::Value &condition) {
  return llvm::any_of(condition.users(), [](const llvm::User *user) {
    return llvm::PatternMatch::match(user,
                                     llvm::PatternMatch::m_Intrinsic<llvm::Intrinsic::assume>());
  });
}

// An earlier run (the call-graph walk visits functions again) already assumed this compare:
// the call feeds a compare of the same form that is assumed, lane by lane for vectors.
bool AlreadyAssumed(const llvm::CallInst &call, llvm::CmpInst::Predicate predicate,
                    const llvm::Constant *bound) {
  for (const llvm::User *user : call.users()) {
    auto *compare = llvm::dyn_cast<llvm::ICmpInst>(user);
    // LLVM keeps one object per constant value, so comparing pointers is enough for the bound. The
    // call must be the left operand, the form in which this pass builds the compare.
    if (!compare || compare->getPredicate() != predicate || compare->getOperand(0) != &call ||
        compare->getOperand(1) != bound)
      continue;
    if (!call.getType()->isVectorTy()) {
      if (IsAssumed(*compare))
        return true;
      continue;
    }
    // One assumed lane suffices, because a run emits the assumptions for all lanes together.
    if (llvm::any_of(compare->users(), [](const llvm::User *lane) {
          return llvm::isa<llvm::ExtractElementInst>(lane) && IsAssumed(*lane);
        }))
      return true;
  }
  return false;
}

} // namespace

llvm::PreservedAnalyses
PreInliningAssumePropagationPass::run(llvm::Function &function,
                                      llvm::FunctionAnalysisManager &analyses) {
  // Only a cache that already exists is fetched. If there is none, one built later will find the
  // new assumptions by scanning the function.
  llvm::AssumptionCache *assumptions = analyses.getCachedResult<llvm::AssumptionAnalysis>(function);
  bool changed = false;
  for (llvm::BasicBlock &block : function) {
    // The loop also walks over the instructions inserted behind a call; none of them declares a
    // range, so they are skipped.
    for (llvm::Instruction &instruction : block) {
      auto *call = llvm::dyn_cast<llvm::CallInst>(&instruction);
      // Nothing may stand between a musttail call and its return.
      if (!call || call->isMustTailCall() || call->getType()->isScalableTy())
        continue;
      std::optional<llvm::ConstantRange> range = DeclaredRange(*call);
      llvm::CmpInst::Predicate predicate;
      llvm::APInt bound;
      // An i32 range [0, 32) becomes an unsigned less-than 32, and [1, 0), which wraps around and
      // omits only zero, becomes not-equal 0. A range such as [5, 10) needs two bounds and is
      // skipped. A full range says nothing, and an empty one has no value to compare with.
      if (!range || range->isFullSet() || range->isEmptySet() ||
          !range->getEquivalentICmp(predicate, bound))
        continue;
      llvm::Constant *boundConstant = llvm::ConstantInt::get(call->getType(), bound);
      if (AlreadyAssumed(*call, predicate, boundConstant))
        continue;

      // A CallInst never ends a block, so there is always a next instruction.
      llvm::Instruction *following = call->getNextNode();
      llvm::IRBuilder<> builder(following);
      builder.SetCurrentDebugLocation(following->getDebugLoc());
      llvm::Value *compare = builder.CreateICmp(predicate, call, boundConstant);
      auto assume = [&](llvm::Value *condition) {
        llvm::CallInst *assumption = builder.CreateAssumption(condition);
        if (assumptions)
          assumptions->registerAssumption(llvm::cast<llvm::AssumeInst>(assumption));
      };
      // llvm.assume takes a single i1. A result with four lanes therefore gets one vector compare,
      // four extracts and four assumptions. Scalable vectors were skipped above, as their lane
      // count is not a compile-time constant.
      if (auto *vector = llvm::dyn_cast<llvm::FixedVectorType>(call->getType())) {
        for (unsigned lane = 0; lane < vector->getNumElements(); ++lane)
          assume(builder.CreateExtractElement(compare, builder.getInt64(lane)));
      } else {
        assume(compare);
      }
      changed = true;
    }
  }
  if (!changed)
    return llvm::PreservedAnalyses::all();
  // The assumption cache knows the new assumptions.
  llvm::PreservedAnalyses preserved;
  preserved.preserveSet<llvm::CFGAnalyses>();
  preserved.preserve<llvm::AssumptionAnalysis>();
  return preserved;
}

void AddPreInliningAssumePropagationPass(llvm::FunctionPassManager &functionPasses) {
  functionPasses.addPass(PreInliningAssumePropagationPass());
}

} // namespace zelto
