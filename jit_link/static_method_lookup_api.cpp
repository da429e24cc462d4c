// Exported functions: the method lookup of statically linked code.
#include "jit_link/static_method_lookup.h"

#include "context/handles.h"

#include <llvm/ADT/SmallVector.h>

using namespace zelto;

extern "C" {

ZELTO_API void zelto_ModifyModuleForStaticLinkage(ZeltoModule *modules, int32_t count,
                                                  ZeltoModule target) {
  llvm::SmallVector<llvm::Module *, 8> inputs;
  for (int32_t i = 0; i < count; ++i)
    inputs.push_back(fromHandle(modules[i]));
  GenerateStaticMethodLookup(inputs, *fromHandle(target));
}

} // extern "C"
