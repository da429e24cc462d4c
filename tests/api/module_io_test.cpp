// Reading modules from memory, and objects, assembly, bitcode and IR text through the
// client's callbacks.
#include "support/test_support.h"

#include <llvm/AsmParser/Parser.h>
#include <llvm/IR/IRBuilder.h>
#include <llvm/IR/LLVMContext.h>
#include <llvm/Object/ObjectFile.h>
#include <llvm/Support/MemoryBuffer.h>
#include <llvm/Support/SourceMgr.h>

#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

using namespace zelto_test;

namespace {

// What a client receives through the write callbacks, with the checks a client relies on:
// a positioned write only touches bytes it has already received.
struct Sink {
  // Holds what Write has delivered, in order. PositionedWrite changes bytes inside it but doesn't
  // lengthen it, so its size is the bound for positioned writes.
  std::string bytes;
  size_t writes = 0;
  // Counts each call, including one that is rejected for reaching past the end, because it is
  // raised before the range check.
  size_t positionedWrites = 0;
  // Nothing clears this flag, so one bad write early in an emission is still visible when the test
  // checks it afterwards.
  bool positionedWriteBeyondDelivered = false;

  static void Write(void *user, const char *data, size_t size) {
    auto *sink = static_cast<Sink *>(user);
    sink->bytes.append(data, size);
    ++sink->writes;
  }
  static void PositionedWrite(void *user, const char *data, size_t size, uint64_t offset) {
    auto *sink = static_cast<Sink *>(user);
    ++sink->positionedWrites;
    // A write may end exactly at the end of what has arrived. With 64 bytes received, 4 bytes at
    // offset 60 pass, while 4 bytes at offset 61 set the flag. Returning here keeps the copy from
    // running past the string's storage.
    if (offset + size > sink->bytes.size()) {
      sink->positionedWriteBeyondDelivered = true;
      return;
    }
    std::memcpy(&sink->bytes[offset], data, size);
  }
};

// The error callback's messages.
struct Messages {
  // Each callback call adds one entry, so the size tells a test how many separate messages were
  // reported.
  std::vector<std::string> texts;
  static void Callback(void *user, const char *text, size_t length) {
    // The length decides where the message ends, so the text needs no terminating zero.
    static_cast<Messages *>(user)->texts.emplace_back(text, length);
  }
};

// i32 add(i32, i32), built directly with LLVM's builder.
void AddFunction(llvm::Module &module, const std::string &name, int extraTerms = 0) {
  llvm::LLVMContext &context = module.getContext();
  llvm::Type *i32 = llvm::Type::getInt32Ty(context);
  // Passing the module inserts the function into it, and the module then owns it.
  auto *function = llvm::Function::Create(llvm::FunctionType::get(i32, {i32, i32}, false),
                                          llvm::GlobalValue::ExternalLinkage, name, module);
  llvm::IRBuilder<> ir(llvm::BasicBlock::Create(context, "entry", function));
  llvm::Value *sum = ir.CreateAdd(function->getArg(0), function->getArg(1));
  // Each extra term adds a multiplication and an xor to the chain, so callers choose how large the
  // body gets. Term 0 multiplies by the first argument and xors with 0, term 1 multiplies by the
  // second and xors with 7919, term 2 goes back to the first and xors with 15838.
  for (int term = 0; term < extraTerms; ++term)
    sum = ir.CreateXor(ir.CreateMul(sum, function->getArg(term % 2)), ir.getInt32(term * 7919));
  ir.CreateRet(sum);
}

// The printed text starts with the module's identifier, so two otherwise equal modules compare as
// different until their identifiers match. The string stream is unbuffered, so the text is
// complete without a flush.
std::string PrintToString(const llvm::Module &module) {
  std::string text;
  llvm::raw_string_ostream out(text);
  module.print(out, nullptr);
  return text;
}

// Fixture that owns the target machines a test creates. Tests use the handles freely and don't
// destroy them, but they do destroy the modules they begin or read themselves.
class ModuleIoTest : public ContextTest {
protected:
  // Only the platform, CPU and object format vary between tests. The rest is fixed: an
  // ahead-of-time machine at optimisation level 2, without WebAssembly threads.
  ZeltoTargetMachine Machine(int platform, int cpu, int objectFormat) {
    machines_.push_back(
        zelto_CreateTargetMachine(platform, "13.0", cpu, false, objectFormat, 0, 2, 0, 0, false));
    return machines_.back();
  }
  // GoogleTest runs this even when an ASSERT has left the test body early, so the machines are
  // released on that path too. They go before the base fixture takes down its own state.
  void TearDown() override {
    for (ZeltoTargetMachine machine : machines_)
      zelto_DestroyTargetMachine(machine);
    ContextTest::TearDown();
  }
  Sink WriteObject(ZeltoTargetMachine machine, ZeltoModule target) {
    Sink sink;
    // Both callbacks get the same sink, so appended and patched bytes end up in one buffer. The
    // sink is a local here, so the callbacks must be finished with it when this call returns.
    zelto_WriteModuleObjectToMemory(machine, target, &sink, Sink::Write, Sink::PositionedWrite);
    return sink;
  }
  // Reads with a fresh error list; the result is owned by the test.
  ZeltoModule Read(const std::string &data, Messages &messages) {
    // The size is passed explicitly, so bitcode with zero bytes inside it reaches the reader
    // whole.
    return zelto_ReadModule(context, data.data(), data.size(), &messages, Messages::Callback);
  }

private:
  std::vector<ZeltoTargetMachine> machines_;
};

// The returned object refers to the given bytes without copying them, so the string has to outlive
// it. A parse error is recorded as a non-fatal failure and gives null, which callers must test
// for.
std::unique_ptr<llvm::object::ObjectFile> ParseObject(const std::string &bytes) {
  auto object = llvm::object::ObjectFile::createObjectFile(
      llvm::MemoryBufferRef(bytes, "object"));
  if (!object) {
    // toString also consumes the error. An error left unhandled ends the process in LLVM builds
    // that check for it.
    ADD_FAILURE() << llvm::toString(object.takeError());
    return nullptr;
  }
  return std::move(*object);
}

bool HasSymbol(const llvm::object::ObjectFile &object, llvm::StringRef name) {
  for (const llvm::object::SymbolRef &symbol : object.symbols()) {
    llvm::Expected<llvm::StringRef> symbolName = symbol.getName();
    if (symbolName && *symbolName == name)
      return true;
    // A symbol whose name cannot be read is skipped, but its error still has to be consumed before
    // the Expected is destroyed.
    if (!symbolName)
      llvm::consumeError(symbolName.takeError());
  }
  return false;
}

} // namespace

