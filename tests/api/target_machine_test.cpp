// Target machines for every platform and CPU code, ahead of time and for the just-in-time
// engine, and the fatal cases.
#include "support/test_support.h"
#include "codegen/target_machine.h"

#include <llvm/Target/TargetMachine.h>
#include <llvm/Target/TargetOptions.h>
#include <llvm/TargetParser/Triple.h>

#include <string>

using namespace zelto_test;
using llvm::Triple;

namespace {

// Checks zelto_CreateTargetMachine against a table of platform and CPU codes.
// EveryPlatformAndCpuCode walks the rows; CheckMachine builds one machine per mode, reads back
// what LLVM and the library's own record hold, and destroys the handle. Settings that are not in a
// row, such as the optimisation level, are derived from the row's index. Death tests cover
// combinations that must abort, and a last test makes a machine before any context. Record, the
// way into the internals, casts the opaque handle to the library's structure without taking
// ownership, so the reference holds only until the handle is destroyed.
const zelto::TargetMachineRecord &Record(ZeltoTargetMachine handle) {
  return *reinterpret_cast<const zelto::TargetMachineRecord *>(handle);
}

// The feature string each CPU code hands to LLVM.
std::string Features(int cpu, bool threads) {
  // The result is compared as a whole string, so the order and the signs of the features matter,
  // not just the set. A change in the library that only reorders them needs the same change here.
  switch (cpu) {
  case 1: return "+sse2,+sse";
  case 2: return "+sse4.2,+sse4.1,+ssse3,+sse3,+sse2,+sse";
  case 3: return "+sse2,+sse";
  // Code 4 is the list of code 2 with crc32 and popcnt in front; 5 adds avx in front of that, and
  // 6 adds avx2, fma, f16c, bmi and bmi2 in front of 5.
  case 4: return "+crc32,+popcnt,+sse4.2,+sse4.1,+ssse3,+sse3,+sse2,+sse";
  case 5: return "+avx,+crc32,+popcnt,+sse4.2,+sse4.1,+ssse3,+sse3,+sse2,+sse";
  case 6:
    return "+avx2,+fma,+f16c,+bmi,+bmi2,+avx,+crc32,+popcnt,+sse4.2,+sse4.1,+ssse3,+sse3,"
           "+sse2,+sse";
  case 7: case 13:
    // These two codes are the only ones for which the threads flag changes the string. SIMD stays
    // switched off either way; threads append atomics, bulk memory and mutable globals.
    return threads ? "-simd128,+atomics,+bulk-memory,+mutable-globals" : "-simd128";
  case 8: return "+neon,+armv7-a,+thumb-mode,+dsp,+vfp3";
  case 9: return "+fp-armv8";
  case 10: return "+neon";
  case 11: return "+fullfp16,+dotprod,+crypto,+crc,+rdm,+lse,+pauth,+bti";
  case 12: return "+v9a,+sve2";
  // Reached by codes that have no case of their own, such as 14 in the Linux rows, and by 0 where
  // it is not resolved to a real CPU code.
  default: return "";
  }
}

// Short names that keep each table row to a line or two.
constexpr auto ELF = Triple::ELF, COFF = Triple::COFF, MachO = Triple::MachO,
               Wasm = Triple::Wasm;
// CheckMachine also uses PIC directly, as the one relocation model it expects of every
// ahead-of-time machine.
constexpr auto PIC = llvm::Reloc::PIC_, Static = llvm::Reloc::Static;
// Marks a case whose ahead-of-time machine is fatal (see the death tests below).
constexpr const char *kFatal = nullptr;

// One platform and CPU combination with what is expected of it in both modes. The fields are
// filled by position in kCases, so a new field or a changed order means editing every row.
struct TargetCase {
  int platform;
  // Becomes part of the triple on the platforms that read it: platform 4 with "13.0" gives
  // "aarch64-apple-ios13.0". A "9.9" turning up in a triple elsewhere would fail the exact
  // comparison.
  const char *osVersion;
  int cpu;
  bool threads;
  // Chooses the suffix of the ahead-of-time triple: 0 gives "-elf", 1 "-coff", 2 "-macho", 3
  // "-wasm", and -1 adds none. The just-in-time triples carry a suffix whatever is passed here, as
  // in the Linux row with code 2 and -1, which expects "i386-pc-linux" ahead of time and
  // "i386-pc-linux-elf" for the engine.
  int objectFormat;
  // Ahead of time.
  const char *aotTriple;
  // Still has a definite value when the triple has no suffix, because LLVM then derives the format
  // from the rest of the triple: "x86_64-pc-windows-msvc" is COFF.
  Triple::ObjectFormatType aotFormat;
  // The code the record must hold, which differs from cpu only where 0 is resolved: platforms 0, 1
  // and 2 turn it into 4, while platform 8 keeps 0. In a kFatal row it is never read.
  int aotCpu;
  // For the just-in-time engine: the CPU code is stored as passed, the code model is Small
  // for codes 1 and 2 and Large otherwise, and the relocation model is LLVM's default for
  // the target (PIC for 64-bit Darwin and Windows, static elsewhere).
  const char *jitTriple;
  // Can differ from aotFormat for the same row: platform 4 is MachO ahead of time but ELF for the
  // engine, whereas platform 1 is MachO in both.
  Triple::ObjectFormatType jitFormat;
  // Needed only for this mode, since ahead of time the expectation is PIC throughout. On Windows
  // the value depends on the architecture: code 1 (i386) expects Static, code 3 (x86_64) expects
  // PIC.
  llvm::Reloc::Model jitReloc;
};

// osVersion "9.9" on platforms other than 4, 12, 18 and 19 checks that it is not read.
const TargetCase kCases[] = {
    // Windows x86-64.
    {0, "9.9", 0, false, 1, "x86_64-pc-windows-msvc-coff", COFF, 4,
     "x86_64-pc-windows-msvc-coff", COFF, PIC},
    {0, "9.9", 1, false, -1, "i386-pc-windows-msvc", COFF, 1, "i386-pc-windows-msvc-coff",
     COFF, Static},
    {0, "9.9", 2, false, 1, "i386-pc-windows-msvc-coff", COFF, 2, "i386-pc-windows-msvc-coff",
     COFF, Static},
    {0, "9.9", 3, false, 1, "x86_64-pc-windows-msvc-coff", COFF, 3,
     "x86_64-pc-windows-msvc-coff", COFF, PIC},
    {0, "9.9", 4, false, -1, "x86_64-pc-windows-msvc", COFF, 4, "x86_64-pc-windows-msvc-coff",
     COFF, PIC},
    {0, "9.9", 5, false, 1, "x86_64-pc-windows-msvc-coff", COFF, 5,
     "x86_64-pc-windows-msvc-coff", COFF, PIC},
    {0, "9.9", 6, false, 1, "x86_64-pc-windows-msvc-coff", COFF, 6,
     "x86_64-pc-windows-msvc-coff", COFF, PIC},
    // macOS.
    {1, "9.9", 0, false, 2, "x86_64-apple-darwin13-macho", MachO, 4,
     "x86_64-apple-darwin13-macho", MachO, PIC},
    {1, "9.9", 3, false, -1, "x86_64-apple-darwin13", MachO, 3, "x86_64-apple-darwin13-macho",
     MachO, PIC},
    {1, "9.9", 4, false, 2, "x86_64-apple-darwin13-macho", MachO, 4,
     "x86_64-apple-darwin13-macho", MachO, PIC},
    {1, "9.9", 5, false, 2, "x86_64-apple-darwin13-macho", MachO, 5,
     "x86_64-apple-darwin13-macho", MachO, PIC},
    {1, "9.9", 6, false, 2, "x86_64-apple-darwin13-macho", MachO, 6,
     "x86_64-apple-darwin13-macho", MachO, PIC},
    {1, "9.9", 9, false, 2, "aarch64-apple-darwin13-macho", MachO, 9,
     "aarch64-apple-darwin13-macho", MachO, PIC},
    {1, "9.9", 11, false, -1, "aarch64-apple-darwin13", MachO, 11,
     "aarch64-apple-darwin13-macho", MachO, PIC},
    {1, "9.9", 12, false, 2, "aarch64-apple-darwin13-macho", MachO, 12,
     "aarch64-apple-darwin13-macho", MachO, PIC},
    // Linux x86.
    {2, "9.9", 0, false, 0, "x86_64-pc-linux-elf", ELF, 4, "x86_64-pc-linux-elf", ELF, Static},
    {2, "9.9", 1, false, 0, "i386-pc-linux-elf", ELF, 1, "i386-pc-linux-elf", ELF, Static},
    {2, "9.9", 2, false, -1, "i386-pc-linux", ELF, 2, "i386-pc-linux-elf", ELF, Static},
    {2, "9.9", 3, false, 0, "x86_64-pc-linux-elf", ELF, 3, "x86_64-pc-linux-elf", ELF, Static},
    {2, "9.9", 4, false, 0, "x86_64-pc-linux-elf", ELF, 4, "x86_64-pc-linux-elf", ELF, Static},
    {2, "9.9", 5, false, 0, "x86_64-pc-linux-elf", ELF, 5, "x86_64-pc-linux-elf", ELF, Static},
    {2, "9.9", 6, false, -1, "x86_64-pc-linux", ELF, 6, "x86_64-pc-linux-elf", ELF, Static},
    {2, "9.9", 14, false, 0, "x86_64-pc-linux-elf", ELF, 14, "x86_64-pc-linux-elf", ELF,
     Static},
    // Android 32-bit Arm (and AArch64 codes).
    {3, "9.9", 8, false, 0, "armv7--linux-android-elf", ELF, 8, "armv7--linux-android-elf", ELF,
     Static},
    {3, "9.9", 9, false, -1, "aarch64--linux-android", ELF, 9, "aarch64--linux-android-elf",
     ELF, Static},
    {3, "9.9", 10, false, 0, "thumbv7a--linux-android-elf", ELF, 10,
     "thumbv7a--linux-android-elf", ELF, Static},
    {3, "9.9", 11, false, 0, "aarch64--linux-android-elf", ELF, 11,
     "aarch64--linux-android-elf", ELF, Static},
    {3, "9.9", 12, false, 0, "aarch64--linux-android-elf", ELF, 12,
     "aarch64--linux-android-elf", ELF, Static},
    // iOS: ELF for the just-in-time engine.
    {4, "13.0", 9, false, -1, "aarch64-apple-ios13.0", MachO, 9, "aarch64-apple-ios13.0-elf",
     ELF, PIC},
    {4, "13.0", 11, false, 2, "aarch64-apple-ios13.0-macho", MachO, 11,
     "aarch64-apple-ios13.0-elf", ELF, PIC},
    {4, "", 12, false, 2, "aarch64-apple-ios-macho", MachO, 12, "aarch64-apple-ios-elf", ELF,
     PIC},
    // PlayStation 4.
    {5, "9.9", 3, false, 0, "x86_64-scei-ps4-elf", ELF, 3, "x86_64-scei-ps4-elf", ELF, Static},
    {5, "9.9", 4, false, 0, "x86_64-scei-ps4-elf", ELF, 4, "x86_64-scei-ps4-elf", ELF, Static},
    {5, "9.9", 5, false, 0, "x86_64-scei-ps4-elf", ELF, 5, "x86_64-scei-ps4-elf", ELF, Static},
    {5, "9.9", 6, false, -1, "x86_64-scei-ps4", ELF, 6, "x86_64-scei-ps4-elf", ELF, Static},
    // Platform 6: only what the CPU code sets.
    {6, "9.9", 1, false, 0, "i386---elf", ELF, 1, "i386---elf", ELF, Static},
    {6, "9.9", 2, false, 0, "i386---elf", ELF, 2, "i386---elf", ELF, Static},
    {6, "9.9", 3, false, -1, "x86_64--", ELF, 3, "x86_64---elf", ELF, Static},
    {6, "9.9", 4, false, 0, "x86_64---elf", ELF, 4, "x86_64---elf", ELF, Static},
    {6, "9.9", 5, false, 0, "x86_64---elf", ELF, 5, "x86_64---elf", ELF, Static},
    {6, "9.9", 6, false, 0, "x86_64---elf", ELF, 6, "x86_64---elf", ELF, Static},
    {6, "9.9", 7, false, 3, kFatal, Wasm, 0, "wasm32-unknown-unknown-wasm", Wasm, Static},
    {6, "9.9", 8, false, 0, "armv7---elf", ELF, 8, "armv7---elf", ELF, Static},
    {6, "9.9", 9, false, 0, "aarch64---elf", ELF, 9, "aarch64---elf", ELF, Static},
    {6, "9.9", 10, false, -1, "thumbv7a--", ELF, 10, "thumbv7a---elf", ELF, Static},
    {6, "9.9", 11, false, 0, "aarch64---elf", ELF, 11, "aarch64---elf", ELF, Static},
    {6, "9.9", 12, false, 0, "aarch64---elf", ELF, 12, "aarch64---elf", ELF, Static},
    // WebAssembly.
    {7, "9.9", 7, false, 3, "wasm32-unknown-unknown-wasm", Wasm, 7,
     "wasm32-unknown-unknown-wasm", Wasm, Static},
    {7, "9.9", 7, true, -1, "wasm32-unknown-unknown", Wasm, 7, "wasm32-unknown-unknown-wasm",
     Wasm, Static},
    {7, "9.9", 13, false, 3, "wasm64-unknown-unknown-wasm", Wasm, 13,
     "wasm64-unknown-unknown-wasm", Wasm, Static},
    {7, "9.9", 13, true, 3, "wasm64-unknown-unknown-wasm", Wasm, 13,
     "wasm64-unknown-unknown-wasm", Wasm, Static},
    // Windows platform 8: "auto" adds nothing; ELF for the just-in-time engine.
    {8, "9.9", 0, false, 1, "x86_64-pc-windows-msvc-coff", COFF, 0,
     "x86_64-pc-windows-msvc-elf", ELF, PIC},
    {8, "9.9", 1, false, 1, "i386-pc-windows-msvc-coff", COFF, 1, "i386-pc-windows-msvc-elf",
     ELF, Static},
    {8, "9.9", 2, false, -1, "i386-pc-windows-msvc", COFF, 2, "i386-pc-windows-msvc-elf", ELF,
     Static},
    {8, "9.9", 3, false, 1, "x86_64-pc-windows-msvc-coff", COFF, 3,
     "x86_64-pc-windows-msvc-elf", ELF, PIC},
    {8, "9.9", 4, false, 1, "x86_64-pc-windows-msvc-coff", COFF, 4,
     "x86_64-pc-windows-msvc-elf", ELF, PIC},
    {8, "9.9", 5, false, 1, "x86_64-pc-windows-msvc-coff", COFF, 5,
     "x86_64-pc-windows-msvc-elf", ELF, PIC},
    {8, "9.9", 6, false, 1, "x86_64-pc-windows-msvc-coff", COFF, 6,
     "x86_64-pc-windows-msvc-elf", ELF, PIC},
    // Android AArch64.
    {9, "9.9", 9, false, 0, "aarch64--linux-android-elf", ELF, 9, "aarch64--linux-android-elf",
     ELF, Static},
    {9, "9.9", 11, false, -1, "aarch64--linux-android", ELF, 11, "aarch64--linux-android-elf",
     ELF, Static},
    {9, "9.9", 12, false, 0, "aarch64--linux-android-elf", ELF, 12,
     "aarch64--linux-android-elf", ELF, Static},
    // FreeBSD AArch64.
    {10, "9.9", 9, false, 0, "aarch64-nvidia-freebsd-elf", ELF, 9, "aarch64-nvidia-freebsd-elf",
     ELF, Static},
    {10, "9.9", 11, false, 0, "aarch64-nvidia-freebsd-elf", ELF, 11,
     "aarch64-nvidia-freebsd-elf", ELF, Static},
    {10, "9.9", 12, false, -1, "aarch64-nvidia-freebsd", ELF, 12, "aarch64-nvidia-freebsd-elf",
     ELF, Static},
    // Platform 11: as 6.
    {11, "9.9", 1, false, -1, "i386--", ELF, 1, "i386---elf", ELF, Static},
    {11, "9.9", 2, false, 0, "i386---elf", ELF, 2, "i386---elf", ELF, Static},
    {11, "9.9", 3, false, 0, "x86_64---elf", ELF, 3, "x86_64---elf", ELF, Static},
    {11, "9.9", 4, false, 0, "x86_64---elf", ELF, 4, "x86_64---elf", ELF, Static},
    {11, "9.9", 5, false, 0, "x86_64---elf", ELF, 5, "x86_64---elf", ELF, Static},
    {11, "9.9", 6, false, 0, "x86_64---elf", ELF, 6, "x86_64---elf", ELF, Static},
    {11, "9.9", 8, false, 0, "armv7---elf", ELF, 8, "armv7---elf", ELF, Static},
    {11, "9.9", 9, false, -1, "aarch64--", ELF, 9, "aarch64---elf", ELF, Static},
    {11, "9.9", 10, false, 0, "thumbv7a---elf", ELF, 10, "thumbv7a---elf", ELF, Static},
    {11, "9.9", 11, false, 0, "aarch64---elf", ELF, 11, "aarch64---elf", ELF, Static},
    {11, "9.9", 12, false, 0, "aarch64---elf", ELF, 12, "aarch64---elf", ELF, Static},
    {11, "9.9", 13, true, 3, kFatal, Wasm, 0, "wasm64-unknown-unknown-wasm", Wasm, Static},
    // tvOS.
    {12, "16.4", 9, false, 2, "aarch64-apple-tvos16.4-macho", MachO, 9,
     "aarch64-apple-tvos16.4-elf", ELF, PIC},
    {12, "16.4", 11, false, -1, "aarch64-apple-tvos16.4", MachO, 11,
     "aarch64-apple-tvos16.4-elf", ELF, PIC},
    {12, "16.4", 12, false, 2, "aarch64-apple-tvos16.4-macho", MachO, 12,
     "aarch64-apple-tvos16.4-elf", ELF, PIC},
    // Linux, any architecture.
    {13, "9.9", 1, false, 0, "i386-unknown-linux-elf", ELF, 1, "i386-unknown-linux-elf", ELF,
     Static},
    {13, "9.9", 2, false, 0, "i386-unknown-linux-elf", ELF, 2, "i386-unknown-linux-elf", ELF,
     Static},
    {13, "9.9", 3, false, 0, "x86_64-unknown-linux-elf", ELF, 3, "x86_64-unknown-linux-elf", ELF,
     Static},
    {13, "9.9", 4, false, 0, "x86_64-unknown-linux-elf", ELF, 4, "x86_64-unknown-linux-elf", ELF,
     Static},
    {13, "9.9", 5, false, 0, "x86_64-unknown-linux-elf", ELF, 5, "x86_64-unknown-linux-elf", ELF,
     Static},
    {13, "9.9", 6, false, -1, "x86_64-unknown-linux", ELF, 6, "x86_64-unknown-linux-elf", ELF,
     Static},
    {13, "9.9", 8, false, 0, "armv7-unknown-linux-elf", ELF, 8, "armv7-unknown-linux-elf", ELF,
     Static},
    {13, "9.9", 9, false, 0, "aarch64-unknown-linux-elf", ELF, 9, "aarch64-unknown-linux-elf",
     ELF, Static},
    {13, "9.9", 10, false, -1, "thumbv7a-unknown-linux", ELF, 10, "thumbv7a-unknown-linux-elf",
     ELF, Static},
    {13, "9.9", 11, false, 0, "aarch64-unknown-linux-elf", ELF, 11, "aarch64-unknown-linux-elf",
     ELF, Static},
    {13, "9.9", 12, false, 0, "aarch64-unknown-linux-elf", ELF, 12, "aarch64-unknown-linux-elf",
     ELF, Static},
    // Windows platforms 14 and 15.
    {14, "9.9", 1, false, 1, "i386-pc-windows-msvc-coff", COFF, 1, "i386-pc-windows-msvc-elf",
     ELF, Static},
    {14, "9.9", 2, false, 1, "i386-pc-windows-msvc-coff", COFF, 2, "i386-pc-windows-msvc-elf",
     ELF, Static},
    {14, "9.9", 3, false, 1, "x86_64-pc-windows-msvc-coff", COFF, 3,
     "x86_64-pc-windows-msvc-elf", ELF, PIC},
    {14, "9.9", 4, false, -1, "x86_64-pc-windows-msvc", COFF, 4, "x86_64-pc-windows-msvc-elf",
     ELF, PIC},
    {14, "9.9", 5, false, 1, "x86_64-pc-windows-msvc-coff", COFF, 5,
     "x86_64-pc-windows-msvc-elf", ELF, PIC},
    {14, "9.9", 6, false, 1, "x86_64-pc-windows-msvc-coff", COFF, 6,
     "x86_64-pc-windows-msvc-elf", ELF, PIC},
    {15, "9.9", 1, false, 1, "i386-pc-windows-msvc-coff", COFF, 1, "i386-pc-windows-msvc-elf",
     ELF, Static},
    {15, "9.9", 2, false, -1, "i386-pc-windows-msvc", COFF, 2, "i386-pc-windows-msvc-elf", ELF,
     Static},
    {15, "9.9", 3, false, 1, "x86_64-pc-windows-msvc-coff", COFF, 3,
     "x86_64-pc-windows-msvc-elf", ELF, PIC},
    {15, "9.9", 4, false, 1, "x86_64-pc-windows-msvc-coff", COFF, 4,
     "x86_64-pc-windows-msvc-elf", ELF, PIC},
    {15, "9.9", 5, false, 1, "x86_64-pc-windows-msvc-coff", COFF, 5,
     "x86_64-pc-windows-msvc-elf", ELF, PIC},
    {15, "9.9", 6, false, 1, "x86_64-pc-windows-msvc-coff", COFF, 6,
     "x86_64-pc-windows-msvc-elf", ELF, PIC},
    // PlayStation 5.
    {16, "9.9", 3, false, 0, "x86_64-sie-ps5-elf", ELF, 3, "x86_64-sie-ps5-elf", ELF, Static},
    {16, "9.9", 4, false, 0, "x86_64-sie-ps5-elf", ELF, 4, "x86_64-sie-ps5-elf", ELF, Static},
    {16, "9.9", 5, false, -1, "x86_64-sie-ps5", ELF, 5, "x86_64-sie-ps5-elf", ELF, Static},
    {16, "9.9", 6, false, 0, "x86_64-sie-ps5-elf", ELF, 6, "x86_64-sie-ps5-elf", ELF, Static},
    // QNX.
    {17, "9.9", 8, false, 0, "armv7-unknown-qnxnto-elf", ELF, 8, "armv7-unknown-qnxnto-elf", ELF,
     Static},
    {17, "9.9", 9, false, 0, "aarch64-unknown-qnxnto-elf", ELF, 9, "aarch64-unknown-qnxnto-elf",
     ELF, Static},
    {17, "9.9", 10, false, -1, "thumbv7a-unknown-qnxnto", ELF, 10, "thumbv7a-unknown-qnxnto-elf",
     ELF, Static},
    {17, "9.9", 11, false, 0, "aarch64-unknown-qnxnto-elf", ELF, 11,
     "aarch64-unknown-qnxnto-elf", ELF, Static},
    {17, "9.9", 12, false, 0, "aarch64-unknown-qnxnto-elf", ELF, 12,
     "aarch64-unknown-qnxnto-elf", ELF, Static},
    // visionOS device and simulator.
    {18, "1.2", 9, false, 2, "aarch64-apple-xros1.2-macho", MachO, 9, "aarch64-apple-xros1.2-elf",
     ELF, PIC},
    {18, "1.2", 11, false, -1, "aarch64-apple-xros1.2", MachO, 11, "aarch64-apple-xros1.2-elf",
     ELF, PIC},
    {18, "1.2", 12, false, 2, "aarch64-apple-xros1.2-macho", MachO, 12,
     "aarch64-apple-xros1.2-elf", ELF, PIC},
    {19, "2.0", 3, false, 2, "x86_64-apple-xros2.0-simulator-macho", MachO, 3,
     "x86_64-apple-xros2.0-simulator-elf", ELF, PIC},
    {19, "2.0", 6, false, -1, "x86_64-apple-xros2.0-simulator", MachO, 6,
     "x86_64-apple-xros2.0-simulator-elf", ELF, PIC},
    {19, "2.0", 9, false, 2, "aarch64-apple-xros2.0-simulator-macho", MachO, 9,
     "aarch64-apple-xros2.0-simulator-elf", ELF, PIC},
    {19, "2.0", 11, false, -1, "aarch64-apple-xros2.0-simulator", MachO, 11,
     "aarch64-apple-xros2.0-simulator-elf", ELF, PIC},
    {19, "2.0", 12, false, 2, "aarch64-apple-xros2.0-simulator-macho", MachO, 12,
     "aarch64-apple-xros2.0-simulator-elf", ELF, PIC},
    // FreeBSD AArch64, platform 20.
    {20, "9.9", 9, false, 0, "aarch64-nvidia-freebsd-elf", ELF, 9, "aarch64-nvidia-freebsd-elf",
     ELF, Static},
    {20, "9.9", 11, false, -1, "aarch64-nvidia-freebsd", ELF, 11, "aarch64-nvidia-freebsd-elf",
     ELF, Static},
    {20, "9.9", 12, false, 0, "aarch64-nvidia-freebsd-elf", ELF, 12,
     "aarch64-nvidia-freebsd-elf", ELF, Static},
    // Codes above 20 start from nothing, like 6.
    {21, "9.9", 4, false, 0, "x86_64---elf", ELF, 4, "x86_64---elf", ELF, Static},
};

// Codes 8 and 10 are the ones whose triples start with armv7 and thumbv7a. They need their own
// floating-point ABI expectation in CheckMachine.
bool IsArm32(int cpu) { return cpu == 8 || cpu == 10; }

// The settings every case is checked for besides its row: the optimisation level, the
// floating-point mode and the record's pass-through fields vary with the case's index.
struct Variation {
  // Runs from 0 to 4 and indexes the levels table in CheckMachine, which must keep five entries.
  int optLevel;
  // Also 0 to 4, as an index into the fusions table.
  int floatMode;
  // Has no LLVM counterpart checked here; like branchProtection, it is only compared with the
  // field in the record.
  int floatPrecision;
  int branchProtection;
};
// Spreads the settings over the rows instead of testing every combination. Index 7 gives level 2,
// float mode (7 + 2) % 5 = 4, precision 3 and branch protection 1. The offset of 2 keeps level and
// float mode from ever being equal, so swapping the two arguments would show up. The pattern
// repeats every 20 rows, and inserting a row shifts the settings of all rows after it.
Variation VariationOf(size_t index) {
  return {int(index % 5), int((index + 2) % 5), int(index % 4), int(index % 2)};
}

// Builds the machine of one row in one mode and compares everything that can be read back. The
// expectations use EXPECT so that one run reports every mismatch; only the two null checks stop
// early, and they leave just this call, so the caller goes on with the next row.
void CheckMachine(const TargetCase &c, size_t index, bool forJit) {
  // Every row fails at the same source lines, so the trace is what tells which row and mode a
  // failure belongs to.
  SCOPED_TRACE(testing::Message() << "platform " << c.platform << " cpu " << c.cpu
                                  << (c.threads ? " threads" : "")
                                  << (forJit ? " jit" : " aot"));
  const Variation v = VariationOf(index);
  // The order here is precision, level, float mode, branch protection, which is not the order of
  // Variation's members. All four are plain ints, so the compiler would not notice a swap.
  ZeltoTargetMachine handle = zelto_CreateTargetMachine(
      c.platform, c.osVersion, c.cpu, forJit, c.objectFormat, v.floatPrecision, v.optLevel,
      v.floatMode, v.branchProtection, c.threads);
  // Must be fatal: the next line dereferences the handle.
  ASSERT_NE(handle, nullptr);
  const zelto::TargetMachineRecord &record = Record(handle);
  const llvm::TargetMachine *machine = record.targetMachine;
  ASSERT_NE(machine, nullptr);

  // The engine's record keeps the code as passed, even 0, while ahead of time 0 may have been
  // replaced, as aotCpu says.
  const int storedCpu = forJit ? c.cpu : c.aotCpu;
  // For the engine, code 0 on platforms 0 to 2 takes its features from the machine running the
  // test. If the host reports 6, the AVX2 list is expected although the stored code is still 0.
  // The expected string for those rows therefore varies between hosts, and platform 8 is left out
  // because its 0 is not resolved.
  const int featureCpu = (forJit && c.cpu == 0 && c.platform <= 2) ? zelto_GetTargetCpuFromHost()
                                                                   : storedCpu;
  // Compares the spelling as well as the meaning, so the empty components in triples such as
  // "x86_64---elf" count too.
  EXPECT_EQ(machine->getTargetTriple().str(), forJit ? c.jitTriple : c.aotTriple);
  // Asks LLVM's parsed view of the triple, which shows that the suffix was understood and not
  // merely carried along as text.
  EXPECT_EQ(machine->getTargetTriple().getObjectFormat(), forJit ? c.jitFormat : c.aotFormat);
  EXPECT_EQ(machine->getTargetFeatureString().str(), Features(featureCpu, c.threads));
  EXPECT_EQ(machine->getTargetCPU().str(), "");
  // A Linux x86-64 row shows the difference between the modes: PIC ahead of time, Static for the
  // engine.
  EXPECT_EQ(machine->getRelocationModel(), forJit ? c.jitReloc : PIC);
  // The conditional operator binds more loosely than ||, so the whole condition picks the model:
  // Small for any ahead-of-time machine and for the i386 codes 1 and 2, Large for every other code
  // of the engine, 0 and the WebAssembly codes included.
  EXPECT_EQ(machine->getCodeModel(), !forJit || c.cpu == 1 || c.cpu == 2
                                         ? llvm::CodeModel::Small
                                         : llvm::CodeModel::Large);

  // Indexed by the level passed in. Levels 0, 1 and 4 generate code without optimisation, 2 maps
  // to Default and 3 to Aggressive.
  const llvm::CodeGenOptLevel levels[] = {
      llvm::CodeGenOptLevel::None, llvm::CodeGenOptLevel::None, llvm::CodeGenOptLevel::Default,
      llvm::CodeGenOptLevel::Aggressive, llvm::CodeGenOptLevel::None};
  EXPECT_EQ(machine->getOptLevel(), levels[v.optLevel]);
  // Fast instruction selection is expected exactly where the table above says None, that is for 0,
  // 1 and 4. The two expectations have to be changed together. LLVM keeps this option in a
  // bit-field, and the cast lets it be compared as a bool.
  EXPECT_EQ(bool(machine->Options.EnableFastISel), v.optLevel != 2 && v.optLevel != 3);
  // Indexed by the float mode: only 2 forbids fusing and only 3 allows it freely; 0, 1 and 4 stay
  // at Standard.
  const llvm::FPOpFusion::FPOpFusionMode fusions[] = {
      llvm::FPOpFusion::Standard, llvm::FPOpFusion::Standard, llvm::FPOpFusion::Strict,
      llvm::FPOpFusion::Fast, llvm::FPOpFusion::Standard};
  EXPECT_EQ(machine->Options.AllowFPOpFusion, fusions[v.floatMode]);
  // Only QNX with "armv7a" asks for hard floats; LLVM's Arm target settles the default of
  // the other 32-bit Arm triples on soft floats.
  const llvm::FloatABI::ABIType floatAbi =
      !IsArm32(c.cpu)                      ? llvm::FloatABI::Default
      : (c.platform == 17 && c.cpu == 8) ? llvm::FloatABI::Hard
                                           : llvm::FloatABI::Soft;
  // For example, code 8 is Hard on platform 17 but Soft on platform 3, code 10 is Soft even on
  // platform 17, and code 9 stays at Default.
  EXPECT_EQ(machine->Options.FloatABIType, floatAbi);

  EXPECT_EQ(record.platform, c.platform);
  // On a row with code 0 for the engine this must be 0 and not the host's code, although the
  // features above came from the host.
  EXPECT_EQ(record.cpu, storedCpu);
  EXPECT_EQ(record.floatPrecision, v.floatPrecision);
  // The mode is checked twice: here as passed, and above through the fusion setting derived from
  // it.
  EXPECT_EQ(record.floatMode, v.floatMode);
  EXPECT_EQ(record.branchProtection, v.branchProtection);
  // Comes last because record and machine both refer to what the handle owns.
  zelto_DestroyTargetMachine(handle);
}

// Adds nothing to ContextTest but a suite name of its own, so these tests can be selected together
// while keeping that fixture's set-up.
class TargetMachineTest : public ContextTest {};

} // namespace

