/* Processor-feature query of the shared module for AArch64 (Linux and Android, through
 * the auxiliary vector).
 *
 * "zelto.cpu_get_feature_armv8" returns a bit set:
 *   bit 0 Advanced SIMD   bit 1 half-precision arithmetic (scalar and vector)
 *   bit 2 dot product     bit 3 SVE     bit 4 LSE atomics */
unsigned long getauxval(unsigned long type);

int zelto_cpu_get_feature(void) __asm__("zelto.cpu_get_feature_armv8");

enum { AT_HWCAP = 16 };
enum {
  HWCAP_ATOMICS = 1ul << 8,
  HWCAP_ASIMD = 1ul << 1,
  HWCAP_FPHP = 1ul << 9,
  HWCAP_ASIMDHP = 1ul << 10,
  HWCAP_ASIMDDP = 1ul << 20,
  HWCAP_SVE = 1ul << 22,
};

int zelto_cpu_get_feature(void) {
  unsigned long hwcap = getauxval(AT_HWCAP);
  int bits = 0;
  if (hwcap & HWCAP_ASIMD) bits |= 1 << 0;
  if ((hwcap & HWCAP_FPHP) && (hwcap & HWCAP_ASIMDHP)) bits |= 1 << 1;
  if (hwcap & HWCAP_ASIMDDP) bits |= 1 << 2;
  if (hwcap & HWCAP_SVE) bits |= 1 << 3;
  if (hwcap & HWCAP_ATOMICS) bits |= 1 << 4;
  return bits;
}
