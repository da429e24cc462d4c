// Generic vector operations: portable SIMD arithmetic, logic, compares, shifts, shuffles, blends,
// widening, loads and stores lowered to target-independent IR.
// The handlers of these rows of the emulated intrinsic table (emulated_intrinsic_rows.def).
#pragma once

#include "intrinsics/emulated_intrinsic_handler.h"

namespace zelto {} // namespace zelto
