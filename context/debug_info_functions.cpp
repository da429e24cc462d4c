/*
 * Gathers what is known of a function in a heap-allocated builder, then turns it into a subprogram
 * in one step. A caller begins, adds parameters in signature order and ends; no metadata is made
 * before the end call, which consumes the builder. The builder keeps a plain pointer to its debug
 * module, so that module must outlive it.
 */
#include "context/debug_info_functions.h"

#include "context/debug_info_module.h"

#include <llvm/IR/DebugInfoMetadata.h>

#include <memory>

namespace zelto {

namespace {

// A uniqued copy of the type whose flags are exactly the object-pointer flag.
llvm::DIType *ObjectPointerType(llvm::DIType *type) {
  // There is nothing to clone, so an unknown parameter type stays null in the signature.
  if (!type)
    return nullptr;
  // The flag goes on a clone because the original type is shared with its other users. Uniquing
  // the temporary clone lets equal object-pointer types end up as one node.
  return llvm::MDNode::replaceWithUniqued(type->cloneWithFlags(llvm::DINode::FlagObjectPointer));
}

} // namespace

DebugFunctionBuilder *BeginDebugFunction(DebugModule &debugModule, llvm::StringRef name,
                                         llvm::StringRef linkageName, llvm::DIType *returnType,
                                         llvm::DIType *scope, int objectPointerIndex) {
  auto *builder = new DebugFunctionBuilder;
  builder->debugModule = &debugModule;
  builder->name = name.str();
  builder->linkageName = linkageName.str();
  builder->returnType = returnType;
  builder->scope = scope;
  builder->objectPointerIndex = objectPointerIndex;
  return builder;
}

void AddDebugFunctionParameter(DebugFunctionBuilder &builder, llvm::DIType *type,
                               llvm::StringRef name) {
  builder.parameters.push_back({type, name.str()});
}

llvm::DISubprogram *EndDebugFunction(DebugFunctionBuilder *functionBuilder, llvm::DIFile *file,
                                     unsigned line) {
  // Ownership is taken first, so the builder is freed on return and the caller's pointer is dead
  // afterwards.
  std::unique_ptr<DebugFunctionBuilder> owned(functionBuilder);
  DebugModule &debugModule = *owned->debugModule;
  llvm::DIBuilder &builder = debugModule.builder;

  // Slot 0 of a subroutine type is the return type, null for void, so parameter 0 lands in slot 1.
  llvm::SmallVector<llvm::Metadata *, 8> types{owned->returnType};
  for (unsigned index = 0; index < owned->parameters.size(); ++index) {
    llvm::DIType *type = owned->parameters[index].type;
    // The object-pointer index counts parameters, not slots: 0 marks the first parameter, and the
    // default -1 matches none.
    types.push_back(int(index) == owned->objectPointerIndex ? ObjectPointerType(type) : type);
  }
  llvm::DISubroutineType *subroutineType = builder.createSubroutineType(
      builder.getOrCreateTypeArray(types), llvm::DINode::FlagZero, /*CC=*/0);

  llvm::DISubprogram::DISPFlags flags = llvm::DISubprogram::toSPFlags(
      /*IsLocalToUnit=*/false, /*IsDefinition=*/true, debugModule.compileUnit->isOptimized(),
      llvm::DISubprogram::SPFlagNonvirtual, /*IsMainSubprogram=*/false);

  // Only a composite type can own a method; a null scope, or one of another kind, gives a function
  // scoped to its file.
  llvm::DISubprogram *subprogram;
  if (auto *owner = llvm::dyn_cast_or_null<llvm::DICompositeType>(owned->scope))
    subprogram = builder.createMethod(owner, owned->name, owned->linkageName, file, line,
                                      subroutineType, /*VTableIndex=*/0, /*ThisAdjustment=*/0,
                                      /*VTableHolder=*/nullptr, llvm::DINode::FlagZero, flags);
  else
    subprogram = builder.createFunction(file, owned->name, owned->linkageName, file, line,
                                        subroutineType, /*ScopeLine=*/line,
                                        llvm::DINode::FlagZero, flags);
  return subprogram;
}

} // namespace zelto
