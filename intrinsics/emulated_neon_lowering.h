// What the Arm Neon lowerings share: the AArch64 features of the module's CPU, the checks of
// operand shapes, the lane building blocks (a lane splat, the upper half, a scalar wrapped in
// a vector) and calls of "llvm.aarch64.neon." intrinsics through the by-name dispatcher.
#pragma once

#include "intrinsics/emulated_operation_support.h"
#include "intrinsics/intrinsics_by_name.h"

#include <llvm/ADT/ArrayRef.h>
#include <llvm/ADT/STLFunctionalExtras.h>
#include <llvm/ADT/StringRef.h>
#include <llvm/IR/DerivedTypes.h>
#include <llvm/IR/IRBuilder.h>

#include <cstdint>

namespace llvm {
class Module;
} // namespace llvm

namespace zelto {

struct FunctionBodyBuilder;

// The AArch64 extensions beyond Armv8.0 that the module's CPU code guarantees.
struct NeonFeatures {
  bool roundingDoubling = false; // SQRDMLAH and SQRDMLSH (rdm)
  bool halfPrecision = false;    // half-precision arithmetic and conversions (fullfp16)
  bool dotProduct = false;       // SDOT and UDOT (dotprod)
};
// Armv8.0 for a module that is not bound or whose code has none of them.
NeonFeatures ModuleNeonFeatures(const llvm::Module &module);

class NeonLowering {
public:
  using Lowering = llvm::function_ref<llvm::Value *(NeonLowering &)>;

  // Runs the lowering in a module whose target is AArch64 and returns its value. Off
  // AArch64 the result is null; when the lowering gives null, whatever it emitted is removed.
  static llvm::Value *Run(FunctionBodyBuilder &builder, llvm::ArrayRef<llvm::Value *> arguments,
                          int32_t immediate, Lowering lowering);

  llvm::Value *arg(unsigned index) const { return arguments_[index]; }
  int32_t immediate() const { return immediate_; }
  const NeonFeatures &features() const { return features_; }
  llvm::IRBuilder<> &ir() { return ir_; }

  // The immediate when it lies in [low, high].
  bool ImmediateIn(int64_t low, int64_t high) const {
    return immediate_ >= low && immediate_ <= high;
  }

  // ---- building blocks; each gives null for operands it cannot take ----

  // x[lane] repeated over `lanes` lanes: a shuffle of x with undef.
  llvm::Value *SplatLane(llvm::Value *x, int64_t lane, unsigned lanes);
  // Lanes n/2 to n - 1 of an n-lane vector.
  llvm::Value *UpperHalf(llvm::Value *x);
  // x[lane] as a scalar.
  llvm::Value *Lane(llvm::Value *x, int64_t lane);
  // The scalar in lane 0 of an undefined vector of `bits` bits, and back.
  llvm::Value *Wrap(llvm::Value *scalar, unsigned bits);
  llvm::Value *Unwrap(llvm::Value *vector);
  // The two vectors' lanes one after the other.
  llvm::Value *Concatenate(llvm::Value *low, llvm::Value *high);

  // "llvm.aarch64.neon." + name through the dispatcher's LLVM path: overload mask,
  // return type and an optional 32-bit immediate operand.
  llvm::Value *Neon(llvm::StringRef name, llvm::ArrayRef<llvm::Value *> operands,
                    uint32_t overloadMask, llvm::Type *returnType,
                    int32_t immediate = kNoImmediate);

  // ---- shapes ----

  static llvm::FixedVectorType *Vector(const llvm::Value *value) {
    return llvm::dyn_cast<llvm::FixedVectorType>(value->getType());
  }
  // A vector of 64 or 128 bits, as Neon registers hold.
  static bool IsNeonVector(const llvm::Value *value) {
    auto *vector = Vector(value);
    return vector && (vector->getPrimitiveSizeInBits() == 64 ||
                      vector->getPrimitiveSizeInBits() == 128);
  }
  static bool IsIntegerVector(const llvm::Value *value) {
    return Vector(value) && value->getType()->getScalarType()->isIntegerTy();
  }
  static bool IsFloatVector(const llvm::Value *value) {
    return Vector(value) && value->getType()->getScalarType()->isFloatingPointTy();
  }
  static bool IsHalfPrecision(const llvm::Value *value) {
    return value->getType()->getScalarType()->isHalfTy();
  }
  // Vectors (or vector and scalar) whose lanes have the same type.
  static bool SameElement(const llvm::Value *a, const llvm::Value *b) {
    return a->getType()->getScalarType() == b->getType()->getScalarType();
  }
  // `lane` is a lane of the vector x.
  static bool HasLane(const llvm::Value *x, int64_t lane) {
    return Vector(x) && lane >= 0 && lane < LaneCount(x);
  }
  // The integer type of `lanes` lanes (a scalar for 0) of `bits` bits.
  llvm::Type *IntegerType(unsigned bits, unsigned lanes);
  // The type's shape with lanes of the given integer width.
  llvm::Type *WithIntegerBits(llvm::Type *type, unsigned bits);

private:
  NeonLowering(FunctionBodyBuilder &builder, llvm::ArrayRef<llvm::Value *> arguments,
               int32_t immediate, NeonFeatures features);

  FunctionBodyBuilder &builder_;
  llvm::IRBuilder<> &ir_;
  llvm::ArrayRef<llvm::Value *> arguments_;
  int32_t immediate_;
  NeonFeatures features_;
};

// Defines the handler `name` of a row: NeonLowering::Run of `expression`, which reads the
// operands and the immediate through the NeonLowering `n`.
#define ZELTO_NEON_ROW(name, expression)                                                     \
  llvm::Value *name(FunctionBodyBuilder &builder, llvm::ArrayRef<llvm::Value *> arguments,    \
                    int32_t immediate) {                                                     \
    return NeonLowering::Run(builder, arguments, immediate,                                  \
                             [](NeonLowering &n) -> llvm::Value * { return expression; });   \
  }

} // namespace zelto