TEST_F(ModuleIoTest, ObjectsInEveryFormat) {
  // The order must match the formats array in the loop below, which is indexed by these values:
  // kMachO is 2 and selects isMachO().
  enum Format { kElf, kCoff, kMachO, kWasm };
  // An object format of -1 leaves the choice to the platform: the rows expect ELF for platform 2
  // and Mach-O for platform 19. The symbol column follows the format's naming, where Mach-O and
  // 32-bit x86 COFF put an underscore before the name and the others don't.
  struct Case {
    int platform, cpu, objectFormat;
    Format format;
    llvm::Triple::ArchType arch;
    const char *symbol;
  } cases[] = {
      {2, 4, 0, kElf, llvm::Triple::x86_64, "add"},
      {2, 1, -1, kElf, llvm::Triple::x86, "add"},
      {0, 6, 1, kCoff, llvm::Triple::x86_64, "add"},
      {0, 2, 1, kCoff, llvm::Triple::x86, "_add"},
      {1, 5, 2, kMachO, llvm::Triple::x86_64, "_add"},
      {1, 9, 2, kMachO, llvm::Triple::aarch64, "_add"},
      {4, 11, 2, kMachO, llvm::Triple::aarch64, "_add"},
      {19, 12, -1, kMachO, llvm::Triple::aarch64, "_add"},
      {9, 11, 0, kElf, llvm::Triple::aarch64, "add"},
      {10, 12, 0, kElf, llvm::Triple::aarch64, "add"},
      {3, 8, 0, kElf, llvm::Triple::arm, "add"},
      {17, 8, 0, kElf, llvm::Triple::arm, "add"},
      {13, 10, 0, kElf, llvm::Triple::arm, "add"},
      {5, 3, 0, kElf, llvm::Triple::x86_64, "add"},
      {16, 6, 0, kElf, llvm::Triple::x86_64, "add"},
      {7, 7, 3, kWasm, llvm::Triple::wasm32, "add"},
      {7, 13, 3, kWasm, llvm::Triple::wasm64, "add"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "platform " << c.platform << " cpu " << c.cpu);
    ZeltoModule target = zelto_BeginModule(context, "object");
    AddFunction(*M(target), "add");
    ZeltoTargetMachine machine = Machine(c.platform, c.cpu, c.objectFormat);
    zelto_SetTargetMachineForModule(target, machine);
    Sink sink = WriteObject(machine, target);
    EXPECT_FALSE(sink.positionedWriteBeyondDelivered);
    std::unique_ptr<llvm::object::ObjectFile> object = ParseObject(sink.bytes);
    // ParseObject has already recorded a failure when this is null. Skipping the checks instead of
    // returning lets the module be destroyed and the remaining rows run.
    if (object) {
      const bool formats[] = {object->isELF(), object->isCOFF(), object->isMachO(),
                              object->isWasm()};
      EXPECT_TRUE(formats[c.format]);
      EXPECT_EQ(object->getArch(), c.arch);
      EXPECT_TRUE(HasSymbol(*object, c.symbol));
    }
    zelto_DestroyModule(target);
  }
}

