/*
 * Translates a platform, a CPU code and build options into an LLVM target machine, wrapped in a
 * record with the codes that describe it. The triple is built in layers: the platform gives the
 * start, the CPU code sets architecture and features, then object format and OS name are adjusted.
 * The target lookup needs the finished triple, and a failed lookup ends in a fatal error. The
 * record owns the machine until HandTargetMachineToEngine gives it away.
 */
#include "codegen/target_machine.h"

#include "context/damaged_contexts.h"
#include "context/fatal_error.h"
#include "context/host_x86_features.h"
#include "context/startup.h"
#include "intrinsics/cpu_target.h"

#include <llvm/MC/TargetRegistry.h>
#include <llvm/Support/CodeGen.h>
#include <llvm/Target/TargetMachine.h>
#include <llvm/Target/TargetOptions.h>
#include <llvm/TargetParser/SubtargetFeature.h>
#include <llvm/TargetParser/Triple.h>

#include <initializer_list>
#include <optional>
#include <string>

namespace zelto {
namespace {

// Platforms 3, 4, 5, 7, 9, 10 and 12 to 20 have no default CPU.
constexpr uint32_t kPlatformsRejectingAuto = 0x1FF6B8;

// The range test must come before the shift, since shifting by a negative or too large count is
// undefined. Platform 7 finds its bit set and is rejected; platform 8 finds it clear.
bool RejectsAuto(int32_t platform) {
  return platform >= 0 && platform <= 20 && ((kPlatformsRejectingAuto >> platform) & 1u);
}

// Keep this list equal to the PlatformTriple cases that append osVersion; elsewhere the version is
// ignored.
bool ReadsOsVersion(int32_t platform) {
  return platform == 4 || platform == 12 || platform == 18 || platform == 19;
}

// The triple a platform starts from, before the CPU code sets the architecture.
llvm::Triple PlatformTriple(int32_t platform, int32_t cpu, llvm::StringRef osVersion) {
  // An "unknown" or empty first part is a gap for ApplyCpu to fill: platform 3 with kCpuArmv7a
  // goes from "unknown--linux-android" to "armv7--linux-android".
  switch (platform) {
  case 0: case 8: case 14: case 15:
    return llvm::Triple("x86_64-pc-windows-msvc");
  case 1:
    return llvm::Triple("x86_64-apple-darwin");
  case 2:
    return llvm::Triple("x86_64-pc-linux");
  case 3:
    return llvm::Triple("unknown--linux-android");
  case 4:
    return llvm::Triple("unknown-apple-ios" + osVersion.str());
  case 5:
    return llvm::Triple("x86_64-scei-ps4");
  case 7:
    return llvm::Triple(cpu == kCpuWasm64 ? "wasm64-unknown-unknown" : "wasm32-unknown-unknown");
  case 9:
    return llvm::Triple("aarch64--linux-android");
  case 10: case 20:
    return llvm::Triple("aarch64-nvidia-freebsd");
  case 12:
    return llvm::Triple("unknown-apple-tvos" + osVersion.str());
  case 13:
    return llvm::Triple("-unknown-linux");
  case 16:
    return llvm::Triple("x86_64-sie-ps5");
  case 17:
    return llvm::Triple("-unknown-qnxnto");
  case 18: case 19:
    return llvm::Triple("unknown-apple-xros" + osVersion.str());
  default: // 6, 11 and unknown codes: only what the CPU code sets
    return llvm::Triple();
  }
}

void AddFeatures(llvm::SubtargetFeatures &features, std::initializer_list<const char *> names) {
  // AddFeature prefixes a plain name with "+" but keeps a sign already present, so "sse2" becomes
  // "+sse2" while "-simd128" stays a disabled feature.
  for (const char *name : names)
    features.AddFeature(name, /*Enable=*/true);
}

// Sets the architecture of an explicit CPU code (1 to 13) and collects its features; other
// codes add nothing.
void ApplyCpu(int32_t cpu, bool wasmThreads, llvm::Triple &triple,
              llvm::SubtargetFeatures &features) {
  switch (cpu) {
  case kCpuX86Sse2:
    triple.setArch(llvm::Triple::x86);
    AddFeatures(features, {"sse2", "sse"});
    break;
  case kCpuX86Sse4:
    triple.setArch(llvm::Triple::x86);
    AddFeatures(features, {"sse4.2", "sse4.1", "ssse3", "sse3", "sse2", "sse"});
    break;
  case kCpuX64Sse2:
    triple.setArch(llvm::Triple::x86_64);
    AddFeatures(features, {"sse2", "sse"});
    break;
  // The three codes build on each other: kCpuAvx2 gets its own five features, then "avx", then the
  // shared list; kCpuAvx skips the first group and kCpuX64Sse4 the first two.
  case kCpuX64Sse4:
  case kCpuAvx:
  case kCpuAvx2:
    triple.setArch(llvm::Triple::x86_64);
    if (cpu == kCpuAvx2)
      AddFeatures(features, {"avx2", "fma", "f16c", "bmi", "bmi2"});
    if (cpu != kCpuX64Sse4)
      AddFeatures(features, {"avx"});
    AddFeatures(features,
                {"crc32", "popcnt", "sse4.2", "sse4.1", "ssse3", "sse3", "sse2", "sse"});
    break;
  // No architecture is set here, so the wasm triple has to come from platform 7 or from the JIT
  // branch of CreateTargetMachineRecord.
  case kCpuWasm32:
  case kCpuWasm64:
    AddFeatures(features, {"-simd128"});
    if (wasmThreads)
      AddFeatures(features, {"atomics", "bulk-memory", "mutable-globals"});
    break;
  case kCpuArmv7a:
    // Setting the name instead of the enum keeps the v7 sub-architecture in the triple.
    triple.setArchName("armv7");
    AddFeatures(features, {"neon", "armv7-a", "thumb-mode", "dsp", "vfp3"});
    break;
  case kCpuArmv8a:
    triple.setArch(llvm::Triple::aarch64);
    AddFeatures(features, {"fp-armv8"});
    break;
  case kCpuArmThumb2:
    triple.setArchName("thumbv7a");
    AddFeatures(features, {"neon"});
    break;
  case kCpuArmv8aHalfFp:
    triple.setArch(llvm::Triple::aarch64);
    AddFeatures(features, {"fullfp16", "dotprod", "crypto", "crc", "rdm", "lse", "pauth", "bti"});
    break;
  case kCpuArmv9a:
    triple.setArch(llvm::Triple::aarch64);
    AddFeatures(features, {"v9a", "sve2"});
    break;
  default:
    break;
  }
}

[[noreturn]] void ReportNoTarget(const llvm::Triple &triple) {
  std::string message = "Can't find target using triple: " + triple.str() + " Enabled targets: ";
  for (const llvm::Target &target : llvm::TargetRegistry::targets())
    message += std::string("     ") + target.getName() + " -- " + target.getShortDescription();
  ReportFatalError(message);
}


} // namespace

// Levels outside 3 to 6 fall back to SSE2, the x64 baseline.
int32_t TargetCpuFromHostFeatureLevel(int level) {
  switch (level) {
  case 3: case 4:
    return kCpuX64Sse4;
  case 5:
    return kCpuAvx;
  case 6:
    return kCpuAvx2;
  default:
    return kCpuX64Sse2;
  }
}

int32_t GetTargetCpuFromHost() { return TargetCpuFromHostFeatureLevel(GetHostX86FeatureLevel()); }

TargetMachineRecord *CreateTargetMachineRecord(const TargetMachineRequest &request) {
  // The start-up registers the targets with their MC layers, which a machine needs: a
  // client that makes a machine before its first context gets a working machine, not a crash.
  RunProcessStartupOnce();
  const int32_t platform = request.platform;

  // JIT requests leave the relocation model unset, so the target picks its default. Outside x86
  // they use the large code model, which does not assume that symbols lie close to the code.
  std::optional<llvm::Reloc::Model> relocationModel;
  llvm::CodeModel::Model codeModel = llvm::CodeModel::Small;
  if (!request.forJit)
    relocationModel = llvm::Reloc::PIC_;
  else if (!IsX86TargetCpu(request.cpu))
    codeModel = llvm::CodeModel::Large;

  const char *osVersion =
      ReadsOsVersion(platform) && request.osVersion ? request.osVersion : "";
  llvm::Triple triple = PlatformTriple(platform, request.cpu, osVersion);
  // Platforms 18 and 19 start from the same triple; the simulator environment is what separates
  // them.
  if (platform == 19)
    triple.setEnvironment(llvm::Triple::Simulator);
  else if (platform == 0 || platform == 8 || platform == 14 || platform == 15)
    triple.setEnvironment(llvm::Triple::MSVC);
  else if (platform == 3 || platform == 9)
    triple.setEnvironment(llvm::Triple::Android);

  int32_t cpu = request.cpu;
  llvm::SubtargetFeatures features;
  // Ahead-of-time builds replace auto with a concrete code, which the record then stores.
  // Platforms 6, 8 and 11 are neither given a default nor rejected, so they continue with no
  // features.
  if (cpu == kCpuAuto) {
    if (platform == 0 || platform == 1 || platform == 2) {
      if (request.forJit) {
        // The record keeps "auto"; the code only picks the host's features.
        ApplyCpu(GetTargetCpuFromHost(), false, triple, features);
      } else {
        cpu = kCpuX64Sse4;
        ApplyCpu(cpu, false, triple, features);
      }
    } else if (RejectsAuto(platform)) {
      ReportFatalError("Platform does not support auto target!");
    }
  } else {
    ApplyCpu(cpu, request.wasmThreads, triple, features);
  }

  if (!request.forJit) {
    switch (request.objectFormat) {
    case 0: triple.setObjectFormat(llvm::Triple::ELF); break;
    case 1: triple.setObjectFormat(llvm::Triple::COFF); break;
    case 2: triple.setObjectFormat(llvm::Triple::MachO); break;
    case 3: triple.setObjectFormat(llvm::Triple::Wasm); break;
    default: break;
    }
    if (platform == 1)
      triple.setOSName("darwin13");
  } else if (platform == 1) {
    triple.setObjectFormat(llvm::Triple::MachO);
    triple.setOSName("darwin13");
  } else if (cpu == kCpuWasm32 || cpu == kCpuWasm64) {
    // The assignment discards the platform's triple and its environment, so the object format must
    // be set afterwards.
    triple = llvm::Triple(cpu == kCpuWasm64 ? "wasm64-unknown-unknown" : "wasm32-unknown-unknown");
    triple.setObjectFormat(llvm::Triple::Wasm);
  } else if (platform == 0) {
    triple.setObjectFormat(llvm::Triple::COFF);
    if (IsX64TargetCpu(cpu))
      codeModel = llvm::CodeModel::Large;
  } else {
    triple.setObjectFormat(llvm::Triple::ELF);
  }

  std::string error;
  // With an empty architecture name the registry goes by the triple alone.
  const llvm::Target *target = llvm::TargetRegistry::lookupTarget("", triple, error);
  if (!target)
    ReportNoTarget(triple);

  llvm::TargetOptions options;
  llvm::CodeGenOptLevel level = llvm::CodeGenOptLevel::None;
  // Levels other than 2 and 3, including 1, generate code without optimisation through fast
  // instruction selection.
  if (request.optLevel == 2) {
    level = llvm::CodeGenOptLevel::Default;
  } else if (request.optLevel == 3) {
    level = llvm::CodeGenOptLevel::Aggressive;
  } else {
    options.EnableFastISel = true;
  }
  // Strict keeps separate multiplies and adds from being fused, which would change rounding. Fast
  // allows it, and other modes keep LLVM's default.
  if (request.floatMode == 2)
    options.AllowFPOpFusion = llvm::FPOpFusion::Strict;
  else if (request.floatMode == 3)
    options.AllowFPOpFusion = llvm::FPOpFusion::Fast;
  if (platform == 17 && cpu == kCpuArmv7a)
    options.FloatABIType = llvm::FloatABI::Hard;

  auto *record = new TargetMachineRecord;
  // The empty CPU name means the feature string alone describes the hardware. The JIT argument is
  // false for JIT requests too; their differences are already in the relocation and code models.
  record->targetMachine = target->createTargetMachine(
      triple, /*CPU=*/"", features.getString(), options, relocationModel, codeModel, level,
      /*JIT=*/false);
  record->platform = platform;
  record->cpu = cpu;
  record->floatPrecision = request.floatPrecision;
  record->floatMode = request.floatMode;
  record->branchProtection = request.branchProtection;
  return record;
}

// Null is accepted. After a hand-over only the record is deleted, because the engine then owns the
// machine and a second delete would free it twice.
void DestroyTargetMachineRecord(TargetMachineRecord *record) {
  if (!record)
    return;
  if (record->ownsTargetMachine)
    DestroyTargetMachineUnlessDamaged(record->targetMachine);
  delete record;
}

// The record keeps its pointer for reading, so that pointer is valid only as long as the new owner
// keeps the machine.
llvm::TargetMachine *HandTargetMachineToEngine(TargetMachineRecord &record) {
  record.ownsTargetMachine = false;
  return record.targetMachine;
}

} // namespace zelto
