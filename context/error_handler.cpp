#include "context/error_handler.h"

#include <llvm/Support/ErrorHandling.h>

#include <atomic>

namespace zelto {
namespace {
// LLVM passes the user data, the reason and the crash-diagnostics flag; the client's
// handler sees only the message.
void FatalErrorHandlerTrampoline(void *userData, const char *reason, bool) {
  reinterpret_cast<ZeltoFatalErrorHandler>(userData)(reason);
}
} // namespace

void InstallClientErrorHandler(ZeltoFatalErrorHandler handler) {
  // Only the first call of the process installs anything, also after a removal.
  static std::atomic<int> ErrorHandlerOnceFlag{0};
  int idle = 0;
  if (!ErrorHandlerOnceFlag.compare_exchange_strong(idle, 1)) {
    while (ErrorHandlerOnceFlag.load() != 2) {
    }
    return;
  }
  llvm::remove_fatal_error_handler();
  llvm::install_fatal_error_handler(FatalErrorHandlerTrampoline,
                                    reinterpret_cast<void *>(handler));
  ErrorHandlerOnceFlag.store(2);
}

void RemoveClientErrorHandler() { llvm::remove_fatal_error_handler(); }
} // namespace zelto
