#include "intrinsics/llvm_intrinsic_signature.h"

#include <llvm/ADT/SmallVector.h>
#include <llvm/IR/DerivedTypes.h>
#include <llvm/IR/Type.h>

namespace zelto {
namespace {

using llvm::Intrinsic::IITDescriptor;

bool IsIntegerOfEvenWidth(llvm::Type *type) {
  return type->isIntegerTy() && type->getIntegerBitWidth() % 2 == 0;
}

// An element that can be halved in width `times` times (integers and the float types).
bool CanHalveElement(llvm::Type *element, unsigned times) {
  if (element->isIntegerTy())
    return element->getIntegerBitWidth() % (1u << times) == 0;
  return (element->isDoubleTy() && times <= 2) || (element->isFloatTy() && times == 1);
}

// Whether LLVM can derive the type a descriptor refers to from overload type `type`:
// its helpers assert (or are undefined) on kinds they do not expect.
bool CanDerive(const IITDescriptor &descriptor, llvm::Type *type) {
  auto *vector = llvm::dyn_cast<llvm::VectorType>(type);
  switch (descriptor.Kind) {
  case IITDescriptor::ExtendArgument:
    return type->isIntOrIntVectorTy();
  case IITDescriptor::TruncArgument:
    return vector ? CanHalveElement(vector->getElementType(), 1) : IsIntegerOfEvenWidth(type);
  case IITDescriptor::Subdivide2Argument:
  case IITDescriptor::Subdivide4Argument:
    return vector && CanHalveElement(vector->getElementType(),
                                     descriptor.Kind == IITDescriptor::Subdivide2Argument ? 1 : 2);
  case IITDescriptor::OneNthEltsVecArgument:
    return vector &&
           vector->getElementCount().isKnownMultipleOf(descriptor.getVectorDivisor());
  case IITDescriptor::VecElementArgument:
    return vector != nullptr;
  case IITDescriptor::VecOfBitcastsToInt:
    return vector && vector->getElementType()->getPrimitiveSizeInBits().getFixedValue() != 0;
  default:
    return true;
  }
}

// The overload types a descriptor reads, by number.
llvm::SmallVector<unsigned, 2> ReferencedOverloads(const IITDescriptor &descriptor) {
  switch (descriptor.Kind) {
  case IITDescriptor::Argument:
  case IITDescriptor::ExtendArgument:
  case IITDescriptor::TruncArgument:
  case IITDescriptor::SameVecWidthArgument:
  case IITDescriptor::VecElementArgument:
  case IITDescriptor::Subdivide2Argument:
  case IITDescriptor::Subdivide4Argument:
  case IITDescriptor::VecOfBitcastsToInt:
    return {descriptor.getArgumentNumber()};
  case IITDescriptor::VecOfAnyPtrsToElt:
    return {descriptor.getOverloadArgNumber(), descriptor.getRefArgNumber()};
  case IITDescriptor::OneNthEltsVecArgument:
    return {descriptor.getRefArgNumber()};
  default:
    return {};
  }
}

} // namespace

llvm::FunctionType *ResolveIntrinsicFunctionType(llvm::LLVMContext &context, llvm::Intrinsic::ID id,
                                                 llvm::ArrayRef<llvm::Type *> overloadTypes) {
  for (llvm::Type *type : overloadTypes)
    if (!type || !llvm::FunctionType::isValidArgumentType(type))
      return nullptr;

  llvm::SmallVector<IITDescriptor, 8> descriptors;
  llvm::Intrinsic::getIntrinsicInfoTableEntries(id, descriptors);
  for (const IITDescriptor &descriptor : descriptors)
    for (unsigned number : ReferencedOverloads(descriptor))
      if (number >= overloadTypes.size() || !CanDerive(descriptor, overloadTypes[number]))
        return nullptr;

  // The type is now safe to build; matching it against the intrinsic's constraints
  // derives the overload types again, which must be exactly the ones given.
  llvm::FunctionType *type = llvm::Intrinsic::getType(context, id, overloadTypes);
  llvm::SmallVector<llvm::Type *, 4> derived;
  if (!llvm::Intrinsic::getIntrinsicSignature(id, type, derived) ||
      llvm::ArrayRef<llvm::Type *>(derived) != overloadTypes)
    return nullptr;
  return type;
}

} // namespace zelto
