// The in-process linker: every flavour links a real output, which runs or is read back.
#include "api/object_files.h"

#include <llvm/BinaryFormat/COFF.h>
#include <llvm/BinaryFormat/MachO.h>
#include <llvm/Object/COFF.h>
#include <llvm/Object/ELFObjectFile.h>
#include <llvm/Object/MachO.h>
#include <llvm/Object/ObjectFile.h>

#include <dlfcn.h>

#include <string>
#include <vector>

using namespace zelto_test;

namespace {

// A function that a shared library or a dynamic library exports.
const char *const kMultiplyAdd = R"(
define i32 @multiply_add(i32 %a, i32 %b, i32 %c) {
  %product = mul i32 %a, %b
  %sum = add i32 %product, %c
  ret i32 %sum
}
)";

// An entry point that needs no C runtime: it exits with multiply_add(6, 7, 0) through the
// exit system call.
const char *const kStartThatExits = R"(
declare i32 @multiply_add(i32, i32, i32)

define void @_start() noreturn nounwind {
  %value = call i32 @multiply_add(i32 6, i32 7, i32 0)
  %status = sext i32 %value to i64
  call void asm sideeffect "syscall", "{rax},{rdi},~{rcx},~{r11},~{memory}"(i64 60, i64 %status)
  unreachable
}
)";

} // namespace

TEST(Link, ElfSharedLibraryLoadsAndRuns) {
  // The object is built for x86-64 Linux and then loaded into the test process itself, so this
  // test needs a host of that kind.
  ScratchDirectory dir;
  CompileObject(kLinuxX64, kMultiplyAdd, dir.file("a.o"));
  const std::string library = dir.file("out.so");
  // Seven elements: the driver sees lld -shared -o out.so a.o, the flavour in any case.
  LinkOutcome outcome =
      LinkCommandLine({"lld", "ignored", "LD", "-shared", "-o", library, dir.file("a.o")});
  EXPECT_EQ(outcome.result, 0) << outcome.text;
  // A quiet link still reports once, with no text.
  EXPECT_EQ(outcome.calls, 1);
  EXPECT_EQ(outcome.text, "");

  // RTLD_NOW resolves the library's references during the load, so a bad relocation or a missing
  // symbol shows up here and not at the first call. RTLD_LOCAL keeps multiply_add out of the
  // global scope, where it could answer lookups from libraries loaded by other tests.
  void *handle = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(handle, nullptr) << dlerror();
  auto multiplyAdd =
      reinterpret_cast<int32_t (*)(int32_t, int32_t, int32_t)>(dlsym(handle, "multiply_add"));
  ASSERT_NE(multiplyAdd, nullptr);
  // 6 * 7 + 8 = 50 and -3 * 5 + 1 = -14. Three different arguments show a mix-up between the
  // factors and the addend, and the negative result shows that the sign survives.
  EXPECT_EQ(multiplyAdd(6, 7, 8), 50);
  EXPECT_EQ(multiplyAdd(-3, 5, 1), -14);
  // The function pointer dangles from here on, so the calls have to come before this line.
  dlclose(handle);
}

// Two objects are needed: start.o only declares multiply_add and multiply.o defines it, so the
// program runs correctly only if the linker resolves the call across them.
TEST(Link, ElfExecutableRuns) {
  ScratchDirectory dir;
  CompileObject(kLinuxX64, kStartThatExits, dir.file("start.o"));
  CompileObject(kLinuxX64, kMultiplyAdd, dir.file("multiply.o"));
  const std::string program = dir.file("program");
  LinkOutcome outcome = Link("ld.lld", {"-static", "-nostdlib", "-e", "_start", "-o", program,
                                        dir.file("start.o"), dir.file("multiply.o")});
  // Stops the test here, because without a good link there is no program to run.
  ASSERT_EQ(outcome.result, 0) << outcome.text;
  EXPECT_EQ(outcome.calls, 1);
  // The status is the computed value: 6 * 7 + 0 = 42 goes to the exit system call. An exit status
  // keeps only the low eight bits, so other arguments must give a result below 256.
  EXPECT_EQ(RunTool(program, {}).status, 42);
}

