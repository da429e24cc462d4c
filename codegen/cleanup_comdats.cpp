/*
 * Walks the functions once; a COMDAT already registered under a function's name is reused, and a
 * second run changes nothing.
 */
#include "codegen/cleanup_comdats.h"

#include <llvm/IR/Function.h>
#include <llvm/IR/Module.h>

namespace zelto {

void AddComdatsToLinkOnceFunctions(llvm::Module &module) {
  for (llvm::Function &function : module)
    if (function.hasLinkOnceODRLinkage() && !function.hasComdat())
      function.setComdat(module.getOrInsertComdat(function.getName()));
}

} // namespace zelto
