// Host feature word and level computation from CPUID values, independent of this machine.
#include "context/host_x86_features.h"

#include <gtest/gtest.h>

using namespace zelto;

namespace {
// CPUID leaf bits by register.
constexpr uint32_t kEdxSse2 = 1u << 26, kEdxSse = 1u << 25;
// The bit positions follow the CPUID layout: leaf 1 reports these in ECX, and the Leaf7Ebx
// constants below belong to EBX of leaf 7. A bit tested in the wrong register would mean a
// different feature.
constexpr uint32_t kEcxSse3 = 1u << 0, kEcxSse41 = 1u << 19, kEcxSse42 = 1u << 20,
                   kEcxPopcnt = 1u << 23, kEcxFma = 1u << 12, kEcxF16c = 1u << 29,
                   kEcxOsxsave = 1u << 27, kEcxAvx = 1u << 28;
constexpr uint32_t kLeaf7EbxAvx2 = 1u << 5, kLeaf7EbxAvx512f = 1u << 16;

// Builds a snapshot whose maximum leaf is 0xD, so leaf 7 counts as present. The vendor word
// 0x756E6547 holds the bytes "Genu", lowest byte first.
X86CpuidSnapshot Intel(uint32_t ecx, uint32_t edx, uint32_t leaf7Ebx, uint64_t xcr0) {
  X86CpuidSnapshot s;
  s.maxLeaf = 0xD;
  s.vendorEbx = 0x756E6547u;
  s.leaf1Ecx = ecx;
  s.leaf1Edx = edx;
  s.leaf7Ebx = leaf7Ebx;
  s.xcr0 = xcr0;
  return s;
}

constexpr uint32_t kSse42Ecx = kEcxSse3 | kEcxSse41 | kEcxSse42 | kEcxPopcnt;
// The AVX bit is paired with OSXSAVE here; the "avx without osxsave" row leaves OSXSAVE out and
// drops to level 4.
constexpr uint32_t kAvxEcx = kSse42Ecx | kEcxOsxsave | kEcxAvx;
constexpr uint32_t kBaseEdx = kEdxSse | kEdxSse2;
} // namespace

TEST(HostX86FeatureLevel, FromCpuid) {
  struct Case {
    const char *what;
    X86CpuidSnapshot cpuid;
    int level;
  } cases[] = {
      {"no leaves", X86CpuidSnapshot{}, 0},
      {"sse only", Intel(0, kEdxSse, 0, 0), 0},
      {"sse2", Intel(0, kBaseEdx, 0, 0), 1},
      {"sse3", Intel(kEcxSse3, kBaseEdx, 0, 0), 2},
      {"sse4.1", Intel(kEcxSse3 | kEcxSse41, kBaseEdx, 0, 0), 3},
      {"sse4.2 without popcnt", Intel(kEcxSse3 | kEcxSse41 | kEcxSse42, kBaseEdx, 0, 0), 3},
      {"sse4.2 with popcnt", Intel(kSse42Ecx, kBaseEdx, 0, 0), 4},
      {"avx", Intel(kAvxEcx, kBaseEdx, 0, 0x7), 5},
      {"avx2 without f16c", Intel(kAvxEcx | kEcxFma, kBaseEdx, kLeaf7EbxAvx2, 0x7), 5},
      {"avx2 fma f16c", Intel(kAvxEcx | kEcxFma | kEcxF16c, kBaseEdx, kLeaf7EbxAvx2, 0x7), 6},
      {"avx state not enabled by the OS",
       Intel(kAvxEcx | kEcxFma | kEcxF16c, kBaseEdx, kLeaf7EbxAvx2, 0x3), 4},
      {"avx without osxsave", Intel(kSse42Ecx | kEcxAvx, kBaseEdx, kLeaf7EbxAvx2, 0x7), 4},
  };
  // Levels are cumulative, so one absent feature holds the result down. An xcr0 of 0x7 has the
  // x87, SSE and AVX state bits set; 0x3 lacks the AVX bit, so the full AVX2 set yields only 4.
  for (const Case &c : cases)
    EXPECT_EQ(X86FeatureLevelFromWord(DecodeX86FeatureWord(c.cpuid)), c.level) << c.what;
}

TEST(HostX86FeatureWord, Avx2AndAvx512NeedTheirRegisterState) {
  const uint32_t ecx = kAvxEcx | kEcxFma | kEcxF16c;
  const uint32_t ebx = kLeaf7EbxAvx2 | kLeaf7EbxAvx512f;
  EXPECT_EQ(DecodeX86FeatureWord(Intel(ecx, kBaseEdx, ebx, 0x7)) & (kX86Avx2 | kX86Avx512f),
            kX86Avx2);
  // 0xE7 adds bits 5 to 7, the AVX-512 register state, to 0x7.
  EXPECT_EQ(DecodeX86FeatureWord(Intel(ecx, kBaseEdx, ebx, 0xE7)) & (kX86Avx2 | kX86Avx512f),
            kX86Avx2 | kX86Avx512f);
  EXPECT_EQ(DecodeX86FeatureWord(Intel(ecx, kBaseEdx, ebx, 0x3)) & (kX86Avx2 | kX86Avx512f), 0u);
}

TEST(HostX86Vendor, FromVendorString) {
  X86CpuidSnapshot s = Intel(0, 0, 0, 0);
  EXPECT_EQ(DecodeX86Vendor(s), kX86VendorIntel);
  s.vendorEbx = 0x68747541u;
  EXPECT_EQ(DecodeX86Vendor(s), kX86VendorAmd);
  s.vendorEbx = 0x746E6543u; // "Cent"
  EXPECT_EQ(DecodeX86Vendor(s), kX86VendorOther);
  // An empty snapshot decodes to Other, not Unknown, which the detection test below relies on to
  // tell that detection ran.
  EXPECT_EQ(DecodeX86Vendor(X86CpuidSnapshot{}), kX86VendorOther);
}

TEST(HostX86Detection, RanAtLoad) {
  EXPECT_NE(GetHostX86Vendor(), kX86VendorUnknown);
  EXPECT_EQ(DetectHostX86Features(), 0);
  EXPECT_GE(GetHostX86FeatureLevel(), 1); // every x86-64 host has SSE2
}
