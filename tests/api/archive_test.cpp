// Static archives: the Darwin 64-bit BSD format, deterministic, and never half written.
#include "api/object_files.h"

#include <llvm/Object/Archive.h>

#include <dlfcn.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <unistd.h>

#include <string>
#include <system_error>
#include <vector>

using namespace zelto_test;

namespace {

// Builds static archives with zelto_CreateArchive from freshly compiled objects and checks both
// the bytes on disk and the messages reported. ArchiveInputs compiles two objects into its own
// scratch directory, CreateArchive hands their paths to the library, and the callback gathers
// messages into the same ArchiveOutcome that receives the result. The success tests read the
// archive back through LLVM's reader, the LLVM command-line tools, or LLD followed by dlopen. The
// failure tests compare a previously written output with its old contents and search the directory
// for leftovers.
struct ArchiveOutcome {
  bool written = false;
  std::vector<std::string> messages;
};

// The user pointer has to be the ArchiveOutcome given to zelto_CreateArchive. The text is copied
// by its length, so no terminator is relied on, and each call appends one entry, which lets the
// tests count messages.
void CollectMessage(void *user, const char *text, size_t length) {
  static_cast<ArchiveOutcome *>(user)->messages.emplace_back(text, length);
}

ArchiveOutcome CreateArchive(const std::string &output, const std::vector<std::string> &inputs) {
  std::vector<const char *> paths;
  // The pointers are borrowed from the strings in inputs, which the caller keeps alive until the
  // call returns. The order of inputs is passed on unchanged.
  for (const std::string &input : inputs)
    paths.push_back(input.c_str());
  ArchiveOutcome outcome;
  outcome.written = zelto_CreateArchive(output.c_str(), paths.data(),
                                        static_cast<int32_t>(paths.size()), &outcome,
                                        CollectMessage);
  return outcome;
}

const char *const kSquare = R"(
define i32 @square(i32 %x) {
  %r = mul i32 %x, %x
  ret i32 %r
}
)";
// square stays undefined in this object, which gives the symbol listing its "U square" line and
// makes a link that pulls in cube need the other member too.
const char *const kCube = R"(
declare i32 @square(i32)
define i32 @cube(i32 %x) {
  %s = call i32 @square(i32 %x)
  %r = mul i32 %s, %x
  ret i32 %r
}
)";
// Compiled into main.o and kept out of the archive, so that its call to cube has to be resolved
// from there.
const char *const kUsesCube = R"(
declare i32 @cube(i32)
define i32 @cube_plus_one(i32 %x) {
  %c = call i32 @cube(i32 %x)
  %r = add i32 %c, 1
  ret i32 %r
}
)";

// Two objects of the Linux x86-64 target with the functions above.
struct ArchiveInputs {
  // Must stay the first member: members are initialised in declaration order, and both paths below
  // call dir.file. It is also destroyed last.
  ScratchDirectory dir;
  std::string square = dir.file("square.o");
  std::string cube = dir.file("cube.o");
  ArchiveInputs() {
    CompileObject(kLinuxX64, kSquare, square);
    CompileObject(kLinuxX64, kCube, cube);
  }
};

// Passing 0 to rfind allows a match at the start of the name alone, so "lib.a.temp" finds
// "lib.a.temp1" but not "xlib.a.temp".
std::vector<std::string> Entries(const ScratchDirectory &dir, const std::string &prefix) {
  std::vector<std::string> found;
  for (const std::string &name : dir.entries())
    if (name.rfind(prefix, 0) == 0)
      found.push_back(name);
  return found;
}

} // namespace

