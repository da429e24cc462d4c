// Exported functions: subprograms.
#include "context/debug_info_functions.h"
#include "context/handles.h"
#include "context/handles.h"

#include <llvm/IR/DebugInfoMetadata.h>

using namespace zelto;

extern "C" {

// Every builder begun here has to be passed to zelto_EndDebugFunction, which frees it. The debug
// module is dereferenced at once and must not be null; the names are copied into the builder, so
// their buffers may be released after the call.
ZELTO_API ZeltoDebugFunctionBuilder zelto_BeginDebugFunction(ZeltoDebugModule debugModule,
                                                             const char *name,
                                                             const char *linkageName,
                                                             ZeltoDebugMetadata returnType,
                                                             ZeltoDebugMetadata scope,
                                                             int32_t objectPointerIndex) {
  return toHandle(BeginDebugFunction(*fromHandle(debugModule), name, linkageName,
                                     fromMetadataHandleAs<llvm::DIType>(returnType),
                                     fromMetadataHandleAs<llvm::DIType>(scope), objectPointerIndex));
}

// Parameters take their positions from the order of these calls, and objectPointerIndex refers to
// those positions. A null builder makes the call do nothing.
ZELTO_API void zelto_AddDebugFunctionParameter(ZeltoDebugFunctionBuilder builder,
                                               ZeltoDebugMetadata type, const char *name) {
  if (builder)
    AddDebugFunctionParameter(*fromHandle(builder), fromMetadataHandleAs<llvm::DIType>(type), name);
}

// The builder handle is invalid after this call and must not be added to or ended again.
ZELTO_API ZeltoDebugMetadata zelto_EndDebugFunction(ZeltoDebugFunctionBuilder builder,
                                                    ZeltoDebugMetadata file, int32_t line) {
  // A null builder gives a null subprogram.
  if (!builder)
    return nullptr;
  return toHandle(EndDebugFunction(fromHandle(builder),
                                        fromMetadataHandleAs<llvm::DIFile>(file),
                                        static_cast<unsigned>(line)));
}

} // extern "C"
