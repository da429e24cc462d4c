/*
 * Reads the processor's CPUID leaves into a snapshot, decodes that into a feature word and a
 * vendor code, and keeps both in two file-level variables. The decoders work on the snapshot alone
 * and touch no hardware, so they also accept hand-made values. DetectHostX86Features fills the
 * variables once, at load; the word and vendor getters just read them, while the level getter asks
 * for detection first.
 */
#include "context/host_x86_features.h"

#include <cpuid.h>

namespace zelto {
namespace {

// Both variables need constant initialisers: the load-time constructor can run before dynamic
// initialisation, which would otherwise overwrite its results.
uint32_t HostX86FeatureWord = 0;
int HostX86Vendor = kX86VendorUnknown;

bool Bit(uint32_t reg, unsigned bit) { return (reg >> bit) & 1u; }

X86CpuidSnapshot ReadHostCpuid() {
  X86CpuidSnapshot s;
  unsigned eax, ebx, ecx, edx;
  __cpuid(0, eax, ebx, ecx, edx);
  s.maxLeaf = eax;
  s.vendorEbx = ebx;
  if (s.maxLeaf == 0)
    return s;
  __cpuid(1, eax, ebx, ecx, edx);
  s.leaf1Ecx = ecx;
  s.leaf1Edx = edx;
  // XGETBV faults as an invalid opcode unless the operating system has enabled it, which bit 27
  // (OSXSAVE) reports. When it is skipped, xcr0 stays 0.
  if (Bit(ecx, 27) && Bit(ecx, 28)) {
    unsigned lo, hi;
    __asm__ volatile("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
    s.xcr0 = (uint64_t(hi) << 32) | lo;
  }
  if (s.maxLeaf >= 7) {
    // Leaf 7 is divided into subleaves chosen by ECX, so the counted form is needed to select
    // subleaf 0.
    __cpuid_count(7, 0, eax, ebx, ecx, edx);
    s.leaf7Ebx = ebx;
    s.leaf7Ecx = ecx;
    s.leaf7Edx = edx;
  }
  __cpuid(0x80000000u, eax, ebx, ecx, edx);
  s.maxExtendedLeaf = eax;
  if (s.maxExtendedLeaf >= 0x80000001u) {
    __cpuid(0x80000001u, eax, ebx, ecx, edx);
    s.extendedLeaf1Ecx = ecx;
  }
  return s;
}

} // namespace

uint32_t DecodeX86FeatureWord(const X86CpuidSnapshot &s) {
  if (s.maxLeaf == 0)
    return 0;
  uint32_t word = 0;
  auto set = [&word](bool present, uint32_t feature) {
    if (present)
      word |= feature;
  };
  const uint32_t edx = s.leaf1Edx, ecx = s.leaf1Ecx;
  set(Bit(edx, 15), kX86Cmov);
  set(Bit(edx, 23), kX86Mmx);
  set(Bit(ecx, 23), kX86Popcnt);
  set(Bit(edx, 25), kX86Sse);
  set(Bit(edx, 26), kX86Sse2);
  set(Bit(ecx, 0), kX86Sse3);
  set(Bit(ecx, 9), kX86Ssse3);
  set(Bit(ecx, 19), kX86Sse41);
  set(Bit(ecx, 20), kX86Sse42);
  set(Bit(ecx, 12), kX86Fma);
  set(Bit(ecx, 29), kX86F16c);
  set(Bit(ecx, 25), kX86Aes);
  set(Bit(ecx, 1), kX86Pclmulqdq);

  // A CPU bit is not enough for AVX: the operating system must also save the wider registers. XCR0
  // bits 1 and 2 (0x6) cover XMM and YMM, and 0xE0 adds the three AVX-512 states. With xcr0 = 0x7,
  // AVX is usable and AVX-512 is not.
  const bool osxsaveAndAvx = Bit(ecx, 27) && Bit(ecx, 28);
  const bool avxUsable = osxsaveAndAvx && (s.xcr0 & 0x6) == 0x6;
  const bool avx512Usable = osxsaveAndAvx && (s.xcr0 & 0xE6) == 0xE6;
  set(avxUsable, kX86Avx);

  if (s.maxLeaf >= 7) {
    const uint32_t b = s.leaf7Ebx, c = s.leaf7Ecx, d = s.leaf7Edx;
    set(Bit(b, 3), kX86Bmi);
    set(avxUsable && Bit(b, 5), kX86Avx2);
    set(Bit(b, 9), kX86Erms);
    if (avx512Usable) {
      set(Bit(b, 16), kX86Avx512f);
      set(Bit(b, 31), kX86Avx512vl);
      set(Bit(b, 30), kX86Avx512bw);
      set(Bit(b, 17), kX86Avx512dq);
      set(Bit(b, 28), kX86Avx512cd);
      set(Bit(b, 27), kX86Avx512er);
      set(Bit(b, 26), kX86Avx512pf);
      set(Bit(c, 1), kX86Avx512vbmi);
      set(Bit(b, 21), kX86Avx512ifma);
      set(Bit(d, 2), kX86Avx5124vnniw);
      set(Bit(d, 3), kX86Avx5124fmaps);
      set(Bit(c, 14), kX86Avx512vpopcntdq);
    }
  }
  if (s.maxExtendedLeaf >= 0x80000001u) {
    set(Bit(s.extendedLeaf1Ecx, 6), kX86Sse4a);
    set(Bit(s.extendedLeaf1Ecx, 16), kX86Fma4);
    set(Bit(s.extendedLeaf1Ecx, 11), kX86Xop);
  }
  return word;
}

int DecodeX86Vendor(const X86CpuidSnapshot &s) {
  if (s.maxLeaf == 0)
    return kX86VendorOther;
  if (s.vendorEbx == 0x756E6547u) // "Genu"
    return kX86VendorIntel;
  if (s.vendorEbx == 0x68747541u) // "Auth"
    return kX86VendorAmd;
  return kX86VendorOther;
}

int X86FeatureLevelFromWord(uint32_t word) {
  // Ordered from the highest level down, so the first mask wholly contained in the word wins. A
  // word of 0x7B4 has AVX2 but lacks FMA and F16C (0xC000), so it fails 0xC7B4, passes 0x3B4 and
  // gives level 5.
  static const struct {
    int level;
    uint32_t mask;
  } levels[] = {{6, 0xC7B4}, {5, 0x3B4}, {4, 0x1B4}, {3, 0xB0}, {2, 0x30}, {1, 0x10}};
  for (const auto &entry : levels)
    if ((word & entry.mask) == entry.mask)
      return entry.level;
  return 0;
}

int DetectHostX86Features() {
  // The vendor doubles as the "has run" flag. DecodeX86Vendor never returns kX86VendorUnknown, so
  // one pass is enough to close this gate, even on a host with no leaves.
  if (HostX86Vendor != kX86VendorUnknown)
    return 0;
  const X86CpuidSnapshot cpuid = ReadHostCpuid();
  HostX86FeatureWord = DecodeX86FeatureWord(cpuid);
  HostX86Vendor = DecodeX86Vendor(cpuid);
  return cpuid.maxLeaf == 0 ? -1 : 0;
}

int GetHostX86FeatureLevel() {
  DetectHostX86Features();
  return X86FeatureLevelFromWord(HostX86FeatureWord);
}

uint32_t GetHostX86FeatureWord() { return HostX86FeatureWord; }
int GetHostX86Vendor() { return HostX86Vendor; }

// The library's first initialiser: the host is known before any other code runs.
__attribute__((constructor(101))) static void DetectHostX86FeaturesAtLoad() {
  DetectHostX86Features();
}

} // namespace zelto
