// Exported functions: vector lanes, shuffles and conversion to vectors.
#include "context/function_body_builder.h"
#include "context/handles.h"
#include "context/vectors.h"

#include <llvm/IR/Constant.h>

using namespace zelto;

extern "C" {

// The builder handle is dereferenced, here and in the functions below, so it must not be null. An
// index at or past a fixed-length vector's lane count makes the result poison.
ZELTO_API ZeltoValue zelto_VectorGetComponent(ZeltoFunctionBodyBuilder builder, ZeltoValue vector,
                                              ZeltoValue index) {
  return toHandle(
      EmitVectorGetComponent(*fromHandle(builder), fromHandle(vector), fromHandle(index)));
}
ZELTO_API ZeltoValue zelto_VectorGetComponentFixed(ZeltoFunctionBodyBuilder builder,
                                                   ZeltoValue vector, uint32_t index) {
  return toHandle(EmitVectorGetComponentFixed(*fromHandle(builder), fromHandle(vector), index));
}
ZELTO_API ZeltoValue zelto_VectorSetComponent(ZeltoFunctionBodyBuilder builder, ZeltoValue vector,
                                              ZeltoValue value, ZeltoValue index) {
  return toHandle(EmitVectorSetComponent(*fromHandle(builder), fromHandle(vector),
                                         fromHandle(value), fromHandle(index)));
}
// To set several lanes, pass each call's result as the next call's vector; starting again from the
// first vector loses the earlier writes.
ZELTO_API ZeltoValue zelto_VectorSetComponentFixed(ZeltoFunctionBodyBuilder builder,
                                                   ZeltoValue vector, ZeltoValue value,
                                                   uint32_t index) {
  return toHandle(EmitVectorSetComponentFixed(*fromHandle(builder), fromHandle(vector),
                                              fromHandle(value), index));
}
ZELTO_API ZeltoValue zelto_VectorShuffle(ZeltoFunctionBodyBuilder builder, ZeltoValue first,
                                         ZeltoValue second, ZeltoValue mask) {
  // The mask has to be a constant because its lanes are read while the shuffle is being built.
  return toHandle(EmitVectorShuffle(*fromHandle(builder), fromHandle(first), fromHandle(second),
                                    fromHandleAs<llvm::Constant>(mask)));
}
ZELTO_API ZeltoValue zelto_VectorShuffleFixed(ZeltoFunctionBodyBuilder builder, ZeltoValue first,
                                              ZeltoValue second, const int *lanes,
                                              uint32_t laneCount) {
  // The ArrayRef only views the caller's array, so lanes must hold laneCount readable entries
  // during the call. laneCount sets the result's width: two 4-lane inputs with lanes {0, 4} give
  // lane 0 of first, then lane 0 of second.
  return toHandle(EmitVectorShuffleFixed(*fromHandle(builder), fromHandle(first),
                                         fromHandle(second),
                                         llvm::ArrayRef<int>(lanes, laneCount)));
}
// A vector that already has laneCount lanes is returned unchanged, so the result is not always a
// new instruction.
ZELTO_API ZeltoValue zelto_ConvertToVector(ZeltoFunctionBodyBuilder builder, ZeltoValue value,
                                           uint32_t laneCount, bool fillWithUndef) {
  return toHandle(
      ConvertToVector(*fromHandle(builder), fromHandle(value), laneCount, fillWithUndef));
}

} // extern "C"
