/*
 * Finds link-once ODR functions that modules of different identities both define, by walking the
 * modules in order and remembering who defined each name first. Declarations and other linkages
 * are skipped.
 */
#include "codegen/verify_cross_cpu.h"

#include <llvm/ADT/StringMap.h>
#include <llvm/IR/Function.h>
#include <llvm/IR/Module.h>

#include <string>

namespace zelto {

bool CrossVerifyModulesForDispatch(llvm::ArrayRef<const llvm::Module *> modules,
                                   const int32_t *identities, void *user,
                                   ZeltoCrossVerifyCallback callback) {

  // The identity of the first module that defined each name.
  llvm::StringMap<int32_t> firstDefiner;
  bool conflict = false;
  for (size_t index = 0; index < modules.size(); ++index) {
    const int32_t identity = identities[index];
    for (const llvm::Function &function : *modules[index]) {
      if (function.isDeclaration() || !function.hasLinkOnceODRLinkage())
        continue;
      // An existing entry is kept, so later modules are compared with the first definer only. One
      // name under identities 1, 2, 1 is reported once, for the second module.
      auto [entry, inserted] = firstDefiner.try_emplace(function.getName(), identity);
      if (inserted || entry->second == identity)
        continue;
      conflict = true;
      if (callback) {
        const std::string message =
            "'" + function.getName().str() + "' is defined LinkOnceODR across cpu modules\n";
        callback(user, message.data(), message.size());
      }
    }
  }
  return conflict;
}

} // namespace zelto
