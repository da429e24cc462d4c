/*
 * Builds vector operations out of ordinary LLVM instructions: arithmetic, compares, shuffles,
 * shifts, widening, loads and stores. Each LowerGeneric function takes the operands and an integer
 * immediate and returns the resulting value, or null where it checks the immediate or lane count
 * and cannot express it. Lane counts and element widths are mostly read from the operand types, so
 * one function can serve several vector sizes. The shuffling functions turn the immediate into a
 * mask over two operands, where indices below the lane count pick from the first and those from it
 * upward pick from the second.
 */
#include "intrinsics/emulated_generic_operations.h"

#include "context/arithmetic.h"
#include "context/constants.h"
#include "context/conversions.h"
#include "context/function_body_builder.h"
#include "context/memory_access.h"
#include "context/vectors.h"
#include "intrinsics/emulated_operation_support.h"
#include "intrinsics/intrinsic_functions.h"
#include "intrinsics/intrinsic_names.h"

#include <llvm/ADT/SmallVector.h>
#include <llvm/IR/Constants.h>
#include <llvm/IR/DerivedTypes.h>
#include <llvm/IR/Instructions.h>
#include <llvm/IR/Metadata.h>
#include <llvm/IR/Module.h>

namespace zelto {
namespace {

using Arguments = llvm::ArrayRef<llvm::Value *>;
using Mask = llvm::SmallVector<int, 32>;

// Picks a where the comparison holds and b elsewhere, so LessThan gives the minimum and
// GreaterThan the maximum. On a tie b is taken, which for integers is the same value.
llvm::Value *MinOrMax(FunctionBodyBuilder &builder, Arguments arguments, Comparison comparison,
                      bool isUnsigned) {
  llvm::Value *a = arguments[0], *b = arguments[1];
  return EmitSelect(builder, EmitCompare(builder, comparison, a, b, isUnsigned), a, b);
}

// All ones in each lane where the comparison holds, zero elsewhere, as a's type.
llvm::Value *LaneMask(FunctionBodyBuilder &builder, llvm::Value *condition, llvm::Type *type) {
  // Sign extension copies the i1 into every bit of the lane; zero extension would leave just 1.
  // The cast back matters for floating-point operands, whose mask must have their own type.
  llvm::Value *lanes = builder.ir.CreateSExt(condition, IntegerTypeLike(type));
  return EmitBitCastTo(&builder, lanes, type);
}

// The operand shifted left or right by whole bytes, each 16-byte block on its own (one block
// for the 128-bit forms); bytes shifted in are zero.
llvm::Value *ShiftBytes(FunctionBodyBuilder &builder, llvm::Value *a,
                        Mask (*masks)(unsigned, unsigned), int32_t immediate, bool zeroFirst) {
  llvm::Value *bytes = AsBytes(builder, a);
  const unsigned lanes = LaneCount(bytes);
  llvm::Value *zero = ConstantZero(bytes->getType());
  // Just the low 8 bits of the immediate count: 257 shifts by one byte, and -1 becomes 255, which
  // clears the whole operand.
  const unsigned count = static_cast<uint32_t>(immediate) & 255;
  Mask mask = masks(lanes, count);
  // The operand order must match the mask function: the left-shift masks index zero first and the
  // bytes second, the right-shift masks the reverse. Pairing them wrongly would swap data and
  // zeros.
  llvm::Value *shifted = zeroFirst ? EmitVectorShuffleFixed(builder, zero, bytes, mask)
                                   : EmitVectorShuffleFixed(builder, bytes, zero, mask);
  return FromBytes(builder, shifted, a->getType());
}

// Slides a 16-byte window over the pair. Count 4 starts at 12, so lanes 0 to 3 read zeros and lane
// 4 reads index 16, which is a[0]. Counts from 16 on start at 0 and give all zeros. The constant
// 16 presumes 16 lanes.
Mask ShiftLeft128Mask(unsigned lanes, unsigned count) {
  // Over (zero, a): lane i is a[i - count] from lane count on.
  const unsigned start = count > 16 ? 0 : 16 - count;
  Mask mask;
  for (unsigned i = 0; i < lanes; ++i)
    mask.push_back(static_cast<int>(start + i));
  return mask;
}

// Count 4 starts at 4: lanes 0 to 11 read a[4] to a[15], and lanes 12 to 15 read indices 16 to 19,
// which are zeros. Counts from 16 on start at 16 and read zeros alone. As with the left shift, 16
// lanes are presumed.
Mask ShiftRight128Mask(unsigned lanes, unsigned count) {
  // Over (a, zero): lane i is a[i + count] while that is inside a.
  const unsigned start = count > 15 ? 16 : count;
  Mask mask;
  for (unsigned i = 0; i < lanes; ++i)
    mask.push_back(static_cast<int>(start + i));
  return mask;
}

// Works over (zero, a) block by block, so no byte crosses a 16-byte boundary. With 32 lanes and
// count 4, lanes 16 to 19 take index 0, a zero byte, and lane 20 takes 32 + 16 + 4 - 4 = 48, which
// is a[16]. Counts from 16 on clear each block.
Mask ShiftLeftPerHalfMask(unsigned lanes, unsigned count) {
  const unsigned s = count < 16 ? count : 16;
  Mask mask;
  for (unsigned block = 0; block < lanes / 16; ++block)
    for (unsigned j = 0; j < 16; ++j)
      mask.push_back(j < s ? 0 : static_cast<int>(lanes + 16 * block + j - s));
  return mask;
}

// Works over (a, zero). With 32 lanes and count 4, lane 27 takes 16 + 11 + 4 = 31, the last byte
// of a, while lane 28 would leave its block and takes index 32, the first zero byte.
Mask ShiftRightPerHalfMask(unsigned lanes, unsigned count) {
  const unsigned s = count < 16 ? count : 16;
  Mask mask;
  for (unsigned block = 0; block < lanes / 16; ++block)
    for (unsigned j = 0; j < 16; ++j)
      mask.push_back(j + s < 16 ? static_cast<int>(16 * block + j + s) : static_cast<int>(lanes));
  return mask;
}

enum class LaneShift { Left, RightArithmetic, RightLogical };

llvm::Value *ShiftLanes(FunctionBodyBuilder &builder, llvm::Value *a, int32_t immediate,
                        LaneShift kind) {
  const unsigned width = ElementBits(a);
  uint32_t count = static_cast<uint32_t>(immediate);
  // An LLVM shift by the lane width or more yields poison, so such counts must be settled before a
  // shift is built. The unsigned count also brings negative immediates here. For 16-bit lanes and
  // immediate 20, the left and logical shifts return zero and the arithmetic one shifts by 15.
  if (count >= width) {
    // The instruction fills every bit with the sign for an arithmetic shift this far, and
    // with zeros otherwise.
    if (kind != LaneShift::RightArithmetic)
      return ConstantZero(a->getType());
    count = width - 1;
  }
  // For a vector type, ConstantInt::get repeats the count in every lane, as LLVM's vector shifts
  // need one amount per lane.
  llvm::Value *amount = llvm::ConstantInt::get(a->getType(), count);
  switch (kind) {
  case LaneShift::Left:
    return EmitShiftLeft(builder, a, amount);
  case LaneShift::RightArithmetic:
    return EmitShiftRight(builder, a, amount, /*isSigned=*/true);
  case LaneShift::RightLogical:
    break;
  }
  return EmitShiftRight(builder, a, amount, /*isSigned=*/false);
}

// Lanes 0 to n/k - 1 of a, each widened to widthFactor times its width.
llvm::Value *Widen(FunctionBodyBuilder &builder, llvm::Value *a, int32_t factor,
                   unsigned widthFactor, bool takeLanes, bool isSigned) {
  // Rejecting factors below 1 also keeps the division below from dividing by zero or by a huge
  // converted negative.
  if (factor < 1)
    return nullptr;
  const unsigned lanes = LaneCount(a) / static_cast<unsigned>(factor);
  // A factor larger than the lane count leaves no lane to widen.
  if (lanes == 0)
    return nullptr;
  // Without this step all lanes are kept, which is right just for factor 1, where lanes equals the
  // full count.
  if (takeLanes) {
    Mask mask;
    for (unsigned i = 0; i < lanes; ++i)
      mask.push_back(static_cast<int>(i));
    a = ShuffleWithUndef(builder, a, mask);
  }
  // The lane count is read again because the shuffle may have shortened a. Eight i16 lanes with
  // factor 2 and widthFactor 2 become four i16 lanes here, then four i32.
  llvm::Type *wide =
      llvm::FixedVectorType::get(builder.ir.getIntNTy(widthFactor * ElementBits(a)), LaneCount(a));
  return isSigned ? builder.ir.CreateSExt(a, wide) : builder.ir.CreateZExt(a, wide);
}

// The store and the loads mark themselves non-temporal from immediate 1 on, with the type's
// natural alignment; below that they assume nothing about alignment.
bool NonTemporal(int32_t immediate) { return immediate >= 1; }

// LLVM requires this metadata to be a node holding exactly one i32 of value 1.
void MarkNonTemporal(FunctionBodyBuilder &builder, llvm::Instruction *access) {
  llvm::Metadata *one = llvm::ConstantAsMetadata::get(builder.ir.getInt32(1));
  access->setMetadata(llvm::LLVMContext::MD_nontemporal,
                      llvm::MDNode::get(builder.context(), {one}));
}

llvm::Value *LoadInts(FunctionBodyBuilder &builder, llvm::Value *address, unsigned lanes,
                      int32_t immediate) {
  llvm::Type *type = llvm::FixedVectorType::get(builder.ir.getInt32Ty(), lanes);
  LoadOptions options;
  // 0 leaves the alignment to the type and 1 claims no more than byte alignment. A non-temporal
  // access needs the aligned form, so its address must really be aligned to the whole vector.
  options.alignment = NonTemporal(immediate) ? 0 : 1;
  llvm::LoadInst *load = EmitLoad(builder, type, AsAddress(builder, address), options);
  if (NonTemporal(immediate))
    MarkNonTemporal(builder, load);
  return load;
}

} // namespace

llvm::Value *LowerGenericAddPs(FunctionBodyBuilder &builder, Arguments arguments, int32_t) {
  return EmitAdd(builder, arguments[0], arguments[1], /*noWrap=*/false);
}
llvm::Value *LowerGenericSubPs(FunctionBodyBuilder &builder, Arguments arguments, int32_t) {
  return EmitSub(builder, arguments[0], arguments[1], /*noWrap=*/false);
}
llvm::Value *LowerGenericMulPs(FunctionBodyBuilder &builder, Arguments arguments, int32_t) {
  return EmitMul(builder, arguments[0], arguments[1], /*noWrap=*/false);
}
llvm::Value *LowerGenericDivPs(FunctionBodyBuilder &builder, Arguments arguments, int32_t) {
  return EmitDiv(builder, arguments[0], arguments[1], /*isSigned=*/true);
}
llvm::Value *LowerGenericSqrtPs(FunctionBodyBuilder &builder, Arguments arguments, int32_t) {
  return EmitCodedIntrinsic(builder, kIntrinsicSqrt, {arguments[0]});
}

llvm::Value *LowerGenericAndPi(FunctionBodyBuilder &builder, Arguments arguments, int32_t) {
  return EmitAnd(builder, arguments[0], arguments[1]);
}
// The first operand is the inverted one, so the order matters: 1100 and 1010 give 0011 & 1010 =
// 0010.
llvm::Value *LowerGenericAndnotPi(FunctionBodyBuilder &builder, Arguments arguments, int32_t) {
  return EmitAnd(builder, EmitNot(builder, arguments[0]), arguments[1]);
}
llvm::Value *LowerGenericOrPi(FunctionBodyBuilder &builder, Arguments arguments, int32_t) {
  return EmitOr(builder, arguments[0], arguments[1]);
}
llvm::Value *LowerGenericXorPi(FunctionBodyBuilder &builder, Arguments arguments, int32_t) {
  return EmitXor(builder, arguments[0], arguments[1]);
}

// noWrap stays off here and in the subtraction and multiplication below: packed integer lanes may
// overflow, and an LLVM operation marked as not wrapping would give poison for such a lane.
llvm::Value *LowerGenericAddPi(FunctionBodyBuilder &builder, Arguments arguments, int32_t) {
  return EmitAdd(builder, arguments[0], arguments[1], /*noWrap=*/false);
}
llvm::Value *LowerGenericSubPi(FunctionBodyBuilder &builder, Arguments arguments, int32_t) {
  return EmitSub(builder, arguments[0], arguments[1], /*noWrap=*/false);
}
llvm::Value *LowerGenericMulPi(FunctionBodyBuilder &builder, Arguments arguments, int32_t) {
  return EmitMul(builder, arguments[0], arguments[1], /*noWrap=*/false);
}
llvm::Value *LowerGenericSdivPi(FunctionBodyBuilder &builder, Arguments arguments, int32_t) {
  return EmitDiv(builder, arguments[0], arguments[1], /*isSigned=*/true);
}
// Signedness changes the quotient: a byte 0xF0 divided by 0x10 is 15 here, but -1 in the signed
// form.
llvm::Value *LowerGenericUdivPi(FunctionBodyBuilder &builder, Arguments arguments, int32_t) {
  return EmitDiv(builder, arguments[0], arguments[1], /*isSigned=*/false);
}

llvm::Value *LowerGenericMinPi(FunctionBodyBuilder &builder, Arguments arguments, int32_t) {
  return MinOrMax(builder, arguments, Comparison::LessThan, /*isUnsigned=*/false);
}
// A 32-bit lane of all ones against 1 gives 1 here, since all ones is the largest unsigned value;
// LowerGenericMinPi reads it as -1 and picks it.
llvm::Value *LowerGenericMinUpi(FunctionBodyBuilder &builder, Arguments arguments, int32_t) {
  return MinOrMax(builder, arguments, Comparison::LessThan, /*isUnsigned=*/true);
}
llvm::Value *LowerGenericMaxPi(FunctionBodyBuilder &builder, Arguments arguments, int32_t) {
  return MinOrMax(builder, arguments, Comparison::GreaterThan, /*isUnsigned=*/false);
}
llvm::Value *LowerGenericMaxUpi(FunctionBodyBuilder &builder, Arguments arguments, int32_t) {
  return MinOrMax(builder, arguments, Comparison::GreaterThan, /*isUnsigned=*/true);
}

llvm::Value *LowerGenericIabs(FunctionBodyBuilder &builder, Arguments arguments, int32_t) {
  llvm::Value *a = arguments[0];
  // The compare has to be signed, as no unsigned lane is below zero and nothing would be negated.
  llvm::Value *negative =
      EmitCompare(builder, Comparison::LessThan, a, ConstantZero(a->getType()), false);
  return EmitSelect(builder, negative, EmitNeg(builder, a), a);
}

llvm::Value *LowerGenericShufflevectorSplit(FunctionBodyBuilder &builder, Arguments arguments,
                                            int32_t immediate) {
  const unsigned lanes = LaneCount(arguments[0]);
  // The field is as wide as a lane index, log2 of the lane count: 1, 2 or 3 bits. Other lane
  // counts are refused with null.
  const unsigned field = lanes == 2 ? 1 : lanes == 4 ? 2 : lanes == 8 ? 3 : 0;
  if (field == 0)
    return nullptr;
  // The low half of the lanes picks from a, the high half from b, each by its own field.
  Mask mask;
  // With four lanes and immediate 0x4E the fields, lowest first, are 2, 3, 0, 1. The upper two get
  // 4 added, so the mask {2, 3, 4, 5} yields a[2], a[3], b[0], b[1].
  for (unsigned i = 0; i < lanes; ++i)
    mask.push_back(static_cast<int>((ShiftImmediate(immediate, field * i) & ((1 << field) - 1)) +
                                    (i < lanes / 2 ? 0 : lanes)));
  return EmitVectorShuffleFixed(builder, arguments[0], arguments[1], mask);
}

llvm::Value *LowerGenericShufflevector1(FunctionBodyBuilder &builder, Arguments arguments,
                                        int32_t immediate) {
  Mask mask;
  // Each result lane takes a 2-bit field, lowest first, so sources are lanes 0 to 3. Immediate
  // 0x1B holds 3, 2, 1, 0 and reverses four lanes.
  for (unsigned i = 0; i < LaneCount(arguments[0]); ++i)
    mask.push_back(static_cast<int>(ShiftImmediate(immediate, 2 * i) & 3));
  return ShuffleWithUndef(builder, arguments[0], mask);
}

llvm::Value *LowerGenericShufflevector1In256(FunctionBodyBuilder &builder, Arguments arguments,
                                             int32_t immediate) {
  // The same four 2-bit fields select within each half.
  const unsigned lanes = LaneCount(arguments[0]);
  Mask mask;
  // The modulo restarts the fields at lane 4 of eight, and the added half keeps each pick inside
  // its own half: immediate 0x1B gives {3, 2, 1, 0, 7, 6, 5, 4}.
  for (unsigned i = 0; i < lanes; ++i)
    mask.push_back(static_cast<int>((i < lanes / 2 ? 0 : lanes / 2) +
                                    (ShiftImmediate(immediate, (2 * i) % 8) & 3)));
  return ShuffleWithUndef(builder, arguments[0], mask);
}

llvm::Value *LowerGenericBlend(FunctionBodyBuilder &builder, Arguments arguments,
                               int32_t immediate) {
  const unsigned lanes = LaneCount(arguments[0]);
  Mask mask;
  // A set bit i takes lane i from b, a clear one keeps it from a; lanes do not move. Four lanes
  // with immediate 5 give {4, 1, 6, 3}.
  for (unsigned i = 0; i < lanes; ++i)
    mask.push_back(static_cast<int>(ImmediateBit(immediate, i) ? lanes + i : i));
  return EmitVectorShuffleFixed(builder, arguments[0], arguments[1], mask);
}

llvm::Value *LowerGenericBlendHalfLane(FunctionBodyBuilder &builder, Arguments arguments,
                                       int32_t immediate) {
  const unsigned lanes = LaneCount(arguments[0]);
  const unsigned half = lanes / 2;
  Mask mask;
  for (unsigned i = 0; i < lanes; ++i) {
    // Both halves read the same bits. With 16 lanes, immediate 1 takes lanes 0 and 8 from b, as
    // indices 16 and 24.
    const unsigned bit = i < half ? i : i - half;
    // The bound must come first, since shifting a 32-bit value by 32 or more is undefined in C++;
    // lanes past it stay with a.
    const bool fromB = bit < 32 && ((static_cast<uint32_t>(immediate) >> bit) & 1);
    mask.push_back(static_cast<int>(fromB ? lanes + i : i));
  }
  return EmitVectorShuffleFixed(builder, arguments[0], arguments[1], mask);
}

namespace {
// Interleaves one half of a with the same half of b. Four lanes give {0, 4, 1, 5} for the low half
// and {2, 6, 3, 7} for the high. Halves are those of the whole vector, not of each 128-bit block:
// eight lanes low give {0, 8, 1, 9, 2, 10, 3, 11}.
llvm::Value *Unpack(FunctionBodyBuilder &builder, Arguments arguments, bool high) {
  const unsigned lanes = LaneCount(arguments[0]);
  const unsigned base = high ? lanes / 2 : 0;
  Mask mask;
  for (unsigned i = 0; i < lanes; ++i)
    mask.push_back(static_cast<int>(base + i / 2 + (i % 2 ? lanes : 0)));
  return EmitVectorShuffleFixed(builder, arguments[0], arguments[1], mask);
}
} // namespace

llvm::Value *LowerGenericUnpackhi(FunctionBodyBuilder &builder, Arguments arguments, int32_t) {
  return Unpack(builder, arguments, /*high=*/true);
}
llvm::Value *LowerGenericUnpacklo(FunctionBodyBuilder &builder, Arguments arguments, int32_t) {
  return Unpack(builder, arguments, /*high=*/false);
}
// The fixed mask is meant for four-lane operands and gives b[2], b[3], a[2], a[3]: the high half
// of b comes first.
llvm::Value *LowerGenericMovehl(FunctionBodyBuilder &builder, Arguments arguments, int32_t) {
  return EmitVectorShuffleFixed(builder, arguments[0], arguments[1], {6, 7, 2, 3});
}
// Also for four-lane operands: the result is a[0], a[1], b[0], b[1].
llvm::Value *LowerGenericMovelh(FunctionBodyBuilder &builder, Arguments arguments, int32_t) {
  return EmitVectorShuffleFixed(builder, arguments[0], arguments[1], {0, 1, 4, 5});
}

llvm::Value *LowerGenericBroadcast0(FunctionBodyBuilder &builder, Arguments arguments, int32_t) {
  return ShuffleWithUndef(builder, arguments[0], Mask(LaneCount(arguments[0]), 0));
}
// The mask has twice as many entries as the operand has lanes, so four lanes become eight copies
// of lane 0.
llvm::Value *LowerGenericBroadcast0Expand(FunctionBodyBuilder &builder, Arguments arguments,
                                          int32_t) {
  return ShuffleWithUndef(builder, arguments[0], Mask(2 * LaneCount(arguments[0]), 0));
}
llvm::Value *LowerGenericSplat(FunctionBodyBuilder &builder, Arguments arguments,
                               int32_t immediate) {
  // The immediate is the lane count of the result and the operand is a scalar: 4 with a float
  // gives four float lanes. A vector needs at least one lane, so smaller values return null.
  if (immediate < 1)
    return nullptr;
  return builder.ir.CreateVectorSplat(static_cast<unsigned>(immediate), arguments[0]);
}

llvm::Value *LowerGenericSlli128(FunctionBodyBuilder &builder, Arguments arguments,
                                 int32_t immediate) {
  return ShiftBytes(builder, arguments[0], ShiftLeft128Mask, immediate, /*zeroFirst=*/true);
}
llvm::Value *LowerGenericSrli128(FunctionBodyBuilder &builder, Arguments arguments,
                                 int32_t immediate) {
  return ShiftBytes(builder, arguments[0], ShiftRight128Mask, immediate, /*zeroFirst=*/false);
}
// The per-half masks shift each 16-byte block separately, so bytes leaving the low block are
// dropped rather than carried into the high one.
llvm::Value *LowerGenericSlli256(FunctionBodyBuilder &builder, Arguments arguments,
                                 int32_t immediate) {
  return ShiftBytes(builder, arguments[0], ShiftLeftPerHalfMask, immediate, /*zeroFirst=*/true);
}
llvm::Value *LowerGenericSrli256(FunctionBodyBuilder &builder, Arguments arguments,
                                 int32_t immediate) {
  return ShiftBytes(builder, arguments[0], ShiftRightPerHalfMask, immediate,
                    /*zeroFirst=*/false);
}

llvm::Value *LowerGenericSlli(FunctionBodyBuilder &builder, Arguments arguments,
                              int32_t immediate) {
  return ShiftLanes(builder, arguments[0], immediate, LaneShift::Left);
}
llvm::Value *LowerGenericSrai(FunctionBodyBuilder &builder, Arguments arguments,
                              int32_t immediate) {
  return ShiftLanes(builder, arguments[0], immediate, LaneShift::RightArithmetic);
}
// Zeros enter from the top: a 16-bit lane 0xFFF0 shifted by 2 becomes 0x3FFC, where
// LowerGenericSrai keeps the sign and gives 0xFFFC.
llvm::Value *LowerGenericSrli(FunctionBodyBuilder &builder, Arguments arguments,
                              int32_t immediate) {
  return ShiftLanes(builder, arguments[0], immediate, LaneShift::RightLogical);
}

llvm::Value *LowerGenericCmpeqPi(FunctionBodyBuilder &builder, Arguments arguments, int32_t) {
  llvm::Value *a = arguments[0];
  return LaneMask(builder, EmitCompare(builder, Comparison::Equal, a, arguments[1], false),
                  a->getType());
}
// The compare is signed, so a byte lane 0x80 (-128) is not greater than 0x7F (127).
llvm::Value *LowerGenericCmpgtPi(FunctionBodyBuilder &builder, Arguments arguments, int32_t) {
  llvm::Value *a = arguments[0];
  return LaneMask(builder, EmitCompare(builder, Comparison::GreaterThan, a, arguments[1], false),
                  a->getType());
}

llvm::Value *LowerGenericFcmp(FunctionBodyBuilder &builder, Arguments arguments,
                              int32_t immediate) {
  llvm::Value *a = arguments[0], *b = arguments[1];
  llvm::CmpInst::Predicate predicate;
  // Bit 8 tells the two encodings apart; without it the whole immediate goes to
  // X86ComparisonPredicate, and one that it does not recognise returns null. Immediate 260 is 256
  // + 4, ordered less-than, so a < b; 772 adds 512 and tests b < a.
  if (immediate & 256) {
    // An LLVM predicate number, the operands exchanged when bit 9 is set as well.
    predicate = static_cast<llvm::CmpInst::Predicate>(immediate & 15);
    if (immediate & 512)
      std::swap(a, b);
  } else if (auto x86 = X86ComparisonPredicate(immediate)) {
    predicate = *x86;
  } else {
    return nullptr;
  }
  return LaneMask(builder, builder.ir.CreateFCmp(predicate, a, b), arguments[0]->getType());
}

llvm::Value *LowerGenericMovemask(FunctionBodyBuilder &builder, Arguments arguments, int32_t) {
  llvm::Value *a = arguments[0];
  // The sign bit of each lane; floating-point lanes are read as their bits.
  llvm::Value *bits = EmitBitCastTo(&builder, a, IntegerTypeLike(a->getType()));
  // On the integer bits, below zero means that the sign bit is set. A floating-point compare would
  // miss -0.0 and NaNs with the sign set.
  llvm::Value *negative =
      EmitCompare(builder, Comparison::LessThan, bits, ConstantZero(bits->getType()), false);
  // Casting the i1 vector to an integer of as many bits packs one bit per lane, lane 0 lowest on
  // little-endian targets: lanes {-1, 2, -3, 4} give binary 0101, or 5.
  llvm::Value *packed = EmitBitCastTo(&builder, negative, builder.ir.getIntNTy(LaneCount(a)));
  return builder.ir.CreateZExtOrTrunc(packed, builder.ir.getInt32Ty());
}

llvm::Value *LowerGenericExtract(FunctionBodyBuilder &builder, Arguments arguments,
                                 int32_t immediate) {
  // The index is not checked against the lane count; LLVM gives poison for one out of range, and a
  // negative immediate becomes a huge index.
  return builder.ir.CreateExtractElement(arguments[0],
                                         builder.ir.getInt64(static_cast<uint64_t>(immediate)));
}

llvm::Value *LowerGenericInsert(FunctionBodyBuilder &builder, Arguments arguments,
                                int32_t immediate) {
  // The operands may come in either order; the one of vector type is the target.
  const bool vectorFirst = arguments[0]->getType()->isVectorTy();
  llvm::Value *vector = vectorFirst ? arguments[0] : arguments[1];
  llvm::Value *scalar = vectorFirst ? arguments[1] : arguments[0];
  llvm::Type *element = vector->getType()->getScalarType();
  if (scalar->getType() != element) {
    // Inserting needs the exact element type, so the scalar is converted within its own kind. An
    // i32 of 300 going into an i8 lane is cut to 44.
    if (scalar->getType()->isIntegerTy() && element->isIntegerTy())
      scalar = builder.ir.CreateZExtOrTrunc(scalar, element);
    else if (scalar->getType()->isFloatingPointTy() && element->isFloatingPointTy())
      scalar = builder.ir.CreateFPCast(scalar, element);
  }
  return builder.ir.CreateInsertElement(vector, scalar,
                                        builder.ir.getInt64(static_cast<uint64_t>(immediate)));
}

// The immediate both divides the lane count and multiplies the lane width, so when it divides
// evenly the vector keeps its total size: sixteen i8 lanes with immediate 2 become eight i16
// lanes.
llvm::Value *LowerGenericSext(FunctionBodyBuilder &builder, Arguments arguments,
                              int32_t immediate) {
  return Widen(builder, arguments[0], immediate, static_cast<unsigned>(immediate), true, true);
}
llvm::Value *LowerGenericZext(FunctionBodyBuilder &builder, Arguments arguments,
                              int32_t immediate) {
  return Widen(builder, arguments[0], immediate, static_cast<unsigned>(immediate), true, false);
}
// The width grows by twice the immediate, which doubles the total size. Eight i16 lanes with
// immediate 1 become eight i32 lanes with no shuffle, and with immediate 2 the low four become
// i64.
llvm::Value *LowerGenericSextExpand(FunctionBodyBuilder &builder, Arguments arguments,
                                    int32_t immediate) {
  return Widen(builder, arguments[0], immediate, 2 * static_cast<unsigned>(immediate),
               immediate > 1, true);
}
llvm::Value *LowerGenericZextExpand(FunctionBodyBuilder &builder, Arguments arguments,
                                    int32_t immediate) {
  return Widen(builder, arguments[0], immediate, 2 * static_cast<unsigned>(immediate),
               immediate > 1, false);
}

llvm::Value *LowerGenericStore(FunctionBodyBuilder &builder, Arguments arguments,
                               int32_t immediate) {
  // The address is the first operand and the value the second.
  llvm::Value *value = arguments[1];
  const llvm::DataLayout &layout = builder.module()->getDataLayout();
  // Promising the type's ABI alignment is needed for the non-temporal form; with Align(1) the
  // address may be anything.
  const llvm::Align alignment =
      NonTemporal(immediate) ? layout.getABITypeAlign(value->getType()) : llvm::Align(1);
  llvm::StoreInst *store =
      builder.ir.CreateAlignedStore(value, AsAddress(builder, arguments[0]), alignment);
  if (NonTemporal(immediate))
    MarkNonTemporal(builder, store);
  return store;
}

llvm::Value *LowerGenericLoadInt4(FunctionBodyBuilder &builder, Arguments arguments,
                                  int32_t immediate) {
  return LoadInts(builder, arguments[0], 4, immediate);
}
// From immediate 1 on, the address must meet the alignment of the eight-lane vector, not just that
// of one int.
llvm::Value *LowerGenericLoadInt8(FunctionBodyBuilder &builder, Arguments arguments,
                                  int32_t immediate) {
  return LoadInts(builder, arguments[0], 8, immediate);
}

} // namespace zelto
