/*
 * Works in two steps on the whole module. First, functions tagged with the target metadata get the
 * CPU name as a suffix, lose the tag and take their COMDAT group along. Then, if the module
 * carries the set-jump flag, abort calls not yet followed by a long jump get one, aimed at the
 * context that the module's getter function returns. A name clash on a non-local function or a
 * missing getter ends in a fatal error.
 */
#include "passes/rename_odr_tagged_cpu_metadata.h"

#include "context/fatal_error.h"
#include "context/function_bodies.h"
#include "intrinsics/cpu_target.h"
#include "passes/abort_calls.h"

#include <llvm/IR/Comdat.h>
#include <llvm/IR/Constants.h>
#include <llvm/IR/Function.h>
#include <llvm/IR/Instructions.h>
#include <llvm/IR/Module.h>

#include <string>

namespace zelto {
namespace {

// The renamed function's COMDAT: the one named after its new name, with the old one's
// selection kind and every other member of the old one, so the group stays whole.
void MoveToRenamedComdat(llvm::Module &module, llvm::Function &function) {
  // The function must already have its new name and belong to a COMDAT, since the new group is
  // looked up by that name.
  llvm::Comdat *old = function.getComdat();
  llvm::Comdat *renamed = module.getOrInsertComdat(function.getName());
  if (renamed == old)
    return;
  renamed->setSelectionKind(old->getSelectionKind());
  for (llvm::GlobalObject &member : module.global_objects())
    if (member.getComdat() == old)
      member.setComdat(renamed);
}

bool RenameTaggedFunctions(llvm::Module &module) {
  bool changed = false;
  for (llvm::Function &function : module) {
    if (!function.getMetadata(kTargetMetaName))
      continue;
    llvm::StringRef cpu = GetTargetCpuName(static_cast<uint32_t>(GetModuleTargetCpu(module)));
    // A function foo in a module for a CPU named x becomes foo_x.
    std::string newName = (function.getName() + "_" + cpu).str();
    // LLVM would make the name unique with a suffix, and the per-CPU symbol that other
    // modules expect would be missing; an internal function may take any name.
    llvm::GlobalValue *holder = module.getNamedValue(newName);
    if (holder && holder != &function && !function.hasLocalLinkage())
      ReportFatalError(llvm::Twine("Cannot rename the per-CPU function ") + function.getName() +
                       " to " + newName + ": the module already has a global of that name");
    function.setName(newName);
    // Without the tag, a second run does not append the suffix again.
    function.setMetadata(kTargetMetaName, nullptr);
    if (function.hasComdat())
      MoveToRenamedComdat(module, function);
    changed = true;
  }
  return changed;
}

// Splits the block behind the abort and puts a branch on constant true in between, so control goes
// to the new long-jump block while the rest of the old block keeps a predecessor.
void AddLongJumpAfter(llvm::CallInst &abort, llvm::Function &getter) {
  llvm::BasicBlock *block = abort.getParent();
  llvm::BasicBlock *rest = block->splitBasicBlock(std::next(abort.getIterator()));
  FunctionBodyBuilder body(block);
  llvm::BasicBlock *jump = CreateLabel(body, "sjlj");
  // The split left an unconditional branch to the rest; it must go before the conditional one is
  // added, as a block has exactly one terminator.
  block->getTerminator()->eraseFromParent();
  body.ir.SetInsertPoint(block);
  body.ir.SetCurrentDebugLocation(abort.getDebugLoc());
  EmitGotoIfElse(body, body.ir.getTrue(), *jump, *rest);

  body.ir.SetInsertPoint(jump);
  body.ir.SetCurrentDebugLocation(abort.getDebugLoc());
  llvm::CallInst *context = body.ir.CreateCall(getter.getFunctionType(), &getter);
  // Calling a function with a convention other than its own is undefined behaviour, so the
  // getter's is copied.
  context->setCallingConv(getter.getCallingConv());
  EmitLongJump(body, context);
  EmitUnreachable(body);
}

bool AddLongJumpsAfterAborts(llvm::Module &module) {
  // All calls are gathered before any block is split, so the edits do not disturb the search.
  llvm::SmallVector<llvm::CallInst *, 8> aborts;
  for (llvm::GlobalVariable *abortGlobal : AbortGlobals(module))
    for (const AbortCall &abort : CollectAbortCalls(*abortGlobal))
      aborts.push_back(abort.call);
  if (aborts.empty())
    return false;
  // The getter is needed only once an abort has been found; a module without aborts may lack it.
  llvm::Function *getter = FindContextGetter(module);
  if (!getter)
    ReportFatalError(llvm::Twine("The module uses set-jump but defines no ") +
                     kContextGetterName + " to long-jump to after an abort");
  bool changed = false;
  for (llvm::CallInst *abort : aborts) {
    if (ContinuesWithLongJump(*abort, *getter))
      continue;
    AddLongJumpAfter(*abort, *getter);
    changed = true;
  }
  return changed;
}

} // namespace

llvm::PreservedAnalyses RenameOdrTaggedCpuMetadataPass::run(llvm::Module &module,
                                                            llvm::ModuleAnalysisManager &) {
  bool changed = RenameTaggedFunctions(module);
  // The presence of the flag decides, not its value.
  if (module.getModuleFlag(kUsesSjljMetaName))
    changed |= AddLongJumpsAfterAborts(module);
  return changed ? llvm::PreservedAnalyses::none() : llvm::PreservedAnalyses::all();
}

void AddRenameOdrTaggedCpuMetadataPass(llvm::ModulePassManager &modulePasses) {
  modulePasses.addPass(RenameOdrTaggedCpuMetadataPass());
}

} // namespace zelto
