#include "codegen/cleanup_branch_protection.h"

#include "intrinsics/cpu_target.h"
#include "codegen/target_machine.h"

#include <llvm/IR/Function.h>
#include <llvm/IR/Module.h>

namespace zelto {
namespace {

constexpr int32_t kPlatformAndroidArm = 3;
constexpr const char *kProtectionNames[] = {"branch-target-enforcement",
                                            "sign-return-address-all"};
// LLVM's AArch64 code generator signs return addresses only for this attribute (and records
// it in the object's property note only for the module flag of the same name);
// "sign-return-address-all" alone merely widens signing to leaf functions.
constexpr const char kSignReturnAddress[] = "sign-return-address";

} // namespace

bool WantsBranchProtection(const TargetMachineRecord &record) {
  return record.platform == kPlatformAndroidArm && IsAArch64TargetCpu(record.cpu) &&
         record.branchProtection == 1;
}

void AddBranchProtection(llvm::Module &module) {
  for (const char *name : kProtectionNames)
    if (!module.getModuleFlag(name))
      module.addModuleFlag(llvm::Module::Warning, name, 1);
  if (!module.getModuleFlag(kSignReturnAddress))
    module.addModuleFlag(llvm::Module::Warning, kSignReturnAddress, 1);
  for (llvm::Function &function : module) {
    if (function.isDeclaration() || function.hasLocalLinkage())
      continue;
    for (const char *name : kProtectionNames)
      function.addFnAttr(name);
    function.addFnAttr(kSignReturnAddress, "all");
  }
}

} // namespace zelto
