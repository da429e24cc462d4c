// Constants: undef, integers, floating-point values, zeros of every value type, metadata
// strings, and vector, array and struct constants collected element by element.
#pragma once

#include <llvm/ADT/SmallVector.h>
#include <llvm/ADT/StringRef.h>

#include <cstdint>

namespace llvm {
class Constant;
class LLVMContext;
class Type;
class Value;
} // namespace llvm

namespace zelto {

enum ConstantAggregateKind : int {
  kAggregateVector = 0,
  kAggregateArray = 1,
  kAggregateStruct = 2,
};

struct ConstantAggregateBuilder {
  int kind = kAggregateVector;
  llvm::Type *type = nullptr; // element type for vectors and arrays; the struct type
  llvm::SmallVector<llvm::Constant *, 8> elements;
};

llvm::Constant *UndefValue(llvm::Type *type);
// Value taken unsigned; a value wider than the type is cut to its width.
llvm::Constant *ConstantBool(llvm::Type *type, uint32_t value);
// Truncated to the type's width.
llvm::Constant *ConstantInt(llvm::Type *type, int64_t value);
llvm::Constant *ConstantUInt(llvm::Type *type, uint64_t value);
llvm::Constant *ConstantFloat32(llvm::LLVMContext &context, float value);
llvm::Constant *ConstantFloat64(llvm::LLVMContext &context, double value);
// +0.0, 0, null, vectors of those, or zeroinitializer for structs and arrays; any other
// type is a fatal error.
llvm::Constant *ConstantZero(llvm::Type *type);
llvm::Value *MetadataString(llvm::LLVMContext &context, llvm::StringRef text);

// A struct builder needs a struct type; otherwise the fatal error.
ConstantAggregateBuilder *BeginConstantAggregate(int kind, llvm::Type *type);
// Vector and array elements of another type are bit-cast to the element type.
void AddConstantAggregateValue(ConstantAggregateBuilder &builder, llvm::Constant *value);
// The aggregate (null for an unknown kind or an empty vector); frees the builder.
llvm::Constant *EndConstantAggregate(ConstantAggregateBuilder *builder);

} // namespace zelto
