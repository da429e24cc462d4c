// Exported functions: MXCSR access.
#include "context/function_body_builder.h"
#include "context/handles.h"
#include "intrinsics/mxcsr_access.h"

using namespace zelto;

extern "C" {

// The handle stands for the call itself, whose result is the register.
ZELTO_API ZeltoValue zelto_Intrinsic_x86getcsr(ZeltoFunctionBodyBuilder builder) {
  return toHandle(EmitReadMxcsr(*fromHandle(builder)));
}
// value must be an i32, the parameter type of the write helper.
ZELTO_API void zelto_Intrinsic_x86setcsr(ZeltoFunctionBodyBuilder builder, ZeltoValue value) {
  EmitWriteMxcsr(*fromHandle(builder), fromHandle(value));
}

} // extern "C"
