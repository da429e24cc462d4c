// Exported functions: the just-in-time engine.
#include "context/handles.h"
#include "jit_link/jit_engine.h"

using namespace zelto;

extern "C" {

// Both handles are dereferenced, so neither may be null.
ZELTO_API ZeltoJit zelto_CreateJIT(ZeltoContext context, ZeltoTargetMachine targetMachine) {
  return toHandle(CreateJit(*fromHandle(context), *fromHandle(targetMachine)));
}

// The engine takes ownership of the module, so the client must not dispose of it afterwards.
ZELTO_API void zelto_JITRegisterModule(ZeltoJit jit, ZeltoModule module) {
  RegisterJitModule(*fromHandle(jit), fromHandle(module));
}

// Register the module that defines the pointer global first: for "add" the address goes into
// "add_Ptr".
ZELTO_API void zelto_JITRegisterExternalFunction(ZeltoJit jit, ZeltoModule module,
                                                 const char *name, void *address) {
  RegisterJitExternalFunction(*fromHandle(jit), name, address);
}

ZELTO_API uint64_t zelto_JITCompileFunction(ZeltoJit jit, ZeltoModule module, const char *name,
                                            ZeltoJitLogCallback log) {
  return CompileJitFunction(*fromHandle(jit), *fromHandle(module), name, log);
}

// Frees the engine together with its modules and compiled code, so function addresses obtained
// from it become invalid.
ZELTO_API void zelto_DestroyJIT(ZeltoJit jit) { DestroyJit(fromHandle(jit)); }

} // extern "C"
