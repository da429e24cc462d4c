/*
 * Finds an address for a symbol name in two steps: a fixed table of C library routines first, then
 * the symbols visible to the process. A name found in neither is a fatal error, so the caller gets
 * no null to handle.
 */
#include "jit_link/jit_symbol_resolver.h"

#include "context/fatal_error.h"

#include <llvm/ADT/StringSwitch.h>
#include <llvm/Support/DynamicLibrary.h>

#include <cmath>
#include <cstring>

namespace zelto {

namespace {
// Takes an address and a size but no fill value, the calling shape of bzero.
void ClearBytes(void *address, size_t size) { std::memset(address, 0, size); }

// Each overload accepts one exact signature, so a routine of another type fails to compile instead
// of being cast.
void *Address(float (*function)(float, float)) { return reinterpret_cast<void *>(function); }
void *Address(void *(*function)(void *, int, size_t)) {
  return reinterpret_cast<void *>(function);
}
void *Address(void *(*function)(void *, const void *, size_t)) {
  return reinterpret_cast<void *>(function);
}
void *Address(void (*function)(void *, size_t)) { return reinterpret_cast<void *>(function); }
} // namespace

void *ResolveMissingJitSymbol(const std::string &name) {
  // Mach-O puts an underscore before C names, hence the second spelling of the memory routines.
  void *known = llvm::StringSwitch<void *>(name)
                    .Case("fmodf", Address(static_cast<float (*)(float, float)>(&::fmodf)))
                    .Cases({"memset", "_memset"}, Address(&std::memset))
                    .Cases({"memcpy", "_memcpy"}, Address(&std::memcpy))
                    .Cases({"memmove", "_memmove"}, Address(&std::memmove))
                    .Cases({"__bzero", "___bzero"}, Address(&ClearBytes))
                    .Default(nullptr);
  if (known)
    return known;
  if (void *address = llvm::sys::DynamicLibrary::SearchForAddressOfSymbol(name))
    return address;
  ReportFatalError("Attempt to call to an unresolved external function: " + name);
}

} // namespace zelto
