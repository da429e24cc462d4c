// What the pipeline benchmark's parts share: the host's target machine and the callbacks.
#pragma once

#include "zelto.h"

#include <cstdint>
#include <cstring>
#include <string>

namespace zelto_bench {

// x86-64 Linux for this host's CPU code, ahead of time, ELF.
inline ZeltoTargetMachine HostMachine(int32_t level) {
  return zelto_CreateTargetMachine(2, "", zelto_GetTargetCpuFromHost(), false, 0, 0, level, 0, 0,
                                   false);
}

// An object kept in memory, positioned writes patched in.
struct MemorySink {
  std::string bytes;
  static void Write(void *user, const char *data, size_t size) {
    static_cast<MemorySink *>(user)->bytes.append(data, size);
  }
  static void PositionedWrite(void *user, const char *data, size_t size, uint64_t offset) {
    std::string &bytes = static_cast<MemorySink *>(user)->bytes;
    if (offset + size <= bytes.size())
      std::memcpy(&bytes[offset], data, size);
  }
};

inline void IgnoreMessage(void *, const char *, size_t) {}
inline void IgnoreRemark(void *, int32_t, int32_t, const char *, uint64_t, const char *, uint64_t) {
}

} // namespace zelto_bench
