#include "context/modules.h"

#include <llvm/Support/raw_ostream.h>
#include <llvm/Transforms/Utils/Cloning.h>

namespace zelto {

llvm::Module *BeginModule(CompilerContext &context, llvm::StringRef name) {
  return new llvm::Module(name, context.llvmContext);
}

llvm::Module *CloneModule(const llvm::Module &module) {
  return llvm::CloneModule(module).release();
}

void DumpModule(const llvm::Module &module) {
  module.print(llvm::errs(), /*AAW=*/nullptr, /*ShouldPreserveUseListOrder=*/false,
               /*IsForDebug=*/false);
}

} // namespace zelto