TEST(Archive, WritesDarwin64BsdArchiveWithSymbolTable) {
  ArchiveInputs inputs;
  const std::string archivePath = inputs.dir.file("libmath.a");
  ArchiveOutcome outcome = CreateArchive(archivePath, {inputs.square, inputs.cube});
  ASSERT_TRUE(outcome.written);
  EXPECT_TRUE(outcome.messages.empty());

  // The archive refers to this buffer's memory without copying it, so the buffer has to live as
  // long as the archive is used.
  auto buffer = llvm::MemoryBuffer::getFile(archivePath);
  ASSERT_TRUE(bool(buffer));
  auto archive = llvm::object::Archive::create((*buffer)->getMemBufferRef());
  ASSERT_TRUE(bool(archive)) << llvm::toString(archive.takeError());
  EXPECT_EQ((*archive)->kind(), llvm::object::Archive::K_DARWIN64);
  EXPECT_FALSE((*archive)->isThin());
  ASSERT_TRUE((*archive)->hasSymbolTable());
  // The symbol table member comes first, under its BSD 64-bit name.
  EXPECT_NE((*buffer)->getBuffer().substr(0, 100).find("__.SYMDEF_64"), llvm::StringRef::npos);

  std::vector<std::string> members;
  // The iteration reports a malformed member by setting this error and ending the loop early. It
  // is therefore checked after the loop, before the member list is compared.
  llvm::Error error = llvm::Error::success();
  for (const llvm::object::Archive::Child &child : (*archive)->children(error)) {
    auto name = child.getName();
    members.push_back(name ? name->str() : "?");
    // Deterministic members: no time stamp, no owner.
    auto modified = child.getLastModified();
    ASSERT_TRUE(bool(modified));
    EXPECT_EQ(modified->time_since_epoch().count(), 0);
    EXPECT_EQ(*child.getUID(), 0u);
    EXPECT_EQ(*child.getGID(), 0u);
  }
  ASSERT_FALSE(bool(error)) << llvm::toString(std::move(error));
  EXPECT_EQ(members, (std::vector<std::string>{"square.o", "cube.o"}));

  // The symbol table holds definitions only: cube.o's undefined reference to square must not add a
  // second "square".
  std::vector<std::string> symbols;
  for (const llvm::object::Archive::Symbol &symbol : (*archive)->symbols())
    symbols.push_back(symbol.getName().str());
  EXPECT_EQ(symbols, (std::vector<std::string>{"square", "cube"}));
}

TEST(Archive, LlvmToolsReadTheArchive) {
  ArchiveInputs inputs;
  const std::string archivePath = inputs.dir.file("libmath.a");
  ASSERT_TRUE(CreateArchive(archivePath, {inputs.square, inputs.cube}).written);

  const std::string ar = FindTool("llvm-ar-22"), nm = FindTool("llvm-nm-22");
  ASSERT_FALSE(ar.empty());
  ASSERT_FALSE(nm.empty());
  ToolRun listing = RunTool(ar, {"t", archivePath});
  EXPECT_EQ(listing.status, 0) << listing.output;
  EXPECT_EQ(listing.output, "square.o\ncube.o\n");
  // The symbol table prints as "square in square.o". The per-member listing follows, with T for a
  // function defined in the text section and U for an undefined symbol.
  ToolRun symbols = RunTool(nm, {"--print-armap", archivePath});
  EXPECT_EQ(symbols.status, 0) << symbols.output;
  for (const char *expected : {"square in square.o", "cube in cube.o", "T square", "T cube",
                               "U square"})
    EXPECT_NE(symbols.output.find(expected), std::string::npos) << expected << "\n"
                                                                 << symbols.output;
}

TEST(Archive, TwoRunsAreByteIdentical) {
  ArchiveInputs inputs;
  const std::string first = inputs.dir.file("first.a"), second = inputs.dir.file("second.a");
  ASSERT_TRUE(CreateArchive(first, {inputs.square, inputs.cube}).written);
  // Other modification times of the inputs must not show in the archive.
  const struct timeval past[2] = {{1000000000, 0}, {1000000000, 0}};
  // The objects were compiled moments ago, so moving their times back to 2001 makes the two runs
  // see different input times.
  ASSERT_EQ(::utimes(inputs.square.c_str(), past), 0);
  ASSERT_EQ(::utimes(inputs.cube.c_str(), past), 0);
  ASSERT_TRUE(CreateArchive(second, {inputs.square, inputs.cube}).written);
  EXPECT_EQ(ReadFile(first), ReadFile(second));
  // Two unreadable or empty files would also compare equal, so the contents must be non-empty as
  // well.
  EXPECT_FALSE(ReadFile(first).empty());
}

TEST(Archive, NoInputsGiveAnEmptyArchive) {
  ScratchDirectory dir;
  const std::string archivePath = dir.file("empty.a");
  ArchiveOutcome outcome = CreateArchive(archivePath, {});
  ASSERT_TRUE(outcome.written);
  EXPECT_TRUE(outcome.messages.empty());
  auto buffer = llvm::MemoryBuffer::getFile(archivePath);
  ASSERT_TRUE(bool(buffer));
  auto archive = llvm::object::Archive::create((*buffer)->getMemBufferRef());
  // An archive without members still needs its leading signature; a file of zero bytes would be
  // refused here.
  ASSERT_TRUE(bool(archive)) << llvm::toString(archive.takeError());
  llvm::Error error = llvm::Error::success();
  int members = 0;
  for (const auto &child : (*archive)->children(error)) {
    (void)child;
    ++members;
  }
  ASSERT_FALSE(bool(error));
  EXPECT_EQ(members, 0);
}

