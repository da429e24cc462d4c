// Exported functions: memory operations and stack allocation.
#include "context/function_body_builder.h"
#include "context/handles.h"
#include "context/memory_operations.h"

using namespace zelto;

extern "C" {

// The size is an IR value and may be known only at run time. The result handle stands for the call
// itself, whose type is i32.
ZELTO_API ZeltoValue zelto_Memcmp(ZeltoFunctionBodyBuilder builder, ZeltoValue a, ZeltoValue b,
                                  ZeltoValue size) {
  return toHandle(EmitMemcmp(*fromHandle(builder), fromHandle(a), fromHandle(b),
                             fromHandle(size)));
}
// The destination comes first, and since all operands are the same handle type a swap compiles
// silently. Alignment is a plain number, not an IR value, and covers both pointers.
ZELTO_API ZeltoValue zelto_Memcpy(ZeltoFunctionBodyBuilder builder, ZeltoValue destination,
                                  ZeltoValue source, ZeltoValue size, uint32_t alignment,
                                  bool isVolatile) {
  return toHandle(EmitMemcpy(*fromHandle(builder), fromHandle(destination), fromHandle(source),
                             fromHandle(size), alignment, isVolatile));
}
// Takes the same arguments as zelto_Memcpy; choose it whenever the ranges may partly overlap,
// which LLVM's memcpy does not allow.
ZELTO_API ZeltoValue zelto_Memmove(ZeltoFunctionBodyBuilder builder, ZeltoValue destination,
                                   ZeltoValue source, ZeltoValue size, uint32_t alignment,
                                   bool isVolatile) {
  return toHandle(EmitMemmove(*fromHandle(builder), fromHandle(destination), fromHandle(source),
                              fromHandle(size), alignment, isVolatile));
}
// The size counts bytes, not elements: filling four i32 values takes a size of 16.
ZELTO_API ZeltoValue zelto_Memset(ZeltoFunctionBodyBuilder builder, ZeltoValue pointer,
                                  ZeltoValue byteValue, ZeltoValue size, uint32_t alignment,
                                  bool isVolatile) {
  return toHandle(EmitMemset(*fromHandle(builder), fromHandle(pointer), fromHandle(byteValue),
                             fromHandle(size), alignment, isVolatile));
}
// The handle returned is the address of the new slot, not its contents, which are undefined until
// something is stored.
ZELTO_API ZeltoValue zelto_Alloca(ZeltoFunctionBodyBuilder builder, ZeltoType type,
                                  ZeltoValue elementCount, uint32_t alignment, bool atEntry) {
  return toHandle(EmitAlloca(*fromHandle(builder), fromHandle(type), fromHandle(elementCount),
                             alignment, atEntry));
}

} // extern "C"
