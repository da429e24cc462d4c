// Exported functions: atomic operations.
#include "context/atomics.h"
#include "context/function_body_builder.h"
#include "context/handles.h"

using namespace zelto;

extern "C" {

// Memory holding 5 and a value of 3 give back a handle to 5 and leave 8 in memory. The builder
// handle is dereferenced here, so it must not be null.
ZELTO_API ZeltoValue zelto_AtomicAdd(ZeltoFunctionBodyBuilder builder, ZeltoValue pointer,
                                     ZeltoValue value) {
  return toHandle(EmitAtomicAdd(*fromHandle(builder), fromHandle(pointer), fromHandle(value)));
}
ZELTO_API ZeltoValue zelto_AtomicSub(ZeltoFunctionBodyBuilder builder, ZeltoValue pointer,
                                     ZeltoValue value) {
  return toHandle(EmitAtomicSub(*fromHandle(builder), fromHandle(pointer), fromHandle(value)));
}
ZELTO_API ZeltoValue zelto_AtomicExchange(ZeltoFunctionBodyBuilder builder, ZeltoValue pointer,
                                          ZeltoValue value) {
  return toHandle(
      EmitAtomicExchange(*fromHandle(builder), fromHandle(pointer), fromHandle(value)));
}
// Comparand comes before the new value, and both have the same handle type, so a swapped pair
// still compiles. With 5 in memory, comparand 5 and new value 9 store 9; comparand 4 stores
// nothing. Both return 5, so the caller detects success by comparing the result with the
// comparand.
ZELTO_API ZeltoValue zelto_AtomicCompareExchange(ZeltoFunctionBodyBuilder builder,
                                                 ZeltoValue pointer, ZeltoValue comparand,
                                                 ZeltoValue newValue) {
  return toHandle(EmitAtomicCompareExchange(*fromHandle(builder), fromHandle(pointer),
                                            fromHandle(comparand), fromHandle(newValue)));
}
ZELTO_API ZeltoValue zelto_AtomicMemoryBarrier(ZeltoFunctionBodyBuilder builder) {
  return toHandle(EmitAtomicMemoryBarrier(*fromHandle(builder)));
}

} // extern "C"
