// Host x86 feature detection, run once when the library is loaded.
#pragma once

#include <cstdint>

namespace zelto {

// The CPUID and XGETBV values the feature word is computed from.
struct X86CpuidSnapshot {
  uint32_t maxLeaf = 0;
  uint32_t vendorEbx = 0;
  uint32_t leaf1Ecx = 0, leaf1Edx = 0;
  uint32_t leaf7Ebx = 0, leaf7Ecx = 0, leaf7Edx = 0;
  uint32_t maxExtendedLeaf = 0;
  uint32_t extendedLeaf1Ecx = 0;
  uint64_t xcr0 = 0; // read only when leaf 1 reports OSXSAVE and AVX
};

// Bits of the host feature word.
enum HostX86Feature : uint32_t {
  kX86Cmov = 1u << 0, kX86Mmx = 1u << 1, kX86Popcnt = 1u << 2, kX86Sse = 1u << 3,
  kX86Sse2 = 1u << 4, kX86Sse3 = 1u << 5, kX86Ssse3 = 1u << 6, kX86Sse41 = 1u << 7,
  kX86Sse42 = 1u << 8, kX86Avx = 1u << 9, kX86Avx2 = 1u << 10, kX86Sse4a = 1u << 11,
  kX86Fma4 = 1u << 12, kX86Xop = 1u << 13, kX86Fma = 1u << 14, kX86F16c = 1u << 15,
  kX86Avx512f = 1u << 16, kX86Bmi = 1u << 17, kX86Erms = 1u << 18, kX86Aes = 1u << 19,
  kX86Pclmulqdq = 1u << 20, kX86Avx512vl = 1u << 21, kX86Avx512bw = 1u << 22,
  kX86Avx512dq = 1u << 23, kX86Avx512cd = 1u << 24, kX86Avx512er = 1u << 25,
  kX86Avx512pf = 1u << 26, kX86Avx512vbmi = 1u << 27, kX86Avx512ifma = 1u << 28,
  kX86Avx5124vnniw = 1u << 29, kX86Avx5124fmaps = 1u << 30, kX86Avx512vpopcntdq = 1u << 31,
};

// Vendor codes: 0 detection has not run, 1 Intel, 2 AMD, 3 other or no CPUID leaves.
enum HostX86VendorCode { kX86VendorUnknown = 0, kX86VendorIntel = 1, kX86VendorAmd = 2, kX86VendorOther = 3 };

uint32_t DecodeX86FeatureWord(const X86CpuidSnapshot &cpuid);
int DecodeX86Vendor(const X86CpuidSnapshot &cpuid);
// The level 0 (nothing) to 6 (AVX2 with FMA and F16C) of a feature word.
int X86FeatureLevelFromWord(uint32_t featureWord);

// Runs the detection unless it has run; returns -1 when CPUID reports no leaves.
int DetectHostX86Features();
int GetHostX86FeatureLevel();
uint32_t GetHostX86FeatureWord();
int GetHostX86Vendor();

} // namespace zelto
