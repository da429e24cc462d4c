/*
 * Exposes the bitcode images linked into the library as views of the bytes between each pair of
 * bracketing symbols. Nothing is copied or parsed, so the views stay valid while the library is
 * loaded.
 */
#include "context/embedded_modules.h"

// Bracketing symbols of the images, defined by the generated embedded_images.S.
extern "C" {
// Declared as arrays so that each name stands for the symbol's address; a pointer would read the
// image's first bytes as an address.
extern const char ZeltoImage_SharedModule_begin[], ZeltoImage_SharedModule_end[];
extern const char ZeltoImage_ArmNeonModule0_begin[], ZeltoImage_ArmNeonModule0_end[];
extern const char ZeltoImage_ArmNeonModule1_begin[], ZeltoImage_ArmNeonModule1_end[];
extern const char ZeltoImage_ArmNeonModule2_begin[], ZeltoImage_ArmNeonModule2_end[];
}

namespace zelto {
namespace {
llvm::StringRef Image(const char *begin, const char *end) {
  return llvm::StringRef(begin, static_cast<size_t>(end - begin));
}
} // namespace

llvm::StringRef SharedModuleImage() {
  return Image(ZeltoImage_SharedModule_begin, ZeltoImage_SharedModule_end);
}

llvm::StringRef ArmNeonModuleImage(int type) {
  switch (type) {
  case 0:
    return Image(ZeltoImage_ArmNeonModule0_begin, ZeltoImage_ArmNeonModule0_end);
  case 1:
    return Image(ZeltoImage_ArmNeonModule1_begin, ZeltoImage_ArmNeonModule1_end);
  // Any type other than 0 and 1 selects this image.
  default:
    return Image(ZeltoImage_ArmNeonModule2_begin, ZeltoImage_ArmNeonModule2_end);
  }
}
} // namespace zelto
