// The body of a forward-declared debug struct, member by member, laid out like its IR struct.
#pragma once

#include <llvm/ADT/SmallVector.h>
#include <llvm/ADT/StringRef.h>

#include <string>

namespace llvm {
class DICompositeType;
class DIType;
class StructType;
} // namespace llvm

namespace zelto {

struct DebugModule;

struct DebugStructMember {
  llvm::DIType *type;
  std::string name;
};

struct DebugStructBodyBuilder {
  DebugModule *debugModule = nullptr;
  llvm::StructType *structType = nullptr; // gives the member offsets
  llvm::DICompositeType *forwardDeclaration = nullptr;
  int reserved = 0; // kept for the interface; nothing reads it
  llvm::SmallVector<DebugStructMember, 8> members;
};

DebugStructBodyBuilder *BeginDebugStructBody(DebugModule &debugModule,
                                             llvm::StructType *structType,
                                             llvm::DICompositeType *forwardDeclaration,
                                             int reserved);
void AddDebugStructMember(DebugStructBodyBuilder &builder, llvm::DIType *type,
                          llvm::StringRef name);
// Makes the struct, puts it in place of the forward declaration and frees the builder.
llvm::DICompositeType *EndDebugStructBody(DebugStructBodyBuilder *builder);

} // namespace zelto
