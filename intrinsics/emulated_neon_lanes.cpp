// Lane copies, duplicates and extractions, and the fixed-point conversions of half-precision
// scalars (FCVTZS, FCVTZU, SCVTF, UCVTF with fraction bits).
#include "intrinsics/emulated_neon_operations.h"

#include "intrinsics/emulated_neon_lowering.h"

#include <llvm/ADT/SmallVector.h>
#include <llvm/IR/Constants.h>
#include <llvm/IR/Intrinsics.h>

#include <cmath>

namespace zelto {
namespace {

// The fraction bits of a half-precision fixed-point conversion.
bool FractionBits(const NeonLowering &n) { return n.ImmediateIn(1, 16); }

// x * 2^exponent in single precision (exact for what the conversions scale).
llvm::Value *ScaleSingle(NeonLowering &n, llvm::Value *x, int exponent) {
  return n.ir().CreateFMul(x, llvm::ConstantFP::get(n.ir().getFloatTy(),
                                                    std::ldexp(1.0, exponent)));
}

// Half to 16-bit fixed point with imm fraction bits (or an integer), rounding toward zero and
// saturating. FCVTZS/FCVTZU on half precision need fullfp16; without it, the half is widened
// to single precision (exactly) and converted there with the same rounding and saturation.
llvm::Value *HalfToFixed(NeonLowering &n, llvm::StringRef intrinsic, bool isSigned,
                         bool withFraction) {
  llvm::Value *a = n.arg(0);
  if (!a->getType()->isHalfTy() || (withFraction && !FractionBits(n)))
    return nullptr;
  const int fraction = withFraction ? n.immediate() : 0;
  llvm::IRBuilder<> &ir = n.ir();
  if (n.features().halfPrecision) {
    llvm::Value *fixed = n.Neon(intrinsic, {a}, 1, ir.getInt32Ty(),
                                fraction ? fraction : kNoImmediate);
    return fixed ? ir.CreateTrunc(fixed, ir.getInt16Ty()) : nullptr;
  }
  llvm::Value *scaled = ScaleSingle(n, ir.CreateFPExt(a, ir.getFloatTy()), fraction);
  return ir.CreateIntrinsic(isSigned ? llvm::Intrinsic::fptosi_sat : llvm::Intrinsic::fptoui_sat,
                            {ir.getInt16Ty(), ir.getFloatTy()}, {scaled});
}

// 16-bit fixed point with imm fraction bits to half, rounded once. Without fullfp16 the value
// is exact in single precision, so narrowing it to half is the one rounding.
llvm::Value *FixedToHalf(NeonLowering &n, llvm::StringRef intrinsic, bool isSigned) {
  llvm::Value *a = n.arg(0);
  if (!a->getType()->isIntegerTy(16) || !FractionBits(n))
    return nullptr;
  llvm::IRBuilder<> &ir = n.ir();
  if (n.features().halfPrecision) {
    llvm::Value *wide =
        isSigned ? ir.CreateSExt(a, ir.getInt32Ty()) : ir.CreateZExt(a, ir.getInt32Ty());
    return n.Neon(intrinsic, {wide}, 1, ir.getHalfTy(), n.immediate());
  }
  llvm::Value *single = isSigned ? ir.CreateSIToFP(a, ir.getFloatTy())
                                 : ir.CreateUIToFP(a, ir.getFloatTy());
  return ir.CreateFPTrunc(ScaleSingle(n, single, -n.immediate()), ir.getHalfTy());
}

// e = b[(imm >> 4) & 15] into lane imm & 15 of a.
llvm::Value *VcopyLane(NeonLowering &n) {
  llvm::Value *a = n.arg(0), *b = n.arg(1);
  const int64_t to = n.immediate() & 15, from = (n.immediate() >> 4) & 15;
  if (!NeonLowering::SameElement(a, b) || !NeonLowering::HasLane(a, to))
    return nullptr;
  llvm::Value *lane = n.Lane(b, from);
  return lane ? n.ir().CreateInsertElement(a, lane, static_cast<uint64_t>(to)) : nullptr;
}

// a[imm & 15] over (imm >> 4) & 31 lanes.
llvm::Value *VdupLane(NeonLowering &n) {
  const unsigned lanes = static_cast<unsigned>((n.immediate() >> 4) & 31);
  llvm::Value *lane = lanes ? n.Lane(n.arg(0), n.immediate() & 15) : nullptr;
  return lane ? n.ir().CreateVectorSplat(lanes, lane) : nullptr;
}

// Lanes imm to imm + n - 1 of a followed by b.
llvm::Value *Vext(NeonLowering &n) {
  llvm::Value *a = n.arg(0), *b = n.arg(1);
  const unsigned lanes = LaneCount(a);
  if (!NeonLowering::Vector(a) || a->getType() != b->getType() || !n.ImmediateIn(0, lanes - 1))
    return nullptr;
  llvm::SmallVector<int, 16> mask;
  for (unsigned i = 0; i < lanes; ++i)
    mask.push_back(n.immediate() + static_cast<int>(i));
  return n.ir().CreateShuffleVector(a, b, mask);
}

} // namespace

ZELTO_NEON_ROW(LowerVcopyLane, VcopyLane(n))
ZELTO_NEON_ROW(LowerVdupLane, VdupLane(n))
ZELTO_NEON_ROW(LowerVext, Vext(n))
ZELTO_NEON_ROW(LowerVcvthH2sN, HalfToFixed(n, "vcvtfp2fxs", true, true))
ZELTO_NEON_ROW(LowerVcvthH2uN, HalfToFixed(n, "vcvtfp2fxu", false, true))
// The conversion to an integer takes no immediate.
ZELTO_NEON_ROW(LowerVcvthH2u, HalfToFixed(n, "fcvtzu", false, false))
ZELTO_NEON_ROW(LowerVcvthS2hN, FixedToHalf(n, "vcvtfxs2fp", true))
ZELTO_NEON_ROW(LowerVcvthU2hN, FixedToHalf(n, "vcvtfxu2fp", false))

} // namespace zelto
