// Exported functions: module clean-up, external-function listing and the context-save marker.
#include "context/handles.h"
#include "codegen/cleanup.h"
#include "codegen/cleanup_context_save.h"
#include "codegen/cleanup_external_functions.h"

using namespace zelto;

extern "C" {

// Both handles are dereferenced, so neither may be null. A record whose targetMachine is null is
// still accepted and handled as unoptimised.
ZELTO_API void zelto_CleanupModule(ZeltoModule module, ZeltoTargetMachine targetMachine) {
  CleanupModule(*fromHandle(module), *fromHandle(targetMachine));
}

ZELTO_API void zelto_GetExternalFunctionsInModule(ZeltoModule module,
                                                  ZeltoExternalFunctionCallback callback) {
  ForEachExternalFunction(*fromHandle(module), callback);
}

// Takes no target machine, so the request cannot depend on platform or optimisation level; the
// module handle must not be null.
ZELTO_API void zelto_EnableContextSavePassForModule(ZeltoModule module) {
  EnableContextSavePass(*fromHandle(module));
}

} // extern "C"
