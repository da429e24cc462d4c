// Exported functions: arithmetic, comparisons, conversions, loads, stores and aggregates.
#include "context/arithmetic.h"
#include "context/conversions.h"
#include "context/handles.h"
#include "context/memory_access.h"

#include <llvm/ADT/SmallVector.h>

using namespace zelto;

namespace {
// Gives the emitters the reference they take. There is no null check before the dereference, so
// the handle must denote a live builder.
FunctionBodyBuilder &BuilderOf(ZeltoFunctionBodyBuilder builder) { return *fromHandle(builder); }
// Common path of the six comparison exports, which differ only in the Comparison value and in
// whether the caller supplies the last flag.
ZeltoValue Compare(ZeltoFunctionBodyBuilder builder, Comparison comparison, ZeltoValue left,
                   ZeltoValue right, bool unsignedOrUnordered) {
  return toHandle(EmitCompare(BuilderOf(builder), comparison, fromHandle(left),
                              fromHandle(right), unsignedOrUnordered));
}
} // namespace

extern "C" {

// The arithmetic, bitwise and shift exports share one path: unwrap the handles, call the matching
// emitter, wrap its result. The noWrap flag of add, subtract and multiply is handed on as given;
// the operands are not tested for overflow here.
ZELTO_API ZeltoValue zelto_Add(ZeltoFunctionBodyBuilder builder, ZeltoValue left,
                               ZeltoValue right, bool noWrap) {
  return toHandle(EmitAdd(BuilderOf(builder), fromHandle(left), fromHandle(right), noWrap));
}
// Operand order matters from here on for subtraction, division, remainder and shifts. Both
// operands have the same handle type, so the compiler cannot catch a swap.
ZELTO_API ZeltoValue zelto_Sub(ZeltoFunctionBodyBuilder builder, ZeltoValue left,
                               ZeltoValue right, bool noWrap) {
  return toHandle(EmitSub(BuilderOf(builder), fromHandle(left), fromHandle(right), noWrap));
}
ZELTO_API ZeltoValue zelto_Mul(ZeltoFunctionBodyBuilder builder, ZeltoValue left,
                               ZeltoValue right, bool noWrap) {
  return toHandle(EmitMul(BuilderOf(builder), fromHandle(left), fromHandle(right), noWrap));
}
// LLVM integer types carry no sign, so the caller has to state it. The 8-bit pattern 0xF8 divided
// by 2 is -4 when read as signed (-8 / 2) but 124 when read as unsigned (248 / 2).
ZELTO_API ZeltoValue zelto_Div(ZeltoFunctionBodyBuilder builder, ZeltoValue left,
                               ZeltoValue right, bool isSigned) {
  return toHandle(EmitDiv(BuilderOf(builder), fromHandle(left), fromHandle(right), isSigned));
}
// Needs the same isSigned value as the matching division if quotient and remainder are to belong
// together: 0xF9 % 4 is -3 for signed 8-bit operands (-7) and 1 for unsigned ones (249).
ZELTO_API ZeltoValue zelto_Rem(ZeltoFunctionBodyBuilder builder, ZeltoValue left,
                               ZeltoValue right, bool isSigned) {
  return toHandle(EmitRem(BuilderOf(builder), fromHandle(left), fromHandle(right), isSigned));
}
// The bitwise operations take no sign flag because their result bits are the same under either
// reading.
ZELTO_API ZeltoValue zelto_And(ZeltoFunctionBodyBuilder builder, ZeltoValue left,
                               ZeltoValue right) {
  return toHandle(EmitAnd(BuilderOf(builder), fromHandle(left), fromHandle(right)));
}
ZELTO_API ZeltoValue zelto_Or(ZeltoFunctionBodyBuilder builder, ZeltoValue left,
                              ZeltoValue right) {
  return toHandle(EmitOr(BuilderOf(builder), fromHandle(left), fromHandle(right)));
}
ZELTO_API ZeltoValue zelto_Xor(ZeltoFunctionBodyBuilder builder, ZeltoValue left,
                               ZeltoValue right) {
  return toHandle(EmitXor(BuilderOf(builder), fromHandle(left), fromHandle(right)));
}
ZELTO_API ZeltoValue zelto_Not(ZeltoFunctionBodyBuilder builder, ZeltoValue value) {
  return toHandle(EmitNot(BuilderOf(builder), fromHandle(value)));
}
ZELTO_API ZeltoValue zelto_Neg(ZeltoFunctionBodyBuilder builder, ZeltoValue value) {
  return toHandle(EmitNeg(BuilderOf(builder), fromHandle(value)));
}
ZELTO_API ZeltoValue zelto_ShiftLeft(ZeltoFunctionBodyBuilder builder, ZeltoValue left,
                                     ZeltoValue right) {
  return toHandle(EmitShiftLeft(BuilderOf(builder), fromHandle(left), fromHandle(right)));
}
// Only the right shift needs a sign, since it decides what fills the vacated high bits: 8-bit 0x80
// shifted right by one is 0xC0 when the sign is kept and 0x40 when zeros come in.
ZELTO_API ZeltoValue zelto_ShiftRight(ZeltoFunctionBodyBuilder builder, ZeltoValue left,
                                      ZeltoValue right, bool isSigned) {
  return toHandle(
      EmitShiftRight(BuilderOf(builder), fromHandle(left), fromHandle(right), isSigned));
}

// The four ordering comparisons depend on how the bits are read, so the caller's flag goes through
// unchanged. As 8-bit integers, 0xFF is below 0x01 when signed (-1 < 1) and above it when unsigned
// (255 > 1).
ZELTO_API ZeltoValue zelto_CompareLessThan(ZeltoFunctionBodyBuilder builder, ZeltoValue left,
                                           ZeltoValue right, bool unsignedOrUnordered) {
  return Compare(builder, Comparison::LessThan, left, right, unsignedOrUnordered);
}
ZELTO_API ZeltoValue zelto_CompareLessOrEqual(ZeltoFunctionBodyBuilder builder, ZeltoValue left,
                                              ZeltoValue right, bool unsignedOrUnordered) {
  return Compare(builder, Comparison::LessOrEqual, left, right, unsignedOrUnordered);
}
ZELTO_API ZeltoValue zelto_CompareGreaterThan(ZeltoFunctionBodyBuilder builder, ZeltoValue left,
                                              ZeltoValue right, bool unsignedOrUnordered) {
  return Compare(builder, Comparison::GreaterThan, left, right, unsignedOrUnordered);
}
ZELTO_API ZeltoValue zelto_CompareGreaterOrEqual(ZeltoFunctionBodyBuilder builder,
                                                 ZeltoValue left, ZeltoValue right,
                                                 bool unsignedOrUnordered) {
  return Compare(builder, Comparison::GreaterOrEqual, left, right, unsignedOrUnordered);
}
// Equality of integers does not depend on their sign, so this export and zelto_CompareNotEqual
// have no flag parameter and pass a fixed false.
ZELTO_API ZeltoValue zelto_CompareEqual(ZeltoFunctionBodyBuilder builder, ZeltoValue left,
                                        ZeltoValue right) {
  return Compare(builder, Comparison::Equal, left, right, false);
}
ZELTO_API ZeltoValue zelto_CompareNotEqual(ZeltoFunctionBodyBuilder builder, ZeltoValue left,
                                           ZeltoValue right) {
  return Compare(builder, Comparison::NotEqual, left, right, false);
}

ZELTO_API ZeltoValue zelto_ConvertTo(ZeltoFunctionBodyBuilder builder, ZeltoValue value,
                                     int sourceSigned, ZeltoType destinationType,
                                     int destinationSigned) {
  // The sign arguments are ints, and just the value 1 means signed. Zero, -1 and 2 all arrive at
  // the emitter as false, so a caller must not pass an arbitrary non-zero number as "true".
  return toHandle(EmitConvertTo(BuilderOf(builder), fromHandle(value), sourceSigned == 1,
                                fromHandle(destinationType), destinationSigned == 1));
}
ZELTO_API ZeltoValue zelto_ConvertToBool1(ZeltoFunctionBodyBuilder builder, ZeltoValue value) {
  return toHandle(EmitConvertToBool1(BuilderOf(builder), fromHandle(value)));
}
ZELTO_API ZeltoValue zelto_ConvertBool1To(ZeltoFunctionBodyBuilder builder, ZeltoValue value,
                                          ZeltoType destinationType) {
  return toHandle(
      EmitConvertBool1To(BuilderOf(builder), fromHandle(value), fromHandle(destinationType)));
}
ZELTO_API ZeltoValue zelto_PointerToInt(ZeltoFunctionBodyBuilder builder, ZeltoValue value,
                                        ZeltoType integerType) {
  return toHandle(
      EmitPointerToInt(BuilderOf(builder), fromHandle(value), fromHandle(integerType)));
}
ZELTO_API ZeltoValue zelto_IntToPointer(ZeltoFunctionBodyBuilder builder, ZeltoValue value,
                                        ZeltoType pointerType) {
  return toHandle(
      EmitIntToPointer(BuilderOf(builder), fromHandle(value), fromHandle(pointerType)));
}
// Passes the builder on as a pointer, where the neighbouring exports dereference it through
// BuilderOf; keep that difference when changing either form.
ZELTO_API ZeltoValue zelto_BitCastTo(ZeltoFunctionBodyBuilder builder, ZeltoValue value,
                                     ZeltoType type) {
  return toHandle(EmitBitCastTo(fromHandle(builder), fromHandle(value), fromHandle(type)));
}
// The size comes from the type alone, so the builder's insertion point has no bearing on the
// result.
ZELTO_API ZeltoValue zelto_SizeOf(ZeltoFunctionBodyBuilder builder, ZeltoType type) {
  return toHandle(SizeOf(fromHandle(type)));
}
// Both values already exist when this is called, so choosing one does not skip the work or side
// effects of computing the other. Code that must run conditionally needs branches instead.
ZELTO_API ZeltoValue zelto_Select(ZeltoFunctionBodyBuilder builder, ZeltoValue condition,
                                  ZeltoValue trueValue, ZeltoValue falseValue) {
  return toHandle(EmitSelect(BuilderOf(builder), fromHandle(condition), fromHandle(trueValue),
                             fromHandle(falseValue)));
}

// The source element type has to be passed because LLVM's opaque pointers do not record what they
// point at; it sets the scale of the first index.
ZELTO_API ZeltoValue zelto_GetElementAddress(ZeltoFunctionBodyBuilder builder,
                                             ZeltoType sourceElementType, ZeltoValue pointer,
                                             const ZeltoValue *indices, uint32_t indexCount) {
  // Handles have to be unwrapped one by one, as the emitter takes an array of LLVM values. Up to
  // four indices fit without a heap allocation. With indexCount 0 the indices array is never read.
  llvm::SmallVector<llvm::Value *, 4> indexValues;
  for (uint32_t i = 0; i < indexCount; ++i)
    indexValues.push_back(fromHandle(indices[i]));
  return toHandle(EmitGetElementAddress(BuilderOf(builder), fromHandle(sourceElementType),
                                        fromHandle(pointer), indexValues));
}
ZELTO_API ZeltoValue zelto_Load(ZeltoFunctionBodyBuilder builder, ZeltoType type,
                                ZeltoValue pointer, uint32_t alignment, bool isVolatile,
                                bool atomic, bool invariant, bool dereferenceable) {
  // Options are assigned by field name, so the run of adjacent bool parameters cannot be mixed up
  // on the way to EmitLoad. An alignment of 6 ends up as 4, and 0 keeps the type's ABI alignment.
  LoadOptions options;
  options.alignment = alignment;
  options.isVolatile = isVolatile;
  options.atomic = atomic;
  options.invariant = invariant;
  options.dereferenceable = dereferenceable;
  return toHandle(EmitLoad(BuilderOf(builder), fromHandle(type), fromHandle(pointer), options));
}
// Returns nothing because the result is not one fixed kind of instruction: EmitStore may write a
// large zero aggregate with a memset. The pointer comes before the value here, the reverse of
// LLVM's own store builder.
ZELTO_API void zelto_Store(ZeltoFunctionBodyBuilder builder, ZeltoValue pointer,
                           ZeltoValue value, uint32_t alignment, bool isVolatile) {
  EmitStore(BuilderOf(builder), fromHandle(pointer), fromHandle(value), alignment, isVolatile);
}
// The index is a plain number fixed when the IR is built, not an IR value, and it reaches one
// level deep. A member of a nested aggregate takes one call per level.
ZELTO_API ZeltoValue zelto_ExtractFromAggregate(ZeltoFunctionBodyBuilder builder,
                                                ZeltoValue aggregate, uint32_t index) {
  return toHandle(EmitExtractFromAggregate(BuilderOf(builder), fromHandle(aggregate), index));
}
// Yields a new aggregate value and leaves the given one as it was. To fill several members, pass
// each result as the aggregate of the next call; dropping a result loses that insertion.
ZELTO_API ZeltoValue zelto_InsertIntoAggregate(ZeltoFunctionBodyBuilder builder,
                                               ZeltoValue aggregate, ZeltoValue value,
                                               uint32_t index) {
  return toHandle(EmitInsertIntoAggregate(BuilderOf(builder), fromHandle(aggregate),
                                          fromHandle(value), index));
}

} // extern "C"
