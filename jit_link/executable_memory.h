// Raw memory pages for the front end's own code, mapped with chosen protections.
#pragma once

#include <cstdint>

namespace zelto {
// protection: bit 0 read, bit 1 write, bit 2 execute. Null when the pages cannot be mapped.
void *AllocateMappedMemory(uint32_t size, uint32_t protection);
void ReleaseMappedMemory(void *address, uint32_t size);
} // namespace zelto
