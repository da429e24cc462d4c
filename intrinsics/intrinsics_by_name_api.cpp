// Exported functions: operations asked for by name, with zero to four arguments.
#include "context/function_body_builder.h"
#include "context/handles.h"
#include "intrinsics/intrinsics_by_name.h"

#include <initializer_list>

using namespace zelto;

namespace {

// Shared path of the five exported functions: turns the handles into values in argument order and
// wraps the result as a handle again. The order matters because bit i of overloadMask refers to
// argument i. A null returnType means that it adds no overload type.
ZeltoValue ByName(ZeltoFunctionBodyBuilder builder, const char *name,
                  std::initializer_list<ZeltoValue> arguments, int32_t immediate,
                  int32_t overloadMask, int32_t immediateWidth, ZeltoType returnType) {
  // Room for exactly the longest list passed below, four arguments; the loop does not check the
  // count, so a five-argument variant must enlarge the array first.
  llvm::Value *values[4];
  size_t count = 0;
  for (ZeltoValue argument : arguments)
    values[count++] = fromHandle(argument);
  // A null name is passed on as an empty one. The mask arrives signed through the C interface and
  // becomes unsigned here, as it is a set of bits and not a number.
  return toHandle(EmitIntrinsicByName(*fromHandle(builder), name ? name : "",
                                      llvm::ArrayRef(values, count), immediate,
                                      static_cast<uint32_t>(overloadMask), immediateWidth,
                                      fromHandle(returnType)));
}

} // namespace

extern "C" {

// Without arguments there is nothing for overloadMask to select, so an overloaded "llvm." name can
// take an overload type from returnType only.
ZELTO_API ZeltoValue zelto_Intrinsic_byname0(ZeltoFunctionBodyBuilder builder, const char *name,
                                             int32_t immediate, int32_t overloadMask,
                                             int32_t immediateWidth, ZeltoType returnType) {
  return ByName(builder, name, {}, immediate, overloadMask, immediateWidth, returnType);
}
// For an "llvm." name, immediate 5 with width 32 gives two operands, a and an i32 5; immediate -1
// gives a alone.
ZELTO_API ZeltoValue zelto_Intrinsic_byname1(ZeltoFunctionBodyBuilder builder, const char *name,
                                             ZeltoValue a, int32_t immediate,
                                             int32_t overloadMask, int32_t immediateWidth,
                                             ZeltoType returnType) {
  return ByName(builder, name, {a}, immediate, overloadMask, immediateWidth, returnType);
}
// Mask bits count from a: for an "llvm." name, mask 2 adds the type of b to the overload types,
// and mask 3 adds that of a and then that of b.
ZELTO_API ZeltoValue zelto_Intrinsic_byname2(ZeltoFunctionBodyBuilder builder, const char *name,
                                             ZeltoValue a, ZeltoValue b, int32_t immediate,
                                             int32_t overloadMask, int32_t immediateWidth,
                                             ZeltoType returnType) {
  return ByName(builder, name, {a, b}, immediate, overloadMask, immediateWidth, returnType);
}
ZELTO_API ZeltoValue zelto_Intrinsic_byname3(ZeltoFunctionBodyBuilder builder, const char *name,
                                             ZeltoValue a, ZeltoValue b, ZeltoValue c,
                                             int32_t immediate, int32_t overloadMask,
                                             int32_t immediateWidth, ZeltoType returnType) {
  return ByName(builder, name, {a, b, c}, immediate, overloadMask, immediateWidth, returnType);
}
ZELTO_API ZeltoValue zelto_Intrinsic_byname4(ZeltoFunctionBodyBuilder builder, const char *name,
                                             ZeltoValue a, ZeltoValue b, ZeltoValue c,
                                             ZeltoValue d, int32_t immediate,
                                             int32_t overloadMask, int32_t immediateWidth,
                                             ZeltoType returnType) {
  return ByName(builder, name, {a, b, c, d}, immediate, overloadMask, immediateWidth,
                returnType);
}

} // extern "C"
