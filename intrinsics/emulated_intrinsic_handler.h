// The signature of the lowering of one emulated SIMD operation (a row of the emulated
// intrinsic table), shared by the three families that define them.
#pragma once

#include <llvm/ADT/ArrayRef.h>

#include <cstdint>

namespace llvm {
class Value;
} // namespace llvm

namespace zelto {

struct FunctionBodyBuilder;

// Emits the operation on `arguments` (exactly the row's argument count) at the builder's
// position and returns the value built, or null, emitting nothing, when the operation does
// not apply to these operands or this immediate. The overload mask, immediate width and
// return type of the by-name call are not passed on.
using EmulatedIntrinsicHandler = llvm::Value *(*)(FunctionBodyBuilder &builder,
                                                   llvm::ArrayRef<llvm::Value *> arguments,
                                                   int32_t immediate);

} // namespace zelto