TEST_F(ModuleIoTest, WritingSetsTheMachinesTripleAndLayout) {
  AddFunction(*M(module), "add");
  ZeltoTargetMachine machine = Machine(13, 9, 0);
  // The module is not bound to the machine beforehand, so the triple and layout checked below have
  // to come from the write itself.
  Sink sink = WriteObject(machine, module);
  EXPECT_EQ(M(module)->getTargetTriple().str(), "aarch64-unknown-linux-elf");
  EXPECT_FALSE(M(module)->getDataLayout().isDefault());
  // The binding's module flag is not written.
  EXPECT_EQ(M(module)->getModuleFlag("morva.zelto.target.meta"), nullptr);
  std::unique_ptr<llvm::object::ObjectFile> object = ParseObject(sink.bytes);
  ASSERT_TRUE(object);
  EXPECT_EQ(object->getArch(), llvm::Triple::aarch64);
}

TEST_F(ModuleIoTest, LargeObjectsArriveInPiecesWithPositionedWritesBehindTheEnd) {
  // Only the first element names std::tuple. The braced ones after it take that type, so each
  // needs exactly three integers: platform, CPU and object format.
  for (auto [platform, cpu, format] : {std::tuple{2, 6, 0}, {7, 7, 3}, {0, 4, 1}, {1, 9, 2}}) {
    SCOPED_TRACE(testing::Message() << "platform " << platform);
    // Emission may change the module (WebAssembly records its features on every function),
    // so each target gets its own.
    ZeltoModule large = zelto_BeginModule(context, "large");
    // Twelve extra terms give each function 25 arithmetic operations. With 300 functions, an
    // average of about 55 bytes each, symbols included, is enough to pass the 16384-byte check
    // below.
    for (int i = 0; i < 300; ++i)
      AddFunction(*M(large), "f" + std::to_string(i), 12);
    ZeltoTargetMachine machine = Machine(platform, cpu, format);
    zelto_SetTargetMachineForModule(large, machine);
    Sink sink = WriteObject(machine, large);
    EXPECT_GT(sink.bytes.size(), 16384u);
    EXPECT_GT(sink.writes, 1u);
    EXPECT_FALSE(sink.positionedWriteBeyondDelivered);
    std::unique_ptr<llvm::object::ObjectFile> object = ParseObject(sink.bytes);
    if (object) {
      // f299 is the last function added. Platform 1 is the Mach-O case, hence its underscore; the
      // COFF case here is x86-64, which has none.
      EXPECT_TRUE(HasSymbol(*object, platform == 1 ? "_f299" : "f299"));
    }
    zelto_DestroyModule(large);
  }
}

