/*
 * Shared helpers for lowering SIMD operations to LLVM IR. Some only read types, immediates or the
 * module and emit nothing; the others add casts and shuffles through the FunctionBodyBuilder
 * passed to them. ModuleX86Capabilities reduces the CPU recorded in the module to three flags, by
 * which a lowering chooses between an x86 instruction and portable IR.
 */
#include "intrinsics/emulated_operation_support.h"

#include "codegen/target_machine.h"
#include "context/constants.h"
#include "context/conversions.h"
#include "context/function_body_builder.h"
#include "context/vectors.h"
#include "intrinsics/cpu_target.h"

#include <llvm/ADT/SmallVector.h>
#include <llvm/IR/DerivedTypes.h>
#include <llvm/IR/Module.h>
#include <llvm/TargetParser/Triple.h>

namespace zelto {

unsigned LaneCount(const llvm::Value *value) {
  // A scalable vector is not a FixedVectorType, so it would count as one lane.
  if (auto *vector = llvm::dyn_cast<llvm::FixedVectorType>(value->getType()))
    return vector->getNumElements();
  return 1;
}

unsigned ElementBits(const llvm::Value *value) { return value->getType()->getScalarSizeInBits(); }

llvm::Type *IntegerTypeLike(llvm::Type *type) {
  llvm::Type *lane = llvm::IntegerType::get(type->getContext(), type->getScalarSizeInBits());
  if (auto *vector = llvm::dyn_cast<llvm::VectorType>(type))
    return llvm::VectorType::get(lane, vector->getElementCount());
  return lane;
}

// After widening to 64 bits, bits 32 to 63 are copies of the sign, so clamping the amount to 63
// changes no result and avoids an undefined C++ shift by 64 or more.
int64_t ShiftImmediate(int32_t immediate, unsigned amount) {
  return static_cast<int64_t>(immediate) >> (amount < 63 ? amount : 63);
}

bool ImmediateBit(int32_t immediate, unsigned bit) { return ShiftImmediate(immediate, bit) & 1; }

llvm::Value *ShuffleWithUndef(FunctionBodyBuilder &builder, llvm::Value *a,
                              llvm::ArrayRef<int> mask) {
  return EmitVectorShuffleFixed(builder, a, UndefValue(a->getType()), mask);
}

llvm::Value *WidenWithUndef(FunctionBodyBuilder &builder, llvm::Value *a) {
  const int lanes = static_cast<int>(LaneCount(a));
  llvm::SmallVector<int, 32> mask;
  // Four lanes give the mask 0, 1, 2, 3, -1, -1, -1, -1; -1 tells LLVM that the lane's content
  // does not matter.
  for (int i = 0; i < 2 * lanes; ++i)
    mask.push_back(i < lanes ? i : -1);
  return ShuffleWithUndef(builder, a, mask);
}

llvm::Value *AsBytes(FunctionBodyBuilder &builder, llvm::Value *value) {
  // A pointer has a primitive size of 0, so the value must be a number or a vector of numbers.
  const unsigned bytes = static_cast<unsigned>(value->getType()->getPrimitiveSizeInBits() / 8);
  return EmitBitCastTo(&builder, value, llvm::FixedVectorType::get(builder.ir.getInt8Ty(), bytes));
}

llvm::Value *FromBytes(FunctionBodyBuilder &builder, llvm::Value *bytes, llvm::Type *type) {
  return EmitBitCastTo(&builder, bytes, type);
}

llvm::Value *AsAddress(FunctionBodyBuilder &builder, llvm::Value *value) {
  llvm::Type *pointer = builder.ir.getPtrTy(0);
  if (value->getType()->isIntegerTy())
    return EmitIntToPointer(builder, value, pointer);
  return builder.ir.CreatePointerBitCastOrAddrSpaceCast(value, pointer);
}

std::optional<llvm::CmpInst::Predicate> X86ComparisonPredicate(int32_t code) {
  using P = llvm::CmpInst::Predicate;
  static constexpr P kPredicates[16] = {P::FCMP_OEQ, P::FCMP_OLT, P::FCMP_OLE, P::FCMP_UNO,
                                        P::FCMP_UNE, P::FCMP_UGE, P::FCMP_UGT, P::FCMP_ORD,
                                        P::FCMP_UEQ, P::FCMP_ULT, P::FCMP_ULE, P::FCMP_FALSE,
                                        P::FCMP_ONE, P::FCMP_OGE, P::FCMP_OGT, P::FCMP_TRUE};
  if (code < 0 || code > 31)
    return std::nullopt;
  // Code 17 reads entry 1, FCMP_OLT, just as code 1 does.
  return kPredicates[code & 15];
}

X86Capabilities ModuleX86Capabilities(const llvm::Module &module) {
  // The early return leaves all three flags false, which sends callers to their portable path.
  if (!module.getModuleFlag(kTargetMetaName) || !module.getTargetTriple().isX86())
    return {};
  int32_t cpu = GetModuleTargetCpu(module);
  // Only the just-in-time engine keeps "auto"; its code uses the host's features.
  if (cpu == kCpuAuto)
    cpu = GetTargetCpuFromHost();
  X86Capabilities capabilities;
  capabilities.x86 = IsX86TargetCpu(cpu) || IsX64TargetCpu(cpu);
  // AVX2 implies AVX, so that level sets both flags.
  capabilities.avx = cpu == kCpuAvx || cpu == kCpuAvx2;
  capabilities.avx2 = cpu == kCpuAvx2;
  return capabilities;
}

} // namespace zelto
