// LLVM's fatal-error and failed-allocation handlers, installed once per process: they end a
// contained run (context/contained_run.h) on the thread that raised the error, and otherwise
// pass the message to the client's handler, installed once per process, or print it.
#pragma once

#include "zelto.h"

namespace zelto {
void InstallClientErrorHandler(ZeltoFatalErrorHandler handler);
void RemoveClientErrorHandler();
// Puts the library's handlers in place of LLVM's defaults (once; later calls do nothing).
void InstallLibraryErrorHandlers();
} // namespace zelto
