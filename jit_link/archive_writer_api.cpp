// Exported functions: archives.
#include "jit_link/archive_writer.h"

#include "zelto.h"

#include <string>

using namespace zelto;

extern "C" {

// Returns false for a null output path, a negative count, or a null array with a positive count; a
// count of 0 may come with a null array. Each message is valid only during its callback call, and
// a null callback drops them.
ZELTO_API bool zelto_CreateArchive(const char *outputPath, const char **inputPaths,
                                   int32_t count, void *user,
                                   ZeltoLinkOutputCallback callback) {
  auto report = [&](llvm::StringRef message) {
    if (callback)
      callback(user, message.data(), message.size());
  };
  if (!outputPath) {
    report("zelto_CreateArchive: the output path is null");
    return false;
  }
  if (count < 0 || (count > 0 && !inputPaths)) {
    report("zelto_CreateArchive: no input paths for a count of " + std::to_string(count));
    return false;
  }
  return CreateArchive(outputPath, llvm::ArrayRef<const char *>(inputPaths, count), report);
}

} // extern "C"
