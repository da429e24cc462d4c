// The diagnostic handler of the optimisation pipeline: every diagnostic raised in the module's
// context becomes one call of the client's remark callback.
#pragma once

#include "zelto.h"

namespace llvm {
class DiagnosticInfo;
} // namespace llvm

namespace zelto {

// Lives in the frame of the optimisation call; its address is the handler's context.
struct RemarkHandlerContext {
  void *user = nullptr;
  ZeltoRemarkCallback callback = nullptr;
};

// The handler installed with llvm::LLVMContext::setDiagnosticHandlerCallBack; context points
// at a RemarkHandlerContext. Remarks of performed optimisations are dropped; a null callback
// drops everything.
void PrintOptimizationRemark(const llvm::DiagnosticInfo *diagnostic, void *context);

} // namespace zelto
