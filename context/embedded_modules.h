// The raw bitcode images the library carries in its read-only data.
#pragma once

#include <llvm/ADT/StringRef.h>

namespace zelto {
llvm::StringRef SharedModuleImage();
// type 0 ARMv7 Neon, 1 AArch64 Advanced SIMD, 2 AArch64 half precision and dot product.
llvm::StringRef ArmNeonModuleImage(int type);
} // namespace zelto
