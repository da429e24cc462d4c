/*
 * Runs a lowering callback against the function being built and gives it helpers that check
 * operand shapes and emit shuffles, extracts, inserts and Neon intrinsic calls. Run reads the CPU
 * features from the module, passes the state to the callback and, if that gives null, takes out
 * what was emitted in between. All emission goes through the builder's own IRBuilder at its
 * current position. Neon and Unwrap pass a null operand on as null, so a callback can nest them
 * and leave the test to its caller.
 */
#include "intrinsics/emulated_neon_lowering.h"

#include "context/function_body_builder.h"
#include "intrinsics/cpu_target.h"

#include <llvm/ADT/SmallPtrSet.h>
#include <llvm/ADT/SmallVector.h>
#include <llvm/IR/Constants.h>
#include <llvm/IR/Module.h>
#include <llvm/TargetParser/Triple.h>

#include <string>

namespace zelto {

NeonFeatures ModuleNeonFeatures(const llvm::Module &module) {
  if (!module.getModuleFlag(kTargetMetaName))
    return {};
  const int32_t cpu = GetModuleTargetCpu(module);
  // "armv8a_halffp" names them; "armv9a" has them as part of Armv8.5 and SVE.
  const bool armv82 = cpu == kCpuArmv8aHalfFp || cpu == kCpuArmv9a;
  // In field order: rounding doubling, half precision, dot product. Both CPU codes have all three,
  // so one test sets them together.
  return {armv82, armv82, armv82};
}

namespace {

// Removes the instructions emitted before the builder's position since `first` (the first
// instruction that was not there before), and intrinsic declarations only they used.
void EraseEmittedSince(llvm::IRBuilder<> &ir, llvm::BasicBlock::iterator first) {
  // Collected first, because erasing while walking the block would invalidate the iterator.
  llvm::SmallVector<llvm::Instruction *, 16> emitted;
  for (auto it = first; it != ir.GetInsertPoint(); ++it)
    emitted.push_back(&*it);
  llvm::SmallPtrSet<llvm::Function *, 4> callees;
  // Last to first, so that users go before the values they use; a truncation of a call's result,
  // for example, is erased before the call. The callee is noted while the call still exists, and
  // in a set, since several calls may share one declaration.
  for (auto it = emitted.rbegin(); it != emitted.rend(); ++it) {
    if (auto *call = llvm::dyn_cast<llvm::CallInst>(*it))
      if (llvm::Function *callee = call->getCalledFunction())
        callees.insert(callee);
    (*it)->eraseFromParent();
  }
  for (llvm::Function *callee : callees)
    if (callee->isIntrinsic() && callee->use_empty())
      callee->eraseFromParent();
}

} // namespace

NeonLowering::NeonLowering(FunctionBodyBuilder &builder, llvm::ArrayRef<llvm::Value *> arguments,
                           int32_t immediate, NeonFeatures features)
    : builder_(builder), ir_(builder.ir), arguments_(arguments), immediate_(immediate),
      features_(features) {}

llvm::Value *NeonLowering::Run(FunctionBodyBuilder &builder,
                               llvm::ArrayRef<llvm::Value *> arguments, int32_t immediate,
                               Lowering lowering) {
  // Elsewhere the AArch64 intrinsics would fail in instruction selection.
  const llvm::Module &module = *builder.module();
  if (!module.getTargetTriple().isAArch64())
    return nullptr;
  llvm::BasicBlock *block = builder.ir.GetInsertBlock();
  const llvm::BasicBlock::iterator point = builder.ir.GetInsertPoint();
  // New instructions land between this one and the insertion point, so its successor is later the
  // first new one. With x, y in the block and the point at y, emitting p gives x, p, y, and only p
  // is erased. At the start of a block there is no such anchor, and begin() is read afresh after
  // the lowering.
  llvm::Instruction *previous = point == block->begin() ? nullptr : &*std::prev(point);

  NeonLowering state(builder, arguments, immediate, ModuleNeonFeatures(module));
  if (llvm::Value *result = lowering(state))
    return result;
  EraseEmittedSince(builder.ir, previous ? std::next(previous->getIterator()) : block->begin());
  return nullptr;
}

llvm::Type *NeonLowering::IntegerType(unsigned bits, unsigned lanes) {
  llvm::Type *element = ir_.getIntNTy(bits);
  return lanes ? llvm::FixedVectorType::get(element, lanes) : element;
}

// A scalar type counts as 0 lanes, for which IntegerType gives a scalar again.
llvm::Type *NeonLowering::WithIntegerBits(llvm::Type *type, unsigned bits) {
  auto *vector = llvm::dyn_cast<llvm::FixedVectorType>(type);
  return IntegerType(bits, vector ? vector->getNumElements() : 0);
}

llvm::Value *NeonLowering::SplatLane(llvm::Value *x, int64_t lane, unsigned lanes) {
  if (!HasLane(x, lane) || lanes == 0)
    return nullptr;
  // The mask's length sets the result's lane count, which may differ from x's: lane 3 of a
  // four-lane x over 2 lanes is {3, 3}.
  llvm::SmallVector<int, 16> mask(lanes, static_cast<int>(lane));
  return ir_.CreateShuffleVector(x, llvm::UndefValue::get(x->getType()), mask);
}

llvm::Value *NeonLowering::UpperHalf(llvm::Value *x) {
  const unsigned lanes = LaneCount(x);
  if (!Vector(x) || lanes % 2 != 0)
    return nullptr;
  llvm::SmallVector<int, 16> mask;
  for (unsigned i = lanes / 2; i < lanes; ++i)
    mask.push_back(static_cast<int>(i));
  return ir_.CreateShuffleVector(x, llvm::UndefValue::get(x->getType()), mask);
}

llvm::Value *NeonLowering::Lane(llvm::Value *x, int64_t lane) {
  if (!HasLane(x, lane))
    return nullptr;
  return ir_.CreateExtractElement(x, static_cast<uint64_t>(lane));
}

// Width 0 is refused before it can divide. A 16-bit scalar in 64 bits gives four lanes, of which
// only lane 0 is defined, so only lane 0 of a lane-wise result has meaning.
llvm::Value *NeonLowering::Wrap(llvm::Value *scalar, unsigned bits) {
  const unsigned width = ElementBits(scalar);
  if (Vector(scalar) || width == 0 || bits % width != 0)
    return nullptr;
  auto *type = llvm::FixedVectorType::get(scalar->getType(), bits / width);
  return ir_.CreateInsertElement(llvm::UndefValue::get(type), scalar, uint64_t{0});
}

llvm::Value *NeonLowering::Unwrap(llvm::Value *vector) {
  return vector ? ir_.CreateExtractElement(vector, uint64_t{0}) : nullptr;
}

llvm::Value *NeonLowering::Concatenate(llvm::Value *low, llvm::Value *high) {
  if (!Vector(low) || low->getType() != high->getType())
    return nullptr;
  // A shuffle numbers the second vector's lanes after the first's: for two four-lane vectors, 0 to
  // 3 are low and 4 to 7 high.
  llvm::SmallVector<int, 32> mask;
  for (unsigned i = 0; i < 2 * LaneCount(low); ++i)
    mask.push_back(static_cast<int>(i));
  return ir_.CreateShuffleVector(low, high, mask);
}

llvm::Value *NeonLowering::Neon(llvm::StringRef name, llvm::ArrayRef<llvm::Value *> operands,
                                uint32_t overloadMask, llvm::Type *returnType,
                                int32_t immediate) {
  // Lets callers pass the result of SplatLane, Wrap or Lane straight in; a refused operand then
  // gives null before any call is emitted.
  for (llvm::Value *operand : operands)
    if (!operand)
      return nullptr;
  const std::string fullName = "llvm.aarch64.neon." + name.str();
  return EmitIntrinsicByName(builder_, fullName, operands, immediate, overloadMask,
                             /*immediateWidth=*/32, returnType);
}

} // namespace zelto
