/* Processor-feature query of the shared module for 32-bit and 64-bit x86.
 *
 * "zelto.cpu_get_feature_x86" / "zelto.cpu_get_feature_x86_64" return a bit set:
 *   bit 0 SSE2    bit 1 SSE3    bit 2 SSSE3   bit 3 SSE4.1   bit 4 SSE4.2
 *   bit 5 POPCNT  bit 6 AVX     bit 7 AVX2    bit 8 FMA      bit 9 F16C
 *   bit 10 BMI1   bit 11 BMI2   bit 12 AVX512F
 * AVX, AVX2, FMA, F16C and AVX512F are reported only when the operating system has
 * enabled the register state they need (XCR0). */
#include <cpuid.h>

#ifdef ZELTO_X86_64
#define FEATURE_QUERY_NAME "zelto.cpu_get_feature_x86_64"
#else
#define FEATURE_QUERY_NAME "zelto.cpu_get_feature_x86"
#endif

int zelto_cpu_get_feature(void) __asm__(FEATURE_QUERY_NAME);

static unsigned long long read_xcr0(void) {
  unsigned int lo, hi;
  __asm__ volatile(".byte 0x0f, 0x01, 0xd0" : "=a"(lo), "=d"(hi) : "c"(0));
  return ((unsigned long long)hi << 32) | lo;
}

int zelto_cpu_get_feature(void) {
  unsigned int eax, ebx, ecx, edx;
  unsigned int max_leaf = __get_cpuid_max(0, 0);
  if (max_leaf < 1)
    return 0;
  __cpuid(1, eax, ebx, ecx, edx);
  int bits = 0;
  if (edx & (1u << 26)) bits |= 1 << 0;
  if (ecx & (1u << 0)) bits |= 1 << 1;
  if (ecx & (1u << 9)) bits |= 1 << 2;
  if (ecx & (1u << 19)) bits |= 1 << 3;
  if (ecx & (1u << 20)) bits |= 1 << 4;
  if (ecx & (1u << 23)) bits |= 1 << 5;

  int avx_state = 0, avx512_state = 0;
  if ((ecx & (1u << 27)) && (ecx & (1u << 28))) {
    unsigned long long xcr0 = read_xcr0();
    avx_state = (xcr0 & 0x6) == 0x6;
    avx512_state = (xcr0 & 0xE6) == 0xE6;
  }
  if (avx_state) {
    bits |= 1 << 6;
    if (ecx & (1u << 12)) bits |= 1 << 8;
    if (ecx & (1u << 29)) bits |= 1 << 9;
  }
  if (max_leaf >= 7) {
    __cpuid_count(7, 0, eax, ebx, ecx, edx);
    if (avx_state && (ebx & (1u << 5))) bits |= 1 << 7;
    if (ebx & (1u << 3)) bits |= 1 << 10;
    if (ebx & (1u << 8)) bits |= 1 << 11;
    if (avx512_state && (ebx & (1u << 16))) bits |= 1 << 12;
  }
  return bits;
}
