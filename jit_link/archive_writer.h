// Static archives of object files, in the Darwin 64-bit BSD format ("__.SYMDEF_64").
#pragma once

#include <llvm/ADT/ArrayRef.h>
#include <llvm/ADT/STLFunctionalExtras.h>
#include <llvm/ADT/StringRef.h>

namespace zelto {

// Writes an archive of the input files, in order, at outputPath. Every error message goes
// to report, one call each. On failure nothing is left at outputPath that was not there
// before. True when the archive was written.
bool CreateArchive(llvm::StringRef outputPath, llvm::ArrayRef<const char *> inputPaths,
                   llvm::function_ref<void(llvm::StringRef message)> report);

} // namespace zelto
