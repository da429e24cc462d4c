/*
 * Makes debug types for builtins, pointers, sequences, pairs and named structs, and records which
 * debug type belongs to an IR type. Pointer sizes come from the module's data layout; the other
 * sizes are computed from the debug types themselves. A struct starts as a temporary declaration,
 * so that types can refer to it before its body is known. A null debug type stands for void or an
 * unknown type, and the size and name helpers read it as 0 bits and an empty name.
 */
#include "context/debug_info_types.h"

#include "context/builtin_types.h"
#include "context/debug_info_module.h"
#include "context/debug_info_names.h"
#include "context/fatal_error.h"

#include <llvm/BinaryFormat/Dwarf.h>
#include <llvm/IR/Constants.h>
#include <llvm/IR/DataLayout.h>
#include <llvm/IR/DebugInfoMetadata.h>
#include <llvm/IR/DerivedTypes.h>
#include <llvm/IR/Module.h>

namespace zelto {

namespace {

// Reads address space 0, so the module's data layout has to be set before pointer types are made.
uint64_t PointerSizeInBits(const DebugModule &debugModule) {
  return debugModule.module->getDataLayout().getPointerSizeInBits(0);
}

llvm::DIType *Basic(DebugModule &debugModule, llvm::StringRef name, uint64_t bits,
                    unsigned encoding) {
  return debugModule.builder.createBasicType(name, bits, encoding);
}

// A vector or array type spans count elements of the element's size (0 when that size is
// not a constant).
uint64_t SequenceSizeInBits(const llvm::DIType *element, uint32_t count) {
  // Four 32-bit elements give 128 bits, and a null element gives 0.
  return element ? uint64_t(count) * element->getSizeInBits() : 0;
}

// The lower bound is 0, so a count of 4 covers indices 0 to 3. Widening to 64 bits keeps large
// counts from turning negative, as -1 stands for an unknown count.
llvm::DINodeArray SingleSubrange(DebugModule &debugModule, uint32_t count) {
  llvm::Metadata *subrange = debugModule.builder.getOrCreateSubrange(0, int64_t(count));
  return debugModule.builder.getOrCreateArray({subrange});
}

llvm::StringRef NameOf(const llvm::DIType *type) { return type ? type->getName() : ""; }
uint64_t SizeOf(const llvm::DIType *type) { return type ? type->getSizeInBits() : 0; }

// Types the IR has a zero constant for.
bool HasZeroValue(const llvm::Type *type) {
  return type->isIntegerTy() || type->isFloatingPointTy() || type->isStructTy() ||
         type->isArrayTy() || type->isVectorTy();
}

} // namespace

// Basic types are uniqued by LLVM, so asking twice for one code in the same context gives the same
// node.
llvm::DIType *GetDebugBuiltinType(DebugModule &debugModule, uint32_t code) {
  using namespace llvm::dwarf;
  // The code arrives as a raw number; one that matches no case falls out of the switch to the
  // fatal error at the end.
  switch (static_cast<BuiltinTypeCode>(code)) {
  case kBuiltinVoid:
    // Debug metadata writes void as the absence of a type, so null is a valid answer here and not
    // a failure.
    return nullptr;
  case kBuiltinBool:
    // The boolean codes share one name and differ in width, so a debugger reads as many bits as
    // the value is stored in.
    return Basic(debugModule, "bool", 1, DW_ATE_boolean);
  case kBuiltinBool8:
    return Basic(debugModule, "bool", 8, DW_ATE_boolean);
  case kBuiltinBool16:
    return Basic(debugModule, "bool", 16, DW_ATE_boolean);
  case kBuiltinBool32:
    return Basic(debugModule, "bool", 32, DW_ATE_boolean);
  case kBuiltinByte:
    return Basic(debugModule, "byte", 8, DW_ATE_unsigned);
  case kBuiltinUShort:
    return Basic(debugModule, "ushort", 16, DW_ATE_unsigned);
  case kBuiltinUInt:
    return Basic(debugModule, "uint", 32, DW_ATE_unsigned);
  case kBuiltinULong:
    return Basic(debugModule, "ulong", 64, DW_ATE_unsigned);
  case kBuiltinSByte:
    return Basic(debugModule, "sbyte", 8, DW_ATE_signed);
  case kBuiltinShort:
    return Basic(debugModule, "short", 16, DW_ATE_signed);
  case kBuiltinInt:
    return Basic(debugModule, "int", 32, DW_ATE_signed);
  case kBuiltinLong:
    return Basic(debugModule, "long", 64, DW_ATE_signed);
  case kBuiltinFloat:
    return Basic(debugModule, "float", 32, DW_ATE_float);
  case kBuiltinDouble:
    return Basic(debugModule, "double", 64, DW_ATE_float);
  case kBuiltinMetadata:
    // This must not return, or control would run on into the half case and give a 16-bit float.
    ReportFatalError("Builtin type code without a debug type passed to "
                     "zelto_GetDebugBuiltinType: " +
                     llvm::Twine(code));
  case kBuiltinHalf:
    return Basic(debugModule, "half", 16, DW_ATE_float);
  case kBuiltinPointer:
    // The builtin code carries no pointee, so the pointer is described as one to byte.
    return NewDebugPointerType(debugModule, Basic(debugModule, "byte", 8, DW_ATE_unsigned));
  case kBuiltinUInt128:
    return Basic(debugModule, "UInt128", 128, DW_ATE_unsigned);
  }
  ReportFatalError("Unknown builtin type code passed to zelto_GetDebugBuiltinType: " +
                   llvm::Twine(code));
}

// A null pointee describes a void pointer. A forward-declared struct works as pointee too, which
// is how a struct can point to itself.
llvm::DIType *NewDebugPointerType(DebugModule &debugModule, llvm::DIType *pointee) {
  return debugModule.builder.createPointerType(pointee, PointerSizeInBits(debugModule),
                                               /*AlignInBits=*/0);
}

// The size is lanes times element size without padding: three floats give 96 bits, even where the
// IR type takes up more when stored.
llvm::DICompositeType *NewDebugVectorType(DebugModule &debugModule, llvm::DIType *element,
                                          uint32_t laneCount) {
  return debugModule.builder.createVectorType(SequenceSizeInBits(element, laneCount),
                                              /*AlignInBits=*/0, element,
                                              SingleSubrange(debugModule, laneCount));
}

// Elements lie back to back, so ten 32-bit ints give 320 bits. The element's size is read now, so
// a struct element needs its body ended beforehand.
llvm::DICompositeType *NewDebugArrayType(DebugModule &debugModule, llvm::DIType *element,
                                         uint32_t elementCount) {
  return debugModule.builder.createArrayType(SequenceSizeInBits(element, elementCount),
                                             /*AlignInBits=*/0, element,
                                             SingleSubrange(debugModule, elementCount));
}

// The pair is packed: the second member starts at the bit where the first ends. For byte and int
// the offsets are 0 and 8, the size is 40 bits and the name is zelto::pair_byte_int.
llvm::DICompositeType *CreateDebugPairType(DebugModule &debugModule, llvm::DIType *first,
                                           llvm::DIType *second) {
  llvm::DIBuilder &builder = debugModule.builder;
  llvm::DICompileUnit *unit = debugModule.compileUnit;
  llvm::DIFile *file = unit->getFile();
  const std::string name =
      QualifyDebugName((llvm::Twine("zelto.pair_") + NameOf(first) + "_" + NameOf(second)).str());
  // As both sizes are read now, a struct that is still a forward declaration counts as 0 bits and
  // the second member would share its offset.
  const uint64_t firstBits = SizeOf(first);
  const uint64_t secondBits = SizeOf(second);
  llvm::Metadata *members[] = {
      builder.createMemberType(unit, NameOf(first), file, 0, firstBits, /*AlignInBits=*/1,
                               /*OffsetInBits=*/0, llvm::DINode::FlagZero, first),
      builder.createMemberType(unit, NameOf(second), file, 0, secondBits, /*AlignInBits=*/1,
                               /*OffsetInBits=*/firstBits, llvm::DINode::FlagZero, second),
  };
  return builder.createStructType(unit, name, file, 0, firstBits + secondBits,
                                  /*AlignInBits=*/1, llvm::DINode::FlagPublic,
                                  /*DerivedFrom=*/nullptr, builder.getOrCreateArray(members));
}

// Returns a temporary node, which LLVM does not unique: two calls with the same name give two
// separate declarations, each needing its own body.
llvm::DICompositeType *CreateDebugStruct(DebugModule &debugModule, llvm::StringRef name) {
  llvm::DICompileUnit *unit = debugModule.compileUnit;
  llvm::DICompositeType *declaration = debugModule.builder.createReplaceableCompositeType(
      llvm::dwarf::DW_TAG_structure_type, CleanDebugName(name), unit, unit->getFile(),
      /*Line=*/0, /*RuntimeLang=*/0, /*SizeInBits=*/0, /*AlignInBits=*/0,
      llvm::DINode::FlagFwdDecl, /*UniqueIdentifier=*/"");
  // Registered so that finalisation can find a declaration whose body never came. The tracking
  // reference follows the replacement when the body ends, where a plain pointer would be left
  // dangling.
  debugModule.forwardDeclarations.emplace_back(declaration);
  return declaration;
}

void BindTypeAndDebugType(llvm::Module &module, llvm::Type *type, llvm::DIType *debugType) {
  // Asking for the zero constant of a type without one, such as void or a function type, is an
  // error in LLVM, so these are filtered out first. Pointers are skipped because an opaque pointer
  // type does not tell its pointee.
  if (!debugType || type->isPointerTy() || !HasZeroValue(type))
    return;
  llvm::LLVMContext &context = module.getContext();
  // An IR type cannot be a metadata operand itself, so a zero constant of that type carries it: an
  // i32 is recorded as i32 0 beside its debug type.
  llvm::Metadata *pair[] = {llvm::ConstantAsMetadata::get(llvm::Constant::getNullValue(type)),
                            debugType};
  // Each call appends one pair and does not look for an earlier entry of the same type.
  module.getOrInsertNamedMetadata(kTypeMapMetaName)->addOperand(llvm::MDNode::get(context, pair));
}

} // namespace zelto
