// Arm Neon lane and shift emulation: by-lane multiplies and accumulates, lane copies, narrowing
// and widening shifts, fixed-point half conversions and dot products by lane.
// The handlers of these rows of the emulated intrinsic table (emulated_intrinsic_rows.def).
//
// Every handler gives null in a module whose target is not AArch64, for operands of shapes
// the Neon operation does not have, and for lane numbers and shift counts it cannot encode.
// Where the module's CPU lacks an extension (rdm, fullfp16, dotprod), the operation is built
// from Armv8.0 instructions with the same result.
#pragma once

#include "intrinsics/emulated_intrinsic_handler.h"

namespace zelto {

// The function type of every handler below (EmulatedIntrinsicHandler points to one).
using NeonRowLowering = llvm::Value *(FunctionBodyBuilder &builder,
                                      llvm::ArrayRef<llvm::Value *> arguments,
                                      int32_t immediate);

// Lanes and half-precision fixed-point conversions (emulated_neon_lanes.cpp).
NeonRowLowering LowerVcopyLane, LowerVdupLane, LowerVext, LowerVcvthH2sN, LowerVcvthH2uN,
    LowerVcvthS2hN, LowerVcvthU2hN, LowerVcvthH2u;

// Shifts: accumulating, inserting, saturating, narrowing and widening
// (emulated_neon_shifts.cpp).
NeonRowLowering LowerVsra, LowerVlsra, LowerVrsradN, LowerVursradN, LowerVsliScalarN,
    LowerVsriScalarN, LowerVshrn, LowerVshll, LowerVshllHigh, LowerVushll, LowerVushllHigh,
    LowerVqshlScalarN, LowerVuqshlScalarN, LowerVqshluScalarN, LowerVqshluN, LowerVshrnHigh,
    LowerVrshrnHigh, LowerVqshrnHigh, LowerVqshrnScalarN, LowerVqshrunHigh,
    LowerVqshrunScalarN, LowerVqrshrnHigh, LowerVqrshrnScalarN, LowerVqrshrunHigh,
    LowerVqrshrunScalarN, LowerVuqshrnHigh, LowerVuqshrnScalarN, LowerVuqrshrnHigh,
    LowerVuqrshrnScalarN;

// Multiplies by a lane (emulated_neon_multiplies.cpp).
NeonRowLowering LowerVmulLane, LowerVmulsLane, LowerVfmulLane, LowerVmullLane, LowerVumullLane,
    LowerVmulxLane, LowerVmulxsLane, LowerVqdmulhLane, LowerVqdmulhLaneScalar, LowerVqdmulhsLane,
    LowerVqrdmulhLane, LowerVqrdmulhLaneScalar, LowerVqrdmulhsLane, LowerVqdmullLane,
    LowerVqdmullsLane, LowerVqdmullhLane, LowerVqdmullHighLane, LowerVmullHighLane,
    LowerVumullHighLane;

// Multiply-accumulates by a lane (emulated_neon_accumulates.cpp).
NeonRowLowering LowerVfmaLane, LowerVfmasLane, LowerVfmsLane, LowerVfmssLane, LowerVmlaLane,
    LowerVmlalLane, LowerVumlalLane, LowerVqdmlalLane, LowerVqdmlalsLane, LowerVqdmlalhLane,
    LowerVqdmlslLane, LowerVqdmlslsLane, LowerVqdmlslhLane, LowerVqrdmlahLane,
    LowerVqrdmlahsLane, LowerVqrdmlahhLane, LowerVqrdmlshLane, LowerVqrdmlshsLane,
    LowerVqrdmlshhLane, LowerVqdmlalHighLane, LowerVqdmlslHighLane, LowerVmlalHighLane,
    LowerVumlalHighLane, LowerVfmlaLane, LowerVmlsLane, LowerVmlslLane, LowerVumlslLane,
    LowerVmlslHighLane, LowerVumlslHighLane, LowerVfmlsLane;

// Dot products by a lane (emulated_neon_dot_products.cpp).
NeonRowLowering LowerSdotLane, LowerUdotLane;

} // namespace zelto
