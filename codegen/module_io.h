// Modules in from memory, out through client callbacks: objects, assembly, bitcode, IR text.
#pragma once

#include "zelto.h"

#include <cstddef>

namespace llvm {
class LLVMContext;
class Module;
} // namespace llvm

namespace zelto {
struct TargetMachineRecord;

// Bitcode or IR text; null on failure. Every diagnostic raised while parsing, and the parse
// error itself, reach the error callback.
llvm::Module *ReadModule(llvm::LLVMContext &context, const char *data, size_t size, void *user,
                         ZeltoMessageCallback error);

void WriteModuleObject(const TargetMachineRecord &record, llvm::Module &module, void *user,
                       ZeltoWriteCallback write, ZeltoPositionedWriteCallback positionedWrite);
// The verbose flag stays on the target machine for later emissions.
void PrintModuleAssembly(const TargetMachineRecord &record, bool verbose,
                         llvm::Module &module, void *user, ZeltoWriteCallback write);
void WriteModuleBitcode(const llvm::Module &module, void *user, ZeltoWriteCallback write);
void PrintModuleText(const llvm::Module &module, void *user, ZeltoWriteCallback write);

} // namespace zelto
