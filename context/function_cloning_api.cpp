// Exported functions: function cloning across modules and contexts.
#include "context/function_cloning.h"
#include "context/handles.h"

#include <llvm/IR/Function.h>

using namespace zelto;

extern "C" {

// The flag is an int at the C boundary and any nonzero value counts as true, so 2 acts like 1.
ZELTO_API void zelto_CloneFunctionInto(ZeltoTargetMachine targetMachine, ZeltoValue destination,
                                       ZeltoValue source, int markTargetMeta) {
  CloneFunctionInto(fromHandle(targetMachine), *fromHandleAs<llvm::Function>(destination),
                    *fromHandleAs<llvm::Function>(source), markTargetMeta != 0);
}

// The new declaration is owned by the module, so the caller has nothing to free.
ZELTO_API ZeltoValue zelto_CloneFunctionWithoutBodyToModule(ZeltoValue source,
                                                            ZeltoModule module) {
  return toHandle(
      CloneFunctionWithoutBodyToModule(*fromHandleAs<llvm::Function>(source), *fromHandle(module)));
}

// The destination comes first, as in zelto_CloneFunctionInto, whereas
// zelto_CloneFunctionWithoutBodyToModule takes its source first.
ZELTO_API void zelto_CopyFunctionLinkage(ZeltoValue destination, ZeltoValue source) {
  CopyFunctionLinkage(*fromHandleAs<llvm::Function>(destination),
                      *fromHandleAs<llvm::Function>(source));
}

} // extern "C"
