// The AVX2 gathers: each lane loads the element at base + index * scale (indices signed),
// where the lane's mask has its sign bit set, and keeps the source lane elsewhere. AVX2 CPUs
// run the instruction itself; every other CPU gets a masked gather of the same lanes.
#include "intrinsics/emulated_x86_operations.h"

#include "context/constants.h"
#include "context/conversions.h"
#include "context/function_body_builder.h"
#include "context/vectors.h"
#include "intrinsics/emulated_operation_support.h"
#include "intrinsics/intrinsics_by_name.h"

#include <llvm/ADT/SmallVector.h>
#include <llvm/IR/Constants.h>
#include <llvm/IR/DerivedTypes.h>

#include <algorithm>
#include <utility>

namespace zelto {
namespace {

// An LLVM type needs a context, which a constexpr GatherShape cannot have, so the shape names its
// element by this enum and ElementType resolves it later.
enum class Element { F32, F64, I32, I64 };

// The constant description of one gather instruction. The result and the index vector may have
// different lane counts: two doubles gathered with four 32-bit indices use the first two indices,
// and four floats gathered with two 64-bit indices fill the first two lanes.
struct GatherShape {
  const char *intrinsic;
  unsigned lanes; // of the result, the source and the mask
  Element element;
  unsigned indexLanes; // of the index vector
  unsigned indexBits;
};

llvm::Type *ElementType(llvm::LLVMContext &context, Element element) {
  switch (element) {
  case Element::F32:
    return llvm::Type::getFloatTy(context);
  case Element::F64:
    return llvm::Type::getDoubleTy(context);
  case Element::I32:
    return llvm::Type::getInt32Ty(context);
  case Element::I64:
    break;
  }
  return llvm::Type::getInt64Ty(context);
}

// The operand (of the type's size) as the type the instruction takes.
llvm::Value *Reinterpret(FunctionBodyBuilder &builder, llvm::Value *value, llvm::Type *type) {
  return value->getType() == type ? value : EmitBitCastTo(&builder, value, type);
}

// The count must not exceed the vector's lanes, since a larger index would select from the
// undefined second operand.
llvm::Value *FirstLanes(FunctionBodyBuilder &builder, llvm::Value *vector, unsigned count) {
  if (LaneCount(vector) == count)
    return vector;
  llvm::SmallVector<int, 8> mask;
  for (unsigned i = 0; i < count; ++i)
    mask.push_back(static_cast<int>(i));
  return ShuffleWithUndef(builder, vector, mask);
}

// The lanes the instruction gathers (the index and result lanes they share) as a masked
// gather; result lanes past them are zero, as the instruction leaves them.
llvm::Value *PortableGather(FunctionBodyBuilder &builder, const GatherShape &shape,
                            llvm::Value *source, llvm::Value *base, llvm::Value *indices,
                            llvm::Value *mask, int32_t scale) {
  // Four result lanes with two indices gather 2 elements, and so do two result lanes with four
  // indices.
  const unsigned gathered = std::min(shape.lanes, shape.indexLanes);
  llvm::Type *element = source->getType()->getScalarType();
  // Indices are sign-extended to 64 bits before the multiplication, so the product does not wrap
  // at 32 bits: index 0x40000000 with scale 4 gives 2^32, and index -1 with scale 8 gives -8.
  llvm::Value *offsets = builder.ir.CreateMul(
      builder.ir.CreateSExt(FirstLanes(builder, indices, gathered),
                            llvm::FixedVectorType::get(builder.ir.getInt64Ty(), gathered)),
      llvm::ConstantInt::get(llvm::FixedVectorType::get(builder.ir.getInt64Ty(), gathered),
                             static_cast<uint64_t>(scale)));
  // Stepping over i8 makes the offsets count bytes, as the scale is already applied. One base with
  // a vector of offsets yields a vector of addresses.
  llvm::Value *addresses = builder.ir.CreateGEP(builder.ir.getInt8Ty(), base, offsets);
  // The mask may have floating-point lanes, so it is reinterpreted as integers: a signed
  // comparison with zero then tests exactly the sign bit, while a floating-point one would miss
  // -0.0 and NaN patterns.
  llvm::Value *maskBits = FirstLanes(
      builder, EmitBitCastTo(&builder, mask, IntegerTypeLike(mask->getType())), gathered);
  llvm::Value *enabled = builder.ir.CreateICmpSLT(maskBits, ConstantZero(maskBits->getType()));
  // Alignment 1 is all that base + index * scale promises. Disabled lanes are not read from
  // memory; they take the source lane passed as the last operand.
  llvm::Value *loaded =
      builder.ir.CreateMaskedGather(llvm::FixedVectorType::get(element, gathered), addresses,
                                    llvm::Align(1), enabled, FirstLanes(builder, source, gathered));
  if (gathered == shape.lanes)
    return loaded;
  llvm::SmallVector<int, 8> widen;
  // For four lanes of which two were gathered the mask is 0, 1, 2, 2, where index 2 is the first
  // lane of the zero vector.
  for (unsigned i = 0; i < shape.lanes; ++i)
    widen.push_back(static_cast<int>(i < gathered ? i : gathered));
  return EmitVectorShuffleFixed(builder, loaded, ConstantZero(loaded->getType()), widen);
}

// Checks the operands against the shape, brings them to its types, then emits the instruction or
// the portable form. Returns null, with nothing emitted, if the scale or an operand's size does
// not fit. The result has the shape's vector type, even where the source came in another type of
// the same size.
llvm::Value *Gather(FunctionBodyBuilder &builder, const GatherShape &shape, llvm::Value *source,
                    llvm::Value *base, llvm::Value *indices, llvm::Value *mask, int32_t scale) {
  // These are the scales an x86 address can encode; the portable path keeps to the same set.
  if (scale != 1 && scale != 2 && scale != 4 && scale != 8)
    return nullptr;
  llvm::LLVMContext &context = builder.context();
  llvm::Type *vector = llvm::FixedVectorType::get(ElementType(context, shape.element), shape.lanes);
  llvm::Type *indexVector = llvm::FixedVectorType::get(
      llvm::IntegerType::get(context, shape.indexBits), shape.indexLanes);
  // Nothing is emitted unless every operand fits.
  const std::pair<llvm::Value *, llvm::Type *> operands[] = {
      {source, vector}, {indices, indexVector}, {mask, vector}};
  // Comparing sizes is enough because Reinterpret casts the bits: 4 x i64 is accepted where 8 x
  // i32 indices are expected, both being 256 bits.
  for (const auto &[value, type] : operands)
    if (value->getType()->getPrimitiveSizeInBits() != type->getPrimitiveSizeInBits())
      return nullptr;
  source = Reinterpret(builder, source, vector);
  indices = Reinterpret(builder, indices, indexVector);
  mask = Reinterpret(builder, mask, vector);
  base = AsAddress(builder, base);
  if (ModuleX86Capabilities(*builder.module()).avx2)
    return EmitIntrinsicByName(builder, shape.intrinsic, {source, base, indices, mask}, scale, 0, 8,
                               nullptr);
  return PortableGather(builder, shape, source, base, indices, mask, scale);
}

// (base, indices): a zero source and every lane enabled.
llvm::Value *GatherAll(FunctionBodyBuilder &builder, const GatherShape &shape,
                       llvm::ArrayRef<llvm::Value *> arguments, int32_t scale) {
  llvm::LLVMContext &context = builder.context();
  llvm::Type *vector = llvm::FixedVectorType::get(ElementType(context, shape.element), shape.lanes);
  // The mask has the element type of the result, so for floats the all-ones pattern is built from
  // integers and bitcast. It sets the sign bit of each lane, so the zero source does not show
  // through in a gathered lane.
  llvm::Constant *allOnes = llvm::ConstantExpr::getBitCast(
      llvm::Constant::getAllOnesValue(IntegerTypeLike(vector)), vector);
  return Gather(builder, shape, ConstantZero(vector), arguments[0], arguments[1], allOnes, scale);
}

// (source, base, indices, mask).
llvm::Value *GatherMasked(FunctionBodyBuilder &builder, const GatherShape &shape,
                          llvm::ArrayRef<llvm::Value *> arguments, int32_t scale) {
  return Gather(builder, shape, arguments[0], arguments[1], arguments[2], arguments[3], scale);
}

} // namespace

// Defines two entry points from one row, with the same shape: one that gathers every lane and one
// that takes a source and a mask. Both receive the scale as their immediate. After expansion
// Element::element reads, for example, Element::F32, because the macro parameter is replaced.
#define ZELTO_GATHER_ROWS(Name, intrinsic, lanes, element, indexLanes, indexBits)                  \
  llvm::Value *LowerGather##Name(FunctionBodyBuilder &builder,                                     \
                                 llvm::ArrayRef<llvm::Value *> arguments, int32_t immediate) {     \
    static constexpr GatherShape shape{intrinsic, lanes, Element::element, indexLanes, indexBits}; \
    return GatherAll(builder, shape, arguments, immediate);                                        \
  }                                                                                                \
  llvm::Value *LowerMaskGather##Name(FunctionBodyBuilder &builder,                                 \
                                     llvm::ArrayRef<llvm::Value *> arguments, int32_t immediate) { \
    static constexpr GatherShape shape{intrinsic, lanes, Element::element, indexLanes, indexBits}; \
    return GatherMasked(builder, shape, arguments, immediate);                                     \
  }

