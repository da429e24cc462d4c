#include "jit_link/archive_writer.h"

#include <llvm/Object/ArchiveWriter.h>
#include <llvm/Support/Error.h>
#include <llvm/Support/FileSystem.h>
#include <llvm/Support/Path.h>
#include <llvm/Support/raw_ostream.h>

#include <vector>

namespace zelto {
namespace {

// Writes the archive into a temporary file beside the output and renames it into place
// only once every byte has reached the file: a failed write (a full disk, a size limit)
// leaves neither a partial archive nor a replaced one behind.
llvm::Error WriteArchiveFile(llvm::StringRef outputPath,
                             llvm::ArrayRef<llvm::NewArchiveMember> members) {
  llvm::Expected<llvm::sys::fs::TempFile> temp =
      llvm::sys::fs::TempFile::create(outputPath + ".temp-archive-%%%%%%%.a");
  if (!temp)
    return temp.takeError();

  llvm::Error written = llvm::Error::success();
  {
    llvm::raw_fd_ostream out(temp->FD, /*shouldClose=*/false);
    written = llvm::writeArchiveToStream(out, members, llvm::SymtabWritingMode::NormalSymtab,
                                         llvm::object::Archive::K_DARWIN64,
                                         /*Deterministic=*/true, /*Thin=*/false);
    out.flush();
    if (!written && out.has_error())
      written = llvm::createFileError(temp->TmpName, out.error());
    // The error is taken over here; a stream destroyed with one pending ends the process.
    out.clear_error();
  }
  if (written) {
    if (llvm::Error discarded = temp->discard())
      return llvm::joinErrors(std::move(written), std::move(discarded));
    return written;
  }
  return temp->keep(outputPath);
}

} // namespace

bool CreateArchive(llvm::StringRef outputPath, llvm::ArrayRef<const char *> inputPaths,
                   llvm::function_ref<void(llvm::StringRef message)> report) {
  auto reportAll = [&](llvm::Error error) {
    llvm::handleAllErrors(std::move(error), [&](const llvm::ErrorInfoBase &info) {
      report(info.message());
    });
  };

  std::vector<llvm::NewArchiveMember> members;
  members.reserve(inputPaths.size());
  for (const char *path : inputPaths) {
    if (!path) {
      report("zelto_CreateArchive: an input path is null");
      return false;
    }
    llvm::Expected<llvm::NewArchiveMember> member =
        llvm::NewArchiveMember::getFile(path, /*Deterministic=*/true);
    if (!member) {
      reportAll(member.takeError());
      return false;
    }
    // Members are named by file name, as ar names them: the directory an input came from
    // must not show in the archive (nor make two runs from different places differ).
    member->MemberName = llvm::sys::path::filename(member->MemberName);
    members.push_back(std::move(*member));
  }

  if (llvm::Error error = WriteArchiveFile(outputPath, members)) {
    reportAll(std::move(error));
    return false;
  }
  return true;
}

} // namespace zelto
