/*
 * Finds abort calls by walking use lists: from an abort global to its loads, and from a load
 * through pointer casts to the two-argument calls made through it. ContinuesWithLongJump and
 * FindContextGetter let a caller tell an abort already ended by a long jump from an open one. The
 * collectors hand out raw pointers in vectors of their own, so a caller may insert or erase
 * instructions while iterating, but must not touch an entry it has erased.
 */
#include "passes/abort_calls.h"

#include "context/runtime_support.h"
#include "intrinsics/cpu_target.h"

#include <llvm/IR/Constants.h>
#include <llvm/IR/Function.h>
#include <llvm/IR/GlobalVariable.h>
#include <llvm/IR/Instructions.h>
#include <llvm/IR/Module.h>

namespace zelto {
namespace {

constexpr unsigned kAbortArgumentCount = 2;

bool IsAbortCallThrough(const llvm::CallInst &call, const llvm::LoadInst &load) {
  return call.getCalledOperand()->stripPointerCasts() == &load &&
         call.arg_size() == kAbortArgumentCount;
}

// The calls among the users of the value and of the casts made of it.
void CollectCallsThrough(llvm::Value &value, llvm::LoadInst &load,
                         llvm::SmallVectorImpl<AbortCall> &calls) {
  for (llvm::User *user : value.users()) {
    if (auto *call = llvm::dyn_cast<llvm::CallInst>(user)) {
      if (IsAbortCallThrough(*call, load))
        calls.push_back({&load, call});
    } else if (llvm::isa<llvm::CastInst>(user) && user->getType()->isPointerTy()) {
      // The original load goes down unchanged, since IsAbortCallThrough strips the casts again and
      // compares what is left with it.
      CollectCallsThrough(*user, load, calls);
    }
  }
}

bool IsCallOf(const llvm::Instruction *instruction, const llvm::Function &callee) {
  const auto *call = llvm::dyn_cast_or_null<llvm::CallInst>(instruction);
  // With opaque pointers a call can name the callee under a different function type; such a call
  // does not count.
  return call && call->getCalledOperand() == &callee &&
         call->getFunctionType() == callee.getFunctionType();
}

} // namespace

llvm::SmallVector<llvm::GlobalVariable *, 2> AbortGlobals(llvm::Module &module) {
  llvm::SmallVector<llvm::GlobalVariable *, 2> globals;
  for (llvm::GlobalVariable &global : module.globals())
    if (global.getName().starts_with(kAbortPointerName))
      globals.push_back(&global);
  return globals;
}

void CollectAbortLoads(llvm::GlobalVariable &abortGlobal,
                       llvm::SmallVectorImpl<llvm::LoadInst *> &loads) {
  for (llvm::User *user : abortGlobal.users())
    if (auto *load = llvm::dyn_cast<llvm::LoadInst>(user))
      loads.push_back(load);
}

llvm::SmallVector<AbortCall, 8> CollectAbortCalls(llvm::GlobalVariable &abortGlobal) {
  llvm::SmallVector<llvm::LoadInst *, 8> loads;
  CollectAbortLoads(abortGlobal, loads);
  llvm::SmallVector<AbortCall, 8> calls;
  for (llvm::LoadInst *load : loads)
    CollectCallsThrough(*load, *load, calls);
  return calls;
}

bool ContinuesWithLongJump(const llvm::CallInst &abort, const llvm::Function &getter) {
  const llvm::Instruction *next = abort.getNextNode();
  if (IsCallOf(next, getter))
    return true;
  const auto *branch = llvm::dyn_cast_or_null<llvm::BranchInst>(next);
  if (!branch || !branch->isConditional())
    return false;
  const auto *condition = llvm::dyn_cast<llvm::ConstantInt>(branch->getCondition());
  // For a branch on constant true to %a or %b only %a is looked at, and the getter's call must be
  // its very first instruction.
  return condition && condition->isOne() && IsCallOf(&branch->getSuccessor(0)->front(), getter);
}

llvm::Function *FindContextGetter(llvm::Module &module) {
  if (module.getModuleFlag(kTargetMetaName)) {
    llvm::StringRef cpu = GetTargetCpuName(static_cast<uint32_t>(GetModuleTargetCpu(module)));
    if (llvm::Function *perCpu =
            module.getFunction((llvm::Twine(kContextGetterName) + "_" + cpu).str()))
      return perCpu;
  }
  return module.getFunction(kContextGetterName);
}

} // namespace zelto
