/*
 * Turns an operation code and its operands into a call of a declaration. The code's table entry
 * gives the operation name, the result type rule and the memory effect; the operand types complete
 * the name and the signature, so equal codes and types meet in one declaration per module.
 */
#include "intrinsics/intrinsic_functions.h"

#include "context/fatal_error.h"
#include "context/function_body_builder.h"
#include "intrinsics/intrinsic_names.h"

#include <llvm/ADT/SmallVector.h>
#include <llvm/IR/DerivedTypes.h>
#include <llvm/IR/Function.h>

#include <string>

namespace zelto {

llvm::CallInst *EmitCodedIntrinsic(FunctionBodyBuilder &builder, uint32_t code,
                                   llvm::ArrayRef<llvm::Value *> operands) {
  const IntrinsicInfo *info = GetIntrinsicInfo(code);
  // An unknown code has no signature to build, so it ends in a fatal error.
  if (!info)
    ReportFatalError("Unknown intrinsic code " + llvm::Twine(code));
  llvm::SmallVector<llvm::Type *, 3> types;
  for (llvm::Value *operand : operands)
    types.push_back(operand->getType());

  std::string name =
      MakeIntrinsicName(std::string(kIntrinsicPrefix) + info->operation, code, types.data(),
                        types.size());
  auto *type = llvm::FunctionType::get(GetIntrinsicResultType(*info, types), types, false);
  llvm::Function *declaration = GetOrInsertTypedIntrinsic(*builder.module(), name, type);
  switch (info->memory) {
  case IntrinsicMemory::None:
    declaration->setDoesNotAccessMemory();
    break;
  case IntrinsicMemory::WritesArgMemory:
    // Together the two attributes allow writes through the pointer arguments and no other memory
    // access.
    declaration->setOnlyWritesMemory();
    declaration->setOnlyAccessesArgMemory();
    break;
  case IntrinsicMemory::Unset:
    break;
  }
  return builder.ir.CreateCall(type, declaration, operands);
}

llvm::Value *EmitIntrinsicFmod(FunctionBodyBuilder &builder, llvm::Value *a, llvm::Value *b) {
  return EmitCodedIntrinsic(builder, kIntrinsicFmod, {a, b});
}

} // namespace zelto
