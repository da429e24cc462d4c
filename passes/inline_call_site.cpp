#include "passes/inline_call_site.h"

#include <llvm/IR/InstrTypes.h>
#include <llvm/Transforms/Utils/Cloning.h>

namespace zelto {

void InlineCallSite(llvm::CallBase &call, llvm::InlineFunctionInfo &info, bool mergeAttributes) {
  // The outcome is not needed: a refused call keeps calling its callee.
  (void)llvm::InlineFunction(call, info, mergeAttributes, /*CalleeAAR=*/nullptr,
                             /*InsertLifetime=*/true, /*ForwardVarArgsTo=*/nullptr,
                             /*ORE=*/nullptr);
}

} // namespace zelto
