// The in-process linker: LLD's ELF, COFF, Mach-O and WebAssembly drivers run on a
// linker-style command line, with everything they print collected in one text.
#pragma once

#include <llvm/ADT/StringRef.h>

#include <string>

namespace zelto {

enum class LinkerFlavour { Unknown, Elf, Coff, MachO, Wasm };

// The driver a flavour word selects (compared without regard to ASCII case).
LinkerFlavour ParseLinkerFlavour(llvm::StringRef word);

// argv[0] is the program name the driver sees, argv[1] is ignored, argv[2] is the flavour
// word and the rest are the linker's own arguments. Appends the linker's standard output
// and error text, or the reason the command line was refused, to output. True when the
// link succeeded.
bool RunLinker(int argc, const char *const *argv, std::string &output);

} // namespace zelto
