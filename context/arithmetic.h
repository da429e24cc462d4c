// Arithmetic, bitwise operations and comparisons: one function per source operator, the
// integer or floating-point instruction chosen by the operand's type.
#pragma once

#include "context/function_body_builder.h"

namespace llvm {
class Value;
} // namespace llvm

namespace zelto {

// Half, bfloat, float, double, x86_fp80, fp128 and ppc_fp128, or vectors of them; every
// other type takes the integer form of an operation.
bool IsFloatingPointValue(const llvm::Value *value);

// No-wrap sets both nuw and nsw on the integer form; the floating-point form ignores it.
llvm::Value *EmitAdd(FunctionBodyBuilder &builder, llvm::Value *left, llvm::Value *right,
                     bool noWrap);
llvm::Value *EmitSub(FunctionBodyBuilder &builder, llvm::Value *left, llvm::Value *right,
                     bool noWrap);
llvm::Value *EmitMul(FunctionBodyBuilder &builder, llvm::Value *left, llvm::Value *right,
                     bool noWrap);
llvm::Value *EmitDiv(FunctionBodyBuilder &builder, llvm::Value *left, llvm::Value *right,
                     bool isSigned);
// The floating-point remainder is the fmod intrinsic's call, not frem.
llvm::Value *EmitRem(FunctionBodyBuilder &builder, llvm::Value *left, llvm::Value *right,
                     bool isSigned);
llvm::Value *EmitAnd(FunctionBodyBuilder &builder, llvm::Value *left, llvm::Value *right);
llvm::Value *EmitOr(FunctionBodyBuilder &builder, llvm::Value *left, llvm::Value *right);
llvm::Value *EmitXor(FunctionBodyBuilder &builder, llvm::Value *left, llvm::Value *right);
llvm::Value *EmitNot(FunctionBodyBuilder &builder, llvm::Value *value);
llvm::Value *EmitNeg(FunctionBodyBuilder &builder, llvm::Value *value);
llvm::Value *EmitShiftLeft(FunctionBodyBuilder &builder, llvm::Value *left, llvm::Value *right);
llvm::Value *EmitShiftRight(FunctionBodyBuilder &builder, llvm::Value *left, llvm::Value *right,
                            bool isSigned);

enum class Comparison { LessThan, LessOrEqual, GreaterThan, GreaterOrEqual, Equal, NotEqual };

// The flag means unsigned for integers and unordered for floating-point values; equality
// has no flag. Scalar pointers are compared for equality as i64.
llvm::Value *EmitCompare(FunctionBodyBuilder &builder, Comparison comparison, llvm::Value *left,
                         llvm::Value *right, bool unsignedOrUnordered);

} // namespace zelto