// A main that prints through the C library.
const char *const kMainThatPrints = R"(
@format = private constant [12 x i8] c"result: %d\0A\00"
declare i32 @printf(ptr, ...)
declare i32 @multiply_add(i32, i32, i32)

define i32 @main() {
  %value = call i32 @multiply_add(i32 6, i32 7, i32 0)
  %printed = call i32 (ptr, ...) @printf(ptr @format, i32 %value)
  ret i32 0
}
)";

// The command line the README gives for an executable with the C library on Linux.
TEST(Link, ElfExecutableWithTheCLibraryRuns) {
  const std::string lib = "/usr/lib/x86_64-linux-gnu";
  // The start-up objects and libc.so belong to the C library's development files, which a machine
  // may lack. GTEST_SKIP returns from the test body, so nothing below runs without them.
  for (const char *file : {"/crt1.o", "/crti.o", "/crtn.o", "/libc.so"})
    if (!FileExists(lib + file))
      GTEST_SKIP() << lib << file << " is not installed";
  ScratchDirectory dir;
  CompileObject(kLinuxX64, kMainThatPrints, dir.file("main.o"));
  CompileObject(kLinuxX64, kMultiplyAdd, dir.file("multiply.o"));
  const std::string program = dir.file("program");
  // Order matters here. crt1.o supplies _start, which leads to main; crti.o and crtn.o hold the
  // opening and closing parts of the .init and .fini sections, so they must enclose the other
  // inputs. The dynamic linker's path is written into the program; without it the kernel would
  // start the program with nobody to load libc and bind printf.
  LinkOutcome outcome =
      Link("ld", {"-o", program, "--dynamic-linker", "/lib64/ld-linux-x86-64.so.2",
                  lib + "/crt1.o", lib + "/crti.o", dir.file("main.o"), dir.file("multiply.o"),
                  "-L" + lib, "-lc", lib + "/crtn.o"});
  ASSERT_EQ(outcome.result, 0) << outcome.text;
  ToolRun run = RunTool(program, {});
  EXPECT_EQ(run.status, 0);
  // printf holds text back when its output is not a terminal. It arrives because main returns into
  // the C start-up code, which calls exit, and exit flushes the stream.
  EXPECT_EQ(run.output, "result: 42\n");

  // And the README's shared library: main and multiply_add in one library that needs libc.
  const std::string library = dir.file("libprints.so");
  // A shared library has no entry point, so the start-up objects and the dynamic linker's path are
  // left out. The outcome variable is assigned anew, which drops the first link's text.
  outcome = Link("ld", {"-shared", "-o", library, dir.file("main.o"), dir.file("multiply.o"),
                        "-L" + lib, "-lc"});
  ASSERT_EQ(outcome.result, 0) << outcome.text;
  void *handle = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(handle, nullptr) << dlerror();
  // main is only looked up, not called: the load with RTLD_NOW already proved that its reference
  // to printf can be bound.
  EXPECT_NE(dlsym(handle, "main"), nullptr);
  dlclose(handle);
}

TEST(Link, WasmModuleRunsInNode) {
  ScratchDirectory dir;
  CompileObject(kWasm32, kMultiplyAdd, dir.file("a.o"));
  const std::string wasm = dir.file("module.wasm");
  // The module has no _start, which --no-entry allows. The explicit export is needed because
  // nothing inside the module calls multiply_add, so the linker would otherwise drop it as
  // unreachable.
  LinkOutcome outcome =
      Link("wasm", {"--no-entry", "--export=multiply_add", "-o", wasm, dir.file("a.o")});
  ASSERT_EQ(outcome.result, 0) << outcome.text;
  EXPECT_EQ(outcome.calls, 1);

  const std::string validate = FindTool("wasm-validate");
  // A missing tool fails this test instead of skipping it, unlike the C library test above.
  ASSERT_FALSE(validate.empty()) << "wasm-validate (wabt) is not installed";
  // Validating first separates a malformed module from one that is well formed but computes the
  // wrong values.
  ToolRun validation = RunTool(validate, {wasm});
  EXPECT_EQ(validation.status, 0) << validation.output;

  const std::string node = FindTool("node");
  ASSERT_FALSE(node.empty()) << "node is not installed";
  // With "-e" there is no script file in process.argv, so the first extra argument, the module's
  // path, is at index 1. The import object is empty, so a module that wanted an import would throw
  // and give a non-zero status.
  const std::string script =
      "const fs = require('fs');"
      "const m = new WebAssembly.Module(fs.readFileSync(process.argv[1]));"
      "const i = new WebAssembly.Instance(m, {});"
      "console.log(i.exports.multiply_add(6, 7, 8), i.exports.multiply_add(-3, 5, 1));";
  ToolRun run = RunTool(node, {"-e", script, wasm});
  EXPECT_EQ(run.status, 0) << run.output;
  // console.log puts a space between its two arguments and a newline after them. WebAssembly's i32
  // results reach JavaScript as signed numbers, hence -14.
  EXPECT_EQ(run.output, "50 -14\n");
}