TEST_F(ModuleIoTest, ElfAndWasmObjectsPatchThroughPositionedWrites) {
  AddFunction(*M(module), "add");
  // LLVM's ELF writer knows the offset of the section header table only after writing the
  // sections, and its WebAssembly writer knows a section's size only after the contents, so both
  // go back to fill in a value. The module is never bound, so the test relies on each write giving
  // it that machine's triple and layout.
  for (auto [platform, cpu, format] : {std::tuple{2, 4, 0}, {7, 7, 3}}) {
    ZeltoTargetMachine machine = Machine(platform, cpu, format);
    Sink sink = WriteObject(machine, module);
    EXPECT_GT(sink.positionedWrites, 0u) << "platform " << platform;
    EXPECT_FALSE(sink.positionedWriteBeyondDelivered);
  }
}

TEST_F(ModuleIoTest, SameModuleTwiceGivesIdenticalObjects) {
  for (auto [platform, cpu, format] :
       {std::tuple{2, 6, 0}, {0, 4, 1}, {1, 9, 2}, {7, 13, 3}, {3, 8, 0}}) {
    ZeltoModule twice = zelto_BeginModule(context, "twice");
    for (int i = 0; i < 8; ++i)
      AddFunction(*M(twice), "g" + std::to_string(i), 3);
    ZeltoTargetMachine machine = Machine(platform, cpu, format);
    zelto_SetTargetMachineForModule(twice, machine);
    // The first two writes share a module and a machine, and the third uses a new machine. State
    // left behind in either by an earlier write would show up as a difference.
    const std::string first = WriteObject(machine, twice).bytes;
    const std::string second = WriteObject(machine, twice).bytes;
    const std::string fromNewMachine = WriteObject(Machine(platform, cpu, format), twice).bytes;
    // Without this check, three failed writes would count as identical objects, since empty
    // strings compare equal.
    EXPECT_FALSE(first.empty());
    // Comparing inside EXPECT_TRUE keeps a failure from printing two whole binary objects.
    EXPECT_TRUE(first == second) << "platform " << platform;
    EXPECT_TRUE(first == fromNewMachine) << "platform " << platform;
    zelto_DestroyModule(twice);
  }
}

TEST_F(ModuleIoTest, AssemblyWithAndWithoutComments) {
  AddFunction(*M(module), "add");
  ZeltoTargetMachine machine = Machine(2, 4, 0);
  zelto_SetTargetMachineForModule(module, machine);
  Sink verbose, plain, verboseAgain;
  zelto_PrintModuleAssembly(machine, true, module, &verbose, Sink::Write);
  zelto_PrintModuleAssembly(machine, false, module, &plain, Sink::Write);
  // Printing with comments again after the plain run checks that turning comments off does not
  // stick to the machine or the module.
  zelto_PrintModuleAssembly(machine, true, module, &verboseAgain, Sink::Write);
  for (const Sink *sink : {&verbose, &plain, &verboseAgain}) {
    EXPECT_NE(sink->bytes.find("add:"), std::string::npos);
    // The start-up selects Intel syntax.
    EXPECT_NE(sink->bytes.find(".intel_syntax"), std::string::npos);
  }
  EXPECT_NE(verbose.bytes.find("-- Begin function add"), std::string::npos);
  EXPECT_EQ(plain.bytes.find("-- Begin function"), std::string::npos);
  EXPECT_EQ(plain.bytes.find("# %bb.0"), std::string::npos);
  EXPECT_EQ(verbose.bytes, verboseAgain.bytes);
}

TEST_F(ModuleIoTest, BitcodeReadsBackIntoAnEqualModule) {
  AddFunction(*M(module), "add", 4);
  ZeltoTargetMachine machine = Machine(9, 11, 0);
  zelto_SetTargetMachineForModule(module, machine);
  Sink sink;
  zelto_WriteModule(module, &sink, Sink::Write);
  ASSERT_GE(sink.bytes.size(), 4u);
  EXPECT_EQ(sink.bytes.substr(0, 4), std::string("BC\xC0\xDE", 4));

  Messages messages;
  ZeltoModule read = Read(sink.bytes, messages);
  ASSERT_NE(read, nullptr);
  EXPECT_TRUE(messages.texts.empty());
  EXPECT_EQ(M(read)->getModuleIdentifier(), "load_module_from_memory");
  EXPECT_EQ(&M(read)->getContext(), &M(module)->getContext());
  EXPECT_MODULE_VALID(read);
  // The reader names the module after its buffer, and the printed header shows that name. Taking
  // over the original's identifier leaves only real differences for the comparison.
  M(read)->setModuleIdentifier(M(module)->getModuleIdentifier());
  EXPECT_EQ(PrintToString(*M(read)), PrintToString(*M(module)));
  zelto_DestroyModule(read);
}

