// Modules: creation, cloning, printing and copying debug-information metadata.
#pragma once

#include "context/compiler_context.h"

#include <llvm/IR/Module.h>

namespace zelto {
llvm::Module *BeginModule(CompilerContext &context, llvm::StringRef name);
llvm::Module *CloneModule(const llvm::Module &module);
void DumpModule(const llvm::Module &module);
// Copies "llvm.module.flags", "llvm.dbg.cu" and "Debug Info Version" from source into
// destination, each only when the destination has none of that name yet.
void CopyDebugInfoModule(llvm::Module &destination, const llvm::Module &source);
} // namespace zelto
