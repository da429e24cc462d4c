// Exported functions: alias and vectorisation expectations.
#include "context/function_body_builder.h"
#include "context/handles.h"
#include "intrinsics/intrinsic_expectations.h"

using namespace zelto;

extern "C" {

// The returned handle is the marker call itself, which is void, so it cannot serve as an operand.
// Each size follows its pointer and has to be an i64 value to match the marker's signature.
ZELTO_API ZeltoValue zelto_Intrinsic_expectAlias(ZeltoFunctionBodyBuilder builder, ZeltoValue a,
                                                 ZeltoValue sizeA, ZeltoValue b, ZeltoValue sizeB,
                                                 ZeltoValue location) {
  return toHandle(EmitExpectAlias(*fromHandle(builder), true, fromHandle(a), fromHandle(sizeA),
                                  fromHandle(b), fromHandle(sizeB), fromHandle(location)));
}
// Same operands as expectAlias; the false flag selects the other marker name.
ZELTO_API ZeltoValue zelto_Intrinsic_expectNoAlias(ZeltoFunctionBodyBuilder builder,
                                                   ZeltoValue a, ZeltoValue sizeA, ZeltoValue b,
                                                   ZeltoValue sizeB, ZeltoValue location) {
  return toHandle(EmitExpectAlias(*fromHandle(builder), false, fromHandle(a), fromHandle(sizeA),
                                  fromHandle(b), fromHandle(sizeB), fromHandle(location)));
}
// The location has to be metadata wrapped as a value, since the marker's one parameter is of
// metadata type.
ZELTO_API ZeltoValue zelto_Intrinsic_expectVectorized(ZeltoFunctionBodyBuilder builder,
                                                      ZeltoValue location) {
  return toHandle(EmitExpectVectorized(*fromHandle(builder), true, fromHandle(location)));
}
// Differs from expectVectorized only in the flag, and so in the marker called.
ZELTO_API ZeltoValue zelto_Intrinsic_expectNotVectorized(ZeltoFunctionBodyBuilder builder,
                                                         ZeltoValue location) {
  return toHandle(EmitExpectVectorized(*fromHandle(builder), false, fromHandle(location)));
}

} // extern "C"
