/*
 * Picks one of two LLVM strippers, or neither, from two flag bits, and gives up cached analyses
 * only when the stripper reports a change.
 */
#include "passes/strip_debug_info.h"

#include <llvm/IR/DebugInfo.h>
#include <llvm/IR/Module.h>

namespace zelto {
namespace {

constexpr uint32_t kKeepLineTables = 1u << 3;
constexpr uint32_t kKeepDebugInfo = 1u << 5;

} // namespace

llvm::PreservedAnalyses StripDebugInfoPass::run(llvm::Module &module,
                                                llvm::ModuleAnalysisManager &) {
  bool changed = false;
  // Bit 3 is tested first and wins: 8 and 40 both keep line tables, 32 leaves the module alone,
  // and 0 strips everything.
  if (debugInfoFlags & kKeepLineTables)
    changed = llvm::stripNonLineTableDebugInfo(module);
  else if (!(debugInfoFlags & kKeepDebugInfo))
    changed = llvm::StripDebugInfo(module);
  return changed ? llvm::PreservedAnalyses::none() : llvm::PreservedAnalyses::all();
}

void AddStripDebugInfoPass(llvm::ModulePassManager &modulePasses, uint32_t debugInfoFlags) {
  modulePasses.addPass(StripDebugInfoPass(debugInfoFlags));
}

} // namespace zelto
