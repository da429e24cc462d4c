/*
 * Turns a branch to a block that only aborts into a call of the conditional-abort function placed
 * before that branch, with the branch condition as its first argument. For one abort global the
 * pass collects loads and candidate calls, replaces the calls, tries to hoist the replacements
 * past an enclosing branch, and only then changes control flow by removing the abort blocks. Until
 * that last step the branches that IsCandidate checked stay in place, which ReplaceAbortCall
 * relies on.
 */
#include "passes/conditional_abort_transform.h"

#include "intrinsics/cpu_target.h"
#include "passes/abort_calls.h"

#include <llvm/ADT/STLExtras.h>
#include <llvm/ADT/SmallPtrSet.h>
#include <llvm/IR/Constants.h>
#include <llvm/IR/DerivedTypes.h>
#include <llvm/IR/Function.h>
#include <llvm/IR/GlobalVariable.h>
#include <llvm/IR/IRBuilder.h>
#include <llvm/IR/Instructions.h>
#include <llvm/IR/Module.h>
#include <llvm/Transforms/Utils/BasicBlockUtils.h>

#include <iterator>

namespace zelto {
namespace {

// Constants (global values included) and instructions of other blocks; a parameter, an
// inline-assembly or a metadata operand is not.
bool IsAvailableOutside(const llvm::Value *value, const llvm::BasicBlock &block) {
  if (llvm::isa<llvm::Constant>(value))
    return true;
  auto *instruction = llvm::dyn_cast<llvm::Instruction>(value);
  // An operand defined in another block dominates this one; as the callers also require a single
  // predecessor, it is available at the end of that predecessor, where the call is to go.
  return instruction && instruction->getParent() != &block;
}

bool ArgumentsAvailableOutside(const llvm::CallInst &call, const llvm::BasicBlock &block) {
  return llvm::all_of(call.args(), [&](const llvm::Use &argument) {
    return IsAvailableOutside(argument.get(), block);
  });
}

// The conditional branch of the block's only predecessor.
llvm::BranchInst *GuardingBranch(const llvm::BasicBlock &block) {
  // Two edges from one branch make getSinglePredecessor return null, so the block is exactly one
  // of the branch's successors. ConditionReaching can therefore take it for successor 1 when
  // successor 0 does not match.
  const llvm::BasicBlock *predecessor = block.getSinglePredecessor();
  if (!predecessor || predecessor == &block)
    return nullptr;
  auto *branch = llvm::dyn_cast_or_null<llvm::BranchInst>(
      const_cast<llvm::Instruction *>(predecessor->getTerminator()));
  return branch && branch->isConditional() ? branch : nullptr;
}

bool IsCandidate(llvm::CallInst &call) {
  llvm::BasicBlock &block = *call.getParent();
  auto *pointerType = llvm::PointerType::get(call.getContext(), 0);
  if (!call.use_empty() || !GuardingBranch(block) || !ArgumentsAvailableOutside(call, block))
    return false;
  if (call.getArgOperand(0)->getType() != pointerType ||
      call.getArgOperand(1)->getType() != pointerType)
    return false;
  // The block is to be deleted, so anything else in it with an effect, such as a store, rules the
  // call out. A debug trap counts too, so aborts that the insertion pass has completed are not
  // converted.
  return llvm::none_of(block, [&](const llvm::Instruction &instruction) {
    return &instruction != &call && instruction.mayHaveSideEffects();
  });
}

// The condition under which the branch goes to the target block.
llvm::Value *ConditionReaching(llvm::BranchInst &branch, const llvm::BasicBlock &target) {
  llvm::Value *condition = branch.getCondition();
  if (branch.getSuccessor(0) == &target)
    return condition;
  if (auto *compare = llvm::dyn_cast<llvm::CmpInst>(condition)) {
    // A block on the false edge of an slt compare is reached under sge. For floating point the
    // inverse of an ordered predicate is an unordered one, so a NaN still reaches the block. The
    // clone leaves the original compare intact for its other users.
    auto *inverse = llvm::cast<llvm::CmpInst>(compare->clone());
    inverse->setPredicate(compare->getInversePredicate());
    inverse->insertBefore(compare->getIterator());
    return inverse;
  }
  llvm::IRBuilder<> builder(&branch);
  auto *instruction = llvm::dyn_cast<llvm::Instruction>(condition);
  // The negation goes right behind the condition's definition rather than at the branch: if that
  // lies in another block, the call can still be hoisted out of the branch's block. Phis must stay
  // together at the head of their block, so the negation follows the last of them. A condition
  // produced by a terminator, or one that is no instruction, is negated at the branch.
  if (instruction && !instruction->isTerminator()) {
    llvm::BasicBlock *block = instruction->getParent();
    llvm::BasicBlock::iterator after = llvm::isa<llvm::PHINode>(instruction)
                                           ? block->getFirstNonPHIIt()
                                           : std::next(instruction->getIterator());
    builder.SetInsertPoint(block, after);
  }
  return builder.CreateXor(condition, llvm::Constant::getAllOnesValue(condition->getType()));
}

bool HasSideEffectsBefore(const llvm::Instruction &position) {
  for (const llvm::Instruction &instruction : *position.getParent()) {
    if (&instruction == &position)
      return false;
    if (instruction.mayHaveSideEffects())
      return true;
  }
  return false;
}

llvm::Function *GetOrCreateConditionalAbort(llvm::Module &module,
                                            const llvm::GlobalVariable &abortGlobal) {
  llvm::FunctionType *type = ConditionalAbortType(abortGlobal);
  // A module optimised before may hold the declaration already.
  if (llvm::Function *existing = module.getFunction(kConditionalAbortName))
    if (existing->getFunctionType() == type)
      return existing;
  llvm::Function *function = llvm::Function::Create(
      type, llvm::GlobalValue::ExternalWeakLinkage, kConditionalAbortName, module);
  // Lets the vectoriser treat the call as touching no memory; the insertion pass takes this back
  // when it adds the body. To delete a call for its unused result LLVM would also need nounwind
  // and willreturn, which are not set here.
  function->setDoesNotAccessMemory();
  TagFunctionWithTargetMeta(*function);
  return function;
}

llvm::CallInst *ReplaceAbortCall(llvm::CallInst &call, llvm::Function &conditionalAbort,
                                 llvm::GlobalVariable &abortGlobal) {
  llvm::BasicBlock &abortBlock = *call.getParent();
  llvm::BranchInst &branch = *GuardingBranch(abortBlock);
  llvm::Value *condition = ConditionReaching(branch, abortBlock);
  llvm::IRBuilder<> builder(&branch);
  llvm::CallInst *replacement = builder.CreateCall(
      conditionalAbort.getFunctionType(), &conditionalAbort,
      {condition, &abortGlobal, call.getArgOperand(0), call.getArgOperand(1)});
  replacement->setCallingConv(conditionalAbort.getCallingConv());
  llvm::SmallVector<std::pair<unsigned, llvm::MDNode *>, 4> attachments;
  call.getAllMetadata(attachments);
  for (const auto &[kind, node] : attachments)
    replacement->setMetadata(kind, node);
  if (call.getDebugLoc())
    replacement->setDebugLoc(call.getDebugLoc());
  call.eraseFromParent();
  return replacement;
}

// Moves the call up through single-predecessor blocks entered by conditional branches,
// and-ing in each branch's condition, as long as nothing before it in the block it leaves
// has side effects: the abort must not overtake stores or calls that precede it.
void HoistConditionalAbort(llvm::CallInst &call) {
  llvm::SmallPtrSet<llvm::BasicBlock *, 8> visited;
  while (true) {
    llvm::BasicBlock *block = call.getParent();
    llvm::BranchInst *branch = GuardingBranch(*block);
    // The condition is an argument too, so the call stays in the block that computes it. The
    // visited set ends the walk should single predecessors form a cycle.
    if (!branch || !visited.insert(block).second || !ArgumentsAvailableOutside(call, *block) ||
        HasSideEffectsBefore(call))
      return;
    llvm::Value *reaching = ConditionReaching(*branch, *block);
    llvm::IRBuilder<> builder(branch);
    // With q computed ahead of a branch on p, an abort under p and then q ends up before that
    // branch with the condition q and p.
    call.setArgOperand(0, builder.CreateAnd(call.getArgOperand(0), reaching));
    call.moveBefore(branch->getIterator());
  }
}

// Sends the branch that entered the abort block to its other successor and deletes the
// block, unless something else refers to it.
void RemoveAbortBlock(llvm::BasicBlock &block) {
  if (!block.hasOneUse())
    return;
  auto *branch = llvm::dyn_cast<llvm::BranchInst>(block.user_back());
  if (!branch || !branch->isConditional())
    return;
  llvm::BasicBlock *other =
      branch->getSuccessor(branch->getSuccessor(0) == &block ? 1 : 0);
  // The predecessor stays a predecessor of the other successor, so the phis there need no change.
  llvm::BranchInst *jump = llvm::BranchInst::Create(other, branch->getIterator());
  jump->setDebugLoc(branch->getDebugLoc());
  llvm::Value *condition = branch->getCondition();
  branch->eraseFromParent();
  // A compare that ConditionReaching has replaced by its inverse may have fed nothing but this
  // branch.
  if (auto *instruction = llvm::dyn_cast<llvm::Instruction>(condition))
    if (!instruction->mayHaveSideEffects() && instruction->use_empty())
      instruction->eraseFromParent();
  llvm::DeleteDeadBlock(&block);
}

bool TransformAbortsOf(llvm::Module &module, llvm::GlobalVariable &abortGlobal) {
  llvm::SmallVector<llvm::LoadInst *, 8> loads;
  CollectAbortLoads(abortGlobal, loads);
  llvm::SmallVector<llvm::CallInst *, 8> candidates;
  for (const AbortCall &abort : CollectAbortCalls(abortGlobal))
    if (IsCandidate(*abort.call))
      candidates.push_back(abort.call);
  if (candidates.empty())
    return false;

  llvm::Function *conditionalAbort = GetOrCreateConditionalAbort(module, abortGlobal);
  llvm::SmallVector<llvm::BasicBlock *, 8> abortBlocks;
  llvm::SmallVector<llvm::CallInst *, 8> created;
  for (llvm::CallInst *call : candidates) {
    // Noted before ReplaceAbortCall erases the call and with it the way to its block.
    abortBlocks.push_back(call->getParent());
    created.push_back(ReplaceAbortCall(*call, *conditionalAbort, abortGlobal));
  }
  for (llvm::CallInst *call : created)
    HoistConditionalAbort(*call);
  // The loads may sit in the abort blocks: deleting the blocks first would leave dangling pointers
  // in this list.
  for (llvm::LoadInst *load : loads)
    if (load->use_empty())
      load->eraseFromParent();
  for (llvm::BasicBlock *block : abortBlocks)
    RemoveAbortBlock(*block);
  return true;
}

} // namespace

// The scalar shape that HasConditionalAbortSignature accepts. The last two parameters are pointers
// in address space 0, which is why IsCandidate asks for that type.
llvm::FunctionType *ConditionalAbortType(const llvm::GlobalVariable &abortGlobal) {
  llvm::LLVMContext &context = abortGlobal.getContext();
  auto *pointerType = llvm::PointerType::get(context, 0);
  return llvm::FunctionType::get(
      llvm::Type::getFloatTy(context),
      {llvm::Type::getInt1Ty(context), abortGlobal.getType(), pointerType, pointerType},
      /*isVarArg=*/false);
}

llvm::PreservedAnalyses ConditionalAbortTransformPass::run(llvm::Module &module,
                                                           llvm::ModuleAnalysisManager &) {
  bool changed = false;
  for (llvm::GlobalVariable *abortGlobal : AbortGlobals(module))
    changed |= TransformAbortsOf(module, *abortGlobal);
  return changed ? llvm::PreservedAnalyses::none() : llvm::PreservedAnalyses::all();
}

void AddConditionalAbortTransformPass(llvm::ModulePassManager &modulePasses) {
  modulePasses.addPass(ConditionalAbortTransformPass());
}

} // namespace zelto
