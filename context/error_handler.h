// Installation of the client's fatal-error handler, once per process.
#pragma once

#include "zelto.h"

namespace zelto {
void InstallClientErrorHandler(ZeltoFatalErrorHandler handler);
void RemoveClientErrorHandler();
} // namespace zelto
