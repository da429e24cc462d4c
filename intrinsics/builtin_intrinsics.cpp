/*
 * Emits LLVM intrinsic calls and atomic read-modify-write instructions through the IRBuilder held
 * by the function body builder, keeping no state between calls. Conditions pass through
 * EmitConvertToBool1 first, since the expect and assume calls work on an i1. The two atomic
 * functions share EmitAtomicBitwise, so both get the same ordering and scope.
 */
#include "intrinsics/builtin_intrinsics.h"

#include "context/conversions.h"
#include "context/function_body_builder.h"

#include <llvm/IR/Instructions.h>
#include <llvm/IR/Intrinsics.h>
#include <llvm/IR/IntrinsicsAArch64.h>
#include <llvm/IR/IntrinsicsARM.h>
#include <llvm/IR/IntrinsicsX86.h>
#include <llvm/TargetParser/Triple.h>

namespace zelto {

namespace {

llvm::Value *EmitAtomicBitwise(FunctionBodyBuilder &builder, llvm::AtomicRMWInst::BinOp op,
                               llvm::Value *address, llvm::Value *value) {
  // With an empty MaybeAlign, LLVM takes the alignment from the size of the value's type, so the
  // address must be naturally aligned. System scope orders the operation against other threads,
  // not only against signal handlers on this one.
  return builder.ir.CreateAtomicRMW(op, address, value, llvm::MaybeAlign(),
                                    llvm::AtomicOrdering::SequentiallyConsistent,
                                    llvm::SyncScope::System);
}

} // namespace

llvm::CallInst *EmitPrefetch(FunctionBodyBuilder &builder, llvm::Value *address,
                             llvm::Value *readWrite, llvm::Value *locality) {
  llvm::IRBuilderBase &ir = builder.ir;
  // LLVM takes readWrite and locality as immediates: both must be i32 constants, 0 to 1 and 0 to
  // 3. Overloading on the address type admits pointers of other address spaces.
  return ir.CreateIntrinsic(llvm::Intrinsic::prefetch, {address->getType()},
                            {address, readWrite, locality, ir.getInt32(1)});
}

llvm::CallInst *EmitPause(FunctionBodyBuilder &builder) {
  llvm::IRBuilderBase &ir = builder.ir;
  // The choice rests on the module's triple, so that must be set before this call; an unset triple
  // ends in the default case.
  switch (builder.module()->getTargetTriple().getArch()) {
  case llvm::Triple::arm:
  case llvm::Triple::armeb:
  case llvm::Triple::thumb: // the Thumb-2 CPU code
  case llvm::Triple::thumbeb:
    return ir.CreateIntrinsic(llvm::Intrinsic::arm_hint, {}, {ir.getInt32(1)});
  case llvm::Triple::aarch64:
  case llvm::Triple::aarch64_be:
    return ir.CreateIntrinsic(llvm::Intrinsic::aarch64_hint, {}, {ir.getInt32(1)});
  case llvm::Triple::x86:
  case llvm::Triple::x86_64:
    return ir.CreateIntrinsic(llvm::Intrinsic::x86_sse2_pause, llvm::ArrayRef<llvm::Value *>());
  default:
    return nullptr;
  }
}

llvm::CallInst *EmitExpectCondition(FunctionBodyBuilder &builder, llvm::Value *condition,
                                    bool expected) {
  llvm::IRBuilderBase &ir = builder.ir;
  llvm::Value *flag = EmitConvertToBool1(builder, condition);
  return ir.CreateIntrinsic(llvm::Intrinsic::expect, {ir.getInt1Ty()},
                            {flag, ir.getInt1(expected)});
}

llvm::CallInst *EmitAssume(FunctionBodyBuilder &builder, llvm::Value *condition) {
  // If the condition is false when this point is reached, behaviour is undefined.
  return builder.ir.CreateAssumption(EmitConvertToBool1(builder, condition));
}

llvm::CallInst *EmitIsConstant(FunctionBodyBuilder &builder, llvm::Value *value) {
  return builder.ir.CreateUnaryIntrinsic(llvm::Intrinsic::is_constant, value);
}

llvm::Value *EmitAtomicAnd(FunctionBodyBuilder &builder, llvm::Value *address, llvm::Value *value) {
  return EmitAtomicBitwise(builder, llvm::AtomicRMWInst::And, address, value);
}

llvm::Value *EmitAtomicOr(FunctionBodyBuilder &builder, llvm::Value *address, llvm::Value *value) {
  return EmitAtomicBitwise(builder, llvm::AtomicRMWInst::Or, address, value);
}

} // namespace zelto
