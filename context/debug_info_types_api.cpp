// Exported functions: debug types and the pairing of IR types with them.
#include "context/handles.h"
#include "context/debug_info_module.h"
#include "context/debug_info_struct_body.h"
#include "context/debug_info_types.h"
#include "context/handles.h"

#include <llvm/IR/DebugInfoMetadata.h>
#include <llvm/IR/DerivedTypes.h>

using namespace zelto;

namespace {
// The wrappers below use this wherever the implementation takes a plain llvm::DIType; struct
// bodies need a DICompositeType and convert that handle themselves.
llvm::DIType *TypeOf(ZeltoDebugMetadata type) { return fromMetadataHandleAs<llvm::DIType>(type); }
} // namespace

extern "C" {

ZELTO_API ZeltoDebugMetadata zelto_GetDebugBuiltinType(ZeltoDebugModule debugModule,
                                                       uint32_t code) {
  // The module handle is dereferenced here, so it must not be null. A null result is the normal
  // answer for void, not a sign of failure.
  return toHandle(GetDebugBuiltinType(*fromHandle(debugModule), code));
}

ZELTO_API ZeltoDebugMetadata zelto_NewDebugPointerType(ZeltoDebugModule debugModule,
                                                       ZeltoDebugMetadata pointeeType) {
  return toHandle(NewDebugPointerType(*fromHandle(debugModule), TypeOf(pointeeType)));
}

ZELTO_API ZeltoDebugMetadata zelto_NewDebugVectorType(ZeltoDebugModule debugModule,
                                                      ZeltoDebugMetadata elementType,
                                                      uint32_t laneCount) {
  // The lane count is forwarded as given; this layer makes no range check.
  return toHandle(
      NewDebugVectorType(*fromHandle(debugModule), TypeOf(elementType), laneCount));
}

ZELTO_API ZeltoDebugMetadata zelto_NewDebugArrayType(ZeltoDebugModule debugModule,
                                                     ZeltoDebugMetadata elementType,
                                                     uint32_t elementCount) {
  return toHandle(
      NewDebugArrayType(*fromHandle(debugModule), TypeOf(elementType), elementCount));
}

ZELTO_API ZeltoDebugMetadata zelto_CreateDebugPairType(ZeltoDebugModule debugModule,
                                                       ZeltoDebugMetadata firstType,
                                                       ZeltoDebugMetadata secondType) {
  // The order of the two types matters, since it fixes both the name and the layout: A with B
  // gives pair_A_B with A first, B with A gives pair_B_A.
  return toHandle(
      CreateDebugPairType(*fromHandle(debugModule), TypeOf(firstType), TypeOf(secondType)));
}

ZELTO_API ZeltoDebugMetadata zelto_CreateDebugStruct(ZeltoDebugModule debugModule,
                                                     const char *name) {
  // The C string turns into a StringRef that ends at the first zero byte and does not own its
  // characters.
  return toHandle(CreateDebugStruct(*fromHandle(debugModule), name));
}

// First of three steps: the returned builder takes its members through zelto_AddDebugStructMember,
// and zelto_EndDebugStructBody then yields the type. The forward declaration is the one made by
// zelto_CreateDebugStruct.
ZELTO_API ZeltoDebugStructBodyBuilder zelto_BeginDebugStructBody(
    ZeltoDebugModule debugModule, ZeltoType structType, ZeltoDebugMetadata forwardDeclaration,
    int32_t reserved) {
  return toHandle(BeginDebugStructBody(
      *fromHandle(debugModule), fromHandleTypeAs<llvm::StructType>(structType),
      fromMetadataHandleAs<llvm::DICompositeType>(forwardDeclaration), reserved));
}

ZELTO_API void zelto_AddDebugStructMember(ZeltoDebugStructBodyBuilder builder,
                                          ZeltoDebugMetadata memberType, const char *name) {
  // A null builder turns the call into a no-op.
  if (builder)
    AddDebugStructMember(*fromHandle(builder), TypeOf(memberType), name);
}

ZELTO_API ZeltoDebugMetadata zelto_EndDebugStructBody(ZeltoDebugStructBodyBuilder builder) {
  // The builder goes over as a pointer, not as a reference as when adding members. A null builder
  // yields a null type without reaching EndDebugStructBody.
  return builder ? toHandle(EndDebugStructBody(fromHandle(builder))) : nullptr;
}

ZELTO_API void zelto_BindTypeAndDebugType(ZeltoModule module, ZeltoType type,
                                          ZeltoDebugMetadata debugType) {
  // Module and type are needed, while a null debug type is accepted and binds nothing.
  BindTypeAndDebugType(*fromHandle(module), fromHandle(type), TypeOf(debugType));
}

} // extern "C"
