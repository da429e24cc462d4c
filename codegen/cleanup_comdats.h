// COMDATs for link-once definitions on targets whose linker merges them only through one.
#pragma once

namespace llvm {
class Module;
} // namespace llvm

namespace zelto {

// A link-once ODR function without a COMDAT gets the COMDAT of its own name; one that has a
// COMDAT keeps it.
void AddComdatsToLinkOnceFunctions(llvm::Module &module);

} // namespace zelto
