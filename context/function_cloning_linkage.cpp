// Copying the linkage-related settings of one function onto another.
#include "context/function_cloning.h"

#include <llvm/IR/Function.h>

namespace zelto {

void CopyFunctionLinkage(llvm::Function &destination, const llvm::Function &source) {
  // Linkage first: a local linkage resets the visibility and DLL storage class, which the
  // source's own then replace.
  destination.setLinkage(source.getLinkage());
  destination.setVisibility(source.getVisibility());
  destination.setDLLStorageClass(source.getDLLStorageClass());
  destination.setCallingConv(source.getCallingConv());
  destination.setDSOLocal(source.isDSOLocal());
  destination.setUnnamedAddr(source.getUnnamedAddr());
  // The source's COMDAT belongs to its own module; the destination keeps its own only when
  // the source has one too.
  if (!source.hasComdat())
    destination.setComdat(nullptr);
}

} // namespace zelto
