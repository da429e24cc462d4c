// Conversions between types (the cast LLVM chooses for the signedness of both sides),
// conversions to and from i1, pointer and bit casts, sizes and selects.
#pragma once

#include "context/function_body_builder.h"

namespace llvm {
class Constant;
class Type;
class Value;
} // namespace llvm

namespace zelto {

// A signed integer narrower than the pointer is sign-extended to the pointer's width first.
llvm::Value *EmitConvertTo(FunctionBodyBuilder &builder, llvm::Value *value, bool sourceSigned,
                           llvm::Type *destinationType, bool destinationSigned);
// i1 as it is; the i1 behind a sign extension; != 0 otherwise (ordered != +0.0 for
// floating-point values, so NaN is false).
llvm::Value *EmitConvertToBool1(FunctionBodyBuilder &builder, llvm::Value *value);
llvm::Value *EmitConvertBool1To(FunctionBodyBuilder &builder, llvm::Value *value,
                                llvm::Type *destinationType);
llvm::Value *EmitPointerToInt(FunctionBodyBuilder &builder, llvm::Value *value,
                              llvm::Type *integerType);
llvm::Value *EmitIntToPointer(FunctionBodyBuilder &builder, llvm::Value *value,
                              llvm::Type *pointerType);
// Without a builder the value must be a constant, and the result is a constant bit cast.
llvm::Value *EmitBitCastTo(FunctionBodyBuilder *builder, llvm::Value *value, llvm::Type *type);
// i64 constant expression of the type's allocation size.
llvm::Constant *SizeOf(llvm::Type *type);
llvm::Value *EmitSelect(FunctionBodyBuilder &builder, llvm::Value *condition,
                        llvm::Value *trueValue, llvm::Value *falseValue);

} // namespace zelto
