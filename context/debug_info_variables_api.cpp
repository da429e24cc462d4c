// Exported functions: debug locations, variables and mirrored parameters.
#include "context/handles.h"
#include "context/debug_info_locations.h"
#include "context/debug_info_variables.h"
#include "context/function_body_builder.h"
#include "context/handles.h"

#include <llvm/IR/DebugInfoMetadata.h>
#include <llvm/IR/Instructions.h>

using namespace zelto;

extern "C" {

ZELTO_API void zelto_SetCurrentDebugLocation(ZeltoFunctionBodyBuilder builder,
                                             ZeltoDebugMetadata scope, int32_t line) {
  // The cast to unsigned leaves a non-negative line unchanged; no range is checked here.
  SetCurrentDebugLocation(*fromHandle(builder), fromMetadataHandleAs<llvm::DIScope>(scope),
                          static_cast<unsigned>(line));
}

ZELTO_API ZeltoDebugRecord zelto_CreateDebugLocalVariable(
    ZeltoDebugModule debugModule, ZeltoValue local, ZeltoDebugMetadata scope,
    ZeltoDebugMetadata type, const char *name, ZeltoDebugMetadata file, uint32_t line,
    uint32_t argumentNumber) {
  // The local arrives as a general value handle but must refer to an alloca, since the variable is
  // declared at its stack slot. The argument number counts from one for parameters and is
  // kDebugAutoVariable for a plain local. The result is null when the module carries line tables
  // only.
  return toHandle(CreateDebugLocalVariable(
      *fromHandle(debugModule), *fromHandleAs<llvm::AllocaInst>(local),
      fromMetadataHandleAs<llvm::DIScope>(scope), fromMetadataHandleAs<llvm::DIType>(type), name,
      fromMetadataHandleAs<llvm::DIFile>(file), line, argumentNumber));
}

ZELTO_API void zelto_MirrorParametersToStackSlot(ZeltoFunctionBodyBuilder builder,
                                                 ZeltoDebugMetadata scope,
                                                 ZeltoDebugMetadata file, uint32_t line) {
  // No debug module is passed: the one given when the body was begun is used, and a body begun
  // without one is a fatal error.
  MirrorParametersToStackSlot(*fromHandle(builder), fromMetadataHandleAs<llvm::DIScope>(scope),
                              fromMetadataHandleAs<llvm::DIFile>(file), line);
}

} // extern "C"
