#include "intrinsics/emulated_generic_operations.h"

namespace zelto {} // namespace zelto
