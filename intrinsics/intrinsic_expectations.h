// Expectation markers: calls that state whether two memory ranges alias or whether the
// enclosing loop vectorises. The MZAA and loop-intrinsic passes consume them and report
// the source location text carried by their metadata operand.
#pragma once

#include <llvm/ADT/SmallVector.h>

#include <initializer_list>

namespace llvm {
class CallInst;
class Function;
class Value;
} // namespace llvm

namespace zelto {

struct FunctionBodyBuilder;

inline constexpr const char kExpectAliasName[] = "llvm.mzaa.expect.alias";
inline constexpr const char kExpectNoAliasName[] = "llvm.mzaa.expect.no.alias";
inline constexpr const char kExpectVectorizedName[] = "llvm.zelto.loop.expect.vectorized";
inline constexpr const char kExpectNotVectorizedName[] = "llvm.zelto.loop.expect.not.vectorized";

// void (ptr a, i64 size a, ptr b, i64 size b, metadata location).
llvm::CallInst *EmitExpectAlias(FunctionBodyBuilder &builder, bool alias, llvm::Value *a,
                                llvm::Value *sizeA, llvm::Value *b, llvm::Value *sizeB,
                                llvm::Value *location);
// void (metadata location).
llvm::CallInst *EmitExpectVectorized(FunctionBodyBuilder &builder, bool vectorized,
                                     llvm::Value *location);

// The calls in the function whose callee is one of the declarations (null ones skipped).
llvm::SmallVector<llvm::CallInst *, 8>
CollectCallsIn(llvm::Function &function, std::initializer_list<llvm::Function *> declarations);

} // namespace zelto
