// Exported functions: host CPU query and target machines.
#include "context/handles.h"
#include "codegen/target_machine.h"

using namespace zelto;

extern "C" {

ZELTO_API int32_t zelto_GetTargetCpuFromHost(void) { return GetTargetCpuFromHost(); }

ZELTO_API ZeltoTargetMachine zelto_CreateTargetMachine(int32_t platform, const char *osVersion,
                                                       int32_t cpu, bool forJit,
                                                       int32_t objectFormat,
                                                       int32_t floatPrecision, int32_t optLevel,
                                                       int32_t floatMode,
                                                       int32_t branchProtection,
                                                       bool wasmThreads) {
  // Every field is overwritten here, so the defaults in TargetMachineRequest never apply: a caller
  // that wants no object format passes -1 itself. Setting fields by name matters because most are
  // int32_t, and a swapped pair would still compile.
  TargetMachineRequest request;
  request.platform = platform;
  // Only the pointer is stored, so the string has to stay valid until this call returns.
  request.osVersion = osVersion;
  request.cpu = cpu;
  request.forJit = forJit;
  request.objectFormat = objectFormat;
  request.floatPrecision = floatPrecision;
  request.optLevel = optLevel;
  request.floatMode = floatMode;
  request.branchProtection = branchProtection;
  request.wasmThreads = wasmThreads;
  return toHandle(CreateTargetMachineRecord(request));
}

// The handle must not be used after this call, whether or not an execution engine took over the
// target machine.
ZELTO_API void zelto_DestroyTargetMachine(ZeltoTargetMachine targetMachine) {
  DestroyTargetMachineRecord(fromHandle(targetMachine));
}

} // extern "C"
