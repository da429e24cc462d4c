#include "context/calls.h"

#include "context/fatal_error.h"
#include "context/function_body_builder.h"

#include <llvm/IR/Constants.h>
#include <llvm/IR/Function.h>
#include <llvm/IR/Instructions.h>
#include <llvm/IR/MDBuilder.h>

#include <algorithm>

namespace zelto {

CallBuilder *BeginCall(llvm::Function *callee, int tailCallKind) {
  auto *call = new CallBuilder;
  call->calleeFunction = callee;
  call->tailCallKind = tailCallKind;
  return call;
}

CallBuilder *BeginIndirectCall(llvm::Value *callee, llvm::Type *functionType, int tailCallKind) {
  auto *call = new CallBuilder;
  call->calleeValue = callee;
  call->functionType = llvm::dyn_cast_or_null<llvm::FunctionType>(functionType);
  call->tailCallKind = tailCallKind;
  return call;
}

void AddCallArgument(CallBuilder &call, llvm::Value *argument) {
  call.arguments.push_back(argument);
}

void AddReturnIntRangeAssumptionToCall(CallBuilder &call, llvm::ConstantInt *low,
                                       llvm::ConstantInt *high) {
  call.rangeLow = low;
  // APInt addition wraps in high's width: a high of all ones gives an end of 0.
  call.rangeEnd = llvm::ConstantInt::get(high->getContext(), high->getValue() + 1);
}

namespace {

llvm::FunctionType *IndirectCallType(const CallBuilder &call) {
  if (call.functionType)
    return call.functionType;
  // With opaque pointers the callee value carries no signature; only a function does.
  if (auto *function = llvm::dyn_cast_or_null<llvm::Function>(call.calleeValue))
    return function->getFunctionType();
  ReportFatalError("zelto_BeginIndirectCall needs a function type for an indirect call");
}

void MarkTailCall(llvm::CallInst &call, int kind) {
  switch (kind) {
  case kTailCallNoTail:
    call.setTailCallKind(llvm::CallInst::TCK_NoTail);
    break;
  case kTailCallTail:
    call.setTailCallKind(llvm::CallInst::TCK_Tail);
    break;
  case kTailCallMustTail:
    call.setTailCallKind(llvm::CallInst::TCK_MustTail);
    break;
  default:
    break;
  }
}

// A range bound brought to the call's integer result width: truncated when the result is
// narrower, unchanged when it is as wide. Null when the result is wider, since the
// constants do not say whether they extend signed or unsigned.
const llvm::ConstantInt *RangeBoundForResult(const llvm::Constant *bound,
                                             llvm::IntegerType *result) {
  auto *value = llvm::cast<llvm::ConstantInt>(bound);
  unsigned width = value->getBitWidth();
  if (width < result->getBitWidth())
    return nullptr;
  if (width == result->getBitWidth())
    return value;
  return llvm::cast<llvm::ConstantInt>(
      llvm::ConstantInt::get(result, value->getValue().trunc(result->getBitWidth())));
}

void AttachReturnRange(llvm::CallInst &call, const CallBuilder &record) {
  if (!record.rangeLow || !record.rangeEnd)
    return;
  // !range is only valid on integer results.
  auto *result = llvm::dyn_cast<llvm::IntegerType>(call.getType());
  if (!result)
    return;
  const llvm::ConstantInt *low = RangeBoundForResult(record.rangeLow, result);
  const llvm::ConstantInt *end = RangeBoundForResult(record.rangeEnd, result);
  // An empty (or full) range says nothing LLVM accepts.
  if (!low || !end || low->getValue() == end->getValue())
    return;
  llvm::MDBuilder metadata(call.getContext());
  call.setMetadata(llvm::LLVMContext::MD_range,
                   metadata.createRange(low->getValue(), end->getValue()));
}

} // namespace

llvm::CallInst *EndCall(FunctionBodyBuilder &builder, CallBuilder *record) {
  llvm::CallInst *call;
  if (llvm::Function *callee = record->calleeFunction) {
    call = builder.ir.CreateCall(callee->getFunctionType(), callee, record->arguments);
    call->setCallingConv(callee->getCallingConv());
    unsigned positions = std::min<size_t>(record->arguments.size(), callee->arg_size());
    for (unsigned i = 0; i < positions; ++i) {
      llvm::AttributeSet attributes = callee->getAttributes().getParamAttrs(i);
      for (const llvm::Attribute &attribute : attributes)
        call->addParamAttr(i, attribute);
    }
  } else {
    call = builder.ir.CreateCall(IndirectCallType(*record), record->calleeValue,
                                 record->arguments);
  }
  MarkTailCall(*call, record->tailCallKind);
  if (record->calleeFunction && record->calleeFunction->returnDoesNotAlias())
    call->addRetAttr(llvm::Attribute::NoAlias);
  AttachReturnRange(*call, *record);
  delete record;
  return call;
}

void CopyFunctionAttributesToCall(const llvm::Function &function, llvm::CallBase &call) {
  call.setAttributes(function.getAttributes());
}

} // namespace zelto
