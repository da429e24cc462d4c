// Modules: creation, cloning and printing.
#pragma once

#include "context/compiler_context.h"

#include <llvm/IR/Module.h>

namespace zelto {
llvm::Module *BeginModule(CompilerContext &context, llvm::StringRef name);
llvm::Module *CloneModule(const llvm::Module &module);
void DumpModule(const llvm::Module &module);
} // namespace zelto
