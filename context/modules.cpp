/*
 * Creates, clones and prints LLVM modules, and copies named debug metadata from one to another.
 * Creation and cloning hand back raw pointers that the caller owns.
 */
#include "context/modules.h"

#include <llvm/Support/raw_ostream.h>
#include <llvm/Transforms/Utils/Cloning.h>
#include <llvm/Transforms/Utils/ValueMapper.h>

namespace zelto {

llvm::Module *BeginModule(CompilerContext &context, llvm::StringRef name) {
  // The module refers to the context's LLVMContext, so it must be destroyed before that context
  // is.
  return new llvm::Module(name, context.llvmContext);
}

llvm::Module *CloneModule(const llvm::Module &module) {
  return llvm::CloneModule(module).release();
}

void DumpModule(const llvm::Module &module) {
  module.print(llvm::errs(), /*AAW=*/nullptr, /*ShouldPreserveUseListOrder=*/false,
               /*IsForDebug=*/false);
}

void CopyDebugInfoModule(llvm::Module &destination, const llvm::Module &source) {
  // One map for the whole copy, so nodes shared between the three lists stay shared.
  llvm::ValueToValueMapTy map;
  llvm::ValueMapper mapper(map);
  for (const char *name : {"llvm.module.flags", "llvm.dbg.cu", "Debug Info Version"}) {
    // A list already in the destination is kept whole and not merged, so a repeated copy adds no
    // duplicates.
    if (destination.getNamedMetadata(name))
      continue;
    const llvm::NamedMDNode *from = source.getNamedMetadata(name);
    if (!from)
      continue;
    llvm::NamedMDNode *to = destination.getOrInsertNamedMetadata(from->getName());
    for (const llvm::MDNode *operand : from->operands())
      to->addOperand(mapper.mapMDNode(*operand));
  }
}

} // namespace zelto
