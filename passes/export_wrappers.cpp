/*
 * Splits an exported definition in two: the original keeps its body and becomes internal, and a
 * new wrapper takes over the exported name and forwards its arguments. The order matters: the name
 * is released before the clone is made, and address uses are redirected before the wrapper's body
 * exists. WrapExport does not itself check IsExportWithDebugInfo.
 */
#include "passes/export_wrappers.h"

#include "context/calls.h"
#include "context/function_bodies.h"
#include "context/function_cloning.h"
#include "context/function_decls.h"

#include <llvm/IR/Function.h>
#include <llvm/IR/Instructions.h>
#include <llvm/IR/Module.h>

#include <string>

namespace zelto {

bool IsExportWithDebugInfo(const llvm::Function &function) {
  return !function.isDeclaration() && !function.isVarArg() &&
         function.getLinkage() == llvm::GlobalValue::ExternalLinkage &&
         function.getDLLStorageClass() == llvm::GlobalValue::DLLExportStorageClass &&
         function.getSubprogram();
}

llvm::Function &WrapExport(llvm::Function &function, llvm::StringRef internalName,
                           const ExportWrapperHooks &hooks) {
  // Copied into a string because getName only refers to storage that clearing the name releases.
  const std::string exportedName = function.getName().str();
  // A function with local linkage must have default visibility and no DLL storage class, or the
  // verifier rejects it.
  function.setLinkage(llvm::GlobalValue::InternalLinkage);
  function.setVisibility(llvm::GlobalValue::DefaultVisibility);
  function.setDLLStorageClass(llvm::GlobalValue::DefaultStorageClass);
  function.setDSOLocal(true);
  // The wrapper takes the exported name first: the new internal name may be the same one,
  // and then the internal function is the one that LLVM makes unique.
  function.setName("");

  llvm::Function &wrapper = *CloneFunctionWithoutBodyToModule(function, *function.getParent());
  if (llvm::MDNode *index = function.getMetadata(kIndexMetaName))
    wrapper.setMetadata(kIndexMetaName, index);
  else
    wrapper.setMetadata(kIndexMetaName, nullptr);
  const bool hadVisibility = !wrapper.hasDefaultVisibility();
  // The function was already internal when it was cloned, so the wrapper's export properties are
  // set explicitly.
  wrapper.setLinkage(llvm::GlobalValue::ExternalLinkage);
  wrapper.setDLLStorageClass(llvm::GlobalValue::DLLExportStorageClass);
  wrapper.setVisibility(llvm::GlobalValue::DefaultVisibility);
  if (hadVisibility)
    wrapper.setDSOLocal(true);
  wrapper.setName(exportedName);
  // A distinct subprogram may belong to only one definition; it stays with the function that keeps
  // the body.
  wrapper.setSubprogram(nullptr);
  function.setName(internalName);

  if (hooks.redirectAddressUses)
    function.replaceUsesWithIf(&wrapper, [](llvm::Use &use) {
      // Only the callee operand counts as a call: in f(f) the callee stays on the internal
      // function and the argument becomes the wrapper. Direct calls therefore skip the hooks.
      auto *call = llvm::dyn_cast<llvm::CallBase>(use.getUser());
      return !call || !call->isCallee(&use);
    });

  FunctionBodyBuilder *body = BeginFunctionBody(wrapper, nullptr);
  if (hooks.beforeCall)
    hooks.beforeCall(*body);
  CallBuilder *call = BeginCall(&function, 0);
  for (unsigned index = 0; index < wrapper.arg_size(); ++index)
    AddCallArgument(*call, LoadArgument(*body, index));
  llvm::CallInst *forward = EndCall(*body, call);
  CopyFunctionAttributesToCall(wrapper, *forward);
  // An alwaysinline call site would override the noinline below.
  forward->removeFnAttr(llvm::Attribute::AlwaysInline);
  if (hooks.afterCall)
    hooks.afterCall(*body);
  EmitReturn(*body, forward);
  EndFunctionBody(body);

  // The verifier rejects noinline next to alwaysinline.
  function.removeFnAttr(llvm::Attribute::AlwaysInline);
  function.removeFnAttr(llvm::Attribute::InlineHint);
  // Keeps the body from being inlined back into the wrapper.
  function.addFnAttr(llvm::Attribute::NoInline);
  return wrapper;
}

} // namespace zelto
