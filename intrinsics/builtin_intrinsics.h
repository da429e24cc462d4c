// Intrinsic functions of the interface that emit LLVM's own intrinsics or atomics:
// prefetch, pause, branch-likelihood hints, assumptions, constant tests, atomic and/or.
#pragma once

namespace llvm {
class CallInst;
class Value;
} // namespace llvm

namespace zelto {

struct FunctionBodyBuilder;

// llvm.prefetch with the data cache selected.
llvm::CallInst *EmitPrefetch(FunctionBodyBuilder &builder, llvm::Value *address,
                             llvm::Value *readWrite, llvm::Value *locality);
// The spin-wait hint of the module's architecture; null when it has none.
llvm::CallInst *EmitPause(FunctionBodyBuilder &builder);
// llvm.expect of the condition (as i1) against expected.
llvm::CallInst *EmitExpectCondition(FunctionBodyBuilder &builder, llvm::Value *condition,
                                    bool expected);
llvm::CallInst *EmitAssume(FunctionBodyBuilder &builder, llvm::Value *condition);
llvm::CallInst *EmitIsConstant(FunctionBodyBuilder &builder, llvm::Value *value);
// Each returns the old value.
llvm::Value *EmitAtomicAnd(FunctionBodyBuilder &builder, llvm::Value *address, llvm::Value *value);
llvm::Value *EmitAtomicOr(FunctionBodyBuilder &builder, llvm::Value *address, llvm::Value *value);

} // namespace zelto
