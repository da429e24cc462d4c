// Pieces the lowerings of emulated SIMD operations share: lane counts and widths, shuffles
// whose second operand is undefined, immediate bit fields, the x86 comparison codes, pointer
// operands, and what the module's CPU lets a lowering ask of the x86 instruction set.
#pragma once

#include <llvm/ADT/ArrayRef.h>
#include <llvm/IR/InstrTypes.h>

#include <cstdint>
#include <optional>

namespace llvm {
class Module;
class Type;
class Value;
} // namespace llvm

namespace zelto {

struct FunctionBodyBuilder;

// Lanes of a fixed vector; 1 for a scalar.
unsigned LaneCount(const llvm::Value *value);
// Bits of a lane (of the value itself for a scalar).
unsigned ElementBits(const llvm::Value *value);

// The integer type of the same shape: iW for a W-bit scalar, n x iW for an n-lane vector.
llvm::Type *IntegerTypeLike(llvm::Type *type);

// value >> amount as a signed 32-bit value: amounts of 32 and more give the sign.
int64_t ShiftImmediate(int32_t immediate, unsigned amount);
// Bit `bit` of the immediate; bits 32 and above repeat the sign bit.
bool ImmediateBit(int32_t immediate, unsigned bit);

// Shuffle of a with the undefined value of its type as the second operand.
llvm::Value *ShuffleWithUndef(FunctionBodyBuilder &builder, llvm::Value *a,
                              llvm::ArrayRef<int> mask);
// a with twice its lanes: its own lanes, then undefined ones.
llvm::Value *WidenWithUndef(FunctionBodyBuilder &builder, llvm::Value *a);

// The value as a vector of bytes of the same size, and a byte vector back as `type`.
llvm::Value *AsBytes(FunctionBodyBuilder &builder, llvm::Value *value);
llvm::Value *FromBytes(FunctionBodyBuilder &builder, llvm::Value *bytes, llvm::Type *type);

// A pointer in address space 0: pointers are cast, integers converted.
llvm::Value *AsAddress(FunctionBodyBuilder &builder, llvm::Value *value);

// The LLVM predicate of an x86 floating-point comparison code (0 to 31: the quiet and
// signalling forms of 16 predicates give the same result); none for other codes.
std::optional<llvm::CmpInst::Predicate> X86ComparisonPredicate(int32_t code);

// What the module's CPU code guarantees; "auto" (just-in-time code) is the host's level. A
// module that is not bound, or not for x86, has none of these.
struct X86Capabilities {
  bool x86 = false; // SSE2 at least
  bool avx = false;
  bool avx2 = false; // with FMA, F16C, BMI and BMI2
};
X86Capabilities ModuleX86Capabilities(const llvm::Module &module);

} // namespace zelto
