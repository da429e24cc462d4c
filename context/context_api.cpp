// Exported functions: version queries, contexts, embedded modules and the error handler.
#include "context/compiler_context.h"
#include "context/damaged_contexts.h"
#include "context/error_handler.h"
#include "context/handles.h"

#include <llvm/Config/llvm-config.h>

using namespace zelto;

extern "C" {

ZELTO_API int zelto_GetVersion(void) { return 0x6C00; }
// Fixed by the LLVM headers at compile time, not queried at run time.
ZELTO_API int zelto_GetLLVMMajorVersion(void) { return LLVM_VERSION_MAJOR; }
ZELTO_API int zelto_GetStubArchitecture(void) { return 0; }

ZELTO_API ZeltoContext zelto_CreateContext(void) { return toHandle(CreateCompilerContext()); }
// Modules obtained from this context belong to it, so their handles must not be used once it is
// destroyed.
ZELTO_API void zelto_DestroyContext(ZeltoContext context) {
  DestroyCompilerContextUnlessDamaged(fromHandle(context));
}

// Repeated calls give the same module, so a change made through one handle is seen by later
// callers.
ZELTO_API ZeltoModule zelto_GetSharedModule(ZeltoContext context) {
  return toHandle(LoadSharedModule(*fromHandle(context)));
}

ZELTO_API void zelto_InstallErrorHandler(ZeltoFatalErrorHandler handler) {
  InstallClientErrorHandler(handler);
}
ZELTO_API void zelto_RemoveErrorHandler(void) { RemoveClientErrorHandler(); }

} // extern "C"
