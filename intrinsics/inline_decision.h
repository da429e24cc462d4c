// The system's inline decision.
#pragma once

namespace zelto {
// Called at every context creation; the inline decision keeps no per-context state, so
// it has nothing to do.
inline void CreateContextHook() {}
} // namespace zelto
