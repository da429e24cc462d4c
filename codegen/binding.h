// Binding a module to a target machine: its CPU code, triple and data layout.
#pragma once

namespace llvm {
class Module;
} // namespace llvm

namespace zelto {
struct TargetMachineRecord;

// The first binding's CPU code stays in the module; triple and data layout follow the
// latest binding.
void SetTargetMachineForModule(llvm::Module &module, const TargetMachineRecord &record);
} // namespace zelto
