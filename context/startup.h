// Process-wide start-up, done by the first context creation of the process.
#pragma once

namespace zelto {
void RunProcessStartupOnce();
// How many times the start-up itself has run in this process (0 or 1).
int ProcessStartupRunCount();
} // namespace zelto
