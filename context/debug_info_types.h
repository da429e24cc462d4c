// Debug types: built-in types by code, pointers, vectors, arrays, pairs, struct forward
// declarations, and the "zelto.typemap" pairing of IR types with debug types.
#pragma once

#include <llvm/ADT/StringRef.h>

#include <cstdint>

namespace llvm {
class DICompositeType;
class DIType;
class Module;
class Type;
} // namespace llvm

namespace zelto {

struct DebugModule;

// Named metadata pairing IR types with debug types: tuples {zero of the type, debug type}.
inline constexpr const char kTypeMapMetaName[] = "zelto.typemap";

// The debug type of a built-in code; null for void. Codes without a debug type (metadata)
// and codes outside the table are fatal errors.
llvm::DIType *GetDebugBuiltinType(DebugModule &debugModule, uint32_t code);
// Pointer of the data layout's address-space-0 width.
llvm::DIType *NewDebugPointerType(DebugModule &debugModule, llvm::DIType *pointee);
llvm::DICompositeType *NewDebugVectorType(DebugModule &debugModule, llvm::DIType *element,
                                          uint32_t laneCount);
llvm::DICompositeType *NewDebugArrayType(DebugModule &debugModule, llvm::DIType *element,
                                         uint32_t elementCount);
// The struct "zelto::pair_<first>_<second>" of the two types, packed one after the other.
llvm::DICompositeType *CreateDebugPairType(DebugModule &debugModule, llvm::DIType *first,
                                           llvm::DIType *second);
// A replaceable forward declaration that a struct body completes.
llvm::DICompositeType *CreateDebugStruct(DebugModule &debugModule, llvm::StringRef name);
// Appends {zero of type, debugType} to "zelto.typemap"; pointer types, types without a zero
// value and null debug types are not bound.
void BindTypeAndDebugType(llvm::Module &module, llvm::Type *type, llvm::DIType *debugType);

} // namespace zelto
