// Exported functions: global variables.
#include "context/globals.h"
#include "context/handles.h"

#include <llvm/IR/GlobalVariable.h>

using namespace zelto;

namespace {
// Lets C callers create, visit, clone and adjust a module's global variables, with null strings
// read as empty ones. Module handles must be non-null, while the linkage and initializer setters
// ignore a null handle or a value that is not a global variable.
llvm::StringRef NameOrEmpty(const char *name) { return name ? name : ""; }
} // namespace

extern "C" {

ZELTO_API ZeltoValue zelto_CreateGlobalString(ZeltoModule module, const char *name,
                                             const char *text) {
  // The text ends at its first zero byte, so "ab" makes a 3-byte buffer; data with embedded zeros
  // needs zelto_CreateGlobalByteBuffer and its explicit length.
  return toHandle(CreateGlobalString(*fromHandle(module), NameOrEmpty(name), NameOrEmpty(text)));
}

ZELTO_API ZeltoValue zelto_CreateGlobalByteBuffer(ZeltoModule module, const char *name,
                                                 const uint8_t *bytes, uint32_t length,
                                                 uint32_t index) {
  return toHandle(CreateGlobalByteBuffer(*fromHandle(module), NameOrEmpty(name),
                                         llvm::ArrayRef(bytes, length), index));
}

ZELTO_API ZeltoValue zelto_CreateGlobalVariable(ZeltoModule module, ZeltoType type,
                                               const char *name, bool isConstant,
                                               ZeltoValue initializer,
                                               bool externallyInitialized, uint32_t alignment) {
  // A null initializer makes the global a declaration.
  return toHandle(CreateGlobalVariable(*fromHandle(module), fromHandle(type), NameOrEmpty(name),
                                       isConstant, fromHandleAs<llvm::Constant>(initializer),
                                       externallyInitialized, alignment));
}

ZELTO_API void zelto_ForEachModuleGlobal(ZeltoModule module, void *userData,
                                         ZeltoModuleGlobalCallback callback) {
  // Globals the callback appends to the module are visited in this same walk.
  ForEachModuleGlobal(*fromHandle(module), [&](llvm::GlobalVariable &global) {
    callback(userData, module, toHandle(&global));
  });
}

ZELTO_API void zelto_CloneGlobals(ZeltoModule source, ZeltoModule destination, bool merge) {
  CloneGlobals(*fromHandle(source), *fromHandle(destination), merge);
}

ZELTO_API void zelto_SetGlobalVariableLinkage(ZeltoValue global, int code) {
  if (auto *variable = llvm::dyn_cast_or_null<llvm::GlobalVariable>(fromHandle(global)))
    SetGlobalVariableLinkage(*variable, code);
}

ZELTO_API void zelto_ClearGlobalVariableInitialiser(ZeltoValue global) {
  // Dropping the initializer turns the definition into a declaration, which LLVM accepts only with
  // external or extern_weak linkage; a private or internal global also needs its linkage changed.
  if (auto *variable = llvm::dyn_cast_or_null<llvm::GlobalVariable>(fromHandle(global)))
    variable->setInitializer(nullptr);
}

} // extern "C"
