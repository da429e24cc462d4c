// The module of the abort harnesses (abort_harness.c, abort_harness_windows.c): bounds
// checks that abort through the runtime's abort pointer, built through the C interface.
#pragma once

#include "zelto.h"

#include <cstdint>
#include <string>

struct AbortModuleOptions {
  // Aborts long-jump to the context that the module's run entry sets; else they trap.
  bool longJumps = false;
  // The context getter is compiled once per CPU (and so renamed), or a plain function.
  bool perCpuGetter = true;
  // Windows x64: exported entries save the XMM context for the abort trampoline.
  bool contextSave = false;
};

// Every symbol starts with the prefix and an underscore; "zelto_abort_Ptr" and the harness
// functions it calls are external.
void BuildAbortModule(ZeltoContext context, ZeltoModule module, const std::string &prefix,
                      const AbortModuleOptions &options);

// "<prefix>_install_trampoline", which puts the abort trampoline in front of the abort
// function that "zelto_abort_Ptr" holds.
void BuildTrampolineModule(ZeltoContext context, ZeltoModule module, const std::string &prefix);

// After optimisation at level 2 or 3: empty when the checked loop became 4- or 8-lane code
// that aborts through a lane variant of the conditional abort, else what is missing. (On
// 32-bit Arm LLVM keeps loops with the abort's float result scalar: NEON is not IEEE.)
std::string CheckVectorisedAbort(ZeltoModule module);
