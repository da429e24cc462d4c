// Dot products by a lane (SDOT, UDOT): each 32-bit lane of the accumulator gains the sum of
// four products of bytes of a with the four bytes of one 32-bit group of b.
#include "intrinsics/emulated_neon_operations.h"

#include "intrinsics/emulated_neon_lowering.h"

#include <llvm/ADT/SmallVector.h>
#include <llvm/IR/Constants.h>

namespace zelto {
namespace {

// The sum without the instruction: bytes widened to 32 bits, multiplied, and the four
// products of each group added to the accumulator, wrapping as the instruction does.
llvm::Value *DotProductWidened(NeonLowering &n, llvm::Value *accumulator, llvm::Value *a,
                               llvm::Value *b, bool isSigned) {
  llvm::IRBuilder<> &ir = n.ir();
  llvm::Type *wide = n.WithIntegerBits(a->getType(), 32);
  auto extend = [&](llvm::Value *x) {
    return isSigned ? ir.CreateSExt(x, wide) : ir.CreateZExt(x, wide);
  };
  llvm::Value *products = ir.CreateMul(extend(a), extend(b));
  llvm::Value *sum = accumulator;
  const unsigned groups = LaneCount(accumulator);
  for (unsigned byte = 0; byte < 4; ++byte) {
    llvm::SmallVector<int, 4> mask;
    for (unsigned group = 0; group < groups; ++group)
      mask.push_back(static_cast<int>(4 * group + byte));
    sum = ir.CreateAdd(sum, ir.CreateShuffleVector(products, mask));
  }
  return sum;
}

// (accumulator, a, b): group imm of b, as a 32-bit lane, repeated over the accumulator's
// lanes and taken again as bytes like a.
llvm::Value *DotProductByLane(NeonLowering &n, llvm::StringRef intrinsic, bool isSigned) {
  llvm::Value *accumulator = n.arg(0), *a = n.arg(1), *b = n.arg(2);
  const unsigned groups = LaneCount(accumulator);
  if (!NeonLowering::IsNeonVector(accumulator) || ElementBits(accumulator) != 32 ||
      !NeonLowering::IsIntegerVector(accumulator) || !NeonLowering::IsIntegerVector(a) ||
      ElementBits(a) != 8 || LaneCount(a) != 4 * groups ||
      !NeonLowering::IsIntegerVector(b) || !NeonLowering::SameElement(a, b) ||
      !NeonLowering::IsNeonVector(b))
    return nullptr;
  llvm::IRBuilder<> &ir = n.ir();
  llvm::Value *words = ir.CreateBitCast(b, n.IntegerType(32, LaneCount(b) / 4));
  llvm::Value *splat = n.SplatLane(words, n.immediate(), groups);
  if (!splat)
    return nullptr;
  llvm::Value *bytes = ir.CreateBitCast(splat, a->getType());
  if (!n.features().dotProduct)
    return DotProductWidened(n, accumulator, a, bytes, isSigned);
  return n.Neon(intrinsic, {accumulator, a, bytes}, 5, nullptr);
}

} // namespace

ZELTO_NEON_ROW(LowerSdotLane, DotProductByLane(n, "sdot", true))
ZELTO_NEON_ROW(LowerUdotLane, DotProductByLane(n, "udot", false))

} // namespace zelto
