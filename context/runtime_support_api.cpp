// Exported functions: runtime support emitted into user modules.
#include "context/function_body_builder.h"
#include "context/handles.h"
#include "context/runtime_support.h"

#include <llvm/ADT/SmallVector.h>

using namespace zelto;

extern "C" {

// With a count of zero or less the list stays empty, so nothing is emitted and the modules array
// is not read.
ZELTO_API void zelto_AbortTrampoline(ZeltoFunctionBodyBuilder builder, const ZeltoModule *modules,
                                     int32_t count) {
  llvm::SmallVector<llvm::Module *, 4> list;
  for (int32_t index = 0; index < count; ++index)
    list.push_back(fromHandle(modules[index]));
  EmitAbortTrampoline(*fromHandle(builder), list);
}

// Both handles are dereferenced, so neither may be null. Globals go into the module, code to the
// builder's position.
ZELTO_API void zelto_RegisterFrameInfo(ZeltoModule module, ZeltoFunctionBodyBuilder builder) {
  EmitRegisterFrameInfo(*fromHandle(module), *fromHandle(builder));
}

} // extern "C"
