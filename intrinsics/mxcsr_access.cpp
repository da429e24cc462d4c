/*
 * Emits calls of two internal helper functions, one that reads MXCSR and one that writes it. Both
 * emitters go through CallMxcsrAccess, which asks GetMxcsrAccessFunction for the helper and so
 * creates its body at the first request in a module. Later requests find the helper by name and
 * only add a call.
 */
#include "intrinsics/mxcsr_access.h"

#include "context/function_body_builder.h"
#include "context/function_settings.h"
#include "intrinsics/intrinsic_names.h"

#include <llvm/IR/DerivedTypes.h>
#include <llvm/IR/Function.h>
#include <llvm/IR/Intrinsics.h>
#include <llvm/IR/IntrinsicsX86.h>

namespace zelto {

namespace {

// The access function, defined on first use: the register goes through a stack slot, as
// stmxcsr and ldmxcsr take a memory operand.
llvm::Function *GetMxcsrAccessFunction(llvm::Module &module, bool write) {
  llvm::LLVMContext &context = module.getContext();
  llvm::Type *i32 = llvm::Type::getInt32Ty(context);
  llvm::FunctionType *type =
      write ? llvm::FunctionType::get(llvm::Type::getVoidTy(context), {i32}, false)
            : llvm::FunctionType::get(i32, false);
  llvm::Function *access = GetOrInsertTypedIntrinsic(
      module, write ? kWriteMxcsrFunctionName : kReadMxcsrFunctionName, type);
  // A body means that an earlier request has built the helper; building it again would add a
  // second entry block.
  if (!access->isDeclaration())
    return access;

  SetFunctionLinkage(*access, kLinkageInternal);
  llvm::BasicBlock *block = llvm::BasicBlock::Create(context, "", access);
  // A builder of its own, so the position of the caller's builder does not move.
  FunctionBodyBuilder body(block);
  llvm::IRBuilderBase &ir = body.ir;
  llvm::AllocaInst *slot = ir.CreateAlloca(i32);
  // Must precede ldmxcsr, which loads the register from the slot.
  if (write)
    ir.CreateStore(access->getArg(0), slot);
  ir.CreateCall(llvm::Intrinsic::getOrInsertDeclaration(
                    &module, write ? llvm::Intrinsic::x86_sse_ldmxcsr
                                   : llvm::Intrinsic::x86_sse_stmxcsr),
                {slot});
  if (write)
    ir.CreateRetVoid();
  else
    ir.CreateRet(ir.CreateLoad(i32, slot));
  return access;
}

llvm::CallInst *CallMxcsrAccess(FunctionBodyBuilder &builder, bool write,
                                llvm::ArrayRef<llvm::Value *> operands) {
  llvm::Function *access = GetMxcsrAccessFunction(*builder.module(), write);
  llvm::CallInst *call = builder.ir.CreateCall(access->getFunctionType(), access, operands);
  // LLVM treats a call whose convention differs from the callee's as undefined.
  call->setCallingConv(access->getCallingConv());
  return call;
}

} // namespace

llvm::CallInst *EmitReadMxcsr(FunctionBodyBuilder &builder) {
  return CallMxcsrAccess(builder, false, {});
}

void EmitWriteMxcsr(FunctionBodyBuilder &builder, llvm::Value *value) {
  CallMxcsrAccess(builder, true, {value});
}

} // namespace zelto
