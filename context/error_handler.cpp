#include "context/error_handler.h"

#include "context/contained_run.h"

#include <llvm/Support/ErrorHandling.h>

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace zelto {
namespace {

std::atomic<ZeltoFatalErrorHandler> ClientHandler{nullptr};

void WriteToStandardError(const char *text) {
  ssize_t written = ::write(2, text, std::strlen(text));
  (void)written; // nothing more can be done when standard error is gone
}

// LLVM calls this in place of printing; when it returns, LLVM ends the process.
void FatalErrorDispatch(void *, const char *reason, bool) {
  EndContainedRunWithFatalError(reason); // returns only outside a contained run
  if (ZeltoFatalErrorHandler handler = ClientHandler.load()) {
    handler(reason);
    return;
  }
  WriteToStandardError("LLVM ERROR: ");
  WriteToStandardError(reason);
  WriteToStandardError("\n");
}

// Must not allocate. Outside a contained run it ends the process as LLVM's default does.
void BadAllocDispatch(void *, const char *reason, bool) {
  EndContainedRunWithFatalError(reason);
  WriteToStandardError("LLVM ERROR: out of memory\n");
  WriteToStandardError(reason);
  WriteToStandardError("\n");
  std::abort();
}

} // namespace

void InstallLibraryErrorHandlers() {
  static std::once_flag installed;
  std::call_once(installed, [] {
    llvm::remove_fatal_error_handler();
    llvm::install_fatal_error_handler(FatalErrorDispatch);
    llvm::remove_bad_alloc_error_handler();
    llvm::install_bad_alloc_error_handler(BadAllocDispatch);
  });
}

void InstallClientErrorHandler(ZeltoFatalErrorHandler handler) {
  InstallLibraryErrorHandlers();
  // Only the first call of the process installs anything, also after a removal.
  static std::atomic<int> ErrorHandlerOnceFlag{0};
  int idle = 0;
  if (!ErrorHandlerOnceFlag.compare_exchange_strong(idle, 1)) {
    while (ErrorHandlerOnceFlag.load() != 2) {
    }
    return;
  }
  ClientHandler.store(handler);
  ErrorHandlerOnceFlag.store(2);
}

void RemoveClientErrorHandler() { ClientHandler.store(nullptr); }

} // namespace zelto