TEST_F(ModuleIoTest, IRTextReadsBackIntoAnEqualModule) {
  AddFunction(*M(module), "add", 2);
  zelto_SetTargetMachineForModule(module, Machine(2, 6, 0));
  Sink sink;
  zelto_PrintModule(module, &sink, Sink::Write);
  EXPECT_EQ(sink.bytes, PrintToString(*M(module)));

  Messages messages;
  ZeltoModule read = Read(sink.bytes, messages);
  ASSERT_NE(read, nullptr);
  EXPECT_TRUE(messages.texts.empty());
  M(read)->setModuleIdentifier(M(module)->getModuleIdentifier());
  EXPECT_EQ(PrintToString(*M(read)), PrintToString(*M(module)));
  zelto_DestroyModule(read);
}

TEST_F(ModuleIoTest, EmptyModulePrintsItsHeader) {
  Sink sink;
  zelto_PrintModule(module, &sink, Sink::Write);
  EXPECT_GE(sink.writes, 1u);
  EXPECT_EQ(sink.bytes, PrintToString(*M(module)));
  EXPECT_NE(sink.bytes.find("; ModuleID = 'test'"), std::string::npos);
}

namespace {
const char kOneFunction[] = "define i32 @twice(i32 %x) {\n"
                            "entry:\n"
                            "  %y = add i32 %x, %x\n"
                            "  ret i32 %y\n"
                            "}\n";
} // namespace

TEST_F(ModuleIoTest, ReadsTextWithOneFunction) {
  Messages messages;
  // The array is converted to a temporary string that is gone once Read returns, so the checks
  // below also require that the module does not depend on the input buffer.
  ZeltoModule read = Read(kOneFunction, messages);
  ASSERT_NE(read, nullptr);
  EXPECT_TRUE(messages.texts.empty());
  llvm::Function *twice = M(read)->getFunction("twice");
  ASSERT_NE(twice, nullptr);
  EXPECT_FALSE(twice->isDeclaration());
  EXPECT_MODULE_VALID(read);
  zelto_DestroyModule(read);
}

TEST_F(ModuleIoTest, TruncatedTextGivesNullAndTheParsersMessage) {
  // Forty characters take in the function header (28), the label line (7) and the first 5
  // characters of the addition, so the text stops after "%y", before the equals sign.
  const std::string truncated = std::string(kOneFunction).substr(0, 40);
  Messages messages;
  EXPECT_EQ(Read(truncated, messages), nullptr);
  ASSERT_EQ(messages.texts.size(), 1u);
  // The message alone, as LLVM's parser gives it for the same text.
  llvm::LLVMContext reference;
  // The same text is parsed directly in a separate context. getMessage() leaves out the buffer
  // name and position, which is the form the callback is expected to deliver.
  llvm::SMDiagnostic diagnostic;
  EXPECT_EQ(llvm::parseAssemblyString(truncated, diagnostic, reference), nullptr);
  EXPECT_EQ(messages.texts[0], diagnostic.getMessage().str());
  EXPECT_EQ(messages.texts[0].find("load_module_from_memory"), std::string::npos);
}

