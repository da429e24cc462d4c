/*
 * Passes function names to a callback synchronously, in one walk; a null callback skips the walk.
 */
#include "codegen/cleanup_external_functions.h"

#include <llvm/IR/Function.h>
#include <llvm/IR/Module.h>

#include <string>

namespace zelto {

void ForEachExternalFunction(const llvm::Module &module, ZeltoExternalFunctionCallback callback) {
  if (!callback)
    return;
  for (const llvm::Function &function : module) {
    if (function.isDeclaration() || !function.hasExternalLinkage())
      continue;
    // Lives until the end of this iteration: a callback that keeps the name must copy it.
    const std::string name = function.getName().str();
    callback(name.c_str());
  }
}

} // namespace zelto
