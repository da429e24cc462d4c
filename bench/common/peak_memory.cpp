/*
 * Reads memory figures in KiB from the process's own status file and resets the recorded peak
 * through /proc. A figure is -1 when the file or field is missing.
 */
#include "peak_memory.h"

#include <cstdio>
#include <cstring>

namespace zelto_bench {
namespace {

long StatusField(const char *field) {
  std::FILE *status = std::fopen("/proc/self/status", "r");
  if (!status)
    return -1;
  char line[256];
  long value = -1;
  const size_t length = std::strlen(field);
  while (std::fgets(line, sizeof line, status)) {
    // The colon check keeps a field from matching a longer name.
    if (std::strncmp(line, field, length) == 0 && line[length] == ':') {
      std::sscanf(line + length + 1, "%ld", &value);
      break;
    }
  }
  std::fclose(status);
  return value;
}

} // namespace

long ResidentKiB() { return StatusField("VmRSS"); }
long PeakResidentKiB() { return StatusField("VmHWM"); }

bool ResetPeakResident() {
  std::FILE *refs = std::fopen("/proc/self/clear_refs", "w");
  if (!refs)
    return false;
  const bool written = std::fputs("5", refs) >= 0;
  // The write is buffered, so a refusal may only show at fclose.
  return std::fclose(refs) == 0 && written;
}

} // namespace zelto_bench