TEST_F(ModuleIoTest, MalformedBuffersGiveNullAndAMessage) {
  AddFunction(*M(module), "add", 6);
  Sink bitcode;
  zelto_WriteModule(module, &bitcode, Sink::Write);
  // Strings that hold raw bytes are given their lengths. The third begins with a zero byte and
  // would be empty if built from the pointer alone.
  std::vector<std::string> inputs = {
      std::string("BC\xC0\xDE", 4),
      std::string("BC\xC0\xDE\x01\x02\x03\x04\xff\xff\xff\xff", 12),
      std::string("\x00\x01\x02\x03garbage", 11),
      "define",
      "define i32 @f() { ret void }",
  };
  // Cuts valid bitcode at 5, 42, 79, 116 bytes and so on, always short of the full size. As 37 is
  // one more than a multiple of 4, successive cuts fall at different positions within a 32-bit
  // word.
  for (size_t length = 5; length < bitcode.bytes.size(); length += 37)
    inputs.push_back(bitcode.bytes.substr(0, length));
  for (const std::string &input : inputs) {
    Messages messages;
    ZeltoModule read = Read(input, messages);
    EXPECT_EQ(read, nullptr) << input.size() << " bytes";
    EXPECT_FALSE(messages.texts.empty()) << input.size() << " bytes";
    if (read)
      zelto_DestroyModule(read);
  }
}

