// Atomic operations: sequentially consistent, system scope, with LLVM's default alignment
// for the value type.
#pragma once

namespace llvm {
class Instruction;
class Value;
} // namespace llvm

namespace zelto {

struct FunctionBodyBuilder;

// Each returns the old value.
llvm::Value *EmitAtomicAdd(FunctionBodyBuilder &builder, llvm::Value *pointer, llvm::Value *value);
llvm::Value *EmitAtomicSub(FunctionBodyBuilder &builder, llvm::Value *pointer, llvm::Value *value);
// Pointer values are exchanged as pointer-wide integers.
llvm::Value *EmitAtomicExchange(FunctionBodyBuilder &builder, llvm::Value *pointer,
                                llvm::Value *value);
llvm::Value *EmitAtomicCompareExchange(FunctionBodyBuilder &builder, llvm::Value *pointer,
                                       llvm::Value *comparand, llvm::Value *newValue);
llvm::Instruction *EmitAtomicMemoryBarrier(FunctionBodyBuilder &builder);

} // namespace zelto
