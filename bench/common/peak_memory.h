// The process's resident size and its peak since the last reset (Linux's VmHWM, which
// writing 5 to /proc/self/clear_refs sets back to the current size).
#pragma once

namespace zelto_bench {

long ResidentKiB();
long PeakResidentKiB();
// Starts a new peak at the current resident size; false where the kernel cannot.
bool ResetPeakResident();

} // namespace zelto_bench
