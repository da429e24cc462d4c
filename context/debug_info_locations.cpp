#include "context/debug_info_locations.h"

#include "context/function_body_builder.h"

#include <llvm/IR/DebugInfoMetadata.h>
#include <llvm/IR/DebugLoc.h>
#include <llvm/IR/Function.h>

namespace zelto {

void SetCurrentDebugLocation(FunctionBodyBuilder &builder, llvm::DIScope *scope, unsigned line) {
  llvm::BasicBlock *block = builder.ir.GetInsertBlock();
  llvm::Function *function = block ? block->getParent() : nullptr;
  if (function && !function->getSubprogram()) {
    // A lexical block stands for the subprogram it lies in: only a subprogram can be attached.
    if (auto *local = llvm::dyn_cast_or_null<llvm::DILocalScope>(scope))
      function->setSubprogram(local->getSubprogram());
  }
  if (scope)
    builder.ir.SetCurrentDebugLocation(
        llvm::DILocation::get(builder.context(), line, /*Column=*/0, scope));
}

} // namespace zelto
