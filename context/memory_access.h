// Memory and aggregates: address computation, loads (volatile, atomic, invariant,
// dereferenceable), stores (zero aggregates of large types as memset), and extracting
// from and inserting into aggregates.
#pragma once

#include "context/function_body_builder.h"

#include <llvm/ADT/ArrayRef.h>
#include <llvm/Support/Alignment.h>

#include <cstdint>

namespace llvm {
class CallInst;
class LoadInst;
class Module;
class Type;
class Value;
} // namespace llvm

namespace zelto {

// Named metadata whose one empty tuple every invariant load of the module points at.
inline constexpr const char kInvariantMetaName[] = "zelto.invariant";

// Zero aggregates wider than this are stored with memset.
inline constexpr uint64_t kZeroStoreMemsetThresholdBits = 1024;

// The type's size in bits under the module's data layout; a scalable size is LLVM's fatal
// error.
uint64_t FixedSizeInBits(const llvm::Module &module, llvm::Type *type);
// Alignment from a byte count: the largest power of two not above it; 0 gives none.
llvm::MaybeAlign AlignmentFromBytes(uint32_t bytes);
// memset of (sizeInBits + 7) / 8 zero bytes at the pointer.
llvm::CallInst *EmitZeroFill(FunctionBodyBuilder &builder, llvm::Value *pointer,
                             uint64_t sizeInBits, llvm::MaybeAlign alignment, bool isVolatile);

llvm::Value *EmitGetElementAddress(FunctionBodyBuilder &builder, llvm::Type *sourceElementType,
                                   llvm::Value *pointer, llvm::ArrayRef<llvm::Value *> indices);

struct LoadOptions {
  uint32_t alignment = 0; // bytes; 0 is the type's ABI alignment
  bool isVolatile = false;
  bool atomic = false;          // sequentially consistent, system scope
  bool invariant = false;       // !invariant.load of the module's "zelto.invariant" tuple
  bool dereferenceable = false; // !dereferenceable of the size, on pointer loads only
};
llvm::LoadInst *EmitLoad(FunctionBodyBuilder &builder, llvm::Type *type, llvm::Value *pointer,
                         const LoadOptions &options);
void EmitStore(FunctionBodyBuilder &builder, llvm::Value *pointer, llvm::Value *value,
               uint32_t alignment, bool isVolatile);

llvm::Value *EmitExtractFromAggregate(FunctionBodyBuilder &builder, llvm::Value *aggregate,
                                      uint32_t index);
llvm::Value *EmitInsertIntoAggregate(FunctionBodyBuilder &builder, llvm::Value *aggregate,
                                     llvm::Value *value, uint32_t index);

} // namespace zelto