TEST(Link, CoffDllExportsTheFunction) {
  ScratchDirectory dir;
  CompileObject(kWindowsX64, kMultiplyAdd, dir.file("a.obj"));
  const std::string dll = dir.file("multiply.dll");
  // The object has neither an entry point nor a C runtime, so /noentry and /nodefaultlib stop the
  // linker from looking for them. Without /export the function would be in the image but not in
  // its export table, which is what the test reads.
  LinkOutcome outcome = Link("link", {"/dll", "/noentry", "/nodefaultlib", "/export:multiply_add",
                                      "/out:" + dll, dir.file("a.obj")});
  ASSERT_EQ(outcome.result, 0) << outcome.text;
  EXPECT_EQ(outcome.calls, 1);

  // The result owns both the parsed object and its file buffer. The coff pointer and the names
  // read below point into it, so it has to outlive them.
  auto binary = llvm::object::ObjectFile::createObjectFile(dll);
  ASSERT_TRUE(bool(binary)) << llvm::toString(binary.takeError());
  // dyn_cast gives null for an object of another format, so this also checks that the output is
  // COFF.
  auto *coff = llvm::dyn_cast<llvm::object::COFFObjectFile>(binary->getBinary());
  ASSERT_NE(coff, nullptr);
  EXPECT_EQ(coff->getMachine(), llvm::COFF::IMAGE_FILE_MACHINE_AMD64);
  EXPECT_TRUE(coff->getCharacteristics() & llvm::COFF::IMAGE_FILE_DLL);
  std::vector<std::string> exports;
  for (const llvm::object::ExportDirectoryEntryRef &entry : coff->export_directories()) {
    llvm::StringRef name;
    // An llvm::Error converts to true on failure, so the negation means that the name was read.
    if (!entry.getSymbolName(name))
      exports.push_back(name.str());
  }
  // Comparing the whole list also catches additional exports, which a search for the one name
  // would miss.
  EXPECT_EQ(exports, std::vector<std::string>{"multiply_add"});
}

TEST(Link, MachODylibExportsTheFunction) {
  ScratchDirectory dir;
  CompileObject(kMacX64, kMultiplyAdd, dir.file("a.o"));
  const std::string dylib = dir.file("libmultiply.dylib");
  // -platform_version takes three values: the platform, the minimum system version and the SDK
  // version. The install name is the path that programs linked against the library will record to
  // find it at run time.
  LinkOutcome outcome =
      Link("darwin", {"-dylib", "-arch", "x86_64", "-platform_version", "macos", "11.0", "11.0",
                      "-install_name", "@rpath/libmultiply.dylib", "-o", dylib, dir.file("a.o")});
  ASSERT_EQ(outcome.result, 0) << outcome.text;
  EXPECT_EQ(outcome.calls, 1);

  auto binary = llvm::object::ObjectFile::createObjectFile(dylib);
  ASSERT_TRUE(bool(binary)) << llvm::toString(binary.takeError());
  auto *macho = llvm::dyn_cast<llvm::object::MachOObjectFile>(binary->getBinary());
  ASSERT_NE(macho, nullptr);
  EXPECT_EQ(macho->getHeader64().filetype, llvm::MachO::MH_DYLIB);
  EXPECT_EQ(macho->getHeader64().cputype, llvm::MachO::CPU_TYPE_X86_64);
  std::vector<std::string> exports;
  // The export iterator reports a malformed table through this variable, not through a return
  // value. It can be judged only after the loop, since a broken table just ends the iteration
  // early.
  llvm::Error error = llvm::Error::success();
  for (const llvm::object::ExportEntry &entry : macho->exports(error))
    exports.push_back(entry.name().str());
  // The message after << is built only when the assertion fails, so the error is moved from only
  // in that case.
  ASSERT_FALSE(bool(error)) << llvm::toString(std::move(error));
  // Mach-O puts an underscore before C-level names, so multiply_add in the IR becomes
  // _multiply_add in the library.
  EXPECT_EQ(exports, std::vector<std::string>{"_multiply_add"});
}

