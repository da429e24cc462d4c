// Exported functions: function declarations and function settings.
#include "context/function_decls.h"
#include "context/function_settings.h"
#include "context/handles.h"
#include "intrinsics/cpu_target.h"

#include <llvm/IR/Constant.h>
#include <llvm/IR/DerivedTypes.h>
#include <llvm/IR/Function.h>

using namespace zelto;

namespace {
// Lets C callers declare functions and change existing ones: handles become LLVM objects or
// builder records, null strings become empty ones, and the work is passed on to the C++ functions
// or to LLVM. A declaration starts with zelto_BeginFunction, gathers parameters in the builder and
// ends with zelto_EndFunction, which creates the function. The range and pointee calls act on the
// parameter added last, so they belong between its zelto_AddFunctionParameter and the next one.
// The other entry points work on values, modules or types that already exist and need no builder.
llvm::StringRef TextOrEmpty(const char *text) { return text ? llvm::StringRef(text) : ""; }
// The handle must be non-null and hold a function: a null handle converts to a null pointer, which
// is dereferenced here, and llvm::cast checks the kind only in builds with assertions.
llvm::Function &FunctionOf(ZeltoValue function) {
  return *fromHandleAs<llvm::Function>(function);
}
} // namespace

extern "C" {

ZELTO_API ZeltoFunctionDeclBuilder zelto_BeginFunction(ZeltoModule module, ZeltoType returnType,
                                                       int flags, const char *name) {
  return toHandle(BeginFunction(*fromHandle(module), fromHandle(returnType), flags,
                                TextOrEmpty(name)));
}
ZELTO_API void zelto_AddFunctionParameter(ZeltoFunctionDeclBuilder builder, ZeltoType type,
                                          const char *name, bool noAlias, int extension,
                                          int kind) {
  AddFunctionParameter(*fromHandle(builder), fromHandle(type), TextOrEmpty(name), noAlias,
                       extension, kind);
}
ZELTO_API void zelto_AddIntRangeAssumptionToLastParameter(ZeltoFunctionDeclBuilder builder,
                                                          int signedness, ZeltoValue low,
                                                          ZeltoValue high) {
  // A null bound is passed on as a null pointer; a non-null one must be an llvm::Constant.
  AddIntRangeAssumptionToLastParameter(*fromHandle(builder), signedness,
                                       fromHandleAs<llvm::Constant>(low),
                                       fromHandleAs<llvm::Constant>(high));
}
ZELTO_API void zelto_AddPointeeTypeToLastParameter(ZeltoFunctionDeclBuilder builder,
                                                   ZeltoType type) {
  AddPointeeTypeToLastParameter(*fromHandle(builder), fromHandle(type));
}
ZELTO_API void zelto_AddInt64MetadataToFunction(ZeltoFunctionDeclBuilder builder, int64_t value) {
  // Has to run before zelto_EndFunction, while the builder still exists. Passing -1 equals the
  // builder's default, which means no index metadata.
  SetFunctionIndexValue(*fromHandle(builder), value);
}
ZELTO_API ZeltoValue zelto_EndFunction(ZeltoFunctionDeclBuilder builder) {
  // The builder handle is dangling after this call and must not be used or ended again.
  return toHandle(EndFunction(fromHandle(builder)));
}

ZELTO_API void zelto_SetFunctionLinkage(ZeltoValue function, int code) {
  // An unknown code leaves the function unchanged.
  SetFunctionLinkage(FunctionOf(function), code);
}
ZELTO_API void zelto_SetFunctionAttribute(ZeltoValue function, int code) {
  SetFunctionAttribute(FunctionOf(function), code);
}
ZELTO_API void zelto_SetParameterAttribute(ZeltoValue function, int parameterIndex, int code) {
  SetParameterAttribute(FunctionOf(function), parameterIndex, code);
}
ZELTO_API void zelto_SetFunctionStackProtectorLevel(ZeltoValue function, int level,
                                                    uint32_t bufferSize) {
  SetFunctionStackProtectorLevel(FunctionOf(function), level, bufferSize);
}
ZELTO_API void zelto_SetFunctionLibraryAndName(ZeltoValue function, const char *library,
                                               const char *entryName) {
  SetFunctionLibraryAndName(FunctionOf(function), TextOrEmpty(library), TextOrEmpty(entryName));
}
ZELTO_API void zelto_SetFunctionFloatMode(ZeltoValue function, int mode) {}
ZELTO_API void zelto_DumpFunction(ZeltoValue function) { DumpFunction(FunctionOf(function)); }

ZELTO_API ZeltoValue zelto_FindFunctionByName(ZeltoModule module, const char *name) {
  // Gives a null handle when the module has no function of that name.
  return toHandle(fromHandle(module)->getFunction(TextOrEmpty(name)));
}
ZELTO_API ZeltoType zelto_GetFunctionType(ZeltoValue function) {
  return toHandle(FunctionOf(function).getFunctionType());
}
ZELTO_API uint32_t zelto_GetFunctionTypeParameterCount(ZeltoType functionType) {
  // Counts fixed parameters only: a variadic type with one pointer before the dots gives 1.
  return fromHandleTypeAs<llvm::FunctionType>(functionType)->getNumParams();
}
ZELTO_API bool zelto_IsFunctionWithVoidReturnType(ZeltoValue function) {
  return FunctionOf(function).getReturnType()->isVoidTy();
}
ZELTO_API void zelto_SetFunctionName(ZeltoValue value, const char *name) {
  // Accepts any value, not just functions. LLVM adds a suffix when another global already has the
  // name, so the final name can differ from the one passed.
  fromHandle(value)->setName(TextOrEmpty(name));
}
ZELTO_API void zelto_DeleteFunctionBody(ZeltoValue function) {
  DeleteFunctionBody(FunctionOf(function));
}
ZELTO_API ZeltoValue zelto_CopyFunctionSignature(ZeltoValue function, const char *newName) {
  return toHandle(CopyFunctionSignature(FunctionOf(function), TextOrEmpty(newName)));
}
ZELTO_API int zelto_GetMetaCount(ZeltoValue function) {
  return GetMetaCount(FunctionOf(function));
}
ZELTO_API int64_t zelto_GetMetaIndex(ZeltoValue function, uint32_t operandIndex) {
  // Valid operands run from 0 to zelto_GetMetaCount minus 1: with a count of 2, index 2 gives -1.
  return GetMetaIndex(FunctionOf(function), operandIndex);
}
ZELTO_API void zelto_RenameFunctionForOneDefinition(ZeltoValue function) {
  TagFunctionWithTargetMeta(FunctionOf(function));
}

} // extern "C"
