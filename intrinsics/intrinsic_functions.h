// The coded intrinsic operations that the front end puts into function bodies: each is a
// call of a "zelto.intrinsic.<op>.<code>.<types>" declaration, tagged for per-CPU
// compilation, that the intrinsic provider gives a body later.
#pragma once

#include <llvm/ADT/ArrayRef.h>

#include <cstdint>

namespace llvm {
class CallInst;
class Value;
} // namespace llvm

namespace zelto {

struct FunctionBodyBuilder;

// The call of the declaration of operation code (1 to 69) for these operands, declared in
// the builder's module when missing; the declaration's memory effect is set on every call.
llvm::CallInst *EmitCodedIntrinsic(FunctionBodyBuilder &builder, uint32_t code,
                                   llvm::ArrayRef<llvm::Value *> operands);

// The call of zelto.intrinsic.fmod; the floating-point remainder instruction uses it too.
llvm::Value *EmitIntrinsicFmod(FunctionBodyBuilder &builder, llvm::Value *a, llvm::Value *b);

} // namespace zelto