TEST(Archive, MissingInputWritesNothingAndKeepsAnExistingArchive) {
  ArchiveInputs inputs;
  // Never created. It is passed between two good objects, so the call meets a readable input
  // before the failing one.
  const std::string missing = inputs.dir.file("missing.o");
  const std::string fresh = inputs.dir.file("fresh.a"), existing = inputs.dir.file("old.a");
  WriteFile(existing, "previous contents");
  // The same failing call runs once with no file at the output path and once over an existing
  // file.
  for (const std::string &output : {fresh, existing}) {
    ArchiveOutcome outcome = CreateArchive(output, {inputs.square, missing, inputs.cube});
    EXPECT_FALSE(outcome.written);
    // The reader's own message for the missing file, alone.
    ASSERT_EQ(outcome.messages.size(), 1u);
    EXPECT_EQ(outcome.messages[0],
              std::make_error_code(std::errc::no_such_file_or_directory).message());
  }
  EXPECT_FALSE(FileExists(fresh));
  EXPECT_EQ(ReadFile(existing), "previous contents");
  // For fresh.a the bare prefix covers the output and temporary names derived from it. old.a
  // legitimately exists, so there the search is narrowed to the ".temp" names.
  EXPECT_TRUE(Entries(inputs.dir, "fresh.a").empty());
  EXPECT_TRUE(Entries(inputs.dir, "old.a.temp").empty());
}

TEST(Archive, UnwritableOutputIsReported) {
  ArchiveInputs inputs;
  const std::string output = inputs.dir.file("no/such/directory/lib.a");
  ArchiveOutcome outcome = CreateArchive(output, {inputs.square});
  EXPECT_FALSE(outcome.written);
  ASSERT_FALSE(outcome.messages.empty());
  EXPECT_FALSE(outcome.messages[0].empty());
  EXPECT_FALSE(FileExists(output));
}

// A write that fails part way (here at a file-size limit) leaves the previous archive in
// place and no temporary file behind. The child process alone gets the limit.
TEST(ArchiveDeathTest, FailedWriteLeavesThePreviousArchive) {
  ArchiveInputs inputs;
  const std::string output = inputs.dir.file("lib.a");
  WriteFile(output, "previous contents");
  // The limit also cuts the child's standard error (a file of the test framework), so the
  // outcome is its exit status alone.
  auto writeUnderLimit = [&] {
    ::signal(SIGXFSZ, SIG_IGN);
    // Soft and hard limit are both 256 bytes. SIGXFSZ would by default kill the process; with it
    // ignored, the write past the limit fails with EFBIG, whose text is "File too large".
    struct rlimit limit = {256, 256};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    ArchiveOutcome outcome = CreateArchive(output, {inputs.square, inputs.cube});
    bool reported = outcome.messages.size() == 1 &&
                    outcome.messages[0].find("File too large") != std::string::npos;
    ::_exit(!outcome.written && reported ? 0 : 1);
  };
  // Guards the premise: the two objects alone exceed 256 bytes, so an archive holding both cannot
  // fit under the limit.
  ASSERT_GT(ReadFile(inputs.square).size() + ReadFile(inputs.cube).size(), 256u);
  // The statement runs in a child process and the empty pattern accepts whatever it prints. The
  // checks below run in the parent, on the files the child left behind.
  EXPECT_EXIT(writeUnderLimit(), ::testing::ExitedWithCode(0), "");
  EXPECT_EQ(ReadFile(output), "previous contents");
  EXPECT_TRUE(Entries(inputs.dir, "lib.a.temp").empty());
}

// LLD links against the archive: only the members that are needed are pulled in.
TEST(Archive, LldLinksAgainstTheArchive) {
  ArchiveInputs inputs;
  const std::string archivePath = inputs.dir.file("libmath.a");
  ASSERT_TRUE(CreateArchive(archivePath, {inputs.square, inputs.cube}).written);
  CompileObject(kLinuxX64, kUsesCube, inputs.dir.file("main.o"));
  const std::string library = inputs.dir.file("libmain.so");
  LinkOutcome outcome =
      Link("ld", {"-shared", "-o", library, inputs.dir.file("main.o"), archivePath});
  ASSERT_EQ(outcome.result, 0) << outcome.text;

  // A shared library may be linked with undefined symbols. RTLD_NOW resolves them at load time, so
  // a missing cube or square would fail here and not at the call.
  void *handle = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(handle, nullptr) << dlerror();
  auto cubePlusOne = reinterpret_cast<int32_t (*)(int32_t)>(dlsym(handle, "cube_plus_one"));
  ASSERT_NE(cubePlusOne, nullptr);
  // square(3) is 9, cube(3) is 9 * 3 = 27, and adding 1 gives 28, so code from main.o and both
  // members has run.
  EXPECT_EQ(cubePlusOne(3), 28);
  dlclose(handle);
}
