// What the generators of the executed tests share: the optimiser's error report, the object
// stream's callbacks and whether the shared module has double-precision routines yet.
#pragma once

#include "zelto.h"

#include <llvm/IR/Function.h>
#include <llvm/IR/Module.h>

#include <cstdint>
#include <cstdio>
#include <string>

namespace zt_generate {

inline void ReportRemark(void *, int32_t code, int32_t severity, const char *, uint64_t,
                         const char *message, uint64_t length) {
  if (severity == 0)
    std::fprintf(stderr, "optimiser error %d: %.*s\n", code, static_cast<int>(length), message);
}

inline void AppendBytes(void *user, const char *data, size_t size) {
  static_cast<std::string *>(user)->append(data, size);
}
inline void OverwriteBytes(void *user, const char *data, size_t size, uint64_t offset) {
  static_cast<std::string *>(user)->replace(offset, size, data, size);
}

inline bool HasDoubleRoutines(ZeltoContext context) {
  for (llvm::Function &f : *reinterpret_cast<llvm::Module *>(zelto_GetSharedModule(context)))
    if (f.getName().starts_with("Sleef_") && f.arg_size() > 0 &&
        f.getArg(f.arg_size() - 1)->getType()->getScalarType()->isDoubleTy())
      return true;
  return false;
}

} // namespace zt_generate