// Both modes of a row receive the same index and so the same variation, which leaves the mode as
// the only difference between the two calls.
TEST_F(TargetMachineTest, EveryPlatformAndCpuCode) {
  for (size_t index = 0; index < std::size(kCases); ++index) {
    const TargetCase &c = kCases[index];
    // A null triple is kFatal. Creating that machine would end the whole test process, so such
    // rows are left to the death tests.
    if (c.aotTriple)
      CheckMachine(c, index, /*forJit=*/false);
    // Not guarded, because the rows that are fatal ahead of time still give the engine a machine:
    // platform 6 with code 7 yields "wasm32-unknown-unknown-wasm".
    CheckMachine(c, index, /*forJit=*/true);
  }
}

// Guards the table against losing a platform. One row is enough to mark a platform as seen; the
// CPU codes are not looked at.
TEST_F(TargetMachineTest, EveryAcceptedPlatformIsCovered) {
  // Every platform code 0 to 20 appears in the table with each CPU family it accepts.
  bool seen[21] = {};
  // The table also has a row for platform 21, which would index past the end of the array without
  // the bound in the loop.
  for (const TargetCase &c : kCases)
    if (c.platform <= 20)
      seen[c.platform] = true;
  // Goes through all the codes without stopping, so every missing platform is named in one run.
  for (int platform = 0; platform <= 20; ++platform)
    EXPECT_TRUE(seen[platform]) << platform;
}

