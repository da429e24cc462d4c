/*
 * Keeps a per-module flag as the mere presence of a named metadata node, so it travels with the
 * IR.
 */
#include "codegen/cleanup_context_save.h"

#include <llvm/IR/Module.h>

namespace zelto {

void EnableContextSavePass(llvm::Module &module) {
  module.getOrInsertNamedMetadata(kContextSaveMarkerName);
}

bool IsContextSavePassEnabled(const llvm::Module &module) {
  return module.getNamedMetadata(kContextSaveMarkerName) != nullptr;
}

} // namespace zelto
