// Calls: the record that collects a call's callee, tail-call kind, arguments and optional
// return-value range between BeginCall/BeginIndirectCall and EndCall.
#pragma once

#include <llvm/ADT/SmallVector.h>

namespace llvm {
class CallBase;
class CallInst;
class Constant;
class ConstantInt;
class Function;
class FunctionType;
class Type;
class Value;
} // namespace llvm

namespace zelto {

struct FunctionBodyBuilder;

// Tail-call kinds; any other value leaves the call unmarked.
enum CallTailKind : int { kTailCallNoTail = 1, kTailCallTail = 2, kTailCallMustTail = 3 };

struct CallBuilder {
  llvm::Function *calleeFunction = nullptr; // direct calls
  llvm::Value *calleeValue = nullptr;       // indirect calls
  llvm::FunctionType *functionType = nullptr;
  int tailCallKind = 0;
  llvm::SmallVector<llvm::Value *, 8> arguments;
  llvm::Constant *rangeLow = nullptr;
  llvm::Constant *rangeEnd = nullptr; // exclusive: the given high plus one
};

CallBuilder *BeginCall(llvm::Function *callee, int tailCallKind);
// A type that is not a function type is kept as no type.
CallBuilder *BeginIndirectCall(llvm::Value *callee, llvm::Type *functionType, int tailCallKind);
void AddCallArgument(CallBuilder &call, llvm::Value *argument);
// Records low and high + 1, wrapping in high's width.
void AddReturnIntRangeAssumptionToCall(CallBuilder &call, llvm::ConstantInt *low,
                                       llvm::ConstantInt *high);
// Emits the call and frees the record.
llvm::CallInst *EndCall(FunctionBodyBuilder &builder, CallBuilder *call);
// The call's attribute list becomes the function's whole attribute list.
void CopyFunctionAttributesToCall(const llvm::Function &function, llvm::CallBase &call);

} // namespace zelto
