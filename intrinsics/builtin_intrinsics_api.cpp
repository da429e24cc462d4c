// Exported functions: prefetch, pause, likelihood hints, assumptions, constant tests and
// atomic and/or.
#include "context/function_body_builder.h"
#include "context/handles.h"
#include "intrinsics/builtin_intrinsics.h"

using namespace zelto;

extern "C" {

// The builder handle is dereferenced at once, here and in the functions below, so it must not be
// null.
ZELTO_API ZeltoValue zelto_Intrinsic_prefetch(ZeltoFunctionBodyBuilder builder, ZeltoValue address,
                                              ZeltoValue readWrite, ZeltoValue locality) {
  return toHandle(EmitPrefetch(*fromHandle(builder), fromHandle(address), fromHandle(readWrite),
                               fromHandle(locality)));
}
// EmitPause returns null for an architecture outside its switch, so a caller must not count on an
// instruction having been emitted.
ZELTO_API ZeltoValue zelto_Intrinsic_pause(ZeltoFunctionBodyBuilder builder) {
  return toHandle(EmitPause(*fromHandle(builder)));
}
// The hint travels with the returned i1, not with the condition passed in: branch on the result,
// or the optimiser has nothing to read it from.
ZELTO_API ZeltoValue zelto_Intrinsic_likely(ZeltoFunctionBodyBuilder builder,
                                            ZeltoValue condition) {
  return toHandle(EmitExpectCondition(*fromHandle(builder), fromHandle(condition), true));
}
ZELTO_API ZeltoValue zelto_Intrinsic_unlikely(ZeltoFunctionBodyBuilder builder,
                                              ZeltoValue condition) {
  return toHandle(EmitExpectCondition(*fromHandle(builder), fromHandle(condition), false));
}
ZELTO_API ZeltoValue zelto_Intrinsic_assume(ZeltoFunctionBodyBuilder builder,
                                            ZeltoValue condition) {
  return toHandle(EmitAssume(*fromHandle(builder), fromHandle(condition)));
}
// The result is an i1 that the optimiser settles: true once it has folded the value to a constant,
// false if it has not by the time the call is lowered.
ZELTO_API ZeltoValue zelto_Intrinsic_is_constant(ZeltoFunctionBodyBuilder builder,
                                                 ZeltoValue value) {
  return toHandle(EmitIsConstant(*fromHandle(builder), fromHandle(value)));
}
// With 6 in memory and a value of 3, memory becomes 2 and the result is 6.
ZELTO_API ZeltoValue zelto_Intrinsic_atomic_and(ZeltoFunctionBodyBuilder builder,
                                                ZeltoValue address, ZeltoValue value) {
  return toHandle(EmitAtomicAnd(*fromHandle(builder), fromHandle(address), fromHandle(value)));
}
// With 6 in memory and a value of 3, memory becomes 7 and the result is 6.
ZELTO_API ZeltoValue zelto_Intrinsic_atomic_or(ZeltoFunctionBodyBuilder builder,
                                               ZeltoValue address, ZeltoValue value) {
  return toHandle(EmitAtomicOr(*fromHandle(builder), fromHandle(address), fromHandle(value)));
}

} // extern "C"
