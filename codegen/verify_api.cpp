// Exported functions: verification and cross-checking of per-CPU modules.
#include "context/handles.h"
#include "codegen/verify.h"
#include "codegen/verify_cross_cpu.h"

#include <vector>

using namespace zelto;

extern "C" {

// The module handle is dereferenced before any check runs, so it must name a live module; only the
// callback may be null.
ZELTO_API int32_t zelto_VerifyModule(ZeltoModule module, void *user, ZeltoWriteCallback callback) {
  return VerifyModule(*fromHandle(module), user, callback);
}

ZELTO_API bool zelto_CrossVerifyModulesForDispatch(const ZeltoModule *modules,
                                                   const int32_t *identities, int32_t count,
                                                   void *user,
                                                   ZeltoCrossVerifyCallback callback) {
  // Handles are unwrapped in order, so list[i] still matches identities[i]; both arrays need count
  // entries. A count of zero or less leaves the list empty, and the result is false.
  std::vector<const llvm::Module *> list;
  for (int32_t index = 0; index < count; ++index)
    list.push_back(fromHandle(modules[index]));
  return CrossVerifyModulesForDispatch(list, identities, user, callback);
}

} // extern "C"