// Requires the tests to run on an x86-64 host. The range 3 to 6 matches the x86_64 codes that
// Features lists from SSE2 up to AVX2, and CheckMachine relies on it for the engine's rows with
// code 0.
TEST_F(TargetMachineTest, HostCpuIsAnX64Code) {
  const int cpu = zelto_GetTargetCpuFromHost();
  EXPECT_GE(cpu, 3);
  EXPECT_LE(cpu, 6);
}

// Fatal cases. Each death test runs in a child process.
namespace {

// EXPECT_DEATH treats its text as a regular expression, while the expected message holds dots and
// parentheses that must match literally: "ios1.0" becomes "ios1\.0", and "(big endian)" gets a
// backslash before each parenthesis.
std::string RegexEscape(const std::string &text) {
  std::string escaped;
  for (char ch : text) {
    // Searches the set of special characters for ch. The doubled backslash in the literal is one
    // character of that set, so backslashes are escaped as well.
    if (std::string(".[]{}()\\*+?^$|").find(ch) != std::string::npos)
      escaped += '\\';
    escaped += ch;
  }
  return escaped;
}

// The targets registered by the first context, newest first, as LLVM's registry lists them.
const char kEnabledTargets[] =
    "     wasm64 -- WebAssembly 64-bit"
    "     wasm32 -- WebAssembly 32-bit"
    "     aarch64_32 -- AArch64 (little endian ILP32)"
    "     aarch64_be -- AArch64 (big endian)"
    "     aarch64 -- AArch64 (little endian)"
    "     arm64_32 -- ARM64 (little endian ILP32)"
    "     arm64 -- ARM64 (little endian)"
    "     x86-64 -- 64-bit X86: EM64T and AMD64"
    "     x86 -- 32-bit X86: Pentium-Pro and above"
    "     thumbeb -- Thumb (big endian)"
    "     thumb -- Thumb"
    "     armeb -- ARM (big endian)"
    "     arm -- ARM";

// The body of each death test. The context comes first because it registers the targets that the
// fatal message lists. Neither handle is kept, since the process is expected to abort inside the
// second call; if it returned, EXPECT_DEATH would report that the statement did not die.
void CreateMachine(int platform, int cpu, bool forJit, int objectFormat) {
  zelto_CreateContext();
  // The version "1.0" is what appears in expected triples such as "unknown-apple-ios1.0".
  zelto_CreateTargetMachine(platform, "1.0", cpu, forJit, objectFormat, 0, 2, 0, 0, false);
}

} // namespace

