// Pieces shared by the runtime-support generators: the runtime's pointer globals, the call
// of the thread-slot accessor, and the inline assembly that saves and restores xmm6-xmm15.
#pragma once

#include <llvm/ADT/StringRef.h>

namespace llvm {
class GlobalVariable;
class Module;
class Value;
} // namespace llvm

namespace zelto {

struct FunctionBodyBuilder;

// The module's non-internal global of that name, else a new external ptr declaration.
llvm::GlobalVariable *GetOrCreateRuntimePointer(llvm::Module &module, llvm::StringRef name);

// Loads the thread-slot accessor and calls it: the address of the thread's slot.
llvm::Value *EmitGetThreadSlot(FunctionBodyBuilder &builder);

// Copies xmm6-xmm15 into the record at 16 + 16 k, or back from it.
void EmitSaveXmmRegisters(FunctionBodyBuilder &builder, llvm::Value *record);
void EmitRestoreXmmRegisters(FunctionBodyBuilder &builder, llvm::Value *record);

} // namespace zelto
