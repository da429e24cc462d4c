/*
 * Builds LLVM instructions that read, replace and rearrange vector lanes, and hands back the
 * resulting value. Lane reads and writes each come in two forms, with the index as an LLVM value
 * or as a plain number, and shuffles take either a mask constant or a list of integers. Input
 * vectors are left as they are, so a write shows only in the value it returns.
 */
#include "context/vectors.h"

#include "context/function_body_builder.h"

#include <llvm/ADT/SmallVector.h>
#include <llvm/IR/Constants.h>
#include <llvm/IR/DerivedTypes.h>
#include <llvm/IR/Instructions.h>

namespace zelto {

llvm::Value *EmitVectorGetComponent(FunctionBodyBuilder &builder, llvm::Value *vector,
                                    llvm::Value *index) {
  return builder.ir.CreateExtractElement(vector, index);
}

llvm::Value *EmitVectorGetComponentFixed(FunctionBodyBuilder &builder, llvm::Value *vector,
                                         uint32_t index) {
  return builder.ir.CreateExtractElement(vector, builder.ir.getInt64(index));
}

llvm::Value *EmitVectorSetComponent(FunctionBodyBuilder &builder, llvm::Value *vector,
                                    llvm::Value *value, llvm::Value *index) {
  return builder.ir.CreateInsertElement(vector, value, index);
}

llvm::Value *EmitVectorSetComponentFixed(FunctionBodyBuilder &builder, llvm::Value *vector,
                                         llvm::Value *value, uint32_t index) {
  return builder.ir.CreateInsertElement(vector, value, builder.ir.getInt64(index));
}

llvm::Value *EmitVectorShuffle(FunctionBodyBuilder &builder, llvm::Value *first,
                               llvm::Value *second, llvm::Constant *mask) {
  llvm::SmallVector<int, 16> lanes;
  // The shuffle is built from plain integers, so the mask constant is unpacked first; an undef
  // lane becomes -1.
  llvm::ShuffleVectorInst::getShuffleMask(mask, lanes);
  return builder.ir.CreateShuffleVector(first, second, lanes);
}

llvm::Value *EmitVectorShuffleFixed(FunctionBodyBuilder &builder, llvm::Value *first,
                                    llvm::Value *second, llvm::ArrayRef<int> lanes) {
  return builder.ir.CreateShuffleVector(first, second, lanes);
}

llvm::Value *ConvertToVector(FunctionBodyBuilder &builder, llvm::Value *value,
                             uint32_t laneCount, bool fillWithUndef) {
  auto *vectorType = llvm::dyn_cast<llvm::VectorType>(value->getType());
  if (!vectorType)
    return builder.ir.CreateVectorSplat(laneCount, value);
  uint32_t sourceLanes = vectorType->getElementCount().getKnownMinValue();
  if (sourceLanes == laneCount)
    return value;
  // Any lane count: the list grows with the destination.
  llvm::SmallVector<int, 16> lanes(laneCount);
  // Shuffle indices run on through both operands, so index sourceLanes means lane 0 of second.
  // Widening 2 lanes to 4 gives 0, 1, 2, 2; narrowing 4 lanes to 2 gives 0, 1 and takes nothing
  // from second.
  for (uint32_t i = 0; i < laneCount; ++i)
    lanes[i] = static_cast<int>(i < sourceLanes ? i : sourceLanes);
  llvm::Value *second = fillWithUndef ? llvm::UndefValue::get(vectorType) : value;
  return builder.ir.CreateShuffleVector(value, second, lanes);
}

} // namespace zelto
