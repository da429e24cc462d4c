/*
 * Wraps a module's qualifying exports so that a context save is pushed before the call and popped
 * after it. Nothing happens unless the pass is enabled for the module and the target record names
 * an x64 CPU on Windows. WrapExport does the rewriting, and the hooks handed to it supply the code
 * on either side of the call.
 */
#include "passes/save_context_state_for_safe_abort.h"

#include "codegen/cleanup_context_save.h"
#include "codegen/target_machine.h"
#include "context/runtime_support.h"
#include "intrinsics/cpu_target.h"
#include "passes/export_wrappers.h"

#include <llvm/IR/Function.h>
#include <llvm/IR/Module.h>

#include <string>

namespace zelto {
namespace {

constexpr int32_t kWindowsPlatform = 0;

} // namespace

llvm::PreservedAnalyses SaveContextStateForSafeAbortPass::run(llvm::Module &module,
                                                              llvm::ModuleAnalysisManager &) {
  if (!IsContextSavePassEnabled(module) || !IsX64TargetCpu(static_cast<uint32_t>(record->cpu)) ||
      record->platform != kWindowsPlatform)
    return llvm::PreservedAnalyses::all();

  // Gathered before the first wrap, because wrapping adds functions to the list this loop walks.
  llvm::SmallVector<llvm::Function *, 8> exports;
  for (llvm::Function &function : module)
    if (IsExportWithDebugInfo(function))
      exports.push_back(&function);
  if (exports.empty())
    return llvm::PreservedAnalyses::all();

  // The name here comes from the module's target CPU, while the check above reads the record's.
  const std::string suffix =
      ("_" + GetTargetCpuName(static_cast<uint32_t>(GetModuleTargetCpu(module))) + "_safe").str();
  ExportWrapperHooks hooks;
  hooks.beforeCall = EmitSafeAbortContextPush;
  hooks.afterCall = EmitSafeAbortContextPop;
  // A call through the function's address must save the context as well.
  hooks.redirectAddressUses = true;
  for (llvm::Function *function : exports)
    WrapExport(*function, function->getName().str() + suffix, hooks);
  return llvm::PreservedAnalyses::none();
}

void AddSaveContextStateForSafeAbortPass(llvm::ModulePassManager &modulePasses,
                                         const TargetMachineRecord &record) {
  modulePasses.addPass(SaveContextStateForSafeAbortPass(record));
}

} // namespace zelto
