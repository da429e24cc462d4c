// Arm Neon lane and shift emulation: by-lane multiplies and accumulates, lane copies, narrowing
// and widening shifts, fixed-point half conversions and dot products by lane.
// The handlers of these rows of the emulated intrinsic table (emulated_intrinsic_rows.def).
#pragma once

#include "intrinsics/emulated_intrinsic_handler.h"

namespace zelto {} // namespace zelto