// Each flavour word reaches its own driver, whatever its case: every driver answers "--help"
// in its own way.
TEST(Link, FlavourWordsSelectTheirDrivers) {
  struct Case {
    const char *flavour;
    const char *driverAnswer;
  };
  // Each text must occur in its own driver's answer and in none of the other three. A driver added
  // here needs a text that keeps this true.
  const char *const elf = "OVERVIEW: lld", *const wasm = "--no-entry",
                    *const coff = "ignoring unknown argument '--help'",
                    *const macho = "-platform_version";
  const Case cases[] = {
      {"ld", elf},    {"LD.LLD", elf},     {"Gnu", elf},  {"wasm", wasm},     {"LD-WASM", wasm},
      {"link", coff}, {"Link", coff},      {"ld64", macho}, {"ld64.LLD", macho}, {"DARWIN", macho},
  };
  for (const Case &c : cases) {
    // Only the text and the number of callbacks are checked. The result is left out, since
    // "--help" is an unknown argument to the COFF driver.
    LinkOutcome outcome = Link(c.flavour, {"--help"});
    EXPECT_EQ(outcome.calls, 1) << c.flavour;
    EXPECT_NE(outcome.text.find(c.driverAnswer), std::string::npos)
        << c.flavour << ": " << outcome.text.substr(0, 200);
    for (const char *other : {elf, wasm, coff, macho}) {
      // This compares pointers, not characters. It works because the cases store the same four
      // pointers that the loop visits; a literal written directly into a case could be taken for
      // another driver's text.
      if (other != c.driverAnswer)
        EXPECT_EQ(outcome.text.find(other), std::string::npos) << c.flavour << " " << other;
    }
  }
}

TEST(Link, FailedLinkReportsTheLinkersMessagesOnce) {
  ScratchDirectory dir;
  CompileObject(kLinuxX64, kStartThatExits, dir.file("start.o"));
  // multiply.o is left out on purpose, so the call in start.o has no definition. With -static
  // there is no shared library that could supply it later, so the linker must report an error.
  LinkOutcome outcome = Link("ld", {"-static", "-nostdlib", "-e", "_start", "-o",
                                    dir.file("program"), dir.file("start.o")});
  EXPECT_EQ(outcome.result, 1);
  EXPECT_EQ(outcome.calls, 1);
  EXPECT_NE(outcome.text.find("undefined symbol: multiply_add"), std::string::npos)
      << outcome.text;
  // A failed link must not leave a program behind that a caller could mistake for a good one.
  EXPECT_FALSE(FileExists(dir.file("program")));
}

