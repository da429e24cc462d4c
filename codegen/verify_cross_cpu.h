// Cross-checking modules compiled from one source for several CPUs: a link-once ODR function
// defined by modules of different identities would be merged into one by the linker.
#pragma once

#include "zelto.h"

#include <llvm/ADT/ArrayRef.h>

#include <cstdint>

namespace llvm {
class Module;
} // namespace llvm

namespace zelto {

// identities[i] belongs to modules[i]; modules of one identity may share definitions. Every
// conflict is reported (a null callback discards the text); true when there was one.
bool CrossVerifyModulesForDispatch(llvm::ArrayRef<const llvm::Module *> modules,
                                   const int32_t *identities, void *user,
                                   ZeltoCrossVerifyCallback callback);

} // namespace zelto
