// Exported functions: linking.
#include "jit_link/linker.h"

#include "zelto.h"

#include <string>

using namespace zelto;

extern "C" {

ZELTO_API bool zelto_IsLinkingSupported(void) { return true; }

ZELTO_API void zelto_LinkSanitizeArgs(int32_t argc, const char **argv) {}

// Returns 0 on success and 1 on failure, a refused command line included. The whole output arrives
// in one call after the link, even when it is empty, and is valid only during that call.
ZELTO_API int32_t zelto_Link(int32_t argc, const char **argv, void *user,
                             ZeltoLinkOutputCallback callback) {
  std::string output;
  bool succeeded = RunLinker(argc, argv, output);
  if (callback)
    callback(user, output.data(), output.size());
  return succeeded ? 0 : 1;
}

} // extern "C"
