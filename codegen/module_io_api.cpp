// Exported functions: reading, writing and printing modules.
#include "context/compiler_context.h"
#include "context/handles.h"
#include "codegen/module_io.h"

using namespace zelto;

extern "C" {

ZELTO_API ZeltoModule zelto_ReadModule(ZeltoContext context, const char *data, size_t size,
                                       void *user, ZeltoMessageCallback error) {
  // The module is built in the handle's LLVM context and must be destroyed before it. Reading text
  // also leaves that context's diagnostic callback cleared.
  return toHandle(ReadModule(fromHandle(context)->llvmContext, data, size, user, error));
}

ZELTO_API void zelto_WriteModuleObjectToMemory(ZeltoTargetMachine targetMachine,
                                               ZeltoModule module, void *user,
                                               ZeltoWriteCallback write,
                                               ZeltoPositionedWriteCallback positionedWrite) {
  // Overwrites the module's triple and data layout with the target machine's before emitting;
  // without an LLVM target machine it returns with the module unchanged.
  WriteModuleObject(*fromHandle(targetMachine), *fromHandle(module), user, write,
                    positionedWrite);
}

ZELTO_API void zelto_PrintModuleAssembly(ZeltoTargetMachine targetMachine, bool verbose,
                                         ZeltoModule module, void *user,
                                         ZeltoWriteCallback write) {
  // Unlike object output, this keeps the module's own triple and data layout, so they must already
  // match the target machine.
  PrintModuleAssembly(*fromHandle(targetMachine), verbose, *fromHandle(module), user, write);
}

ZELTO_API void zelto_WriteModule(ZeltoModule module, void *user, ZeltoWriteCallback write) {
  // No target machine is involved: the module is serialised as it stands.
  WriteModuleBitcode(*fromHandle(module), user, write);
}

ZELTO_API void zelto_PrintModule(ZeltoModule module, void *user, ZeltoWriteCallback write) {
  PrintModuleText(*fromHandle(module), user, write);
}

} // extern "C"
