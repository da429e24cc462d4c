// Attribute codes of functions and parameters, the stack protector and the
// platform-invoke information.
#include "context/function_settings.h"

#include <llvm/ADT/StringExtras.h>
#include <llvm/IR/Attributes.h>
#include <llvm/IR/Function.h>
#include <llvm/IR/Metadata.h>
#include <llvm/Support/ModRef.h>

namespace zelto {

// Applies one code per call, and the effects of several calls add up on the function. An unknown
// code changes nothing.
void SetFunctionAttribute(llvm::Function &function, int code) {
  switch (code) {
  case kAttrSpmd:
    // The tuple is empty because its presence alone is the mark. The function then also becomes
    // no-inline through the next case.
    function.addMetadata(kSpmdMetaName, *llvm::MDTuple::get(function.getContext(), {}));
    [[fallthrough]];
  case kAttrNoInline:
    // LLVM rejects a function that is both alwaysinline and noinline, so the opposing attributes
    // are removed first.
    function.removeFnAttr(llvm::Attribute::AlwaysInline);
    function.removeFnAttr(llvm::Attribute::InlineHint);
    function.addFnAttr(llvm::Attribute::NoInline);
    break;
  case kAttrAlwaysInline:
    function.addFnAttr(llvm::Attribute::AlwaysInline);
    break;
  case kAttrInlineHint:
    function.addFnAttr(llvm::Attribute::InlineHint);
    break;
  case kAttrOptNone:
    // LLVM accepts optnone only beside noinline, which this case does not add; it has to come from
    // kAttrNoInline or kAttrSpmd.
    function.addFnAttr(llvm::Attribute::OptimizeNone);
    break;
  case kAttrReadOnly:
    // Intersecting keeps earlier restrictions: together with kAttrArgMemOnly, in either order, the
    // function may only read, and only memory reached through its arguments.
    function.setMemoryEffects(function.getMemoryEffects() & llvm::MemoryEffects::readOnly());
    break;
  case kAttrArgMemOnly:
    function.setMemoryEffects(function.getMemoryEffects() & llvm::MemoryEffects::argMemOnly());
    break;
  case kAttrNoAliasReturn:
    function.addRetAttr(llvm::Attribute::NoAlias);
    break;
  case kAttrNoReturn:
    function.addFnAttr(llvm::Attribute::NoReturn);
    break;
  case kAttrCold:
    function.addFnAttr(llvm::Attribute::Cold);
    break;
  case kAttrNoInlineLineTables:
    function.addFnAttr("no-inline-line-tables");
    break;
  default:
    break;
  }
}

void SetParameterAttribute(llvm::Function &function, int index, int code) {
  // An index past the arguments would grow the attribute list without bound.
  if (index < 0 || static_cast<unsigned>(index) >= function.arg_size())
    return;
  const unsigned argument = static_cast<unsigned>(index);
  // These attributes describe pointers, and LLVM's verifier rejects them on parameters of other
  // types. The type is not checked here.
  switch (code) {
  case kParamAttrNoCapture:
    // No-capture is expressed as capture information that lists nothing, captures(none).
    function.addParamAttr(argument, llvm::Attribute::getWithCaptureInfo(
                                        function.getContext(), llvm::CaptureInfo::none()));
    break;
  case kParamAttrReadOnly:
    function.addParamAttr(argument, llvm::Attribute::ReadOnly);
    break;
  case kParamAttrNonNull:
    function.addParamAttr(argument, llvm::Attribute::NonNull);
    break;
  default:
    break;
  }
}

void SetFunctionStackProtectorLevel(llvm::Function &function, int level, uint32_t bufferSize) {
  llvm::Attribute::AttrKind kind;
  switch (level) {
  case 1:
    kind = llvm::Attribute::StackProtect;
    break;
  case 2:
    kind = llvm::Attribute::StackProtectStrong;
    break;
  case 3:
    kind = llvm::Attribute::StackProtectReq;
    break;
  // Other levels, 0 included, add neither a protector nor a buffer size, and they leave attributes
  // set earlier in place.
  default:
    return;
  }
  function.addFnAttr(kind);
  // LLVM reads the size from a string attribute, hence the decimal text: 8 becomes "8".
  function.addFnAttr("stack-protector-buffer-size", llvm::utostr(bufferSize));
}

void SetFunctionLibraryAndName(llvm::Function &function, llvm::StringRef library,
                               llvm::StringRef entryName) {
  llvm::LLVMContext &context = function.getContext();
  llvm::Metadata *operands[] = {llvm::MDString::get(context, library),
                                llvm::MDString::get(context, entryName)};
  // Readers depend on the operand order, library before entry name. setMetadata replaces an
  // earlier attachment, so the last call wins.
  function.setMetadata(kPInvokeInfoMetaName, llvm::MDTuple::get(context, operands));
}

} // namespace zelto
