// Modules built through the C interface the way a front end builds them: locals for loop
// counters, labels for control flow, calls between functions, explicit vector operations.
#pragma once

#include "zelto.h"

namespace zelto_bench {

// functionCount functions in four families (float loops, stores through pointers, integer
// switches with calls, <4 x float> arithmetic), in a new module of the context.
ZeltoModule BuildGeneratedModule(ZeltoContext context, const char *name, int functionCount);

// dot(a, b, n), saxpy(y, x, a, n) and matmul(c, a, b, n), as in kernels.c.
ZeltoModule BuildKernelModule(ZeltoContext context);

} // namespace zelto_bench
