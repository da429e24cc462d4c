// Helpers of the linking and archive tests: a scratch directory, object files compiled from
// IR text through the interface, zelto_Link on a linker command line, and external tools.
#pragma once

#include "zelto.h"

#include <gtest/gtest.h>
#include <llvm/ADT/SmallString.h>
#include <llvm/ADT/StringExtras.h>
#include <llvm/Support/FileSystem.h>
#include <llvm/Support/MemoryBuffer.h>
#include <llvm/Support/Path.h>
#include <llvm/Support/Program.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace zelto_test {

// A fresh directory, removed with everything in it at the end of the test.
class ScratchDirectory {
public:
  ScratchDirectory() {
    llvm::SmallString<128> created;
    if (llvm::sys::fs::createUniqueDirectory("zelto-link", created))
      ADD_FAILURE() << "cannot create a scratch directory";
    path_ = std::string(created);
  }
  ~ScratchDirectory() { llvm::sys::fs::remove_directories(path_); }
  ScratchDirectory(const ScratchDirectory &) = delete;
  ScratchDirectory &operator=(const ScratchDirectory &) = delete;

  const std::string &path() const { return path_; }
  std::string file(const std::string &name) const { return path_ + "/" + name; }

  // Every entry of the directory, by file name.
  std::vector<std::string> entries() const {
    std::vector<std::string> names;
    std::error_code error;
    for (llvm::sys::fs::directory_iterator it(path_, error), end; !error && it != end;
         it.increment(error))
      names.push_back(std::string(llvm::sys::path::filename(it->path())));
    return names;
  }

private:
  std::string path_;
};

inline bool FileExists(const std::string &path) { return llvm::sys::fs::exists(path); }

inline std::string ReadFile(const std::string &path) {
  auto buffer = llvm::MemoryBuffer::getFile(path, /*IsText=*/false,
                                            /*RequiresNullTerminator=*/false);
  return buffer ? std::string((*buffer)->getBuffer()) : std::string();
}

inline void WriteFile(const std::string &path, const std::string &contents) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << contents;
}

// Where an object is compiled for: the arguments of zelto_CreateTargetMachine that matter.
struct ObjectTarget {
  int32_t platform;
  int32_t cpu;
  int32_t objectFormat;
};
constexpr ObjectTarget kLinuxX64{2, 4, 0};
constexpr ObjectTarget kWindowsX64{0, 4, 1};
constexpr ObjectTarget kMacX64{1, 4, 2};
constexpr ObjectTarget kWasm32{7, 7, 3};

namespace detail {
inline void AppendBytes(void *user, const char *data, size_t size) {
  static_cast<std::string *>(user)->append(data, size);
}
inline void OverwriteBytes(void *user, const char *data, size_t size, uint64_t offset) {
  static_cast<std::string *>(user)->replace(offset, size, data, size);
}
inline void AppendMessage(void *user, const char *text, size_t length) {
  static_cast<std::string *>(user)->append(text, length);
}
} // namespace detail

// Reads the IR text through the interface, binds it to an ahead-of-time target machine of
// the target and writes its object file at path.
inline void CompileObject(const ObjectTarget &target, const std::string &irText,
                          const std::string &path) {
  ZeltoContext context = zelto_CreateContext();
  std::string errors;
  ZeltoModule module = zelto_ReadModule(context, irText.data(), irText.size(), &errors,
                                        detail::AppendMessage);
  ASSERT_NE(module, nullptr) << errors;
  ZeltoTargetMachine machine = zelto_CreateTargetMachine(
      target.platform, "", target.cpu, /*forJit=*/false, target.objectFormat,
      /*floatPrecision=*/0, /*optLevel=*/2, /*floatMode=*/0, /*branchProtection=*/0,
      /*wasmThreads=*/false);
  zelto_SetTargetMachineForModule(module, machine);
  std::string object;
  zelto_WriteModuleObjectToMemory(machine, module, &object, detail::AppendBytes,
                                  detail::OverwriteBytes);
  zelto_DestroyTargetMachine(machine);
  zelto_DestroyModule(module);
  zelto_DestroyContext(context);
  ASSERT_FALSE(object.empty());
  WriteFile(path, object);
}

struct LinkOutcome {
  int32_t result = -1;
  int calls = 0;
  std::string text;
};

inline void CollectLinkOutput(void *user, const char *text, size_t length) {
  auto *outcome = static_cast<LinkOutcome *>(user);
  ++outcome->calls;
  outcome->text.append(text, length);
}

