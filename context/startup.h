// Process-wide start-up, done by the first context creation of the process.
#pragma once

namespace zelto {
void RunProcessStartupOnce();
// Sets the start-up's LLVM options again where nothing has set them since the last reset
// (LLD's drivers reset every option when they start a link). Before the start-up has run
// it does nothing: the start-up sets them all.
void ReapplyStartupOptions();
// How many times the start-up itself has run in this process (0 or 1).
int ProcessStartupRunCount();
} // namespace zelto
