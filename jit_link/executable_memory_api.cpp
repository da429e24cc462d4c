// Exported functions: executable memory.
#include "jit_link/executable_memory.h"

#include "zelto.h"

using namespace zelto;

extern "C" {

ZELTO_API void *zelto_AllocateMemory(uint32_t size, uint32_t protection) {
  return AllocateMappedMemory(size, protection);
}

// Copies bytes in ascending order; a count of 0 touches neither pointer. The destination must
// already be mapped writable, because page protections are not changed here.
ZELTO_API void zelto_JitWrite(void *destination, const void *source, uint32_t count) {
  auto *to = static_cast<unsigned char *>(destination);
  const auto *from = static_cast<const unsigned char *>(source);
  for (uint32_t i = 0; i < count; ++i)
    to[i] = from[i];
}

ZELTO_API void zelto_FreeMemory(void *address, uint32_t size) {
  ReleaseMappedMemory(address, size);
}

} // extern "C"
