// Target machines made from a platform code and a CPU code, wrapped with the settings the
// rest of the back end consults.
#pragma once

#include <cstdint>

namespace llvm {
class TargetMachine;
} // namespace llvm

namespace zelto {

struct TargetMachineRecord {
  // Null when the target registered no constructor. Owned by the record until it is handed
  // to a just-in-time engine; after that the record only reads it.
  llvm::TargetMachine *targetMachine = nullptr;
  int32_t platform = 0;
  // The CPU code with "auto" resolved ahead of time; the just-in-time engine keeps 0.
  int32_t cpu = 0;
  int32_t floatPrecision = 0;
  int32_t floatMode = 0;
  int32_t branchProtection = 0;
  bool ownsTargetMachine = true;
};

// The arguments of zelto_CreateTargetMachine.
struct TargetMachineRequest {
  int32_t platform = 0;
  const char *osVersion = nullptr; // read for platforms 4, 12, 18 and 19 only
  int32_t cpu = 0;
  bool forJit = false;
  int32_t objectFormat = -1; // 0 ELF, 1 COFF, 2 MachO, 3 Wasm; read ahead of time only
  int32_t floatPrecision = 0;
  int32_t optLevel = 0;
  int32_t floatMode = 0;
  int32_t branchProtection = 0;
  bool wasmThreads = false; // read for CPU codes 7 and 13 only
};

// The CPU code a host x86 feature level (0 to 6) stands for.
int32_t TargetCpuFromHostFeatureLevel(int level);
int32_t GetTargetCpuFromHost();

// Fatal error for "auto" on a platform that rejects it and when no target fits the triple.
TargetMachineRecord *CreateTargetMachineRecord(const TargetMachineRequest &request);
void DestroyTargetMachineRecord(TargetMachineRecord *record);

// Gives the record's target machine to an execution engine, which deletes it from then on.
llvm::TargetMachine *HandTargetMachineToEngine(TargetMachineRecord &record);

} // namespace zelto
