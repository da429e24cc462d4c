// The just-in-time engine's last resort for external symbols: the few C library routines
// that generated code calls by name, then the process's own symbols.
#pragma once

#include <string>

namespace zelto {
// Fatal error "Attempt to call to an unresolved external function: " + name when nothing
// provides the symbol.
void *ResolveMissingJitSymbol(const std::string &name);
} // namespace zelto
