// Vector lane access, shuffles and the conversion of a value to a vector of a lane count.
#pragma once

#include <llvm/ADT/ArrayRef.h>

#include <cstdint>

namespace llvm {
class Constant;
class Value;
} // namespace llvm

namespace zelto {

struct FunctionBodyBuilder;

llvm::Value *EmitVectorGetComponent(FunctionBodyBuilder &builder, llvm::Value *vector,
                                    llvm::Value *index);
llvm::Value *EmitVectorGetComponentFixed(FunctionBodyBuilder &builder, llvm::Value *vector,
                                         uint32_t index);
llvm::Value *EmitVectorSetComponent(FunctionBodyBuilder &builder, llvm::Value *vector,
                                    llvm::Value *value, llvm::Value *index);
llvm::Value *EmitVectorSetComponentFixed(FunctionBodyBuilder &builder, llvm::Value *vector,
                                         llvm::Value *value, uint32_t index);
// The lane list is read from a constant vector (undef lanes stay undef).
llvm::Value *EmitVectorShuffle(FunctionBodyBuilder &builder, llvm::Value *first,
                               llvm::Value *second, llvm::Constant *mask);
llvm::Value *EmitVectorShuffleFixed(FunctionBodyBuilder &builder, llvm::Value *first,
                                    llvm::Value *second, llvm::ArrayRef<int> lanes);
// A scalar is splat to laneCount lanes. A vector of another lane count keeps its first
// lanes; widening fills the new lanes with undef (fillWithUndef) or with lane 0.
llvm::Value *ConvertToVector(FunctionBodyBuilder &builder, llvm::Value *value,
                             uint32_t laneCount, bool fillWithUndef);

} // namespace zelto
