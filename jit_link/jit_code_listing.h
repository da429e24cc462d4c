// The code listing of just-in-time compiled functions, one line per callback.
#pragma once

#include "jit_link/jit_event_listener.h"

#include <cstdint>
#include <vector>

namespace zelto {

using JitLogCallback = void (*)(const char *text);

// Announces every recorded function with "function <name>:" (" (main)" after the one at
// mainAddress) and lists its instructions, one callback each, as the host's disassembler
// reads them. Bytes it cannot decode are listed as ".byte" lines.
void ListJitCode(const std::vector<JitLoadedFunction> &functions, uint64_t mainAddress,
                 JitLogCallback log);

} // namespace zelto