// GoogleTest runs suites whose names end in DeathTest before the others, so the child processes
// start before the ordinary tests have run.
TEST(TargetMachineDeathTest, AutoOnPlatformsWithoutDefaultCpu) {
  // The codes from 0 to 20 that are missing here behave differently: 0, 1, 2 and 8 accept code 0,
  // as the table shows, while 6 and 11 get past this check and fail later, when no target is
  // found, which the next test covers.
  for (int platform : {3, 4, 5, 7, 9, 10, 12, 13, 14, 15, 16, 17, 18, 19, 20})
    for (bool forJit : {false, true})
      EXPECT_DEATH(CreateMachine(platform, 0, forJit, -1),
                   "LLVM ERROR: Platform does not support auto target!")
          << "platform " << platform << (forJit ? " jit" : " aot");
}

// Covers combinations in which neither platform nor CPU code supplies a usable architecture. The
// triple quoted in the message shows how far it was built before LLVM's lookup failed.
TEST(TargetMachineDeathTest, NoTargetForTheTriple) {
  struct Case {
    int platform, cpu;
    bool forJit;
    // Has no effect on the suffix when forJit is set: platform 19 with format 2 still expects
    // "-elf", and platform 6 with -1 expects "---elf".
    int objectFormat;
    // Written as it appears in the message; RegexEscape is applied only when the pattern is put
    // together.
    const char *triple;
  } cases[] = {
      {6, 0, false, -1, ""},
      {6, 0, true, -1, "---elf"},
      {11, 0, false, 0, "---elf"},
      {11, 7, false, -1, ""},
      {6, 13, false, 3, "---wasm"},
      {21, 0, false, -1, ""},
      {3, 14, false, 0, "unknown--linux-android-elf"},
      {4, 20, false, -1, "unknown-apple-ios1.0"},
      {13, 14, true, -1, "-unknown-linux-elf"},
      {17, 99, false, -1, "-unknown-qnxnto"},
      {19, 14, true, 2, "unknown-apple-xros1.0-simulator-elf"},
  };
  // The pattern spells out the complete target list in order and closes with a newline, so
  // registering one more LLVM target, or the same ones in another order, fails every case until
  // kEnabledTargets is updated.
  for (const Case &c : cases)
    EXPECT_DEATH(CreateMachine(c.platform, c.cpu, c.forJit, c.objectFormat),
                 "LLVM ERROR: " +
                     RegexEscape(std::string("Can't find target using triple: ") + c.triple +
                                 " Enabled targets: " + kEnabledTargets) +
                     "\n")
        << "platform " << c.platform << " cpu " << c.cpu;
}

// Run as its own process by CTest, so no context exists yet when the machine is made.
TEST(TargetMachineBeforeContext, IsUsable) {
  // With no context to have registered the LLVM targets, creating the machine has to work on its
  // own.
  ZeltoTargetMachine machine = zelto_CreateTargetMachine(2, "", 4, false, -1, 0, 2, 0, 0, false);
  ASSERT_NE(machine, nullptr);
  // Created only now on purpose: moving it above the machine would remove what the test is about.
  ZeltoContext context = zelto_CreateContext();
  ZeltoModule module = zelto_BeginModule(context, "m");
  // Binding must give the module the machine's triple; the x86_64 expected below comes from
  // platform 2 with code 4.
  zelto_SetTargetMachineForModule(module, machine);
  EXPECT_EQ(M(module)->getTargetTriple().getArch(), llvm::Triple::x86_64);
  // The module goes before the context, because an LLVM module lives inside its context and must
  // not outlive it.
  zelto_DestroyModule(module);
  zelto_DestroyTargetMachine(machine);
  zelto_DestroyContext(context);
}