// zelto_Link on the command line as given (program name, ignored element, flavour, ...).
inline LinkOutcome LinkCommandLine(const std::vector<std::string> &commandLine) {
  std::vector<const char *> argv;
  for (const std::string &argument : commandLine)
    argv.push_back(argument.c_str());
  LinkOutcome outcome;
  outcome.result = zelto_Link(static_cast<int32_t>(argv.size()), argv.data(), &outcome,
                              CollectLinkOutput);
  return outcome;
}

// zelto_Link with the flavour and the linker's own arguments.
inline LinkOutcome Link(const std::string &flavour, const std::vector<std::string> &arguments) {
  std::vector<std::string> commandLine{"lld", "ignored", flavour};
  commandLine.insert(commandLine.end(), arguments.begin(), arguments.end());
  return LinkCommandLine(commandLine);
}

// A tool of the system's path, or empty when it is not installed.
inline std::string FindTool(const std::string &name) {
  auto found = llvm::sys::findProgramByName(name);
  return found ? *found : std::string();
}

struct ToolRun {
  int status = -1;
  std::string output; // standard output and standard error
};

// Runs the program with the arguments (no shell) and collects what it prints.
inline ToolRun RunTool(const std::string &program, const std::vector<std::string> &arguments) {
  ToolRun run;
  llvm::SmallString<128> outputPath;
  if (llvm::sys::fs::createTemporaryFile("zelto-tool", "txt", outputPath))
    return run;
  std::vector<llvm::StringRef> argv{program};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  std::optional<llvm::StringRef> redirects[] = {std::nullopt, llvm::StringRef(outputPath),
                                                llvm::StringRef(outputPath)};
  run.status = llvm::sys::ExecuteAndWait(program, argv, std::nullopt, redirects);
  run.output = ReadFile(std::string(outputPath));
  llvm::sys::fs::remove(outputPath);
  return run;
}

// The ld.lld arguments the clang-22 driver would pass for these driver arguments (start
// files, C library, search paths), so that the link itself can go through zelto_Link.
inline std::vector<std::string> DriverLinkArguments(const std::vector<std::string> &driverArgs) {
  std::vector<std::string> arguments{"-fuse-ld=lld", "-###"};
  arguments.insert(arguments.end(), driverArgs.begin(), driverArgs.end());
  ToolRun run = RunTool(FindTool("clang-22"), arguments);
  // The driver prints each command as double-quoted words with backslash escapes.
  for (llvm::StringRef line : llvm::split(run.output, '\n')) {
    std::vector<std::string> words;
    for (size_t i = 0; i < line.size(); ++i) {
      if (line[i] != '"')
        continue;
      std::string word;
      for (++i; i < line.size() && line[i] != '"'; ++i)
        word += line[i] == '\\' && i + 1 < line.size() ? line[++i] : line[i];
      words.push_back(word);
    }
    if (!words.empty() && llvm::sys::path::filename(words.front()).starts_with("ld.lld"))
      return {words.begin() + 1, words.end()};
  }
  ADD_FAILURE() << "the driver shows no ld.lld command:\n" << run.output;
  return {};
}

// Writes the bound module's object into the directory, compiles the C runtime beside it
// with clang-22 and links both into the shared library at libraryPath with zelto_Link.
inline ::testing::AssertionResult LinkWithRuntime(const ScratchDirectory &dir,
                                                  ZeltoTargetMachine machine, ZeltoModule module,
                                                  const char *runtimeSource,
                                                  const std::string &libraryPath) {
  std::string object;
  zelto_WriteModuleObjectToMemory(machine, module, &object, detail::AppendBytes,
                                  detail::OverwriteBytes);
  if (object.empty())
    return ::testing::AssertionFailure() << "no object was written";
  WriteFile(dir.file("support.o"), object);

  const std::string compiler = FindTool("clang-22");
  if (compiler.empty())
    return ::testing::AssertionFailure() << "clang-22 is not installed";
  WriteFile(dir.file("runtime.c"), runtimeSource);
  ToolRun compile = RunTool(compiler, {"-c", "-O1", "-fPIC", "-o", dir.file("runtime.o"),
                                       dir.file("runtime.c")});
  if (compile.status != 0)
    return ::testing::AssertionFailure() << compile.output;
  LinkOutcome link =
      Link("ld.lld", {"-shared", "-o", libraryPath, dir.file("support.o"), dir.file("runtime.o")});
  if (link.result != 0)
    return ::testing::AssertionFailure() << link.text;
  return ::testing::AssertionSuccess();
}

} // namespace zelto_test
