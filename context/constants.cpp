/*
 * Builds LLVM constants, from single numbers to whole aggregates. Scalars, zeros and strings are
 * made in one call; LLVM owns and shares them, so callers free nothing. Aggregates take three
 * steps: begin allocates a builder, add appends elements in order, and end makes the constant and
 * deletes the builder. Each builder must therefore be ended exactly once.
 */
#include "context/constants.h"

#include "context/fatal_error.h"

#include <llvm/IR/Constants.h>
#include <llvm/IR/DerivedTypes.h>
#include <llvm/IR/Metadata.h>
#include <llvm/Support/MathExtras.h>

namespace zelto {

llvm::Constant *UndefValue(llvm::Type *type) { return llvm::UndefValue::get(type); }

llvm::Constant *ConstantBool(llvm::Type *type, uint32_t value) {
  // An unchecked value that does not fit would make a malformed constant; cut it instead.
  const unsigned width = type->getScalarSizeInBits();
  // For i1, 1 fits and is kept, while 2 does not fit and is cut to its low bit, giving false.
  // Truncation is allowed only in the second case.
  const bool fits = llvm::isUIntN(width, value);
  return llvm::ConstantInt::get(type, value, /*IsSigned=*/false, /*ImplicitTrunc=*/!fits);
}

// In i8, 300 becomes 44 and -1 becomes all ones. In a type wider than 64 bits the sign is
// extended.
llvm::Constant *ConstantInt(llvm::Type *type, int64_t value) {
  return llvm::ConstantInt::get(type, static_cast<uint64_t>(value), /*IsSigned=*/true,
                                /*ImplicitTrunc=*/true);
}

llvm::Constant *ConstantUInt(llvm::Type *type, uint64_t value) {
  return llvm::ConstantInt::get(type, value, /*IsSigned=*/false, /*ImplicitTrunc=*/true);
}

llvm::Constant *ConstantFloat32(llvm::LLVMContext &context, float value) {
  // From the float's own bits: widening to double on the way would quiet a signalling NaN.
  return llvm::ConstantFP::get(context, llvm::APFloat(value));
}

llvm::Constant *ConstantFloat64(llvm::LLVMContext &context, double value) {
  return llvm::ConstantFP::get(llvm::Type::getDoubleTy(context), value);
}

// Scalar kinds are tested first, since the vector case calls back into this function for its lane.
// Types such as void match no case and end in the fatal error.
llvm::Constant *ConstantZero(llvm::Type *type) {
  if (type->isFloatingPointTy())
    return llvm::ConstantFP::getZero(type);
  if (type->isIntegerTy())
    return llvm::ConstantInt::get(type, 0);
  if (auto *pointerType = llvm::dyn_cast<llvm::PointerType>(type))
    return llvm::ConstantPointerNull::get(pointerType);
  if (auto *vectorType = llvm::dyn_cast<llvm::VectorType>(type)) {
    llvm::Constant *lane = ConstantZero(vectorType->getElementType());
    // A lane list can only spell a fixed vector; a scalable one is a splat of its type.
    if (vectorType->isScalableTy())
      return llvm::ConstantVector::getSplat(vectorType->getElementCount(), lane);
    // Scalable vectors have already returned, so the minimum is the exact lane count: <4 x i32>
    // gets four copies of i32 0.
    const unsigned lanes = vectorType->getElementCount().getKnownMinValue();
    llvm::SmallVector<llvm::Constant *, 16> elements(lanes, lane);
    return llvm::ConstantVector::get(elements);
  }
  // One zeroinitializer covers nested fields too, so no recursion is needed here.
  if (type->isStructTy() || type->isArrayTy())
    return llvm::ConstantAggregateZero::get(type);
  ReportFatalError("Unsupported type for zelto_ConstantZero");
}

// The wrapper turns metadata into a value, which lets it be passed where an operand is expected.
llvm::Value *MetadataString(llvm::LLVMContext &context, llvm::StringRef text) {
  return llvm::MetadataAsValue::get(context, llvm::MDString::get(context, text));
}

ConstantAggregateBuilder *BeginConstantAggregate(int kind, llvm::Type *type) {
  auto *builder = new ConstantAggregateBuilder;
  builder->kind = kind;
  builder->type = type;
  // Only the struct kind is checked, and the builder is freed first because the fatal error does
  // not return. An unknown kind is accepted here and yields null at the end.
  if (kind == kAggregateStruct && !type->isStructTy()) {
    delete builder;
    ReportFatalError("Type parameter must to a structure type when creating a structure with "
                     "zelto_BeginConstantAggregate");
  }
  return builder;
}

void AddConstantAggregateValue(ConstantAggregateBuilder &builder, llvm::Constant *value) {
  // For a struct, type is the whole struct, so elements are not compared with it and must already
  // match their fields. Otherwise the cast keeps the bits and needs equal widths: a double can go
  // into an i64 array, an i32 cannot.
  if (builder.kind != kAggregateStruct && value->getType() != builder.type)
    value = llvm::ConstantExpr::getBitCast(value, builder.type);
  builder.elements.push_back(value);
}

llvm::Constant *EndConstantAggregate(ConstantAggregateBuilder *builder) {
  llvm::Constant *result = nullptr;
  switch (builder->kind) {
  case kAggregateStruct:
    result = llvm::ConstantStruct::get(llvm::cast<llvm::StructType>(builder->type),
                                       builder->elements);
    break;
  case kAggregateArray:
    // The length is known only now, from the number of elements added: three i32 values give [3 x
    // i32], and none give a valid [0 x i32].
    result = llvm::ConstantArray::get(
        llvm::ArrayType::get(builder->type, builder->elements.size()), builder->elements);
    break;
  case kAggregateVector:
    // There is no vector of no lanes.
    if (!builder->elements.empty())
      result = llvm::ConstantVector::get(builder->elements);
    break;
  default:
    break;
  }
  // Reached for each kind, so the builder is gone even when the result is null.
  delete builder;
  return result;
}

} // namespace zelto
