/*
 * Creates file and block scopes through the module's DIBuilder, choosing the checksum form for
 * files.
 */
#include "context/debug_info_scopes.h"

#include "context/debug_info_module.h"

#include <llvm/IR/DebugInfoMetadata.h>

#include <optional>

namespace zelto {

llvm::DIFile *CreateDebugFile(DebugModule &debugModule, llvm::StringRef fileName,
                              llvm::StringRef directory, const char *checksum, int checksumKind) {
  // Stays empty, meaning no checksum, for a null text or kind 0. With a text, kind 1 gives SHA-1
  // and kind 2 gives SHA-256.
  std::optional<llvm::DIFile::ChecksumInfo<llvm::StringRef>> checksumInfo;
  if (checksum && checksumKind != kDebugChecksumNone)
    checksumInfo.emplace(checksumKind == kDebugChecksumSha1 ? llvm::DIFile::CSK_SHA1
                                                            : llvm::DIFile::CSK_SHA256,
                         llvm::StringRef(checksum));
  return debugModule.builder.createFile(fileName, directory, checksumInfo);
}

llvm::DILexicalBlockFile *CreateDebugLexicalBlock(DebugModule &debugModule, llvm::DIScope *scope,
                                                  llvm::DIFile *file) {
  // This node changes the file of an existing scope and carries no line or column of its own.
  return debugModule.builder.createLexicalBlockFile(scope, file, /*Discriminator=*/0);
}

} // namespace zelto
