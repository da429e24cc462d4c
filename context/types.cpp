/*
 * Maps type codes to LLVM types, builds named structs member by member, and answers size and
 * alignment queries from a module's data layout. A struct is built in steps: CreateStruct makes it
 * without a body, BeginStructBody opens a builder, AddStructMember collects members, and
 * EndStructBody sets the body and frees the builder. Alongside the type, a named struct gets a
 * metadata node in the module, found again through the struct's name, so the same module must be
 * used throughout. Invalid codes and alias values end in a fatal error.
 */
#include "context/types.h"

#include "context/fatal_error.h"

#include <llvm/IR/Constants.h>
#include <llvm/IR/DataLayout.h>
#include <llvm/IR/DerivedTypes.h>
#include <llvm/IR/Metadata.h>
#include <llvm/IR/Module.h>
#include <llvm/Support/raw_ostream.h>

namespace zelto {

// Signed and unsigned codes of one width share a type, since LLVM integers carry no sign; the
// caller must keep track of signedness itself.
llvm::Type *GetBuiltinType(llvm::LLVMContext &context, uint32_t code) {
  switch (static_cast<BuiltinTypeCode>(code)) {
  case kBuiltinVoid:
    return llvm::Type::getVoidTy(context);
  case kBuiltinBool:
    return llvm::Type::getInt1Ty(context);
  case kBuiltinBool8:
  case kBuiltinByte:
  case kBuiltinSByte:
    return llvm::Type::getInt8Ty(context);
  case kBuiltinBool16:
  case kBuiltinUShort:
  case kBuiltinShort:
    return llvm::Type::getInt16Ty(context);
  case kBuiltinBool32:
  case kBuiltinUInt:
  case kBuiltinInt:
    return llvm::Type::getInt32Ty(context);
  case kBuiltinULong:
  case kBuiltinLong:
    return llvm::Type::getInt64Ty(context);
  case kBuiltinFloat:
    return llvm::Type::getFloatTy(context);
  case kBuiltinDouble:
    return llvm::Type::getDoubleTy(context);
  case kBuiltinMetadata:
    return llvm::Type::getMetadataTy(context);
  case kBuiltinHalf:
    return llvm::Type::getHalfTy(context);
  case kBuiltinPointer:
    return llvm::PointerType::get(context, 0);
  case kBuiltinUInt128:
    return llvm::Type::getInt128Ty(context);
  }
  // Every case above returns, so only a code without a case gets here. No value is returned after
  // it, so the error call must not come back.
  ReportFatalError("Unknown builtin type code passed to zelto_GetBuiltinType: " +
                   llvm::Twine(code));
}

namespace {
std::string StructAliasMetaName(const llvm::StructType &structType) {
  return (llvm::Twine(kStructAliasMetaPrefix) + structType.getName()).str();
}

// The value has to fit in the given bits: callers pass 0 or 1 for i1, and 0 to 3 for i2.
llvm::MDNode *ConstantTuple(llvm::LLVMContext &context, unsigned bits, uint64_t value) {
  llvm::Constant *constant = llvm::ConstantInt::get(llvm::IntegerType::get(context, bits), value);
  return llvm::MDTuple::get(context, {llvm::ConstantAsMetadata::get(constant)});
}
} // namespace

llvm::StructType *CreateStruct(llvm::Module &module, llvm::StringRef name, int flag) {
  llvm::LLVMContext &context = module.getContext();
  // LLVM makes the name unique; the node follows the name the struct really got.
  llvm::StructType *structType = llvm::StructType::create(context, name);
  // The flag must be the node's first operand, ahead of all members. Any nonzero flag becomes 1:
  // flag 5, then members with alias values 0 and 3, gives {i1 1}, {i2 0}, {i2 3}, so member n is
  // at operand n + 1.
  if (structType->hasName())
    module.getOrInsertNamedMetadata(StructAliasMetaName(*structType))
        ->addOperand(ConstantTuple(context, 1, flag != 0));
  return structType;
}

// The caller owns the builder until EndStructBody. The struct itself does not change before then.
StructBodyBuilder *BeginStructBody(llvm::Module &module, llvm::StructType &structType, int flag) {
  auto *builder = new StructBodyBuilder;
  builder->module = &module;
  builder->structType = &structType;
  builder->flag = flag;
  return builder;
}

void AddStructMember(StructBodyBuilder &builder, llvm::Type *type, llvm::StringRef name,
                     int aliasValue) {
  // i2 holds 0 to 3; a wider value would be silently truncated into another alias class.
  if (aliasValue < 0 || aliasValue > kMaxStructMemberAliasValue)
    ReportFatalError("Struct member alias value out of range (0 to 3) passed to "
                     "zelto_AddStructMember: " +
                     llvm::Twine(aliasValue));
  builder.memberTypes.push_back(type);
  builder.memberNames.push_back(name.str());
  // An unnamed struct still gets the member in its body, but no alias value is recorded.
  if (!builder.structType->hasName())
    return;
  llvm::NamedMDNode *node =
      builder.module->getNamedMetadata(StructAliasMetaName(*builder.structType));
  if (!node)
    ReportFatalError("zelto_AddStructMember needs a struct made by zelto_CreateStruct in the "
                     "same module: " +
                     builder.structType->getName());
  node->addOperand(ConstantTuple(builder.module->getContext(), 2, aliasValue));
}

// All members are set in one go, in the order they were added. With none, the struct gets an empty
// body and is no longer opaque.
void EndStructBody(StructBodyBuilder *builder, bool packed) {
  builder->structType->setBody(builder->memberTypes, packed);
  delete builder;
}

uint32_t TypeAlignment(const llvm::Module &module, llvm::Type *type) {
  return static_cast<uint32_t>(module.getDataLayout().getABITypeAlign(type).value());
}

// Includes padding: with i32 aligned to 4 bytes, {i32, i8} takes 8 bytes, but 5 when packed.
uint64_t TypeAllocSize(const llvm::Module &module, llvm::Type *type) {
  // The implicit conversion is the one that rejects scalable sizes with a fatal error.
  return module.getDataLayout().getTypeAllocSize(type);
}

// Writes to standard error without a trailing newline.
void DumpType(const llvm::Type &type) {
  type.print(llvm::errs(), /*IsForDebug=*/false, /*NoDetails=*/false);
}

} // namespace zelto