// Command lines no driver can take fail in order, with the reason in the one callback.
TEST(Link, RefusesCommandLinesWithoutAKnownFlavour) {
  struct Case {
    std::vector<const char *> argv;
    const char *reason;
  };
  // Indices in the messages count from zero over the whole array: 0 is the program name, 1 is
  // ignored and 2 is the flavour. The first three cases are too short to have a flavour. The
  // fourth lacks one, and the fifth has a known flavour but a null after it, so a valid flavour
  // does not end the checks.
  const Case cases[] = {
      {{}, "at least 3 elements"},
      {{"lld"}, "at least 3 elements"},
      {{"lld", "ignored"}, "at least 3 elements"},
      {{"lld", "ignored", nullptr, "-o", "out"}, "element 2 of the command line is null"},
      {{"lld", "ignored", "ld", nullptr}, "element 3 of the command line is null"},
      {{"lld", "ignored", "mold", "-o", "out"}, "unknown linker flavour 'mold'"},
      {{"lld", "ignored", "", "-o", "out"}, "unknown linker flavour ''"},
  };
  for (const Case &c : cases) {
    LinkOutcome outcome;
    // The function is called directly because the array has to hold null pointers. The cases are
    // const, so data() yields pointers to const, and the cast only matches the parameter's type.
    outcome.result = zelto_Link(static_cast<int32_t>(c.argv.size()),
                                const_cast<const char **>(c.argv.data()), &outcome,
                                CollectLinkOutput);
    EXPECT_EQ(outcome.result, 1) << c.reason;
    EXPECT_EQ(outcome.calls, 1) << c.reason;
    EXPECT_NE(outcome.text.find(c.reason), std::string::npos) << outcome.text;
  }
  // A null command line with a count fails the same way; so does a link without a callback.
  LinkOutcome outcome;
  // A count of 3 passes the length check, so the null array itself has to be noticed before an
  // element is read.
  EXPECT_EQ(zelto_Link(3, nullptr, &outcome, CollectLinkOutput), 1);
  EXPECT_EQ(outcome.calls, 1);
  const char *unknown[] = {"lld", "ignored", "mold"};
  // With no callback the reason cannot be delivered, and the return value is the only sign of
  // failure.
  EXPECT_EQ(zelto_Link(3, unknown, nullptr, nullptr), 1);
}

// A corrupt input ends in one of LLD's fatal errors; the link fails and the process lives on.
TEST(Link, CorruptInputFailsWithoutEndingTheProcess) {
  ScratchDirectory dir;
  CompileObject(kLinuxX64, kMultiplyAdd, dir.file("a.o"));
  std::string object = ReadFile(dir.file("a.o"));
  // An ELF64 header takes 64 bytes, so 80 bytes keep it whole and leave 16. The file is still
  // recognised as ELF, but a single section header needs 64 bytes, so the section table that the
  // header points to cannot be there.
  WriteFile(dir.file("truncated.o"), object.substr(0, 80));
  // The second round shows that the first failure left no state behind that changes how the next
  // one is reported.
  for (int round = 0; round < 2; ++round) {
    LinkOutcome outcome =
        Link("ld", {"-shared", "-o", dir.file("out.so"), dir.file("truncated.o")});
    EXPECT_EQ(outcome.result, 1);
    EXPECT_EQ(outcome.calls, 1);
    EXPECT_NE(outcome.text.find("truncated.o"), std::string::npos) << outcome.text;
  }
  // A good link to the same output path follows, because recovery from a fatal error counts only
  // if the linker can still do its work.
  LinkOutcome good = Link("ld", {"-shared", "-o", dir.file("out.so"), dir.file("a.o")});
  EXPECT_EQ(good.result, 0) << good.text;
}

TEST(Link, LinkingIsSupportedAndSanitisingChangesNothing) {
  EXPECT_TRUE(zelto_IsLinkingSupported());
  // Three elements are the shortest command line that can name a flavour.
  const char *argv[] = {"lld", "ignored", "ld"};
  zelto_LinkSanitizeArgs(3, argv);
  EXPECT_STREQ(argv[2], "ld");
}

// "-mllvm" options reach LLVM's option parser in every link, not only the first.
TEST(Link, MllvmOptionsAreAcceptedInConsecutiveLinks) {
  ScratchDirectory dir;
  CompileObject(kLinuxX64, kMultiplyAdd, dir.file("a.o"));
  // Option values live in process-wide state that outlasts a link. Giving the same option three
  // times shows that an earlier occurrence does not make a later one fail.
  for (int round = 0; round < 3; ++round) {
    LinkOutcome outcome = Link("ld", {"-mllvm", "-x86-asm-syntax=intel", "-shared", "-o",
                                      dir.file("out.so"), dir.file("a.o")});
    EXPECT_EQ(outcome.result, 0) << "round " << round << ": " << outcome.text;
  }
}

