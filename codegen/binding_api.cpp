// Exported functions: binding modules to targets.
#include "context/handles.h"
#include "codegen/binding.h"

using namespace zelto;

extern "C" {

ZELTO_API void zelto_SetTargetMachineForModule(ZeltoModule module,
                                               ZeltoTargetMachine targetMachine) {
  SetTargetMachineForModule(*fromHandle(module), *fromHandle(targetMachine));
}

} // extern "C"
