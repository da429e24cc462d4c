// libFuzzer entry of the module reader: tests/fuzz/README.md says how to run it.
#include "read_module_target.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  zelto_fuzz::RunReadModuleTarget(data, size);
  return 0;
}
