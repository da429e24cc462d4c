// Verification of a module before emission: LLVM's verifier, then the front-end mistakes it
// lets through (call sites that disagree with their callee's ABI, debug subprograms that
// retain another subprogram's variables).
#pragma once

#include "zelto.h"

#include <cstdint>

namespace llvm {
class Module;
} // namespace llvm

namespace zelto {

// 1 when the module is broken, else 0. The verifier's text streams to the callback; the
// first own finding arrives as one whole message, and checking stops there. A null callback
// discards the text.
int32_t VerifyModule(const llvm::Module &module, void *user, ZeltoWriteCallback callback);

} // namespace zelto