TEST_F(ModuleIoTest, TextNeedNotEndInAZeroByte) {
  // The text ends at a page boundary followed by an inaccessible page: reading a single
  // byte past its end faults.
  const long page = sysconf(_SC_PAGESIZE);
  char *pages = static_cast<char *>(
      mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
  ASSERT_NE(pages, MAP_FAILED);
  ASSERT_EQ(mprotect(pages + page, page, PROT_NONE), 0);
  const size_t length = std::strlen(kOneFunction);
  // The text is placed so that its last byte is the last of the readable page. With 4096-byte
  // pages its 72 characters fill offsets 4024 to 4095, and offset 4096 faults.
  char *text = pages + page - length;
  std::memcpy(text, kOneFunction, length);
  Messages messages;
  // Read is bypassed because it takes a std::string, which would copy the text away from the page
  // boundary and put a zero byte after it.
  ZeltoModule read = zelto_ReadModule(context, text, length, &messages, Messages::Callback);
  ASSERT_NE(read, nullptr);
  EXPECT_NE(M(read)->getFunction("twice"), nullptr);
  zelto_DestroyModule(read);
  munmap(pages, 2 * page);
}

TEST_F(ModuleIoTest, DiagnosticsWhileParsingReachTheCallback) {
  // Debug information without a "Debug Info Version" flag is dropped with a warning.
  const char text[] =
      "define void @f() !dbg !3 {\n  ret void\n}\n"
      "!llvm.dbg.cu = !{!0}\n"
      "!0 = distinct !DICompileUnit(language: DW_LANG_C99, file: !1, producer: \"p\", "
      "isOptimized: false, runtimeVersion: 0, emissionKind: FullDebug)\n"
      "!1 = !DIFile(filename: \"a.c\", directory: \"/\")\n"
      "!3 = distinct !DISubprogram(name: \"f\", scope: !1, file: !1, line: 1, type: !4, "
      "unit: !0, spFlags: DISPFlagDefinition)\n"
      "!4 = !DISubroutineType(types: !{null})\n";
  llvm::LLVMContext &llvmContext = M(module)->getContext();
  Messages messages;
  ZeltoModule read = Read(text, messages);
  // A warning reaches the callback but does not fail the read, so callers must judge success by
  // the returned module and not by the absence of messages.
  ASSERT_NE(read, nullptr);
  ASSERT_EQ(messages.texts.size(), 1u);
  EXPECT_NE(messages.texts[0].find("debug info"), std::string::npos) << messages.texts[0];
  EXPECT_EQ(M(read)->getFunction("f")->getSubprogram(), nullptr);
  // The handler is gone after the call.
  EXPECT_EQ(llvmContext.getDiagnosticHandlerCallBack(), nullptr);
  zelto_DestroyModule(read);
}

TEST_F(ModuleIoTest, BrokenModulesOfTheCurrentDebugVersionAreRejected) {
  // LLVM's readers verify such modules while upgrading their debug information, and would
  // end the process on a broken one.
  const char text[] = "define i32 @f(i32 %a) {\n"
                      "entry:\n"
                      "  %x = add i32 %y, 1\n"
                      "  %y = add i32 %a, 1\n"
                      "  ret i32 %x\n"
                      "}\n"
                      "!llvm.module.flags = !{!0}\n"
                      "!0 = !{i32 2, !\"Debug Info Version\", i32 3}\n";
  Messages fromText;
  EXPECT_EQ(Read(text, fromText), nullptr);
  ASSERT_EQ(fromText.texts.size(), 1u);
  EXPECT_NE(fromText.texts[0].find("Instruction does not dominate all uses!"), std::string::npos)
      << fromText.texts[0];

  // The same module as bitcode: the writer does not verify.
  llvm::Module &broken = *M(module);
  // The same flag as in the text above: behaviour 2 is Warning, and the value is 3.
  broken.addModuleFlag(llvm::Module::Warning, "Debug Info Version", 3);
  llvm::Type *i32 = llvm::Type::getInt32Ty(broken.getContext());
  auto *f = llvm::Function::Create(llvm::FunctionType::get(i32, {i32}, false),
                                   llvm::GlobalValue::ExternalLinkage, "f", broken);
  llvm::IRBuilder<> ir(llvm::BasicBlock::Create(broken.getContext(), "entry", f));
  auto *y = llvm::cast<llvm::Instruction>(ir.CreateAdd(f->getArg(0), ir.getInt32(1), "y"));
  auto *x = llvm::cast<llvm::Instruction>(ir.CreateAdd(y, ir.getInt32(1), "x"));
  // x needs y as an operand, so y has to be created first. Moving x in front of it then gives the
  // use before the definition that the text has.
  x->moveBefore(y->getIterator());
  ir.CreateRet(x);
  Sink bitcode;
  zelto_WriteModule(module, &bitcode, Sink::Write);
  Messages fromBitcode;
  EXPECT_EQ(Read(bitcode.bytes, fromBitcode), nullptr);
  ASSERT_EQ(fromBitcode.texts.size(), 1u);
  EXPECT_NE(fromBitcode.texts[0].find("Instruction does not dominate all uses!"),
            std::string::npos);

  // Without the current version LLVM drops nothing and verifies nothing: the module is read.
  Messages withoutVersion;
  // Cutting at the first "!llvm" removes the flag list and its node but keeps the broken function
  // unchanged.
  const std::string unversioned = std::string(text).substr(0, std::string(text).find("!llvm"));
  ZeltoModule read = Read(unversioned, withoutVersion);
  EXPECT_NE(read, nullptr);
  EXPECT_TRUE(withoutVersion.texts.empty());
  if (read)
    zelto_DestroyModule(read);
}

// A function whose own attributes name a 32-bit CPU cannot be compiled for x86-64: LLVM ends
// code generation with a fatal error. The emission writes nothing, leaves the module as it
// was, and the process and the target machine go on.
TEST_F(ModuleIoTest, ObjectOfAFunctionNamingACpuTheTargetLacksIsNotWritten) {
  const char text[] = "define i32 @f(i32 %a) #0 {\n"
                      "  %b = mul i32 %a, %a\n"
                      "  ret i32 %b\n"
                      "}\n"
                      "attributes #0 = { \"target-cpu\"=\"i486\" }\n";
  Messages messages;
  ZeltoModule read = Read(text, messages);
  ASSERT_NE(read, nullptr);
  ZeltoTargetMachine machine = Machine(2, 4, 0);
  zelto_SetTargetMachineForModule(read, machine);
  // Taken after binding, so whatever the binding changes in the module is not mistaken for a
  // change made by the failed emission.
  const std::string before = PrintToString(*M(read));
  testing::internal::CaptureStderr();
  Sink sink = WriteObject(machine, read);
  const std::string reported = testing::internal::GetCapturedStderr();
  // The write call's result is not used, so the empty sink is how the failure shows here, while
  // the reason goes to standard error.
  EXPECT_EQ(sink.bytes, "");
  EXPECT_NE(reported.find("64-bit code requested"), std::string::npos) << reported;
  EXPECT_EQ(PrintToString(*M(read)), before);
  zelto_DestroyModule(read);

  AddFunction(*M(module), "fine");
  zelto_SetTargetMachineForModule(module, machine);
  // The same machine is used again after the failed emission. The temporary bytes live until the
  // end of this statement, long enough for the parsed object that refers to them.
  EXPECT_NE(ParseObject(WriteObject(machine, module).bytes), nullptr);
}
