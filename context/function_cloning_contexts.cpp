// Declarations copied into a module of another LLVM context: types and attributes are
// rebuilt there, since nothing of one context may be used in another.
#include "context/function_cloning.h"

#include "context/function_settings.h"

#include <llvm/ADT/STLExtras.h>
#include <llvm/ADT/SmallVector.h>
#include <llvm/IR/DerivedTypes.h>
#include <llvm/IR/Function.h>
#include <llvm/IR/Module.h>
#include <llvm/IR/TypedPointerType.h>
#include <llvm/Support/ErrorHandling.h>

namespace zelto {
namespace {

// Literal structs are found again by their shape, identified ones by an entry in the name map,
// since LLVM makes a new type on every create call for the latter.
llvm::StructType *RemapStruct(llvm::StructType &type, llvm::LLVMContext &context,
                              StructNameMap &names) {
  // Kept as a lambda so that each path decides when the members are rebuilt: at once for a literal
  // struct, and only after registration for an identified one.
  auto members = [&] {
    llvm::SmallVector<llvm::Type *, 8> remapped;
    for (llvm::Type *member : type.elements())
      remapped.push_back(RemapTypeToContext(member, context, names));
    return remapped;
  };
  // A literal struct is uniqued by its members and cannot contain itself, so it needs no map
  // entry.
  if (type.isLiteral())
    return llvm::StructType::get(context, members(), type.isPacked());

  // Unnamed structs are keyed by the source type, because under an empty name they would all fall
  // into one slot and merge. The lookup uses the source's name, not that of the new struct, which
  // LLVM may suffix when the context already has such a name.
  llvm::StructType *&made =
      type.hasName() ? names.byName[type.getName()] : names.unnamed[&type];
  // The struct found may still lack its body, when it is being rebuilt further up the call stack.
  // That is enough for a reference to it.
  if (made)
    return made;
  // Entered before the members are rebuilt, so that a struct reaching itself ends here.
  llvm::StructType *created = llvm::StructType::create(context, type.getName());
  // Last use of the reference into the map: rebuilding the members can insert more entries and
  // move the slots of the DenseMap, so the code below works with the separate pointer.
  made = created;
  // An opaque struct stays opaque: it has no members to give it.
  if (!type.isOpaque())
    created->setBody(members(), type.isPacked());
  return created;
}

} // namespace

// Works from the outside in, rebuilding component types by recursion. One map has to serve the
// whole rebuild, or a struct met twice would become two different types.
llvm::Type *RemapTypeToContext(llvm::Type *type, llvm::LLVMContext &context,
                               StructNameMap &names) {
  switch (type->getTypeID()) {
  case llvm::Type::IntegerTyID:
    return llvm::IntegerType::get(context, type->getIntegerBitWidth());
  case llvm::Type::PointerTyID:
    // Opaque pointers have no pointee, so the address space is all there is to carry over.
    return llvm::PointerType::get(context, type->getPointerAddressSpace());
  case llvm::Type::FixedVectorTyID:
  case llvm::Type::ScalableVectorTyID: {
    // Scalable vectors stay scalable: the lane count is the same element count.
    auto *vector = llvm::cast<llvm::VectorType>(type);
    return llvm::VectorType::get(RemapTypeToContext(vector->getElementType(), context, names),
                                 vector->getElementCount());
  }
  case llvm::Type::ArrayTyID:
    // For [8 x [4 x i32]] the recursion reaches i32 first, wraps it into [4 x i32] and then into
    // the array of 8.
    return llvm::ArrayType::get(
        RemapTypeToContext(type->getArrayElementType(), context, names),
        type->getArrayNumElements());
  case llvm::Type::StructTyID:
    return RemapStruct(*llvm::cast<llvm::StructType>(type), context, names);
  case llvm::Type::FunctionTyID: {
    auto *function = llvm::cast<llvm::FunctionType>(type);
    llvm::SmallVector<llvm::Type *, 8> parameters;
    for (llvm::Type *parameter : function->params())
      parameters.push_back(RemapTypeToContext(parameter, context, names));
    return llvm::FunctionType::get(RemapTypeToContext(function->getReturnType(), context, names),
                                   parameters, function->isVarArg());
  }
  case llvm::Type::TargetExtTyID: {
    auto *extension = llvm::cast<llvm::TargetExtType>(type);
    llvm::SmallVector<llvm::Type *, 4> typeParameters;
    for (llvm::Type *parameter : extension->type_params())
      typeParameters.push_back(RemapTypeToContext(parameter, context, names));
    // The integer parameters are plain numbers that belong to no context, so they pass through
    // unchanged.
    return llvm::TargetExtType::get(context, extension->getName(), typeParameters,
                                    extension->int_params());
  }
  case llvm::Type::TypedPointerTyID: {
    // Unlike an opaque pointer this kind does name its pointee, so a struct can reach itself
    // through it. The early map entry in RemapStruct ends that recursion.
    auto *pointer = llvm::cast<llvm::TypedPointerType>(type);
    return llvm::TypedPointerType::get(
        RemapTypeToContext(pointer->getElementType(), context, names),
        pointer->getAddressSpace());
  }
  default:
    // Every other kind (void, the floating-point kinds, label, metadata, token, x86_amx) is
    // one type per context.
    if (llvm::Type *primitive = llvm::Type::getPrimitiveType(context, type->getTypeID()))
      return primitive;
    // getPrimitiveType gives null for a kind that needs parameters, so a derived kind without a
    // case of its own arrives here.
    llvm_unreachable("type kind without a counterpart in another context");
  }
}

llvm::AttributeSet RemapAttributesToContext(llvm::LLVMContext &context,
                                            llvm::AttributeSet attributes) {
  // An empty set refers to no context at all and is valid in each of them.
  if (!attributes.hasAttributes() || attributes.hasParentContext(context))
    return attributes;
  StructNameMap names;
  llvm::AttrBuilder rebuilt(context);
  for (const llvm::Attribute &attribute : attributes) {
    // String attributes have no enum kind, so they must be dealt with before getKindAsEnum is
    // called.
    if (attribute.isStringAttribute()) {
      rebuilt.addAttribute(attribute.getKindAsString(), attribute.getValueAsString());
      continue;
    }
    const llvm::Attribute::AttrKind kind = attribute.getKindAsEnum();
    // The branches differ by payload: nonnull has none, dereferenceable(16) carries the number 16,
    // and sret carries a type that must itself be rebuilt. Integers are copied in their raw stored
    // form, so kinds that pack several fields into one need no unpacking.
    if (attribute.isEnumAttribute())
      rebuilt.addAttribute(kind);
    else if (attribute.isIntAttribute())
      rebuilt.addRawIntAttr(kind, attribute.getValueAsInt());
    else if (attribute.isTypeAttribute())
      rebuilt.addTypeAttr(kind, RemapTypeToContext(attribute.getValueAsType(), context, names));
    else if (attribute.isConstantRangeAttribute())
      rebuilt.addConstantRangeAttr(kind, attribute.getValueAsConstantRange());
    else if (attribute.isConstantRangeListAttribute())
      rebuilt.addConstantRangeListAttr(kind, attribute.getValueAsConstantRangeList());
  }
  return llvm::AttributeSet::get(context, rebuilt);
}

llvm::Function *CloneFunctionWithoutBodyToModule(llvm::Function &source, llvm::Module &module) {
  llvm::LLVMContext &context = module.getContext();
  llvm::FunctionType *type = source.getFunctionType();
  // Within one context types are uniqued, so the source's own type can be used directly.
  if (&source.getContext() != &context) {
    StructNameMap names;
    type = llvm::cast<llvm::FunctionType>(RemapTypeToContext(type, context, names));
  }
  // If the module already has a symbol of this name, LLVM gives the new function a suffixed one,
  // so callers that want to reuse an existing declaration must look it up first.
  auto *copy =
      llvm::Function::Create(type, llvm::GlobalValue::ExternalLinkage,
                             module.getDataLayout().getProgramAddressSpace(), source.getName(),
                             &module);
  SetFunctionLinkage(*copy, kLinkageExternal);

  const llvm::AttributeList &from = source.getAttributes();
  llvm::SmallVector<llvm::AttributeSet, 8> parameters;
  // Parameters without attributes add an empty set too, which keeps entry i of the list on
  // parameter i.
  for (unsigned index = 0; index < source.arg_size(); ++index)
    parameters.push_back(RemapAttributesToContext(context, from.getParamAttrs(index)));
  copy->setAttributes(llvm::AttributeList::get(
      context, RemapAttributesToContext(context, from.getFnAttrs()),
      RemapAttributesToContext(context, from.getRetAttrs()), parameters));

  // Argument names are not part of the function type and have to be copied one by one. Both lists
  // have the same length, as the copy's type mirrors the source's.
  for (auto [fromArgument, toArgument] : llvm::zip(source.args(), copy->args()))
    toArgument.setName(fromArgument.getName());
  return copy;
}

} // namespace zelto
