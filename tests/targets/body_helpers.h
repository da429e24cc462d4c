// Calls, element addresses and constant arrays through the C interface, shared by the
// builders of the test modules.
#pragma once

#include "zelto.h"

#include <cstdint>
#include <initializer_list>
#include <vector>

namespace zt_build {

// A direct call, or with a function type an indirect one; tail-call kind as the interface's.
inline ZeltoValue EmitCall(ZeltoFunctionBodyBuilder body, ZeltoValue callee, ZeltoType type,
                           std::initializer_list<ZeltoValue> args, int tailCallKind = 0) {
  ZeltoCallBuilder call = type ? zelto_BeginIndirectCall(body, callee, type, tailCallKind)
                               : zelto_BeginCall(body, callee, tailCallKind);
  for (ZeltoValue arg : args)
    zelto_AddCallArgument(body, call, arg);
  return zelto_EndCall(body, call);
}

inline ZeltoValue ElementAddress(ZeltoFunctionBodyBuilder body, ZeltoType element,
                                 ZeltoValue pointer, std::initializer_list<ZeltoValue> indices) {
  std::vector<ZeltoValue> list(indices);
  return zelto_GetElementAddress(body, element, pointer, list.data(),
                                 static_cast<uint32_t>(list.size()));
}

inline ZeltoValue ConstantArray(ZeltoType element, const std::vector<ZeltoValue> &values) {
  ZeltoConstantAggregateBuilder builder = zelto_BeginConstantAggregate(1, element);
  for (ZeltoValue value : values)
    zelto_AddConstantAggregateValue(builder, value);
  return zelto_EndConstantAggregate(builder);
}

} // namespace zt_build
