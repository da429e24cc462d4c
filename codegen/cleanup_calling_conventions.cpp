/*
 * Rewrites the calling convention of functions together with the calls found among their direct
 * uses, because LLVM treats a call whose convention differs from its callee's as undefined
 * behaviour.
 */
#include "codegen/cleanup_calling_conventions.h"

#include <llvm/IR/CallingConv.h>
#include <llvm/IR/Function.h>
#include <llvm/IR/InstrTypes.h>
#include <llvm/IR/Module.h>

namespace zelto {

void UseCCallingConvention(llvm::Module &module) {
  for (llvm::Function &function : module) {
    // A function already on the C convention is skipped whole: calls that use it keep the
    // convention they carry.
    if (function.getCallingConv() == llvm::CallingConv::C)
      continue;
    function.setCallingConv(llvm::CallingConv::C);
    for (llvm::User *user : function.users())
      if (auto *call = llvm::dyn_cast<llvm::CallBase>(user))
        call->setCallingConv(llvm::CallingConv::C);
  }
}

void ReplaceVectorCallWithFastCall(llvm::Module &module) {
  for (llvm::Function &function : module) {
    if (function.getCallingConv() != llvm::CallingConv::X86_VectorCall)
      continue;
    function.setCallingConv(llvm::CallingConv::Fast);
    // A call that only passes the function along keeps the convention of what it calls.
    for (llvm::Use &use : function.uses())
      if (auto *call = llvm::dyn_cast<llvm::CallBase>(use.getUser()))
        if (call->isCallee(&use))
          call->setCallingConv(llvm::CallingConv::Fast);
  }
}

} // namespace zelto
