// Source files and lexical blocks of a debug module.
#pragma once

#include <llvm/ADT/StringRef.h>

namespace llvm {
class DIFile;
class DILexicalBlockFile;
class DIScope;
} // namespace llvm

namespace zelto {

struct DebugModule;

// Checksum kinds of CreateDebugFile: 0 none, 1 SHA-1, any other SHA-256.
enum DebugChecksumKind : int { kDebugChecksumNone = 0, kDebugChecksumSha1 = 1 };

// A file with the checksum when a text and a non-zero kind are given.
llvm::DIFile *CreateDebugFile(DebugModule &debugModule, llvm::StringRef fileName,
                              llvm::StringRef directory, const char *checksum, int checksumKind);
llvm::DILexicalBlockFile *CreateDebugLexicalBlock(DebugModule &debugModule, llvm::DIScope *scope,
                                                  llvm::DIFile *file);

} // namespace zelto
