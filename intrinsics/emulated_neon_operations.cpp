#include "intrinsics/emulated_neon_operations.h"

// The lowerings call AArch64 intrinsics through the by-name dispatcher's LLVM path.
#include "intrinsics/intrinsics_by_name.h"

namespace zelto {} // namespace zelto
