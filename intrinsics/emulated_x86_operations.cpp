/*
 * Lowers SSE and AVX style operations to LLVM IR, largely as constant shuffles, casts and ordinary
 * arithmetic. The Lower functions share one signature of builder, operands and immediate, and many
 * only fix the lane width or a flag for a common helper. A typical helper views its operand as
 * lanes of the needed width, builds a shuffle mask from the immediate, and casts the result back
 * to the first operand's type. The scalar double comparison also consults the module's CPU and may
 * emit the instruction itself. A null result means that the immediate was not accepted.
 */
#include "intrinsics/emulated_x86_operations.h"

#include "context/arithmetic.h"
#include "context/constants.h"
#include "context/conversions.h"
#include "context/function_body_builder.h"
#include "context/memory_access.h"
#include "context/vectors.h"
#include "intrinsics/emulated_operation_support.h"
#include "intrinsics/intrinsics_by_name.h"

#include <llvm/ADT/SmallVector.h>
#include <llvm/IR/Constants.h>
#include <llvm/IR/DerivedTypes.h>
#include <llvm/IR/Instructions.h>

namespace zelto {
namespace {

using Arguments = llvm::ArrayRef<llvm::Value *>;
using Mask = llvm::SmallVector<int, 32>;

// The rows named after an element width work on lanes of that width whatever vector type
// holds the bits (a 256-bit integer vector may come as 4 x i64): the value as lanes of
// `bits` bits, integer lanes when it has to be reinterpreted.
llvm::Value *AsLanes(FunctionBodyBuilder &builder, llvm::Value *value, unsigned bits) {
  // Lanes of the right width pass through even when they are floating-point: asked for 32 bits, 8
  // x float stays as it is, while 4 x i64 becomes 8 x i32.
  if (value->getType()->isVectorTy() && ElementBits(value) == bits)
    return value;
  const unsigned size = static_cast<unsigned>(value->getType()->getPrimitiveSizeInBits());
  return EmitBitCastTo(&builder, value,
                       llvm::FixedVectorType::get(builder.ir.getIntNTy(bits), size / bits));
}

llvm::Value *Restore(FunctionBodyBuilder &builder, llvm::Value *value, llvm::Type *type) {
  return EmitBitCastTo(&builder, value, type);
}

// A shuffle of a (and b) seen as lanes of `bits` bits, returned as a's type.
llvm::Value *ShuffleLanes(FunctionBodyBuilder &builder, llvm::Value *a, llvm::Value *b,
                          unsigned bits, llvm::ArrayRef<int> mask) {
  // b is cast to the type a ended up with, not viewed on its own, because a shuffle needs two
  // operands of one type and a may hold floats where b holds integers. With a null b the mask
  // should select from a alone. The mask must have as many entries as a has lanes of this width,
  // or the cast back to a's type would not match in size.
  llvm::Value *lanesA = AsLanes(builder, a, bits);
  llvm::Value *lanesB =
      b ? EmitBitCastTo(&builder, b, lanesA->getType()) : UndefValue(lanesA->getType());
  return Restore(builder, EmitVectorShuffleFixed(builder, lanesA, lanesB, mask), a->getType());
}

// Counts by size and ignores the type's own lanes: 256 bits hold 16 lanes of 16 bits, whether they
// come as 4 x i64 or 8 x float.
unsigned LanesOfWidth(llvm::Value *value, unsigned bits) {
  return static_cast<unsigned>(value->getType()->getPrimitiveSizeInBits()) / bits;
}

// Each 128-bit half of 16-bit lanes keeps one group of four words and shuffles the other by
// the immediate's four 2-bit fields.
llvm::Value *ShuffleWords(FunctionBodyBuilder &builder, llvm::Value *a, int32_t immediate,
                          bool high) {
  const unsigned lanes = LanesOfWidth(a, 16);
  Mask mask;
  for (unsigned half = 0; half < lanes / 8; ++half)
    for (unsigned group = 0; group < 2; ++group)
      for (unsigned k = 0; k < 4; ++k) {
        // The loops visit words in lane order, so each push fills the next result lane.
        const unsigned base = 8 * half + 4 * group;
        // Group 1 is the upper four words of a half; `high` decides which of the two groups is
        // shuffled.
        const bool shuffled = (group == 1) == high;
        // The same four fields apply to every half. With immediate 0x1B the fields are 3, 2, 1, 0,
        // so the high shuffle of the first half gives the mask 0, 1, 2, 3, 7, 6, 5, 4.
        mask.push_back(static_cast<int>(
            base + (shuffled ? (static_cast<uint32_t>(immediate) >> (2 * k)) & 3 : k)));
      }
  return ShuffleLanes(builder, a, nullptr, 16, mask);
}

// The 256-bit unpack: within each 128-bit half, the low (or high) lanes of a and b
// interleaved, a's lane first.
llvm::Value *Unpack256(FunctionBodyBuilder &builder, Arguments arguments, unsigned bits,
                       bool high) {
  const unsigned lanes = LanesOfWidth(arguments[0], bits);
  const unsigned half = lanes / 2;
  Mask mask;
  for (unsigned h = 0; h < 2; ++h)
    for (unsigned j = 0; j < half / 2; ++j) {
      // For 32-bit lanes `lanes` is 8 and `half` is 4. The high form visits lanes 2, 3, 6 and 7,
      // giving the mask 2, 10, 3, 11, 6, 14, 7, 15; the low form gives 0, 8, 1, 9, 4, 12, 5, 13.
      // Adding `lanes` selects the same lane of b.
      const unsigned lane = h * half + (high ? half / 2 : 0) + j;
      mask.push_back(static_cast<int>(lane));
      mask.push_back(static_cast<int>(lanes + lane));
    }
  return ShuffleLanes(builder, arguments[0], arguments[1], bits, mask);
}

// Converts signed integers lane by lane and keeps the lane count, so the vector's size changes
// with the element: 4 x i32 becomes 4 x double, twice as large.
llvm::Value *ToFloatingLanes(FunctionBodyBuilder &builder, llvm::Value *integers,
                             llvm::Type *element) {
  llvm::Type *type = llvm::FixedVectorType::get(element, LaneCount(integers));
  return builder.ir.CreateSIToFP(integers, type);
}

// The i64 lanes of a value.
llvm::Value *AsQuadwords(FunctionBodyBuilder &builder, llvm::Value *value, const char *name) {
  llvm::Value *lanes = AsLanes(builder, value, 64);
  // AsLanes returns the operand itself when its lanes are already 64 bits wide; naming it then
  // would rename the caller's value, so only a new cast gets the name.
  if (lanes != value)
    lanes->setName(name);
  return lanes;
}

// One of the two 128-bit halves of the concatenation of a and b, or zero.
llvm::Value *Permute2Halves(FunctionBodyBuilder &builder, Arguments arguments, int32_t immediate) {
  // Both operands are shuffled in the type they arrive in, so a and b must share it.
  llvm::Value *a = arguments[0], *b = arguments[1];
  const unsigned lanes = LaneCount(a), half = lanes / 2;
  // Selectors 0 and 1 are the lower and upper half of a, 2 and 3 those of b, because selector *
  // half runs on into the second operand's indices. With eight lanes, immediate 0x21 gives
  // selectors 1 and 2 and the mask 4 to 7, then 8 to 11: a's upper half below b's lower half.
  const unsigned selectors[2] = {static_cast<uint32_t>(immediate) & 3,
                                 (static_cast<uint32_t>(immediate) >> 4) & 3};
  const bool zeroed[2] = {(immediate & 0x08) != 0, (immediate & 0x80) != 0};
  Mask mask;
  for (unsigned h = 0; h < 2; ++h)
    for (unsigned j = 0; j < half; ++j)
      mask.push_back(static_cast<int>(selectors[h] * half + j));
  llvm::Value *result = EmitVectorShuffleFixed(builder, a, b, mask);
  if (!zeroed[0] && !zeroed[1])
    return result;
  // Bits 3 and 7 clear the lower and the upper half.
  Mask zeroing;
  // A cleared half takes its lanes from the zero vector. With eight lanes and bit 7 alone set, the
  // mask is 0 to 3, then 12 to 15.
  for (unsigned i = 0; i < lanes; ++i)
    zeroing.push_back(static_cast<int>(zeroed[i / half] ? lanes + i : i));
  return EmitVectorShuffleFixed(builder, result, ConstantZero(a->getType()), zeroing);
}

// The load claims an alignment of one byte, so the address need not be a multiple of the type's
// size. The type may also be a vector, as LowerBroadcastPs uses it.
llvm::Value *LoadScalar(FunctionBodyBuilder &builder, llvm::Value *address, llvm::Type *type) {
  LoadOptions options;
  options.alignment = 1;
  return EmitLoad(builder, type, AsAddress(builder, address), options);
}

// Memory is read once and the value copied to all lanes. A lane count below 1 returns null before
// the load is emitted.
llvm::Value *BroadcastLoad(FunctionBodyBuilder &builder, llvm::Value *address, llvm::Type *type,
                           int32_t lanes) {
  if (lanes < 1)
    return nullptr;
  return builder.ir.CreateVectorSplat(static_cast<unsigned>(lanes),
                                      LoadScalar(builder, address, type));
}

// Lanes are numbered modulo the lane count, as the extract rows read them.
uint32_t LaneIndex(llvm::Value *lanes, int32_t immediate) {
  // The bit mask equals a modulo because these lane counts are powers of two. With 32 lanes,
  // immediate 35 names lane 3 and -1 names lane 31.
  return static_cast<uint32_t>(immediate) & (LaneCount(lanes) - 1);
}

// Replaces one lane and returns the vector in the first operand's own type, whatever lane width
// the insertion used.
llvm::Value *Insert256(FunctionBodyBuilder &builder, Arguments arguments, int32_t immediate,
                       unsigned bits) {
  llvm::Value *lanes = AsLanes(builder, arguments[0], bits);
  llvm::Type *element = lanes->getType()->getScalarType();
  llvm::Value *value = arguments[1];
  // The scalar may arrive in another type than the lane, such as an i32 for a byte lane; insertion
  // needs the lane's exact type.
  if (value->getType() != element)
    value = EmitConvertTo(builder, value, /*sourceSigned=*/true, element,
                          /*destinationSigned=*/true);
  llvm::Value *inserted =
      EmitVectorSetComponentFixed(builder, lanes, value, LaneIndex(lanes, immediate));
  return Restore(builder, inserted, arguments[0]->getType());
}

llvm::Value *Extract256(FunctionBodyBuilder &builder, Arguments arguments, int32_t immediate,
                        unsigned bits) {
  // Viewing by width lets a byte be read from a vector that arrives as 4 x i64: it becomes 32
  // lanes of 8 bits first.
  llvm::Value *lanes = AsLanes(builder, arguments[0], bits);
  llvm::Value *lane = EmitVectorGetComponentFixed(builder, lanes, LaneIndex(lanes, immediate));
  // Bytes and words come back zero-extended to 32 bits.
  if (bits < 32)
    lane = builder.ir.CreateZExt(lane, builder.ir.getInt32Ty());
  return lane;
}

// Byte i of the result is byte (offset + i) of the concatenation whose low bytes are low and
// whose high bytes are high; bytes past it are zero. Works on one 16-byte block at a time.
llvm::Value *AlignBytes(FunctionBodyBuilder &builder, Arguments arguments, int32_t immediate) {
  llvm::Value *a = AsBytes(builder, arguments[0]);
  llvm::Value *b = AsBytes(builder, arguments[1]);
  const unsigned lanes = LaneCount(a);
  // Only the low eight bits of the immediate count, so 260 shifts by 4 bytes.
  const unsigned offset = static_cast<uint32_t>(immediate) & 255;
  llvm::Value *zero = ConstantZero(a->getType());
  // Two 16-byte blocks hold 32 bytes, so from this offset on the window lies wholly past them.
  if (offset >= 32)
    return Restore(builder, zero, arguments[0]->getType());
  // Up to 16 bytes the window lies in b then a; past that in a then zeros.
  llvm::Value *low = offset <= 16 ? b : a;
  llvm::Value *high = offset <= 16 ? a : zero;
  // Offset 4 takes bytes 4 to 15 of b, then bytes 0 to 3 of a. Offset 20 also starts at 4, but
  // with a as the low part: bytes 4 to 15 of a, then four zeros. Offset 16 keeps a start of 16 and
  // returns a whole.
  const unsigned start = offset <= 16 ? offset : offset - 16;
  Mask mask;
  for (unsigned block = 0; block < lanes / 16; ++block)
    for (unsigned i = 0; i < 16; ++i) {
      // An index of 16 or more has left the low block and continues in the same block of the high
      // operand. In a 32-byte vector, index 18 of block 1 becomes 32 + 16 + 18 - 16 = 50, which is
      // byte 18 of `high`.
      const unsigned index = start + i;
      mask.push_back(
          static_cast<int>(index < 16 ? 16 * block + index : lanes + 16 * block + index - 16));
    }
  return Restore(builder, EmitVectorShuffleFixed(builder, low, high, mask),
                 arguments[0]->getType());
}

} // namespace

// The 128-bit and 256-bit rows call the same helper, which takes the number of halves from the
// operand's size; the immediate is applied again in each half.
llvm::Value *LowerShufflehiEpi16(FunctionBodyBuilder &builder, Arguments arguments,
                                 int32_t immediate) {
  return ShuffleWords(builder, arguments[0], immediate, /*high=*/true);
}
llvm::Value *LowerShuffleloEpi16(FunctionBodyBuilder &builder, Arguments arguments,
                                 int32_t immediate) {
  return ShuffleWords(builder, arguments[0], immediate, /*high=*/false);
}
llvm::Value *LowerShufflehiEpi16In256(FunctionBodyBuilder &builder, Arguments arguments,
                                      int32_t immediate) {
  return ShuffleWords(builder, arguments[0], immediate, /*high=*/true);
}
llvm::Value *LowerShuffleloEpi16In256(FunctionBodyBuilder &builder, Arguments arguments,
                                      int32_t immediate) {
  return ShuffleWords(builder, arguments[0], immediate, /*high=*/false);
}

llvm::Value *LowerAvgEpu(FunctionBodyBuilder &builder, Arguments arguments, int32_t) {
  // (a + b + 1) >> 1 at twice the width, where the sum cannot overflow.
  llvm::Type *type = arguments[0]->getType();
  // Keeps the lane count and doubles the lane width: 16 x i8 becomes 16 x i16.
  llvm::Type *wide = llvm::VectorType::getExtendedElementVectorType(
      llvm::cast<llvm::VectorType>(IntegerTypeLike(type)));
  llvm::Value *a = builder.ir.CreateZExt(arguments[0], wide, "a");
  llvm::Value *b = builder.ir.CreateZExt(arguments[1], wide, "b");
  // The two true flags promise no unsigned and no signed wrap. That holds at double width: for
  // bytes the largest sum is 255 + 1 + 255 = 511, far below the signed 16-bit limit.
  llvm::Value *t1 = builder.ir.CreateAdd(a, llvm::ConstantInt::get(wide, 1), "t1", true, true);
  llvm::Value *t2 = builder.ir.CreateAdd(b, t1, "t2", true, true);
  // The added 1 rounds halves up: 5 and 8 give 14 >> 1 = 7. The largest byte result is 511 >> 1 =
  // 255, so the truncation loses nothing.
  llvm::Value *halved = builder.ir.CreateLShr(t2, llvm::ConstantInt::get(wide, 1));
  return builder.ir.CreateTrunc(halved, type);
}

// Multiplies the low 32 bits of each quadword as unsigned numbers and ignores the upper 32. The
// result keeps i64 lanes and is not cast back to the operand's type.
llvm::Value *LowerPmuludq(FunctionBodyBuilder &builder, Arguments arguments, int32_t) {
  llvm::Value *a = AsQuadwords(builder, arguments[0], "a");
  llvm::Value *b = AsQuadwords(builder, arguments[1], "b");
  llvm::Value *low = llvm::ConstantInt::get(a->getType(), 4294967295u);
  // (2^32 - 1)^2 is below 2^64, so the no-unsigned-wrap flag holds. The product can exceed the
  // signed 64-bit range, so no-signed-wrap must stay false.
  return builder.ir.CreateMul(builder.ir.CreateAnd(a, low), builder.ir.CreateAnd(b, low), "c",
                              /*HasNUW=*/true, /*HasNSW=*/false);
}

llvm::Value *LowerMulEpi32(FunctionBodyBuilder &builder, Arguments arguments, int32_t) {
  // The low 32 bits of each quadword, sign-extended, multiplied exactly.
  llvm::Value *factors[2];
  for (int i = 0; i < 2; ++i) {
    llvm::Value *lanes = AsLanes(builder, arguments[i], 64);
    llvm::Value *thirtyTwo = llvm::ConstantInt::get(lanes->getType(), 32);
    // Shifting left and then arithmetically right copies bit 31 over the upper half:
    // 0x00000005FFFFFFFF becomes -1. The right shift is exact because the left shift has just
    // filled the low 32 bits with zeros.
    factors[i] = builder.ir.CreateAShr(builder.ir.CreateShl(lanes, thirtyTwo), thirtyTwo, "",
                                       /*isExact=*/true);
  }
  // Here the signed flag is the valid one: the largest magnitude is 2^31 * 2^31 = 2^62. Negative
  // factors are huge when read as unsigned, so the unsigned flag must stay false.
  return builder.ir.CreateMul(factors[0], factors[1], "", /*HasNUW=*/false, /*HasNSW=*/true);
}

// Only the low two 32-bit lanes are converted, and exactly, since a double holds every i32; the
// remaining lanes are ignored.
llvm::Value *LowerCvtsi32Pd(FunctionBodyBuilder &builder, Arguments arguments, int32_t) {
  llvm::Value *words = AsLanes(builder, arguments[0], 32);
  return ToFloatingLanes(builder, ShuffleWithUndef(builder, words, {0, 1}),
                         builder.ir.getDoubleTy());
}

// Converts the signed scalar in the second argument and puts it in lane 0; the other lanes stay
// a's. A 64-bit integer beyond 2^53 in magnitude may be rounded.
llvm::Value *LowerCvtsiSd(FunctionBodyBuilder &builder, Arguments arguments, int32_t) {
  llvm::Value *converted = builder.ir.CreateSIToFP(arguments[1], builder.ir.getDoubleTy());
  return EmitVectorSetComponentFixed(builder, arguments[0], converted, 0);
}

// Converts every 32-bit lane. Integers beyond 2^24 in magnitude may be rounded, as a float has a
// 24-bit significand.
llvm::Value *LowerCvtsiPs(FunctionBodyBuilder &builder, Arguments arguments, int32_t) {
  return ToFloatingLanes(builder, AsLanes(builder, arguments[0], 32), builder.ir.getFloatTy());
}
// The lane count follows the operand: 64 bits of input give two doubles.
llvm::Value *LowerPiToDouble(FunctionBodyBuilder &builder, Arguments arguments, int32_t) {
  return ToFloatingLanes(builder, AsLanes(builder, arguments[0], 32), builder.ir.getDoubleTy());
}
llvm::Value *LowerPiToFloat(FunctionBodyBuilder &builder, Arguments arguments, int32_t) {
  return ToFloatingLanes(builder, AsLanes(builder, arguments[0], 32), builder.ir.getFloatTy());
}

llvm::Value *LowerCmpSd(FunctionBodyBuilder &builder, Arguments arguments, int32_t immediate) {
  // A code outside 0 to 31 returns null here, before the CPU is considered, so both paths accept
  // the same codes.
  std::optional<llvm::CmpInst::Predicate> predicate = X86ComparisonPredicate(immediate);
  if (!predicate)
    return nullptr;
  // SSE2 has the first eight predicates, AVX all 32.
  const X86Capabilities cpu = ModuleX86Capabilities(*builder.module());
  // The immediate is known to be non-negative by now, so one upper bound is enough. Code 17 on a
  // CPU without AVX goes to the portable form.
  if (cpu.x86 && (immediate < 8 || cpu.avx))
    return EmitIntrinsicByName(builder, "llvm.x86.sse2.cmp.sd", arguments, immediate, 0, 8,
                               nullptr);
  // Elsewhere: lane 0 becomes all ones where the comparison holds; lane 1 stays a's.
  llvm::Value *a = arguments[0];
  llvm::Value *holds = builder.ir.CreateFCmp(*predicate, EmitVectorGetComponentFixed(builder, a, 0),
                                             EmitVectorGetComponentFixed(builder, arguments[1], 0));
  // Sign-extending the i1 turns true into 64 one bits and false into zero. The bits are then
  // reinterpreted as the lane's type; a numeric conversion would store -1.0 instead of a mask.
  llvm::Value *bits = builder.ir.CreateSExt(holds, builder.ir.getInt64Ty());
  return EmitVectorSetComponentFixed(
      builder, a, EmitBitCastTo(&builder, bits, a->getType()->getScalarType()), 0);
}

// The first argument supplies the bytes above those of the second. Both vector sizes share
// AlignBytes, which counts its 16-byte blocks from the operand.
llvm::Value *LowerAlignrEpi8(FunctionBodyBuilder &builder, Arguments arguments, int32_t immediate) {
  return AlignBytes(builder, arguments, immediate);
}
llvm::Value *LowerAlignrEpi8In256(FunctionBodyBuilder &builder, Arguments arguments,
                                  int32_t immediate) {
  return AlignBytes(builder, arguments, immediate);
}

// Result lanes 0 and 2 come from a, lanes 1 and 3 from b (indices 4 to 7), and each stays within
// its 128-bit half. One bit decides each lane: immediate 5 gives the mask 1, 4, 3, 6.
llvm::Value *LowerMm256ShufflePd(FunctionBodyBuilder &builder, Arguments arguments,
                                 int32_t immediate) {
  const int mask[] = {immediate & 1, immediate & 2 ? 5 : 4, immediate & 4 ? 3 : 2,
                      immediate & 8 ? 7 : 6};
  return ShuffleLanes(builder, arguments[0], arguments[1], 64, mask);
}

llvm::Value *LowerMm256ShufflePs(FunctionBodyBuilder &builder, Arguments arguments,
                                 int32_t immediate) {
  int field[4];
  // The four 2-bit fields serve both halves: the first two choose from a, the last two from b.
  // Immediate 0x4E has the fields 2, 3, 0, 1 and gives the mask 2, 3, 8, 9, 6, 7, 12, 13.
  for (int k = 0; k < 4; ++k)
    field[k] = (immediate >> (2 * k)) & 3;
  const int mask[] = {field[0],     field[1],     8 + field[2],  8 + field[3],
                      4 + field[0], 4 + field[1], 12 + field[2], 12 + field[3]};
  return ShuffleLanes(builder, arguments[0], arguments[1], 32, mask);
}

// Both result lanes come from the one operand: immediate 1 gives the mask 1, 0 and swaps them,
// while 0 copies lane 0 to both.
llvm::Value *LowerPermutePd(FunctionBodyBuilder &builder, Arguments arguments, int32_t immediate) {
  // The instruction reads bits 0 and 1 only.
  const int mask[] = {immediate & 1, (immediate >> 1) & 1};
  return ShuffleLanes(builder, arguments[0], nullptr, 64, mask);
}

// Has one bit per lane, unlike the repeated fields of the float shuffle. Lanes 0 and 1 choose
// within the lower half, lanes 2 and 3 within the upper one: immediate 5 gives the mask 1, 0, 3,
// 2.
llvm::Value *LowerMm256PermutePd(FunctionBodyBuilder &builder, Arguments arguments,
                                 int32_t immediate) {
  const int mask[] = {immediate & 1, (immediate >> 1) & 1, immediate & 4 ? 3 : 2,
                      immediate & 8 ? 3 : 2};
  return ShuffleLanes(builder, arguments[0], nullptr, 64, mask);
}

llvm::Value *LowerMm256Permute2f128Ps(FunctionBodyBuilder &builder, Arguments arguments,
                                      int32_t immediate) {
  return Permute2Halves(builder, arguments, immediate);
}

namespace {
// Every lane takes its even (or odd) neighbour within its pair.
llvm::Value *DuplicatePairs(FunctionBodyBuilder &builder, llvm::Value *a, unsigned bits, bool odd) {
  Mask mask;
  // For eight lanes the odd form gives 1, 1, 3, 3, 5, 5, 7, 7 and the even form 0, 0, 2, 2, 4, 4,
  // 6, 6. A pair starts at an even lane, so no value crosses a 128-bit boundary.
  for (unsigned i = 0; i < LanesOfWidth(a, bits); ++i)
    mask.push_back(static_cast<int>(odd ? (i | 1) : (i & ~1u)));
  return ShuffleLanes(builder, a, nullptr, bits, mask);
}
} // namespace

llvm::Value *LowerMm256MovehdupPs(FunctionBodyBuilder &builder, Arguments arguments, int32_t) {
  return DuplicatePairs(builder, arguments[0], 32, /*odd=*/true);
}
llvm::Value *LowerMm256MoveldupPs(FunctionBodyBuilder &builder, Arguments arguments, int32_t) {
  return DuplicatePairs(builder, arguments[0], 32, /*odd=*/false);
}
llvm::Value *LowerMm256MovedupPd(FunctionBodyBuilder &builder, Arguments arguments, int32_t) {
  return DuplicatePairs(builder, arguments[0], 64, /*odd=*/false);
}

// The unpack rows pass a lane width and a half to Unpack256. Rows of equal width, such as the
// float and the 32-bit integer ones, build the same mask; the result type follows the first
// operand.
llvm::Value *LowerMm256UnpackhiPd(FunctionBodyBuilder &builder, Arguments arguments, int32_t) {
  return Unpack256(builder, arguments, 64, /*high=*/true);
}
llvm::Value *LowerMm256UnpackloPd(FunctionBodyBuilder &builder, Arguments arguments, int32_t) {
  return Unpack256(builder, arguments, 64, /*high=*/false);
}
llvm::Value *LowerMm256UnpackhiPs(FunctionBodyBuilder &builder, Arguments arguments, int32_t) {
  return Unpack256(builder, arguments, 32, /*high=*/true);
}
llvm::Value *LowerMm256UnpackloPs(FunctionBodyBuilder &builder, Arguments arguments, int32_t) {
  return Unpack256(builder, arguments, 32, /*high=*/false);
}
llvm::Value *LowerMm256UnpackhiEpi8(FunctionBodyBuilder &builder, Arguments arguments, int32_t) {
  return Unpack256(builder, arguments, 8, /*high=*/true);
}
llvm::Value *LowerMm256UnpackhiEpi16(FunctionBodyBuilder &builder, Arguments arguments, int32_t) {
  return Unpack256(builder, arguments, 16, /*high=*/true);
}
llvm::Value *LowerMm256UnpackhiEpi32(FunctionBodyBuilder &builder, Arguments arguments, int32_t) {
  return Unpack256(builder, arguments, 32, /*high=*/true);
}
llvm::Value *LowerMm256UnpackhiEpi64(FunctionBodyBuilder &builder, Arguments arguments, int32_t) {
  return Unpack256(builder, arguments, 64, /*high=*/true);
}
llvm::Value *LowerMm256UnpackloEpi8(FunctionBodyBuilder &builder, Arguments arguments, int32_t) {
  return Unpack256(builder, arguments, 8, /*high=*/false);
}
llvm::Value *LowerMm256UnpackloEpi16(FunctionBodyBuilder &builder, Arguments arguments, int32_t) {
  return Unpack256(builder, arguments, 16, /*high=*/false);
}
llvm::Value *LowerMm256UnpackloEpi32(FunctionBodyBuilder &builder, Arguments arguments, int32_t) {
  return Unpack256(builder, arguments, 32, /*high=*/false);
}
llvm::Value *LowerMm256UnpackloEpi64(FunctionBodyBuilder &builder, Arguments arguments, int32_t) {
  return Unpack256(builder, arguments, 64, /*high=*/false);
}

// The immediate of the two scalar broadcasts is no selector but the number of result lanes: 8
// yields eight copies of the float at the address.
llvm::Value *LowerBroadcastF(FunctionBodyBuilder &builder, Arguments arguments, int32_t immediate) {
  return BroadcastLoad(builder, arguments[0], builder.ir.getFloatTy(), immediate);
}
llvm::Value *LowerBroadcastF64(FunctionBodyBuilder &builder, Arguments arguments,
                               int32_t immediate) {
  return BroadcastLoad(builder, arguments[0], builder.ir.getDoubleTy(), immediate);
}
// Loads 16 bytes once as four floats and repeats them in both halves; it ignores the immediate, as
// its result has a fixed eight lanes.
llvm::Value *LowerBroadcastPs(FunctionBodyBuilder &builder, Arguments arguments, int32_t) {
  llvm::Value *quad =
      LoadScalar(builder, arguments[0], llvm::FixedVectorType::get(builder.ir.getFloatTy(), 4));
  return ShuffleWithUndef(builder, quad, {0, 1, 2, 3, 0, 1, 2, 3});
}

llvm::Value *LowerInsertf128Ps(FunctionBodyBuilder &builder, Arguments arguments,
                               int32_t immediate) {
  llvm::Value *a = arguments[0];
  // b has half as many lanes as a, but a shuffle needs two operands of one type. The undefined
  // lanes added here are not selected by the mask below.
  llvm::Value *wide = WidenWithUndef(builder, arguments[1]);
  const unsigned lanes = LaneCount(a), half = lanes / 2;
  // Bit 0 picks the half that b replaces.
  Mask mask;
  for (unsigned i = 0; i < lanes; ++i) {
    // With eight lanes, an odd immediate gives the mask 0, 1, 2, 3, 8, 9, 10, 11 and an even one
    // gives 8, 9, 10, 11, 4, 5, 6, 7.
    const bool fromB = (immediate & 1) ? i >= half : i < half;
    mask.push_back(static_cast<int>(fromB ? lanes + i % half : i));
  }
  return EmitVectorShuffleFixed(builder, a, wide, mask);
}

// The upper half is undefined and must not be relied on; LowerMm256Zextps128Ps256 is the row that
// fills it with zeros.
llvm::Value *LowerMm256Cast128To256(FunctionBodyBuilder &builder, Arguments arguments, int32_t) {
  return WidenWithUndef(builder, arguments[0]);
}
// Emits no instruction and ignores its operands. Separate uses of an undefined value need not even
// see the same bits.
llvm::Value *LowerUndefinedPs(FunctionBodyBuilder &builder, Arguments, int32_t) {
  return UndefValue(llvm::FixedVectorType::get(builder.ir.getFloatTy(), 4));
}
llvm::Value *LowerMm256UndefinedPs(FunctionBodyBuilder &builder, Arguments, int32_t) {
  return UndefValue(llvm::FixedVectorType::get(builder.ir.getFloatTy(), 8));
}
llvm::Value *LowerMm256Zextps128Ps256(FunctionBodyBuilder &builder, Arguments arguments, int32_t) {
  llvm::Value *a = arguments[0];
  Mask mask;
  // The mask counts straight through both operands: for four lanes it is 0 to 7, which places the
  // zero vector above a.
  for (unsigned i = 0; i < 2 * LaneCount(a); ++i)
    mask.push_back(static_cast<int>(i));
  return EmitVectorShuffleFixed(builder, a, ConstantZero(a->getType()), mask);
}

// For the insert rows the immediate is the lane number, taken modulo the lane count at that width:
// 32 for bytes, 4 for quadwords in a 256-bit vector.
llvm::Value *LowerMm256InsertEpi8(FunctionBodyBuilder &builder, Arguments arguments,
                                  int32_t immediate) {
  return Insert256(builder, arguments, immediate, 8);
}
llvm::Value *LowerMm256InsertEpi16(FunctionBodyBuilder &builder, Arguments arguments,
                                   int32_t immediate) {
  return Insert256(builder, arguments, immediate, 16);
}
llvm::Value *LowerMm256InsertEpi32(FunctionBodyBuilder &builder, Arguments arguments,
                                   int32_t immediate) {
  return Insert256(builder, arguments, immediate, 32);
}
llvm::Value *LowerMm256InsertEpi64(FunctionBodyBuilder &builder, Arguments arguments,
                                   int32_t immediate) {
  return Insert256(builder, arguments, immediate, 64);
}
// The byte and word rows return an i32 whose upper bits are zero, so a byte of 0xFF comes back as
// 255, not -1.
llvm::Value *LowerMm256ExtractEpi8(FunctionBodyBuilder &builder, Arguments arguments,
                                   int32_t immediate) {
  return Extract256(builder, arguments, immediate, 8);
}
llvm::Value *LowerMm256ExtractEpi16(FunctionBodyBuilder &builder, Arguments arguments,
                                    int32_t immediate) {
  return Extract256(builder, arguments, immediate, 16);
}
// The 32-bit and 64-bit rows return the lane in its own type, without widening.
llvm::Value *LowerMm256ExtractEpi32(FunctionBodyBuilder &builder, Arguments arguments,
                                    int32_t immediate) {
  return Extract256(builder, arguments, immediate, 32);
}
llvm::Value *LowerMm256ExtractEpi64(FunctionBodyBuilder &builder, Arguments arguments,
                                    int32_t immediate) {
  return Extract256(builder, arguments, immediate, 64);
}

} // namespace zelto
