// x86 SIMD emulation: operations named after SSE, AVX, AVX2, FMA, F16C and BMI instructions,
// mostly lowered to target-independent IR.
// The handlers of these rows of the emulated intrinsic table (emulated_intrinsic_rows.def).
#pragma once

#include "intrinsics/emulated_intrinsic_handler.h"

namespace zelto {} // namespace zelto
