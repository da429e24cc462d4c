// Contexts and target machines in which LLVM failed in the middle of changing something they
// hold (a module it was compiling, the subtargets the machine keeps): that may be in any
// state, so destroying it could crash the client's process. Their destruction abandons them
// instead.
#pragma once

namespace llvm {
class LLVMContext;
class Module;
class TargetMachine;
} // namespace llvm

namespace zelto {
struct CompilerContext;

void MarkContextDamaged(const llvm::LLVMContext &context);
void MarkTargetMachineDamaged(const llvm::TargetMachine &targetMachine);

// Destroy the module or the context, or, for a damaged context, leave them allocated and
// never touch them again.
void DestroyModuleUnlessDamaged(llvm::Module *module);
void DestroyCompilerContextUnlessDamaged(CompilerContext *context);
void DestroyTargetMachineUnlessDamaged(llvm::TargetMachine *targetMachine);
} // namespace zelto
