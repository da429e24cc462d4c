/*
 * Declares void marker functions and emits calls of them, one name for each kind of expectation.
 * The bool argument picks between the positive and the negative name, and the source location
 * travels as a metadata operand. CollectCallsIn finds such calls again by walking the users of a
 * declaration, so a search need not visit every instruction of the function.
 */
#include "intrinsics/intrinsic_expectations.h"

#include "context/function_body_builder.h"
#include "intrinsics/intrinsic_names.h"

#include <llvm/IR/Attributes.h>
#include <llvm/IR/DerivedTypes.h>
#include <llvm/IR/Function.h>
#include <llvm/IR/Instructions.h>
#include <llvm/Support/ModRef.h>

namespace zelto {

llvm::CallInst *EmitExpectAlias(FunctionBodyBuilder &builder, bool alias, llvm::Value *a,
                                llvm::Value *sizeA, llvm::Value *b, llvm::Value *sizeB,
                                llvm::Value *location) {
  llvm::LLVMContext &context = builder.context();
  llvm::Type *pointer = llvm::PointerType::get(context, 0);
  llvm::Type *size = llvm::Type::getInt64Ty(context);
  auto *type = llvm::FunctionType::get(
      llvm::Type::getVoidTy(context),
      {pointer, size, pointer, size, llvm::Type::getMetadataTy(context)}, false);
  llvm::Function *marker = GetOrInsertTaggedFunction(
      *builder.module(), alias ? kExpectAliasName : kExpectNoAliasName, type, false);
  // The marker neither reads nor keeps the pointers, so it does not hide them from
  // alias analysis.
  for (unsigned index : {0u, 2u}) {
    marker->addParamAttr(index,
                         llvm::Attribute::getWithCaptureInfo(context, llvm::CaptureInfo::none()));
    marker->addParamAttr(index, llvm::Attribute::ReadNone);
  }
  return builder.ir.CreateCall(type, marker, {a, sizeA, b, sizeB, location});
}

llvm::CallInst *EmitExpectVectorized(FunctionBodyBuilder &builder, bool vectorized,
                                     llvm::Value *location) {
  llvm::LLVMContext &context = builder.context();
  auto *type = llvm::FunctionType::get(llvm::Type::getVoidTy(context),
                                       {llvm::Type::getMetadataTy(context)}, false);
  llvm::Function *marker = GetOrInsertTaggedFunction(
      *builder.module(), vectorized ? kExpectVectorizedName : kExpectNotVectorizedName, type,
      false);
  return builder.ir.CreateCall(type, marker, {location});
}

// The calls are copied into a vector first, so the caller can erase them without disturbing a walk
// of the use list. They come grouped by declaration, not in program order.
llvm::SmallVector<llvm::CallInst *, 8>
CollectCallsIn(llvm::Function &function, std::initializer_list<llvm::Function *> declarations) {
  llvm::SmallVector<llvm::CallInst *, 8> calls;
  for (llvm::Function *declaration : declarations) {
    if (!declaration)
      continue;
    // The users can lie in other functions or pass the declaration as an argument, so the parent
    // function and the callee are both checked.
    for (llvm::User *user : declaration->users())
      if (auto *call = llvm::dyn_cast<llvm::CallInst>(user))
        if (call->getFunction() == &function && call->getCalledOperand() == declaration)
          calls.push_back(call);
  }
  return calls;
}

} // namespace zelto