// The rows give the result lanes, the element, then the index lanes and bits. With 64-bit indices
// and 32-bit elements, the In256 rows have a 256-bit index vector but a 128-bit result, since four
// indices yield four elements. The In128 rows of that kind gather two elements into a four-lane
// result.
ZELTO_GATHER_ROWS(I32F32In128, "llvm.x86.avx2.gather.d.ps", 4, F32, 4, 32)
ZELTO_GATHER_ROWS(I32F32In256, "llvm.x86.avx2.gather.d.ps.256", 8, F32, 8, 32)
ZELTO_GATHER_ROWS(I32F64In128, "llvm.x86.avx2.gather.d.pd", 2, F64, 4, 32)
ZELTO_GATHER_ROWS(I32F64In256, "llvm.x86.avx2.gather.d.pd.256", 4, F64, 4, 32)
ZELTO_GATHER_ROWS(I32I32In128, "llvm.x86.avx2.gather.d.d", 4, I32, 4, 32)
ZELTO_GATHER_ROWS(I32I32In256, "llvm.x86.avx2.gather.d.d.256", 8, I32, 8, 32)
ZELTO_GATHER_ROWS(I32I64In128, "llvm.x86.avx2.gather.d.q", 2, I64, 4, 32)
ZELTO_GATHER_ROWS(I32I64In256, "llvm.x86.avx2.gather.d.q.256", 4, I64, 4, 32)
ZELTO_GATHER_ROWS(I64F32In128, "llvm.x86.avx2.gather.q.ps", 4, F32, 2, 64)
ZELTO_GATHER_ROWS(I64F32In256, "llvm.x86.avx2.gather.q.ps.256", 4, F32, 4, 64)
ZELTO_GATHER_ROWS(I64F64In128, "llvm.x86.avx2.gather.q.pd", 2, F64, 2, 64)
ZELTO_GATHER_ROWS(I64F64In256, "llvm.x86.avx2.gather.q.pd.256", 4, F64, 4, 64)
ZELTO_GATHER_ROWS(I64I32In128, "llvm.x86.avx2.gather.q.d", 4, I32, 2, 64)
ZELTO_GATHER_ROWS(I64I32In256, "llvm.x86.avx2.gather.q.d.256", 4, I32, 4, 64)
ZELTO_GATHER_ROWS(I64I64In128, "llvm.x86.avx2.gather.q.q", 2, I64, 2, 64)
ZELTO_GATHER_ROWS(I64I64In256, "llvm.x86.avx2.gather.q.q.256", 4, I64, 4, 64)

#undef ZELTO_GATHER_ROWS

} // namespace zelto
