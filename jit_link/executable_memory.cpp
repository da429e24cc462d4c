/*
 * Maps and unmaps memory pages through LLVM's memory layer, turning a three-bit protection mask
 * into LLVM's flags and an error code into a null result.
 */
#include "jit_link/executable_memory.h"

#include <llvm/Support/Memory.h>

#include <system_error>

namespace zelto {

void *AllocateMappedMemory(uint32_t size, uint32_t protection) {
  // The three protection bits line up with LLVM's read, write and execute flags.
  const unsigned flags = (protection & 7u) << 24;
  // Protection 5 (read and execute) becomes 5 << 24, which is MF_READ | MF_EXEC only while these
  // values hold.
  static_assert(llvm::sys::Memory::MF_READ == 1u << 24 &&
                    llvm::sys::Memory::MF_WRITE == 2u << 24 &&
                    llvm::sys::Memory::MF_EXEC == 4u << 24,
                "protection bits");
  std::error_code error;
  llvm::sys::MemoryBlock block =
      llvm::sys::Memory::allocateMappedMemory(size, nullptr, flags, error);
  return error ? nullptr : block.base();
}

void ReleaseMappedMemory(void *address, uint32_t size) {
  // No record of mappings is kept, so the block is rebuilt from the caller's address and size.
  llvm::sys::MemoryBlock block(address, size);
  (void)llvm::sys::Memory::releaseMappedMemory(block);
}

} // namespace zelto
