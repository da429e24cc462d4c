// Exported functions: module finalisation.
#include "context/handles.h"
#include "codegen/finalize.h"

using namespace zelto;

extern "C" {

ZELTO_API void zelto_FinalizeModule(ZeltoModule module, ZeltoTargetMachine targetMachine) {
  FinalizeModule(*fromHandle(module), *fromHandle(targetMachine));
}

} // extern "C"
