/*
 * Readies loops around per-lane calls for vectorisation, in steps whose order matters. It collects
 * the direct calls of functions carrying the SPMD metadata, marks the innermost loop around each
 * call, then adds the callees' memory accesses to the same access group. Loops are looked up while
 * the calls are still in place, because inlining would make the loop information stale. Callees
 * are hoisted once, before inlining, so that each inlined copy gains from it. Callees left without
 * uses are erased last.
 */
#include "passes/spmd_vectorize.h"

#include "context/function_settings.h"
#include "passes/comdat_members.h"
#include "passes/inline_call_site.h"

#include <llvm/ADT/SetVector.h>
#include <llvm/ADT/SmallPtrSet.h>
#include <llvm/Analysis/LoopInfo.h>
#include <llvm/Analysis/ValueTracking.h>
#include <llvm/Analysis/VectorUtils.h>
#include <llvm/IR/Constants.h>
#include <llvm/IR/Instructions.h>
#include <llvm/IR/LLVMContext.h>
#include <llvm/IR/Metadata.h>
#include <llvm/IR/Module.h>
#include <llvm/Transforms/Utils/Cloning.h>

#include <vector>

namespace zelto {
namespace {

bool TouchesMemoryOrHasEffects(const llvm::Instruction &instruction) {
  return instruction.mayReadOrWriteMemory() || instruction.mayHaveSideEffects();
}

// Joins the group, keeping the groups the instruction is in already.
void AddToAccessGroup(llvm::Instruction &instruction, llvm::MDNode *group) {
  llvm::MDNode *groups = instruction.getMetadata(llvm::LLVMContext::MD_access_group);
  instruction.setMetadata(llvm::LLVMContext::MD_access_group,
                          llvm::uniteAccessGroups(groups, group));
}

void MarkLoop(llvm::Loop &loop, llvm::MDNode *group) {
  llvm::LLVMContext &context = loop.getHeader()->getContext();
  llvm::Metadata *parallel[] = {llvm::MDString::get(context, "llvm.loop.parallel_accesses"),
                                group};
  llvm::Metadata *enable[] = {
      llvm::MDString::get(context, "llvm.loop.vectorize.enable"),
      llvm::ConstantAsMetadata::get(llvm::ConstantInt::getTrue(context))};
  llvm::MDNode *attributes[] = {llvm::MDNode::get(context, parallel),
                                llvm::MDNode::get(context, enable)};
  // Builds a new loop ID that keeps the attributes the loop already had, since the empty prefix
  // list removes none, and adds the two above.
  loop.setLoopID(llvm::makePostTransformationMetadata(context, loop.getLoopID(), {}, attributes));
  // LLVM takes the loop as parallel only if every memory access in it belongs to a group that the
  // loop's metadata names, so one access left out would void the claim. The blocks of nested loops
  // are included.
  for (llvm::BasicBlock *block : loop.blocks())
    for (llvm::Instruction &instruction : *block)
      if (TouchesMemoryOrHasEffects(instruction))
        AddToAccessGroup(instruction, group);
}

bool OperandLiesIn(const llvm::Instruction &instruction, const llvm::BasicBlock &block) {
  // Tests where the operand is now, not where it began. Once an address computation has been
  // hoisted, a load that uses it no longer depends on this block and may follow.
  for (const llvm::Value *operand : instruction.operands())
    if (auto *definition = llvm::dyn_cast<llvm::Instruction>(operand))
      if (definition->getParent() == &block)
        return true;
  return false;
}

// Moves what may run unconditionally out of each block entered from one branch or switch, to
// just before that terminator. A load moves only when its memory is known to be there, and
// not past a write that stays behind.
void HoistSpeculatableInstructions(llvm::Function &function) {
  // Each block is visited once, in layout order, so an instruction that lands in a block already
  // visited rises no further.
  for (llvm::BasicBlock &block : function) {
    // Edges are counted, not blocks: a switch with two cases leading here gives two predecessors,
    // and the block is skipped.
    if (!block.hasNPredecessors(1))
      continue;
    llvm::BasicBlock *predecessor = block.getSinglePredecessor();
    if (!predecessor || predecessor == &block)
      continue;
    llvm::Instruction *terminator = predecessor->getTerminator();
    // Other terminators are left out. An invoke, for one, performs its call as the terminator, and
    // a load placed before it would pass that call's writes.
    if (!llvm::isa<llvm::BranchInst>(terminator) && !llvm::isa<llvm::SwitchInst>(terminator))
      continue;
    // A copy of the order, because moving instructions changes the list being walked.
    std::vector<llvm::Instruction *> snapshot;
    for (llvm::Instruction &instruction : block)
      snapshot.push_back(&instruction);
    bool writeStaysBehind = false;
    for (llvm::Instruction *instruction : snapshot) {
      if (llvm::isa<llvm::PHINode>(instruction) || instruction->isTerminator())
        continue;
      // Speculation is judged at the terminator, where the guard has not been tested yet. A
      // division by the constant 4 may move, but one by a variable stays, since the variable could
      // be zero. Whatever uses the result of an instruction that stayed is held back by its
      // operand.
      const bool movable =
          !llvm::isa<llvm::AllocaInst>(instruction) && !instruction->isEHPad() &&
          !OperandLiesIn(*instruction, block) &&
          llvm::isSafeToSpeculativelyExecute(instruction, terminator) &&
          !(instruction->mayReadFromMemory() && writeStaysBehind);
      if (movable) {
        // Each instruction goes directly before the terminator and so after those moved earlier,
        // which keeps definitions ahead of their uses.
        instruction->moveBefore(terminator->getIterator());
        // What held only under the guard (no-undef, ranges, call attributes) holds no more.
        instruction->dropUBImplyingAttrsAndMetadata({llvm::LLVMContext::MD_access_group});
        // The instruction now runs on both paths, and its old line would suggest that the guarded
        // code had been reached.
        instruction->dropLocation();
      } else if (instruction->mayWriteToMemory() || instruction->mayHaveSideEffects()) {
        // Loads that come after this point must stay, or they would read memory before the write.
        // Loads ahead of it were free to move.
        writeStaysBehind = true;
      }
    }
  }
}

} // namespace

llvm::PreservedAnalyses SpmdVectorizePass::run(llvm::Module &module,
                                               llvm::ModuleAnalysisManager &moduleAnalyses) {
  std::vector<llvm::CallInst *> calls;
  for (llvm::Function &function : module) {
    // optnone needs noinline; such a function (and code that must not be optimised) stays.
    if (!function.hasMetadata(kSpmdMetaName) || function.hasOptNone())
      continue;
    // Removed before alwaysinline is added, because LLVM's verifier rejects a function that
    // carries both.
    function.removeFnAttr(llvm::Attribute::NoInline);
    function.addFnAttr(llvm::Attribute::AlwaysInline);
    for (llvm::User *user : function.users())
      if (auto *call = llvm::dyn_cast<llvm::CallInst>(user))
        if (call->getCalledFunction() == &function && !call->getFunction()->hasOptNone())
          calls.push_back(call);
  }
  if (calls.empty())
    return llvm::PreservedAnalyses::all();

  llvm::FunctionAnalysisManager &analyses =
      moduleAnalyses.getResult<llvm::FunctionAnalysisManagerModuleProxy>(module).getManager();
  // Must be distinct: a uniqued empty node would be the same node as any other empty one in the
  // context, and unrelated accesses could end up in one group.
  llvm::MDNode *group = llvm::MDNode::getDistinct(module.getContext(), {});

  llvm::SmallPtrSet<llvm::Loop *, 8> markedLoops;
  for (llvm::CallInst *call : calls) {
    llvm::LoopInfo &loops = analyses.getResult<llvm::LoopAnalysis>(*call->getFunction());
    llvm::Loop *loop = loops.getLoopFor(call->getParent());
    // Several calls may share a loop, which is marked once. A call outside any loop has none to
    // mark but is still inlined below.
    if (loop && markedLoops.insert(loop).second)
      MarkLoop(*loop, group);
  }

  // Keeps the order of first insertion, so the result does not depend on where functions lie in
  // memory.
  llvm::SetVector<llvm::Function *> called;
  for (llvm::CallInst *call : calls) {
    llvm::Function *callee = call->getCalledFunction();
    if (!called.insert(callee))
      continue;
    for (llvm::BasicBlock &block : *callee)
      for (llvm::Instruction &instruction : block)
        if (TouchesMemoryOrHasEffects(instruction))
          AddToAccessGroup(instruction, group);
  }
  for (llvm::Function *callee : called)
    HoistSpeculatableInstructions(*callee);

  for (llvm::CallInst *call : calls) {
    llvm::InlineFunctionInfo info;
    InlineCallSite(*call, info, /*mergeAttributes=*/true);
  }
  // An exported function stays for its callers outside the module.
  for (llvm::Function *callee : called) {
    // A function that shares its comdat stays, because the linker keeps or drops such a group as a
    // whole.
    if (callee->use_empty() && callee->isDiscardableIfUnused() &&
        !SharesComdatWithOthers(*callee)) {
      // Cached results are dropped while the function still exists, so that a later function at
      // the same address cannot pick them up.
      analyses.clear(*callee, callee->getName());
      callee->eraseFromParent();
    }
  }
  return llvm::PreservedAnalyses::none();
}

void AddSpmdVectorizePass(llvm::ModulePassManager &modulePasses) {
  modulePasses.addPass(SpmdVectorizePass());
}

} // namespace zelto
