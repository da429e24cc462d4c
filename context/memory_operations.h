// Memory operations: the memory comparison the Intrinsic Implementations pass expands
// later, copy, move and set, and stack allocation (optionally hoisted to the entry block).
#pragma once

#include <cstdint>

namespace llvm {
class AllocaInst;
class CallInst;
class Type;
class Value;
} // namespace llvm

namespace zelto {

struct FunctionBodyBuilder;

inline constexpr const char kMemcmpFunctionName[] = "morva.zelto.memcmp";

// i32 result of a call of "morva.zelto.memcmp" (ptr, ptr, i64).
llvm::CallInst *EmitMemcmp(FunctionBodyBuilder &builder, llvm::Value *a, llvm::Value *b,
                           llvm::Value *size);
// Alignments are in bytes: the largest power of two not above them, none for 0.
llvm::CallInst *EmitMemcpy(FunctionBodyBuilder &builder, llvm::Value *destination,
                           llvm::Value *source, llvm::Value *size, uint32_t alignment,
                           bool isVolatile);
llvm::CallInst *EmitMemmove(FunctionBodyBuilder &builder, llvm::Value *destination,
                            llvm::Value *source, llvm::Value *size, uint32_t alignment,
                            bool isVolatile);
llvm::CallInst *EmitMemset(FunctionBodyBuilder &builder, llvm::Value *pointer,
                           llvm::Value *byteValue, llvm::Value *size, uint32_t alignment,
                           bool isVolatile);
// elementCount null allocates one. atEntry puts the alloca before the entry block's first
// non-PHI instruction and leaves the builder's position and debug location unchanged.
llvm::AllocaInst *EmitAlloca(FunctionBodyBuilder &builder, llvm::Type *type,
                             llvm::Value *elementCount, uint32_t alignment, bool atEntry);

} // namespace zelto
