// Linkage codes: linkage, visibility, DLL storage and calling convention chosen by the
// function's module triple.
#include "context/function_settings.h"

#include <llvm/IR/CallingConv.h>
#include <llvm/IR/Function.h>
#include <llvm/IR/Module.h>
#include <llvm/TargetParser/Triple.h>

namespace zelto {
namespace {

// PlayStation exports are protected (and therefore dso_local).
void SetExternalVisibility(llvm::Function &function, const llvm::Triple &triple) {
  // Only the PlayStation branch touches dso_local; the other one resets visibility and leaves that
  // flag as it was.
  if (triple.getArch() == llvm::Triple::x86_64 && (triple.isPS4() || triple.isPS5())) {
    function.setVisibility(llvm::GlobalValue::ProtectedVisibility);
    function.setDSOLocal(true);
  } else {
    function.setVisibility(llvm::GlobalValue::DefaultVisibility);
  }
}

// Picks vectorcall for x86 and x86-64 Windows and fastcc elsewhere, so Windows on ARM64 gets
// fastcc. Call sites must use the callee's convention, since a mismatch is undefined behaviour in
// LLVM.
llvm::CallingConv::ID InternalCallingConv(const llvm::Triple &triple) {
  if (triple.isOSWindows() &&
      (triple.getArch() == llvm::Triple::x86 || triple.getArch() == llvm::Triple::x86_64))
    return llvm::CallingConv::X86_VectorCall;
  return llvm::CallingConv::Fast;
}

// Visibility and DLL storage need no reset here, because LLVM's setLinkage returns both to default
// when given a local linkage.
void SetInternal(llvm::Function &function, llvm::CallingConv::ID callingConv) {
  function.setLinkage(llvm::GlobalValue::InternalLinkage);
  function.setUnnamedAddr(llvm::GlobalValue::UnnamedAddr::Local);
  function.setDSOLocal(true);
  function.setCallingConv(callingConv);
}

// Mach-O, XCOFF and DXContainer have no comdat support in LLVM, so functions for them must not be
// given one.
bool TakesComdat(const llvm::Triple &triple) {
  switch (triple.getObjectFormat()) {
  case llvm::Triple::DXContainer:
  case llvm::Triple::MachO:
  case llvm::Triple::XCOFF:
    return false;
  default:
    return true;
  }
}

} // namespace

// The function must already be in a module whose triple is set, because the choices are made once
// from that triple. For example, code 5 on 32-bit x86 Android becomes 3 and yields an internal
// fastcc function.
void SetFunctionLinkage(llvm::Function &function, int code) {
  const llvm::Triple &triple = function.getParent()->getTargetTriple();
  // 32-bit x86 Android gets no link-once definitions: they stay private to the object.
  if (code == kLinkageOneDefinition && triple.isAndroid() && triple.getArch() == llvm::Triple::x86)
    code = kLinkageInternalAlt;

  switch (code) {
  case kLinkageExport:
  case kLinkageExternal:
    function.setLinkage(llvm::GlobalValue::ExternalLinkage);
    SetExternalVisibility(function, triple);
    function.setDLLStorageClass(code == kLinkageExport ? llvm::GlobalValue::DLLExportStorageClass
                                                       : llvm::GlobalValue::DefaultStorageClass);
    // Exports and imports both use the C convention, so caller and callee agree across the module
    // boundary.
    function.setCallingConv(llvm::CallingConv::C);
    break;
  case kLinkageInternal:
  case kLinkageInternalAlt:
    SetInternal(function, InternalCallingConv(triple));
    break;
  case kLinkageImport:
    function.setLinkage(llvm::GlobalValue::ExternalLinkage);
    function.setVisibility(llvm::GlobalValue::DefaultVisibility);
    function.setDLLStorageClass(llvm::GlobalValue::DLLImportStorageClass);
    // An imported function lives in another module: it cannot stay dso_local from an
    // earlier linkage (the verifier rejects dllimport with dso_local).
    function.setDSOLocal(false);
    function.setCallingConv(llvm::CallingConv::C);
    break;
  case kLinkageOneDefinition:
    // Several objects may carry this definition and the linker keeps one, so the copies must be
    // equivalent. The verifier rejects this linkage on a declaration, so the function needs a body
    // by then.
    function.setLinkage(llvm::GlobalValue::LinkOnceODRLinkage);
    function.setVisibility(llvm::GlobalValue::DefaultVisibility);
    function.setUnnamedAddr(llvm::GlobalValue::UnnamedAddr::Local);
    function.setDLLStorageClass(llvm::GlobalValue::DefaultStorageClass);
    // The comdat takes the function's current name; a later rename does not carry over to it, so
    // set the name first.
    if (TakesComdat(triple))
      function.setComdat(function.getParent()->getOrInsertComdat(function.getName()));
    function.setCallingConv(InternalCallingConv(triple));
    break;
  case kLinkageInternalC:
    // Differs from the other internal codes only in keeping the C convention, even on Windows.
    SetInternal(function, llvm::CallingConv::C);
    break;
  default:
    break;
  }
}

} // namespace zelto
