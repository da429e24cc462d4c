// Exported functions: constants and constant aggregates.
#include "context/compiler_context.h"
#include "context/constants.h"
#include "context/handles.h"

#include <llvm/IR/Constant.h>

using namespace zelto;

extern "C" {

// A type already belongs to an LLVM context, so no context handle is needed. The float and
// metadata string functions take no type and need one.
ZELTO_API ZeltoValue zelto_UndefValue(ZeltoType type) {
  return toHandle(UndefValue(fromHandle(type)));
}
ZELTO_API ZeltoValue zelto_ConstantBool(ZeltoType type, uint32_t value) {
  return toHandle(ConstantBool(fromHandle(type), value));
}
ZELTO_API ZeltoValue zelto_ConstantInt(ZeltoType type, int64_t value) {
  return toHandle(ConstantInt(fromHandle(type), value));
}
// Differs from zelto_ConstantInt only in types wider than 64 bits: for i128, 64 set bits leave the
// upper half zero here, while -1 there sets all 128 bits.
ZELTO_API ZeltoValue zelto_ConstantUInt(ZeltoType type, uint64_t value) {
  return toHandle(ConstantUInt(fromHandle(type), value));
}
ZELTO_API ZeltoValue zelto_ConstantFloat32(ZeltoContext context, float value) {
  return toHandle(ConstantFloat32(fromHandle(context)->llvmContext, value));
}
ZELTO_API ZeltoValue zelto_ConstantFloat64(ZeltoContext context, double value) {
  return toHandle(ConstantFloat64(fromHandle(context)->llvmContext, value));
}
ZELTO_API ZeltoValue zelto_ConstantZero(ZeltoType type) {
  return toHandle(ConstantZero(fromHandle(type)));
}
// Null text is treated as an empty string. Other text is read up to its first zero byte, and LLVM
// keeps its own copy.
ZELTO_API ZeltoValue zelto_MetadataString(ZeltoContext context, const char *text) {
  return toHandle(
      MetadataString(fromHandle(context)->llvmContext, text ? llvm::StringRef(text) : ""));
}
ZELTO_API ZeltoConstantAggregateBuilder zelto_BeginConstantAggregate(int kind, ZeltoType type) {
  return toHandle(BeginConstantAggregate(kind, fromHandle(type)));
}
// Elements must be constants, not results of instructions, and they take their positions from the
// order of these calls.
ZELTO_API void zelto_AddConstantAggregateValue(ZeltoConstantAggregateBuilder builder,
                                               ZeltoValue value) {
  AddConstantAggregateValue(*fromHandle(builder), fromHandleAs<llvm::Constant>(value));
}
// The builder handle is dead after this, even if no aggregate could be made.
ZELTO_API ZeltoValue zelto_EndConstantAggregate(ZeltoConstantAggregateBuilder builder) {
  return toHandle(EndConstantAggregate(fromHandle(builder)));
}

} // extern "C"
