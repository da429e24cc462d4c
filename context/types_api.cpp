// Exported functions: types.
#include "context/compiler_context.h"
#include "context/handles.h"
#include "context/types.h"

#include <llvm/ADT/SmallVector.h>
#include <llvm/IR/DerivedTypes.h>

using namespace zelto;

extern "C" {

ZELTO_API ZeltoType zelto_GetBuiltinType(ZeltoContext context, uint32_t code) {
  return toHandle(GetBuiltinType(fromHandle(context)->llvmContext, code));
}

// The given type only supplies the LLVM context. Pointers are opaque, so every pointee type in one
// context yields the same pointer type in address space 0.
ZELTO_API ZeltoType zelto_NewPointerType(ZeltoType type) {
  return toHandle(llvm::PointerType::get(fromHandle(type)->getContext(), 0));
}

// The lane count is fixed and must be at least 1; LLVM has no empty vectors, though an array may
// have zero elements.
ZELTO_API ZeltoType zelto_NewVectorType(ZeltoType elementType, uint32_t laneCount) {
  return toHandle(llvm::FixedVectorType::get(fromHandle(elementType), laneCount));
}

ZELTO_API ZeltoType zelto_NewArrayType(ZeltoType elementType, uint32_t elementCount) {
  return toHandle(llvm::ArrayType::get(fromHandle(elementType), elementCount));
}

// With a count of zero the parameter array is not read, so it may be null. The result never takes
// variable arguments.
ZELTO_API ZeltoType zelto_NewFunctionType(ZeltoType returnType, const ZeltoType *parameterTypes,
                                          uint32_t parameterCount) {
  llvm::SmallVector<llvm::Type *, 8> parameters;
  for (uint32_t i = 0; i < parameterCount; ++i)
    parameters.push_back(fromHandle(parameterTypes[i]));
  return toHandle(llvm::FunctionType::get(fromHandle(returnType), parameters, /*isVarArg=*/false));
}

// Packed means the second member directly follows the first: {i8, i64} puts the i64 at offset 1
// and takes 9 bytes. The struct is a literal one, so equal pairs in a context share one type,
// without a name or alias metadata. Both types must come from the same context.
ZELTO_API ZeltoType zelto_CreatePairType(ZeltoType first, ZeltoType second) {
  llvm::Type *a = fromHandle(first);
  return toHandle(llvm::StructType::get(a->getContext(), {a, fromHandle(second)},
                                        /*isPacked=*/true));
}

// A null name is treated as empty, which gives an unnamed struct without alias metadata.
ZELTO_API ZeltoType zelto_CreateStruct(ZeltoModule module, const char *name, int flag) {
  return toHandle(CreateStruct(*fromHandle(module), name ? name : "", flag));
}

ZELTO_API ZeltoStructBodyBuilder zelto_BeginStructBody(ZeltoModule module, ZeltoType structType,
                                                      int flag) {
  return toHandle(BeginStructBody(*fromHandle(module),
                                  *fromHandleTypeAs<llvm::StructType>(structType), flag));
}

ZELTO_API void zelto_AddStructMember(ZeltoStructBodyBuilder builder, ZeltoType type,
                                     const char *name, int aliasValue) {
  AddStructMember(*fromHandle(builder), fromHandle(type), name ? name : "", aliasValue);
}

// The builder is freed here, so its handle must not be used again.
ZELTO_API void zelto_EndStructBody(ZeltoStructBodyBuilder builder, int packed) {
  EndStructBody(fromHandle(builder), packed != 0);
}

ZELTO_API uint32_t zelto_TypeAlignment(ZeltoModule module, ZeltoType type) {
  return TypeAlignment(*fromHandle(module), fromHandle(type));
}

ZELTO_API uint64_t zelto_TypeAllocSize(ZeltoModule module, ZeltoType type) {
  return TypeAllocSize(*fromHandle(module), fromHandle(type));
}

ZELTO_API void zelto_DumpType(ZeltoType type) { DumpType(*fromHandle(type)); }

// For a global or a local variable this is the pointer type, not the type of what is stored there.
ZELTO_API ZeltoType zelto_GetTypeOfValue(ZeltoValue value) {
  return toHandle(fromHandle(value)->getType());
}

// True for scalable vectors as well as fixed ones.
ZELTO_API bool zelto_IsVectorType(ZeltoType type) { return fromHandle(type)->isVectorTy(); }

ZELTO_API ZeltoType zelto_GetArrayElementType(ZeltoType arrayType) {
  return toHandle(fromHandleTypeAs<llvm::ArrayType>(arrayType)->getElementType());
}

// LLVM counts elements in 64 bits and the result keeps the low 32. Arrays made by
// zelto_NewArrayType always fit, as their count came in as 32 bits.
ZELTO_API uint32_t zelto_GetArrayElementCount(ZeltoType arrayType) {
  return static_cast<uint32_t>(fromHandleTypeAs<llvm::ArrayType>(arrayType)->getNumElements());
}

} // extern "C"
