/*
 * Builds the full description of a struct from members collected in a heap-allocated builder and
 * swaps it in for the forward declaration. Names and sizes come from the debug side, offsets and
 * total size from the IR struct's layout, and the two are matched by position alone. Ending the
 * body consumes the builder.
 */
#include "context/debug_info_struct_body.h"

#include "context/debug_info_module.h"
#include "context/fatal_error.h"

#include <llvm/IR/DataLayout.h>
#include <llvm/IR/DebugInfoMetadata.h>
#include <llvm/IR/DerivedTypes.h>
#include <llvm/IR/Module.h>

#include <memory>

namespace zelto {

DebugStructBodyBuilder *BeginDebugStructBody(DebugModule &debugModule,
                                             llvm::StructType *structType,
                                             llvm::DICompositeType *forwardDeclaration,
                                             int reserved) {
  auto *builder = new DebugStructBodyBuilder;
  builder->debugModule = &debugModule;
  builder->structType = structType;
  builder->forwardDeclaration = forwardDeclaration;
  builder->reserved = reserved;
  return builder;
}

// The n-th call describes element n of the IR struct, padding elements included, so calls must
// follow element order.
void AddDebugStructMember(DebugStructBodyBuilder &builder, llvm::DIType *type,
                          llvm::StringRef name) {
  builder.members.push_back({type, name.str()});
}

// Fewer members than elements are accepted, and the trailing elements then go undescribed. The
// builder is freed on return.
llvm::DICompositeType *EndDebugStructBody(DebugStructBodyBuilder *bodyBuilder) {
  std::unique_ptr<DebugStructBodyBuilder> owned(bodyBuilder);
  DebugModule &debugModule = *owned->debugModule;
  llvm::DIBuilder &builder = debugModule.builder;
  llvm::DICompileUnit *unit = debugModule.compileUnit;
  llvm::DIFile *file = unit->getFile();
  llvm::StructType *structType = owned->structType;

  // The layout holds one offset per element: a member past them has no place.
  if (owned->members.size() > structType->getNumElements())
    ReportFatalError("More debug struct members than struct elements passed to "
                     "zelto_EndDebugStructBody: " +
                     llvm::Twine(owned->members.size()) + " members, " +
                     llvm::Twine(structType->getNumElements()) + " elements");
  // Sizes convert implicitly so that a scalable member ends in LLVM's own fatal error.
  const llvm::StructLayout *layout =
      debugModule.module->getDataLayout().getStructLayout(structType);

  // For an i8 followed by a naturally aligned i32, the offsets are 0 and 32 bits.
  llvm::SmallVector<llvm::Metadata *, 8> elements;
  for (unsigned index = 0; index < owned->members.size(); ++index) {
    const DebugStructMember &member = owned->members[index];
    // The size is read once, here. A struct held by value needs its own body ended first, since a
    // forward declaration still has size 0.
    const uint64_t bits = member.type ? member.type->getSizeInBits() : 0;
    elements.push_back(builder.createMemberType(
        unit, member.name, file, /*LineNo=*/0, bits, /*AlignInBits=*/8,
        static_cast<uint64_t>(layout->getElementOffsetInBits(index)), llvm::DINode::FlagZero,
        member.type));
  }

  // The name is taken from the declaration, so it must be read before that node is deleted below;
  // without a declaration the struct is unnamed.
  llvm::DICompositeType *declaration = owned->forwardDeclaration;
  llvm::DICompositeType *structure = builder.createStructType(
      unit, declaration ? declaration->getName() : "", file, /*LineNumber=*/0,
      static_cast<uint64_t>(layout->getSizeInBits()),
      uint32_t(layout->getAlignment().value() * 8), llvm::DINode::FlagPublic,
      /*DerivedFrom=*/nullptr, builder.getOrCreateArray(elements), /*RunTimeLang=*/0,
      /*VTableHolder=*/nullptr, /*UniqueIdentifier=*/"");

  // Only a temporary can be replaced; a body given a completed struct leaves that one alone.
  if (declaration && declaration->isTemporary()) {
    // Replacing comes first: pointers and members made with the declaration, and the debug
    // module's tracking reference, move to the finished struct. Deleting first would set them to
    // null.
    declaration->replaceAllUsesWith(structure);
    llvm::MDNode::deleteTemporary(declaration);
  }
  // Callers go on with this node, because a replaced declaration no longer exists.
  return structure;
}

} // namespace zelto
