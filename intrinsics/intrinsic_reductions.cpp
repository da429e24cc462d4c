// Lane reductions and masks of the coded operations: csum and dot, cmax and cmin, bitmask,
// any and all.
#include "intrinsics/intrinsic_bodies.h"

#include "context/arithmetic.h"
#include "context/conversions.h"
#include "context/vectors.h"
#include "intrinsics/cpu_target.h"

#include <llvm/IR/Constants.h>
#include <llvm/IR/DerivedTypes.h>
#include <llvm/IR/Intrinsics.h>
#include <llvm/IR/IntrinsicsX86.h>

namespace zelto {
namespace {

// The one float mode in which Arm targets may use the whole-vector float reduction in
// EmitLaneMaxMin.
constexpr int kFloatModeFast = 3;

// The cast requires a fixed-width vector, so callers deal with scalars first.
unsigned LaneCount(llvm::Value *value) {
  return llvm::cast<llvm::FixedVectorType>(value->getType())->getNumElements();
}

// lane 0 + lane 1 + ... + lane n - 1, left to right.
llvm::Value *RunningSum(FunctionBodyBuilder &builder, llvm::Value *a) {
  // Starting from lane 0 instead of a zero constant saves one addition and returns a single-lane
  // vector's value unchanged.
  llvm::Value *sum = builder.ir.CreateExtractElement(a, uint64_t{0});
  for (unsigned lane = 1; lane < LaneCount(a); ++lane)
    sum = EmitAdd(builder, sum, builder.ir.CreateExtractElement(a, lane), false);
  return sum;
}

// Vectors of fewer than four lanes are padded with copies of lane 0, which changes no
// maximum, minimum or conjunction; wider vectors are reduced whole.
llvm::Value *AtLeastFourLanes(FunctionBodyBuilder &builder, llvm::Value *a) {
  return LaneCount(a) < 4 ? ConvertToVector(builder, a, 4, /*fillWithUndef=*/false) : a;
}

} // namespace

// A scalar is its own sum. Float addition is not associative, so the order of additions is part of
// the result: double vectors and lane counts other than four add left to right, while other
// four-lane float vectors add in pairs. Four-lane integers can use the reduction because their
// order does not matter.
llvm::Value *EmitLaneSum(FunctionBodyBuilder &builder, llvm::Value *a) {
  auto *vector = llvm::dyn_cast<llvm::FixedVectorType>(a->getType());
  if (!vector)
    return a;
  llvm::IRBuilderBase &ir = builder.ir;
  llvm::Type *element = vector->getElementType();
  if (element->isDoubleTy() || vector->getNumElements() != 4)
    return RunningSum(builder, a);
  if (element->isIntegerTy())
    return ir.CreateAddReduce(a);
  // (a0 + a1) + (a2 + a3)
  llvm::Value *t = ir.CreateShuffleVector(a, a, {1, 1, 3, 3});
  // For lanes 1, 2, 3, 4, t is 2, 2, 4, 4 and s is 3, 4, 7, 8. Shuffle indices 4 to 7 pick from s,
  // so u starts with 7 and lane 0 of the last addition is 3 + 7 = 10. The other lanes are
  // leftovers and are dropped.
  llvm::Value *s = EmitAdd(builder, a, t, false);
  llvm::Value *u = ir.CreateShuffleVector(t, s, {6, 7, 2, 3});
  return ir.CreateExtractElement(EmitAdd(builder, s, u, false), uint64_t{0});
}

// A scalar is returned as it is. The cpu and float mode matter only for float elements, and
// isUnsigned only for integers.
llvm::Value *EmitLaneMaxMin(FunctionBodyBuilder &builder, llvm::Value *a, bool max,
                            bool isUnsigned, int cpu, int floatMode) {
  auto *vector = llvm::dyn_cast<llvm::FixedVectorType>(a->getType());
  if (!vector)
    return a;
  llvm::IRBuilderBase &ir = builder.ir;
  if (vector->getElementType()->isFloatingPointTy()) {
    // Arm outside the fast mode folds the lanes one by one in lane order with maxnum or minnum,
    // which return the other operand when one is a NaN.
    if (IsArmTargetCpu(cpu) && floatMode != kFloatModeFast) {
      llvm::Value *result = ir.CreateExtractElement(a, uint64_t{0});
      for (unsigned lane = 1; lane < vector->getNumElements(); ++lane) {
        llvm::Value *value = ir.CreateExtractElement(a, lane);
        result = max ? ir.CreateMaxNum(result, value) : ir.CreateMinNum(result, value);
      }
      return result;
    }
    llvm::Value *w = AtLeastFourLanes(builder, a);
    return max ? ir.CreateFPMaxReduce(w) : ir.CreateFPMinReduce(w);
  }
  llvm::Value *w = AtLeastFourLanes(builder, a);
  // The reduction's flag means signed, hence the negation. For i32 lanes -1 and 1 the signed
  // maximum is 1, while the unsigned one is 0xFFFFFFFF.
  return max ? ir.CreateIntMaxReduce(w, !isUnsigned) : ir.CreateIntMinReduce(w, !isUnsigned);
}

llvm::Value *EmitBitMask(FunctionBodyBuilder &builder, llvm::Value *a, int cpu) {
  llvm::IRBuilderBase &ir = builder.ir;
  llvm::Value *lanes = EmitConvertToBool1(builder, a);
  const unsigned count = LaneCount(a);
  llvm::Type *i32 = ir.getInt32Ty();
  if (count == 4 && (IsX86TargetCpu(cpu) || IsX64TargetCpu(cpu))) {
    // movmsk collects the sign bit of each float lane. Sign extension turns a true lane into all
    // ones, which sets that bit, and the bitcast only changes the type. Lanes true, false, true,
    // true give 1 + 4 + 8 = 13.
    llvm::Value *wide = ir.CreateSExt(lanes, llvm::FixedVectorType::get(i32, 4));
    llvm::Value *asFloat = ir.CreateBitCast(wide, llvm::FixedVectorType::get(ir.getFloatTy(), 4));
    return ir.CreateIntrinsic(llvm::Intrinsic::x86_sse_movmsk_ps, {}, {asFloat});
  }
  // Bit i is lane i; an i32 holds the first 32 lanes.
  llvm::Value *mask = llvm::ConstantInt::get(i32, 0);
  // The limit also keeps the shift below 32, beyond which an i32 shift has no defined result.
  // Later lanes are left out of the mask.
  for (unsigned lane = 0; lane < count && lane < 32; ++lane) {
    llvm::Value *bit = ir.CreateZExt(ir.CreateExtractElement(lanes, lane), i32);
    mask = ir.CreateOr(mask, lane ? ir.CreateShl(bit, lane) : bit);
  }
  return mask;
}

// Scalars skip the reduction and only have their own test widened. For floats the unordered
// comparison counts a NaN as non-zero, while -0.0 equals zero. Integer lanes 3 and 0 give 1 for
// any and 0 for all.
llvm::Value *EmitAnyAll(FunctionBodyBuilder &builder, llvm::Value *a, bool all, int cpu) {
  llvm::IRBuilderBase &ir = builder.ir;
  llvm::Value *zero = llvm::Constant::getNullValue(a->getType());
  llvm::Value *nonZero;
  if (IsFloatingPointValue(a))
    nonZero = ir.CreateFCmpUNE(a, zero);
  else if (all)
    nonZero = ir.CreateNot(ir.CreateICmpEQ(a, zero));
  else
    nonZero = ir.CreateICmpNE(a, zero);

  llvm::Value *result = nonZero;
  if (llvm::isa<llvm::FixedVectorType>(a->getType())) {
    if (!all) {
      result = OrReduceMask(ir, nonZero);
    } else if (IsArmTargetCpu(cpu)) {
      result = ir.CreateExtractElement(nonZero, uint64_t{0});
      for (unsigned lane = 1; lane < LaneCount(nonZero); ++lane)
        result = ir.CreateAnd(result, ir.CreateExtractElement(nonZero, lane));
    } else {
      result = ir.CreateAndReduce(AtLeastFourLanes(builder, nonZero));
    }
  }
  // Zero extension makes true 1; sign extension would make it -1.
  return ir.CreateZExt(result, ir.getInt32Ty());
}

} // namespace zelto
