/*
 * Edits the module in place: the record's optimisation level and platform select the
 * calling-convention step, branch protection is decided separately, and sorting comes last.
 */
#include "codegen/cleanup.h"

#include "codegen/cleanup_branch_protection.h"
#include "codegen/cleanup_calling_conventions.h"
#include "codegen/cleanup_comdats.h"
#include "codegen/cleanup_order.h"
#include "codegen/target_machine.h"

#include <llvm/Support/CodeGen.h>
#include <llvm/Target/TargetMachine.h>

namespace zelto {
namespace {

constexpr int32_t kPlatformWasm = 7;
constexpr int32_t kPlatformWindowsVectorCall = 8;

// A record without an LLVM machine generates no code; treat it as unoptimised.
bool GeneratesOptimizedCode(const TargetMachineRecord &record) {
  return record.targetMachine &&
         record.targetMachine->getOptLevel() != llvm::CodeGenOptLevel::None;
}

} // namespace

void CleanupModule(llvm::Module &module, const TargetMachineRecord &record) {
  // The first match wins: platform 8 at level None gets the C convention here, with neither fast
  // calls nor COMDATs, while platform 7 gets it at every level.
  if (!GeneratesOptimizedCode(record) || record.platform == kPlatformWasm) {
    UseCCallingConvention(module);
  } else if (record.platform == kPlatformWindowsVectorCall) {
    ReplaceVectorCallWithFastCall(module);
    AddComdatsToLinkOnceFunctions(module);
  }
  if (WantsBranchProtection(record))
    AddBranchProtection(module);
  SortFunctions(module);
  SortGlobalVariables(module);
}

} // namespace zelto
