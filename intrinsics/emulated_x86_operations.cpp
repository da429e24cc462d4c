#include "intrinsics/emulated_x86_operations.h"

namespace zelto {} // namespace zelto
