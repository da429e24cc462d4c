// The clang flags that give the instruction set of a CPU code, for the benchmarks that build
// the same kernels with clang beside the library.
#pragma once

#include <cstdint>

inline const char *ClangCpuFlags(int32_t cpu) {
  switch (cpu) {
  case 6: return "-mavx2 -mfma -mf16c -mbmi -mbmi2 -mavx -mcrc32 -mpopcnt -msse4.2";
  case 5: return "-mavx -mcrc32 -mpopcnt -msse4.2";
  case 4: return "-mcrc32 -mpopcnt -msse4.2";
  default: return "";
  }
}
