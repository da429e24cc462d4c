// The externally visible definitions of a module, for the front end's export lists.
#pragma once

#include "zelto.h"

namespace llvm {
class Module;
} // namespace llvm

namespace zelto {

// Definitions with external linkage, in module order; each name is a NUL-terminated copy.
void ForEachExternalFunction(const llvm::Module &module, ZeltoExternalFunctionCallback callback);

} // namespace zelto
