// Branch-target enforcement and return-address signing for AArch64 Android modules.
#pragma once

namespace llvm {
class Module;
} // namespace llvm

namespace zelto {
struct TargetMachineRecord;

// Platform 3 with an AArch64 CPU code, when the record's branchProtection is 1.
bool WantsBranchProtection(const TargetMachineRecord &record);

// The module flags "branch-target-enforcement", "sign-return-address-all" and
// "sign-return-address" (each only when absent), and on every definition that is neither
// internal nor private the first two names as function attributes together with
// "sign-return-address"="all".
void AddBranchProtection(llvm::Module &module);

} // namespace zelto
