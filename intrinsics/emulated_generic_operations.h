// Generic vector operations: portable SIMD arithmetic, logic, compares, shifts, shuffles, blends,
// widening, loads and stores lowered to target-independent IR.
// The handlers of these rows of the emulated intrinsic table (emulated_intrinsic_rows.def).
#pragma once

#include "intrinsics/emulated_intrinsic_handler.h"

namespace zelto {

// Element-wise arithmetic and logic on two vectors (a, b); sqrt of one.
llvm::Value *LowerGenericAddPs(FunctionBodyBuilder &, llvm::ArrayRef<llvm::Value *>, int32_t);
// A handler's address goes into the table's `handler` field, so its signature must stay exactly
// that of EmulatedIntrinsicHandler; the immediate remains a parameter even where an operation has
// no use for it. A null result means nothing was emitted, so callers must test for it before using
// the value.
llvm::Value *LowerGenericSubPs(FunctionBodyBuilder &, llvm::ArrayRef<llvm::Value *>, int32_t);
llvm::Value *LowerGenericMulPs(FunctionBodyBuilder &, llvm::ArrayRef<llvm::Value *>, int32_t);
llvm::Value *LowerGenericDivPs(FunctionBodyBuilder &, llvm::ArrayRef<llvm::Value *>, int32_t);
llvm::Value *LowerGenericSqrtPs(FunctionBodyBuilder &, llvm::ArrayRef<llvm::Value *>, int32_t);
llvm::Value *LowerGenericAndPi(FunctionBodyBuilder &, llvm::ArrayRef<llvm::Value *>, int32_t);
llvm::Value *LowerGenericAndnotPi(FunctionBodyBuilder &, llvm::ArrayRef<llvm::Value *>, int32_t);
llvm::Value *LowerGenericOrPi(FunctionBodyBuilder &, llvm::ArrayRef<llvm::Value *>, int32_t);
llvm::Value *LowerGenericXorPi(FunctionBodyBuilder &, llvm::ArrayRef<llvm::Value *>, int32_t);
llvm::Value *LowerGenericAddPi(FunctionBodyBuilder &, llvm::ArrayRef<llvm::Value *>, int32_t);
llvm::Value *LowerGenericSubPi(FunctionBodyBuilder &, llvm::ArrayRef<llvm::Value *>, int32_t);
llvm::Value *LowerGenericMulPi(FunctionBodyBuilder &, llvm::ArrayRef<llvm::Value *>, int32_t);
// LLVM integer types carry no sign, so division needs a signed and an unsigned form: the byte 0xFF
// divided by 2 gives 0 when read as -1 but 127 when read as 255. In LLVM IR a zero divisor in any
// lane is undefined behaviour, as is the signed minimum divided by -1.
llvm::Value *LowerGenericSdivPi(FunctionBodyBuilder &, llvm::ArrayRef<llvm::Value *>, int32_t);
llvm::Value *LowerGenericUdivPi(FunctionBodyBuilder &, llvm::ArrayRef<llvm::Value *>, int32_t);
// Signedness decides the winner here too: of the bytes 0xFF and 0x01, the signed minimum is 0xFF
// (-1) and the unsigned one 0x01.
llvm::Value *LowerGenericMinPi(FunctionBodyBuilder &, llvm::ArrayRef<llvm::Value *>, int32_t);
llvm::Value *LowerGenericMinUpi(FunctionBodyBuilder &, llvm::ArrayRef<llvm::Value *>, int32_t);
llvm::Value *LowerGenericMaxPi(FunctionBodyBuilder &, llvm::ArrayRef<llvm::Value *>, int32_t);
llvm::Value *LowerGenericMaxUpi(FunctionBodyBuilder &, llvm::ArrayRef<llvm::Value *>, int32_t);
llvm::Value *LowerGenericIabs(FunctionBodyBuilder &, llvm::ArrayRef<llvm::Value *>, int32_t);

// Shuffles and blends driven by the immediate's bit fields.
llvm::Value *LowerGenericShufflevectorSplit(FunctionBodyBuilder &, llvm::ArrayRef<llvm::Value *>,
                                            int32_t);
// The immediate arrives as a plain number, not an IR value, so the lane choice is settled while
// the IR is built; shufflevector needs this, as its mask must be constant.
llvm::Value *LowerGenericShufflevector1(FunctionBodyBuilder &, llvm::ArrayRef<llvm::Value *>,
                                        int32_t);
llvm::Value *LowerGenericShufflevector1In256(FunctionBodyBuilder &, llvm::ArrayRef<llvm::Value *>,
                                             int32_t);
llvm::Value *LowerGenericBlend(FunctionBodyBuilder &, llvm::ArrayRef<llvm::Value *>, int32_t);
llvm::Value *LowerGenericBlendHalfLane(FunctionBodyBuilder &, llvm::ArrayRef<llvm::Value *>,
                                       int32_t);
llvm::Value *LowerGenericUnpackhi(FunctionBodyBuilder &, llvm::ArrayRef<llvm::Value *>, int32_t);
llvm::Value *LowerGenericUnpacklo(FunctionBodyBuilder &, llvm::ArrayRef<llvm::Value *>, int32_t);
llvm::Value *LowerGenericMovehl(FunctionBodyBuilder &, llvm::ArrayRef<llvm::Value *>, int32_t);
llvm::Value *LowerGenericMovelh(FunctionBodyBuilder &, llvm::ArrayRef<llvm::Value *>, int32_t);
llvm::Value *LowerGenericBroadcast0(FunctionBodyBuilder &, llvm::ArrayRef<llvm::Value *>, int32_t);
llvm::Value *LowerGenericBroadcast0Expand(FunctionBodyBuilder &, llvm::ArrayRef<llvm::Value *>,
                                          int32_t);
llvm::Value *LowerGenericSplat(FunctionBodyBuilder &, llvm::ArrayRef<llvm::Value *>, int32_t);

// Byte shifts of whole 128-bit vectors or of each 128-bit half, and lane shifts by bits.
llvm::Value *LowerGenericSlli128(FunctionBodyBuilder &, llvm::ArrayRef<llvm::Value *>, int32_t);
llvm::Value *LowerGenericSrli128(FunctionBodyBuilder &, llvm::ArrayRef<llvm::Value *>, int32_t);
// Where each half shifts on its own, no byte crosses the 128-bit boundary: in a left shift by 4
// bytes, byte 12 is dropped instead of arriving at byte 16.
llvm::Value *LowerGenericSlli256(FunctionBodyBuilder &, llvm::ArrayRef<llvm::Value *>, int32_t);
llvm::Value *LowerGenericSrli256(FunctionBodyBuilder &, llvm::ArrayRef<llvm::Value *>, int32_t);
// Counts are in bits from here on. An LLVM shift by the lane width or more yields poison, so 15 is
// the largest count a plain IR shift can take on 16-bit lanes.
llvm::Value *LowerGenericSlli(FunctionBodyBuilder &, llvm::ArrayRef<llvm::Value *>, int32_t);
// Right shifts come in two forms because the vacated bits differ: 0x8000 shifted by 4 is 0xF800
// when the sign is copied in and 0x0800 when zeros are.
llvm::Value *LowerGenericSrai(FunctionBodyBuilder &, llvm::ArrayRef<llvm::Value *>, int32_t);
llvm::Value *LowerGenericSrli(FunctionBodyBuilder &, llvm::ArrayRef<llvm::Value *>, int32_t);

// Comparisons giving all-ones lanes where they hold.
llvm::Value *LowerGenericCmpeqPi(FunctionBodyBuilder &, llvm::ArrayRef<llvm::Value *>, int32_t);
// An LLVM vector compare yields 1-bit lanes, and only sign extension turns a true bit into an
// all-ones lane; zero extension would leave 1.
llvm::Value *LowerGenericCmpgtPi(FunctionBodyBuilder &, llvm::ArrayRef<llvm::Value *>, int32_t);
// An all-ones 32-bit lane read as a float is a NaN, so such a result serves as a bit mask and not
// as a number.
llvm::Value *LowerGenericFcmp(FunctionBodyBuilder &, llvm::ArrayRef<llvm::Value *>, int32_t);
llvm::Value *LowerGenericMovemask(FunctionBodyBuilder &, llvm::ArrayRef<llvm::Value *>, int32_t);

// Lanes, widening, loads and stores.
llvm::Value *LowerGenericExtract(FunctionBodyBuilder &, llvm::ArrayRef<llvm::Value *>, int32_t);
llvm::Value *LowerGenericInsert(FunctionBodyBuilder &, llvm::ArrayRef<llvm::Value *>, int32_t);
llvm::Value *LowerGenericSext(FunctionBodyBuilder &, llvm::ArrayRef<llvm::Value *>, int32_t);
// The byte 0x80 widened to 16 bits becomes 0x0080 by zero extension and 0xFF80 by sign extension.
llvm::Value *LowerGenericZext(FunctionBodyBuilder &, llvm::ArrayRef<llvm::Value *>, int32_t);
llvm::Value *LowerGenericSextExpand(FunctionBodyBuilder &, llvm::ArrayRef<llvm::Value *>, int32_t);
llvm::Value *LowerGenericZextExpand(FunctionBodyBuilder &, llvm::ArrayRef<llvm::Value *>, int32_t);
// Null is reserved for "does not apply", so even a store has to return a non-null value once it
// has been emitted.
llvm::Value *LowerGenericStore(FunctionBodyBuilder &, llvm::ArrayRef<llvm::Value *>, int32_t);
llvm::Value *LowerGenericLoadInt4(FunctionBodyBuilder &, llvm::ArrayRef<llvm::Value *>, int32_t);
llvm::Value *LowerGenericLoadInt8(FunctionBodyBuilder &, llvm::ArrayRef<llvm::Value *>, int32_t);

} // namespace zelto
