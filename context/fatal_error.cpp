#include "context/fatal_error.h"

#include <llvm/Support/ErrorHandling.h>

namespace zelto {
// Crash diagnostics are requested, so the process aborts after the handler returns.
void ReportFatalError(const llvm::Twine &message) { llvm::reportFatalInternalError(message); }
} // namespace zelto
