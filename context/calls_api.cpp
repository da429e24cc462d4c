// Exported functions: calls.
#include "context/calls.h"
#include "context/function_body_builder.h"
#include "context/handles.h"

#include <llvm/IR/Constants.h>
#include <llvm/IR/Function.h>
#include <llvm/IR/InstrTypes.h>

using namespace zelto;

extern "C" {

// The builder goes unused: this only starts a record, and the call is placed by the builder given
// to zelto_EndCall.
ZELTO_API ZeltoCallBuilder zelto_BeginCall(ZeltoFunctionBodyBuilder builder, ZeltoValue callee,
                                           int tailCallKind) {
  return toHandle(BeginCall(fromHandleAs<llvm::Function>(callee), tailCallKind));
}
// A missing function type is not reported here. It surfaces in zelto_EndCall, and only if the
// callee is not itself a function whose type can be used.
ZELTO_API ZeltoCallBuilder zelto_BeginIndirectCall(ZeltoFunctionBodyBuilder builder,
                                                   ZeltoValue callee, ZeltoType functionType,
                                                   int tailCallKind) {
  return toHandle(BeginIndirectCall(fromHandle(callee), fromHandle(functionType), tailCallKind));
}
// Arguments keep the order of these calls; in a direct call, argument i also receives the callee's
// attributes for parameter i.
ZELTO_API void zelto_AddCallArgument(ZeltoFunctionBodyBuilder builder, ZeltoCallBuilder call,
                                     ZeltoValue argument) {
  AddCallArgument(*fromHandle(call), fromHandle(argument));
}
// High is inclusive: 0 and 7 are kept as 0 and 8. With 8-bit bounds 0 and 255 the end wraps to 0,
// equals low, and no range is attached.
ZELTO_API void zelto_AddReturnIntRangeAssumptionToCall(ZeltoFunctionBodyBuilder builder,
                                                       ZeltoCallBuilder call, ZeltoValue low,
                                                       ZeltoValue high) {
  AddReturnIntRangeAssumptionToCall(*fromHandle(call), fromHandleAs<llvm::ConstantInt>(low),
                                    fromHandleAs<llvm::ConstantInt>(high));
}
// This frees the record, so the call builder handle is dead afterwards and must not be ended
// twice.
ZELTO_API ZeltoValue zelto_EndCall(ZeltoFunctionBodyBuilder builder, ZeltoCallBuilder call) {
  return toHandle(EndCall(*fromHandle(builder), fromHandle(call)));
}
// Attributes already on the call that the function lacks are lost, so add extra ones after this. A
// return range is metadata and stays.
ZELTO_API void zelto_CopyFunctionAttributesToCall(ZeltoValue function, ZeltoValue call) {
  CopyFunctionAttributesToCall(*fromHandleAs<llvm::Function>(function),
                               *fromHandleAs<llvm::CallBase>(call));
}

} // extern "C"
