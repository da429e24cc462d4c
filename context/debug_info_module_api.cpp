// Exported functions: debug modules, files and lexical blocks.
#include "context/handles.h"
#include "context/debug_info_module.h"
#include "context/debug_info_scopes.h"
#include "context/handles.h"

#include <llvm/IR/DebugInfoMetadata.h>

using namespace zelto;

extern "C" {

// The caller owns the returned handle and gives it back through zelto_DestroyDebugModule. The
// module handle is dereferenced and must not be null.
ZELTO_API ZeltoDebugModule zelto_CreateDebugModule(ZeltoModule module, uint32_t flags,
                                                   const char *fileName, const char *directory,
                                                   const char *frontendVersion) {
  return toHandle(
      CreateDebugModule(*fromHandle(module), flags, fileName, directory, frontendVersion));
}

// Destroying does not finalise: zelto_FinalizeDebugModule has to be called first for the metadata
// to be completed.
ZELTO_API void zelto_DestroyDebugModule(ZeltoDebugModule debugModule) {
  DestroyDebugModule(fromHandle(debugModule));
}

// With a non-zero deleteTemporaries, handles of structs whose bodies never ended point to deleted
// nodes afterwards and must not be used again.
ZELTO_API void zelto_FinalizeDebugModule(ZeltoDebugModule debugModule,
                                         int32_t deleteTemporaries) {
  FinalizeDebugModule(*fromHandle(debugModule), deleteTemporaries != 0);
}

// The checksum is handed on as a raw pointer because null is meaningful: it means no checksum,
// whatever the kind.
ZELTO_API ZeltoDebugMetadata zelto_CreateDebugFile(ZeltoDebugModule debugModule,
                                                   const char *fileName, const char *directory,
                                                   const char *checksum, int32_t checksumKind) {
  return toHandle(
      CreateDebugFile(*fromHandle(debugModule), fileName, directory, checksum, checksumKind));
}

// The result is itself a scope, so it can be passed as the scope of a further block.
ZELTO_API ZeltoDebugMetadata zelto_CreateDebugLexicalBlock(ZeltoDebugModule debugModule,
                                                           ZeltoDebugMetadata scope,
                                                           ZeltoDebugMetadata file) {
  return toHandle(CreateDebugLexicalBlock(*fromHandle(debugModule),
                                               fromMetadataHandleAs<llvm::DIScope>(scope),
                                               fromMetadataHandleAs<llvm::DIFile>(file)));
}

} // extern "C"
