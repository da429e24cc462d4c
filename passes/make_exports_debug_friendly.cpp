/*
 * Hands the exports that have debug info to WrapExport, each under the name its debug info
 * records, and leaves modules for the two WebAssembly CPUs untouched.
 */
#include "passes/make_exports_debug_friendly.h"

#include "codegen/target_machine.h"
#include "intrinsics/cpu_target.h"
#include "passes/export_wrappers.h"

#include <llvm/IR/DebugInfoMetadata.h>
#include <llvm/IR/Function.h>
#include <llvm/IR/Module.h>

namespace zelto {

llvm::PreservedAnalyses MakeExportsDebugFriendlyPass::run(llvm::Module &module,
                                                          llvm::ModuleAnalysisManager &) {
  if (record->cpu == kCpuWasm32 || record->cpu == kCpuWasm64)
    return llvm::PreservedAnalyses::all();
  // Collected up front so that the walk over the module's functions has ended before WrapExport
  // runs.
  llvm::SmallVector<llvm::Function *, 8> exports;
  for (llvm::Function &function : module)
    if (IsExportWithDebugInfo(function))
      exports.push_back(&function);
  // The subprogram is used without a null check, so IsExportWithDebugInfo must accept only
  // functions that have one.
  for (llvm::Function *function : exports)
    WrapExport(*function, function->getSubprogram()->getName(), ExportWrapperHooks());
  return exports.empty() ? llvm::PreservedAnalyses::all() : llvm::PreservedAnalyses::none();
}

void AddMakeExportsDebugFriendlyPass(llvm::ModulePassManager &modulePasses,
                                     const TargetMachineRecord &record) {
  modulePasses.addPass(MakeExportsDebugFriendlyPass(record));
}

} // namespace zelto
