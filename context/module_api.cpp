// Exported functions: modules.
#include "context/compiler_context.h"
#include "context/damaged_contexts.h"
#include "context/handles.h"
#include "context/modules.h"

using namespace zelto;

extern "C" {

ZELTO_API ZeltoModule zelto_BeginModule(ZeltoContext context, const char *name) {
  // A null name is turned into an empty one before the string conversion, so callers may leave it
  // out.
  return toHandle(BeginModule(*fromHandle(context), name ? name : ""));
}
ZELTO_API void zelto_EndModule(ZeltoModule module) {}
// The copy has its own lifetime: destroying the original does not release it.
ZELTO_API ZeltoModule zelto_CloneModule(ZeltoModule module) {
  return toHandle(CloneModule(*fromHandle(module)));
}
ZELTO_API void zelto_DestroyModule(ZeltoModule module) {
  // Deletion goes through the damaged-context check and is therefore conditional.
  DestroyModuleUnlessDamaged(fromHandle(module));
}
ZELTO_API void zelto_DumpModule(ZeltoModule module) { DumpModule(*fromHandle(module)); }
ZELTO_API void zelto_CopyDebugInfoModule(ZeltoModule destination, ZeltoModule source) {
  CopyDebugInfoModule(*fromHandle(destination), *fromHandle(source));
}

} // extern "C"
