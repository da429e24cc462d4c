// What the generators of the executed tests share: the optimiser's error report and the object
// stream's callbacks.
#pragma once

#include "zelto.h"

#include <llvm/IR/Module.h>
#include <llvm/IR/Verifier.h>
#include <llvm/Support/raw_ostream.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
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

// Verifies the module, writes its object to path and releases the module, the target machine
// and the context: 0 when the object was written, else 1 with the reason on standard error.
inline int WriteObjectAndRelease(ZeltoContext context, ZeltoTargetMachine machine,
                                 ZeltoModule handle, const std::string &path) {
  std::string errors;
  llvm::raw_string_ostream stream(errors);
  if (llvm::verifyModule(*reinterpret_cast<llvm::Module *>(handle), &stream)) {
    std::fprintf(stderr, "the module is not valid IR:\n%s\n", errors.c_str());
    return 1;
  }
  std::string object;
  zelto_WriteModuleObjectToMemory(machine, handle, &object, AppendBytes, OverwriteBytes);
  zelto_DestroyModule(handle);
  zelto_DestroyTargetMachine(machine);
  zelto_DestroyContext(context);
  if (object.empty()) {
    std::fprintf(stderr, "no object was written\n");
    return 1;
  }
  errno = 0;
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(object.data(), static_cast<std::streamsize>(object.size()));
  file.close();
  if (!file) {
    std::fprintf(stderr, "cannot write %s: %s\n", path.c_str(),
                 errno ? std::strerror(errno) : "unknown error");
    return 1;
  }
  return 0;
}

} // namespace zt_generate
