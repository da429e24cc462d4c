// The fatal-error path of the system's own failures: the client's handler (or the
// "LLVM ERROR: " line on standard error), then an abort.
#pragma once

#include <llvm/ADT/Twine.h>

namespace zelto {
[[noreturn]] void ReportFatalError(const llvm::Twine &message);
} // namespace zelto
