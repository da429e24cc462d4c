// Operations asked for by name: LLVM intrinsics ("llvm."), Arm Neon wrapper functions
// ("zelto_armneon_", "zelto_arm64_") and the emulated SIMD operations of the emulated
// intrinsic table. The emulated lowerings call back in here for the LLVM intrinsics they use.
#pragma once

#include <llvm/ADT/ArrayRef.h>
#include <llvm/ADT/StringRef.h>

#include <cstdint>

namespace llvm {
class Type;
class Value;
} // namespace llvm

namespace zelto {

struct FunctionBodyBuilder;

// The immediate that means "no immediate operand".
constexpr int32_t kNoImmediate = -1;

// Emits the named operation on `arguments` at the builder's position and returns the call
// or the emulated operation's value; null, with nothing emitted, for a name or operands
// that do not fit.
//  - "llvm.": the overload types are returnType (when not null), then the type of each
//    argument i whose bit i is set in overloadMask; an immediate other than kNoImmediate
//    becomes one more operand, an integer of immediateWidth bits (8, 16, 32 or 64).
//  - "zelto_armneon_" / "zelto_arm64_": a call of the wrapper, declared from the Neon module
//    of the module's Arm architecture (bodies come at finalisation). A triple that is not
//    Arm, or a wrapper no module holds, is a fatal error.
//  - other names: the table row of this name and argument count, given the immediate.
llvm::Value *EmitIntrinsicByName(FunctionBodyBuilder &builder, llvm::StringRef name,
                                 llvm::ArrayRef<llvm::Value *> arguments, int32_t immediate,
                                 uint32_t overloadMask, int32_t immediateWidth,
                                 llvm::Type *returnType);

} // namespace zelto
