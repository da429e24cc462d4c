// Exported functions: the optimisation pipeline.
#include "context/handles.h"
#include "codegen/optimize.h"

using namespace zelto;

extern "C" {

// Both handles are turned into references by dereferencing what fromHandle returns, so each must
// name an existing object. No builders are passed, so the default pipeline and the default alias
// chain run.
ZELTO_API void zelto_OptimizeModule(ZeltoModule module, ZeltoTargetMachine targetMachine,
                                    void *user, ZeltoRemarkCallback callback,
                                    uint32_t optimizationLevel, bool optimizeForSize,
                                    uint32_t debugInfoFlags) {
  OptimizeModule(*fromHandle(module), *fromHandle(targetMachine), user, callback,
                 OptimizationRequest{optimizationLevel, optimizeForSize, debugInfoFlags});
}

} // extern "C"
