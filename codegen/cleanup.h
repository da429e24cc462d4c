// The last module transformation before emission: calling conventions, COMDATs and branch
// protection for the target, then a fixed order of functions and globals, so the object does
// not depend on the order in which the front end created them.
#pragma once

namespace llvm {
class Module;
} // namespace llvm

namespace zelto {
struct TargetMachineRecord;

void CleanupModule(llvm::Module &module, const TargetMachineRecord &record);

} // namespace zelto