// LLD keeps state between runs; a thousand links in one process, through all four drivers
// in turn, all succeed and each gives the same output every time. Contexts, emission, the
// linker and the just-in-time engine work afterwards.
TEST(Link, ThousandConsecutiveLinksGiveTheSameOutput) {
  ScratchDirectory dir;
  CompileObject(kLinuxX64, kMultiplyAdd, dir.file("elf.o"));
  CompileObject(kWindowsX64, kMultiplyAdd, dir.file("coff.obj"));
  CompileObject(kMacX64, kMultiplyAdd, dir.file("macho.o"));
  CompileObject(kWasm32, kMultiplyAdd, dir.file("wasm.o"));
  // One entry per driver: the flavour word, the path it writes, its arguments, and in first the
  // bytes of its first successful link, against which the later ones are compared.
  struct Flavour {
    std::string flavour, output;
    std::vector<std::string> arguments;
    std::string first;
  };
  // Output paths stay fixed for the whole run because a path can end up in the output: without
  // -install_name the dylib records its own. /Brepro replaces the time stamp in the DLL with a
  // value derived from the contents; otherwise links made at different times would differ.
  Flavour flavours[] = {
      {"ld", dir.file("out.so"), {"-shared", "-o", dir.file("out.so"), dir.file("elf.o")}, ""},
      {"link",
       dir.file("out.dll"),
       {"/dll", "/noentry", "/nodefaultlib", "/Brepro", "/export:multiply_add",
        "/out:" + dir.file("out.dll"), dir.file("coff.obj")},
       ""},
      {"ld64",
       dir.file("out.dylib"),
       {"-dylib", "-arch", "x86_64", "-platform_version", "macos", "11.0", "11.0", "-o",
        dir.file("out.dylib"), dir.file("macho.o")},
       ""},
      {"wasm",
       dir.file("out.wasm"),
       {"--no-entry", "--export=multiply_add", "-o", dir.file("out.wasm"), dir.file("wasm.o")},
       ""},
  };
  int failures = 0, differences = 0;
  for (int i = 0; i < 1000; ++i) {
    // The drivers alternate, so each gets 250 links and runs right after a different one. Link 6,
    // for example, takes entry 2, ld64.
    Flavour &f = flavours[i % 4];
    LinkOutcome outcome = Link(f.flavour, f.arguments);
    if (outcome.result != 0 || outcome.calls != 1) {
      // Counts each failure but reports only the first three, so a lasting fault does not flood
      // the log. The total is checked after the loop.
      if (++failures < 4)
        ADD_FAILURE() << "link " << i << " (" << f.flavour << "): " << outcome.text;
      // The output file may still be the one from an earlier round, so it must not be compared
      // after a failed link.
      continue;
    }
    std::string output = ReadFile(f.output);
    // An empty first means that no output has been kept yet. The counter in the other branch goes
    // up only when the bytes differ, because && stops at the first false operand.
    if (f.first.empty())
      f.first = output;
    else if (output != f.first && ++differences < 4)
      ADD_FAILURE() << "link " << i << " (" << f.flavour << ") gave a different output";
  }
  EXPECT_EQ(failures, 0);
  EXPECT_EQ(differences, 0);
  // Guards against a comparison that proved nothing: first stays empty if a driver never succeeded
  // or wrote only empty files.
  for (const Flavour &f : flavours)
    EXPECT_FALSE(f.first.empty()) << f.flavour;

  // The process is still usable: a module compiles to an object that links and runs...
  CompileObject(kLinuxX64, kMultiplyAdd, dir.file("b.o"));
  LinkOutcome outcome = Link("ld", {"-shared", "-o", dir.file("b.so"), dir.file("b.o")});
  ASSERT_EQ(outcome.result, 0) << outcome.text;
  void *handle = dlopen(dir.file("b.so").c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(handle, nullptr) << dlerror();
  auto multiplyAdd =
      reinterpret_cast<int32_t (*)(int32_t, int32_t, int32_t)>(dlsym(handle, "multiply_add"));
  ASSERT_NE(multiplyAdd, nullptr);
  // 2 * 3 + 4 = 10, with arguments not used elsewhere in this file.
  EXPECT_EQ(multiplyAdd(2, 3, 4), 10);
  dlclose(handle);

  // ...and the just-in-time engine compiles and runs it in process.
  ZeltoContext context = zelto_CreateContext();
  const std::string text = kMultiplyAdd;
  ZeltoModule module = zelto_ReadModule(context, text.data(), text.size(), nullptr, nullptr);
  ASSERT_NE(module, nullptr);
  ZeltoTargetMachine machine = zelto_CreateTargetMachine(2, "", 0, /*forJit=*/true, 0, 0, 2, 0,
                                                         0, false);
  ZeltoJit jit = zelto_CreateJIT(context, machine);
  // The module gets its target machine and is finalised before the engine receives it; compilation
  // by name comes last.
  zelto_SetTargetMachineForModule(module, machine);
  zelto_FinalizeModule(module, machine);
  zelto_JITRegisterModule(jit, module);
  // The engine returns the address as an integer, so it goes through uintptr_t before it becomes a
  // function pointer.
  auto *compiled = reinterpret_cast<int32_t (*)(int32_t, int32_t, int32_t)>(
      static_cast<uintptr_t>(zelto_JITCompileFunction(jit, module, "multiply_add", nullptr)));
  ASSERT_NE(compiled, nullptr);
  EXPECT_EQ(compiled(6, 7, 8), 50);
  // The compiled code belongs to the engine, so the call above has to come first. The context goes
  // last, since the engine was created from it.
  zelto_DestroyJIT(jit);
  zelto_DestroyTargetMachine(machine);
  zelto_DestroyContext(context);
}

namespace {
// Compiles the module to assembly text with a new context and target machine on each call, so the
// text reflects the LLVM options in force at that moment and not those of an earlier call.
std::string PrintAssembly() {
  ZeltoContext context = zelto_CreateContext();
  const std::string text = kMultiplyAdd;
  ZeltoModule module = zelto_ReadModule(context, text.data(), text.size(), nullptr, nullptr);
  ZeltoTargetMachine machine = zelto_CreateTargetMachine(2, "", 4, false, 0, 0, 2, 0, 0, false);
  zelto_SetTargetMachineForModule(module, machine);
  std::string assembly;
  // The lambda captures nothing, so it can be passed as a plain function pointer; the string
  // travels through the user argument. It appends by size because the text may come in several
  // pieces and need not end in a null.
  zelto_PrintModuleAssembly(machine, false, module, &assembly,
                            [](void *user, const char *data, size_t size) {
                              static_cast<std::string *>(user)->append(data, size);
                            });
  zelto_DestroyTargetMachine(machine);
  // The module lives in the context, so it must be destroyed first.
  zelto_DestroyModule(module);
  zelto_DestroyContext(context);
  return assembly;
}
} // namespace

// A link resets LLVM's options inside the linker; the start-up's settings (Intel assembly
// syntax here) hold after it, unless the link's own "-mllvm" arguments changed them.
TEST(Link, StartupOptionsHoldAfterALink) {
  ScratchDirectory dir;
  CompileObject(kLinuxX64, kMultiplyAdd, dir.file("a.o"));
  const std::vector<std::string> plain{"-shared", "-o", dir.file("a.so"), dir.file("a.o")};
  ASSERT_EQ(Link("ld", plain).result, 0);
  // The .intel_syntax directive appears only in Intel-style output, so finding it is enough to
  // tell which syntax is active.
  EXPECT_NE(PrintAssembly().find(".intel_syntax"), std::string::npos);

  std::vector<std::string> toAtt{"-mllvm", "-x86-asm-syntax=att"};
  // The option goes in front of the same arguments, so the two links differ in nothing else.
  toAtt.insert(toAtt.end(), plain.begin(), plain.end());
  ASSERT_EQ(Link("ld", toAtt).result, 0);
  // The option outlasts the link that set it: code printed outside the linker now uses AT&T syntax
  // too.
  EXPECT_EQ(PrintAssembly().find(".intel_syntax"), std::string::npos);

  // A link without the option brings the start-up's syntax back, so one link's choice does not
  // carry over to the next.
  ASSERT_EQ(Link("ld", plain).result, 0);
  EXPECT_NE(PrintAssembly().find(".intel_syntax"), std::string::npos);
}
