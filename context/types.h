// Types: built-in types by code, named structs with their alias metadata, and size and
// alignment queries.
#pragma once

#include "context/builtin_types.h"

#include <llvm/ADT/SmallVector.h>
#include <llvm/ADT/StringRef.h>

#include <cstdint>
#include <string>

namespace llvm {
class LLVMContext;
class Module;
class StructType;
class Type;
} // namespace llvm

namespace zelto {

// Named metadata "mzaa.<struct name>": operand 0 a tuple {i1 flag}, then one tuple {i2 value}
// per member, read by the MZAA alias analysis.
inline constexpr const char kStructAliasMetaPrefix[] = "mzaa.";
// Alias values of struct members fit in i2.
inline constexpr int kMaxStructMemberAliasValue = 3;

// The IR type of a built-in code; any code outside the table is a fatal error.
llvm::Type *GetBuiltinType(llvm::LLVMContext &context, uint32_t code);

// A new identified struct with its "mzaa." node holding the flag. Structs without a name get
// no node: one "mzaa." node would otherwise be shared by every unnamed struct.
llvm::StructType *CreateStruct(llvm::Module &module, llvm::StringRef name, int flag);

struct StructBodyBuilder {
  llvm::Module *module = nullptr;
  llvm::StructType *structType = nullptr;
  llvm::SmallVector<llvm::Type *, 16> memberTypes;
  llvm::SmallVector<std::string, 16> memberNames; // kept with the builder, not used
  int flag = 0;                                    // kept for the interface; nothing reads it
};

StructBodyBuilder *BeginStructBody(llvm::Module &module, llvm::StructType &structType, int flag);
// Appends a member and its alias value (0 to 3; anything else is a fatal error).
void AddStructMember(StructBodyBuilder &builder, llvm::Type *type, llvm::StringRef name,
                     int aliasValue);
// Sets the struct's body and frees the builder.
void EndStructBody(StructBodyBuilder *builder, bool packed);

uint32_t TypeAlignment(const llvm::Module &module, llvm::Type *type);
// Scalable types end in LLVM's fatal error.
uint64_t TypeAllocSize(const llvm::Module &module, llvm::Type *type);
void DumpType(const llvm::Type &type);

} // namespace zelto
