// The module's own memcpy, memmove, memset and memcmp, compiled on this host and run against
// the C library: every length around each chunk width, both overlap directions, bytes of
// 0x80 and above, length 0, the straight-line constant forms and the shared loop functions.
#include "codegen/binding.h"
#include "codegen/target_machine.h"
#include "context/compiler_context.h"
#include "jit_link/jit_engine.h"
#include "passes/intrinsic_implementations.h"
#include "passes/memory_loop_functions.h"

#include <gtest/gtest.h>
#include <llvm/AsmParser/Parser.h>
#include <llvm/IR/Verifier.h>
#include <llvm/Support/SourceMgr.h>
#include <llvm/Support/raw_ostream.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

using namespace zelto;

namespace {

using CopyFunction = void (*)(void *destination, const void *source, uint64_t length);
using SetFunction = void (*)(void *destination, uint8_t value, uint64_t length);
using CompareFunction = int32_t (*)(const void *a, const void *b, uint64_t length);

// The kernels of one module. Variable lengths take the length as an i64 and pass it on in
// the kernel's length type; constant forms ignore it.
std::string KernelText(const std::string &name, const std::string &operation,
                       const std::string &lengthType, const std::string &length) {
  // An empty length asks for the variable form. KernelText("copy_i16", "copy", "i16", "") takes an
  // i64 %wide, truncates it to an i16 %n and calls llvm.memcpy.p0.p0.i16 with %n. With the type
  // i64 the parameter is itself called %n and no trunc is written. A constant form puts the
  // literal in the call and leaves its i64 parameter unused, so the kernels of one operation share
  // a C++ signature.
  const std::string n = length.empty() ? "%n" : length;
  const std::string narrowed =
      length.empty() && lengthType != "i64" ? "  %n = trunc i64 %wide to " + lengthType + "\n" : "";
  const std::string wide = length.empty() && lengthType != "i64" ? "%wide" : "%n";
  if (operation == "cmp")
    return "define i32 @" + name + "(ptr %a, ptr %b, i64 " + wide + ") {\n" + narrowed +
           "  %r = call i32 @morva.zelto.memcmp(ptr %a, ptr %b, " + lengthType + " " + n +
           ")\n  ret i32 %r\n}\n";
  const std::string second = operation == "set" ? "i8 %v" : "ptr %s";
  // The type suffix has to agree with the type of the length argument, since the intrinsics are
  // overloaded on it. An operation that is neither set nor copy becomes a memmove.
  const std::string intrinsic = operation == "set"    ? "llvm.memset.p0." + lengthType
                                : operation == "copy" ? "llvm.memcpy.p0.p0." + lengthType
                                                      : "llvm.memmove.p0.p0." + lengthType;
  return "define void @" + name + "(ptr %d, " + second + ", i64 " + wide + ") {\n" + narrowed +
         "  call void @" + intrinsic + "(ptr %d, " + second + ", " + lengthType + " " + n +
         ", i1 false)\n  ret void\n}\n";
}

// Load puts this text before the kernels, so a length type used by a new kernel needs its line
// here. The i8 length appears for memcpy alone because only a constant copy uses it.
constexpr const char kDeclarations[] = R"(
declare void @llvm.memcpy.p0.p0.i64(ptr, ptr, i64, i1)
declare void @llvm.memcpy.p0.p0.i32(ptr, ptr, i32, i1)
declare void @llvm.memcpy.p0.p0.i16(ptr, ptr, i16, i1)
declare void @llvm.memcpy.p0.p0.i8(ptr, ptr, i8, i1)
declare void @llvm.memmove.p0.p0.i64(ptr, ptr, i64, i1)
declare void @llvm.memmove.p0.p0.i32(ptr, ptr, i32, i1)
declare void @llvm.memmove.p0.p0.i16(ptr, ptr, i16, i1)
declare void @llvm.memset.p0.i64(ptr, i8, i64, i1)
declare void @llvm.memset.p0.i32(ptr, i8, i32, i1)
declare void @llvm.memset.p0.i16(ptr, i8, i16, i1)
declare i32 @morva.zelto.memcmp(ptr, ptr, i64)
)";

// Load has to run before Get, which compiles functions out of the module that Load registered. An
// instance serves one test case and frees the engine when it goes out of scope, so the addresses
// from Get must not be called after that.
class MemoryJit {
public:
  MemoryJit() : context(CreateCompilerContext()) {
    TargetMachineRequest request;
    request.platform = 2;
    request.forJit = true;
    request.optLevel = 2;
    machine = CreateTargetMachineRecord(request);
    // The engine is built from both the context and the machine, so it comes last here and goes
    // first in the destructor. The context is a member and outlives both, as it is destroyed after
    // the destructor body.
    jit = CreateJit(*context, *machine);
  }
  ~MemoryJit() {
    DestroyJit(jit);
    DestroyTargetMachineRecord(machine);
  }

  // Runs the pass as the record of cpu gives it (its chunk width and names) on the module
  // and hands it to the engine.
  void Load(const std::string &text, int32_t cpu, bool loopFormsOnly) {
    llvm::SMDiagnostic error;
    std::unique_ptr<llvm::Module> module =
        llvm::parseAssemblyString(kDeclarations + text, error, context->llvmContext);
    ASSERT_TRUE(module) << error.getMessage().str();
    SetTargetMachineForModule(*module, *machine);
    // The pass gets a record of its own carrying the case's cpu, while the module and the engine
    // stay with the machine from the constructor. That lets the chunk widths of several cpus run
    // on one host.
    TargetMachineRecord record;
    record.platform = 2;
    record.cpu = cpu;
    llvm::ModuleAnalysisManager analyses;
    IntrinsicImplementationsPass(record, loopFormsOnly).run(*module, analyses);
    std::string errors;
    llvm::raw_string_ostream out(errors);
    // verifyModule returns true for a broken module, hence ASSERT_FALSE.
    ASSERT_FALSE(llvm::verifyModule(*module, &out)) << errors;
    // A function with mem in its name that is still only declared could be resolved to the C
    // library, and the checks would then compare that library with itself.
    for (llvm::Function &function : *module)
      ASSERT_FALSE(function.isDeclaration() && function.getName().contains("mem"))
          << function.getName().str() << " is left to the C library";
    // The pointer is kept before release() empties the unique_ptr, because Get names the module
    // again for each function it compiles.
    loaded = module.get();
    RegisterJitModule(*jit, module.release());
  }

  // The function type cannot be deduced from the arguments, so the caller names it. It has to
  // match the signature KernelText wrote for that operation, as the cast checks nothing.
  template <typename Function> Function Get(const std::string &name) {
    auto address = CompileJitFunction(*jit, *loaded, name, nullptr);
    EXPECT_NE(address, 0u) << name;
    return reinterpret_cast<Function>(address);
  }

private:
  std::unique_ptr<CompilerContext> context;
  TargetMachineRecord *machine = nullptr;
  JitRecord *jit = nullptr;
  llvm::Module *loaded = nullptr;
};

// The checks compare whole buffers, so a stray write up to 64 bytes before or after the target
// shows up as a changed guard byte.
constexpr size_t kGuard = 64;
constexpr uint8_t kGuardByte = 0xA5;

// Random bytes, half of them 0x80 and above.
std::vector<uint8_t> Bytes(size_t count, uint32_t seed) {
  std::vector<uint8_t> bytes(count);
  // The sequence depends on the seed alone, so a failing length fails again with the same data.
  // The unsigned arithmetic wraps modulo 2^32.
  uint32_t state = seed * 2654435761u + 1;
  for (uint8_t &byte : bytes) {
    state = state * 1103515245u + 12345u;
    // Bits 23 to 30 are taken because the low bits of such a generator repeat after short periods.
    // Seed 0 starts from state 1, steps to 1103527590 and gives 131 (0x83) as its first byte.
    byte = static_cast<uint8_t>(state >> 23);
  }
  return bytes;
}

// Copies into a guarded buffer, at two source and destination alignments.
void CheckCopy(CopyFunction copy, size_t length, const std::string &what) {
  // Skew 0 leaves both offsets alone. Skew 3 moves the source by 3 bytes and the destination by 3
  // / 3 = 1, so the two are also misaligned against each other.
  for (size_t skew : {size_t{0}, size_t{3}}) {
    std::vector<uint8_t> source = Bytes(length + skew, static_cast<uint32_t>(length));
    std::vector<uint8_t> got(length + 2 * kGuard, kGuardByte), expected = got;
    copy(got.data() + kGuard + skew / 3, source.data() + skew, length);
    // An empty source has no data pointer, which memcpy may not be given.
    if (length)
      std::memcpy(expected.data() + kGuard + skew / 3, source.data() + skew, length);
    ASSERT_EQ(got, expected) << what << " of " << length << " bytes, skew " << skew;
  }
}

// Moves within one buffer, the destination below, on and above the source.
void CheckMove(CopyFunction move, size_t length, uint64_t chunkWidth, const std::string &what) {
  const int64_t width = static_cast<int64_t>(chunkWidth);
  const int64_t n = static_cast<int64_t>(length);
  // These are the distances where a chunked move can overwrite source bytes it has yet to read:
  // one byte, just under, at and just over a chunk, and ranges that merely touch. Width 8 and
  // length 20 give -20, -9, -8, -7, -1, 0, 1, 7, 8, 9 and 20.
  const int64_t deltas[] = {-n, -width - 1, -width, -width + 1, -1, 0,
                            1,  width - 1,  width,  width + 1,  n};
  for (int64_t delta : deltas) {
    // No delta is larger in size than width + 1 + n, so at least kGuard bytes remain on both sides
    // of the destination. For width 8 and length 20 the source starts at 93, the destination
    // between 73 and 113, and the buffer has 206 bytes.
    const size_t from = kGuard + static_cast<size_t>(width + 1 + n);
    std::vector<uint8_t> got = Bytes(from + length + static_cast<size_t>(width + 1 + n) + kGuard,
                                     static_cast<uint32_t>(length * 7 + 1));
    std::vector<uint8_t> expected = got;
    move(got.data() + from + delta, got.data() + from, length);
    std::memmove(expected.data() + from + delta, expected.data() + from, length);
    ASSERT_EQ(got, expected) << what << " of " << length << " bytes by " << delta;
  }
}

void CheckSet(SetFunction set, size_t length, const std::string &what) {
  // None of the values equals kGuardByte, so a byte that was never written is noticed. 0x80 and
  // 0xFF have the top bit set and would expose a sign extension when the byte is spread over a
  // chunk.
  for (uint8_t value : {uint8_t{0x00}, uint8_t{0x80}, uint8_t{0xFF}, uint8_t{0x5C}}) {
    std::vector<uint8_t> got(length + 2 * kGuard, kGuardByte), expected = got;
    set(got.data() + kGuard, value, length);
    std::memset(expected.data() + kGuard, value, length);
    ASSERT_EQ(got, expected) << what << " of " << length << " bytes with " << int(value);
  }
}

// The C library promises only the sign of memcmp's result. The kernels are held to exactly -1, 0
// or 1, so the library's value is reduced before the two are compared.
int Sign(int value) { return (value > 0) - (value < 0); }

// Equal buffers, then one differing byte at chosen places: below, above and either side of
// 0x80; a difference just past the length must not count.
void CheckCompare(CompareFunction compare, size_t length, uint64_t chunkWidth,
                  const std::string &what) {
  std::vector<uint8_t> a = Bytes(length + 1, static_cast<uint32_t>(length) + 3), b = a;
  // The extra byte at index length exists even for length 0. Adding 1 makes it differ for every
  // value, as 0xFF wraps to 0x00.
  b[length] = static_cast<uint8_t>(a[length] + 1);
  ASSERT_EQ(compare(a.data(), b.data(), length), 0) << what << " of " << length << " bytes";
  // Short lengths make some places repeat or fall outside the buffer, and the loop skips those at
  // or past the length. For length 0, length - 1 wraps to the largest size_t and is skipped too.
  const size_t places[] = {0,          1,         chunkWidth - 1, chunkWidth, chunkWidth + 1,
                           length / 2, length - 1};
  // 0x80 against 0x01 and 0xFF against 0x7F change their order if bytes are compared as signed.
  // Each pair is tried both ways round, so both signs of the result are seen.
  const uint8_t pairs[][2] = {{0x58, 0x59}, {0x80, 0x01}, {0xFF, 0x7F}, {0x80, 0x81}};
  for (size_t place : places) {
    if (place >= length)
      continue;
    for (const auto &pair : pairs) {
      for (int swap = 0; swap < 2; ++swap) {
        std::vector<uint8_t> x = a, y = a;
        x[place] = pair[swap];
        y[place] = pair[1 - swap];
        const int32_t result = compare(x.data(), y.data(), length);
        ASSERT_EQ(result, Sign(std::memcmp(x.data(), y.data(), length)))
            << what << " of " << length << " bytes differing at " << place;
      }
    }
  }
}

// Lengths around every multiple of the chunk width up to four chunks, and longer ones.
std::vector<size_t> Lengths(uint64_t width, bool constant) {
  std::vector<size_t> lengths;
  // Each constant length costs four kernels to compile, so past 2 * width + 2 only the lengths
  // next to a multiple of the width are kept. Width 8 gives 0 to 18, then 23, 24, 25, 31, 32 and
  // 33.
  for (size_t n = 0; n <= 4 * width + 3; ++n)
    if (!constant || n <= 2 * width + 2 || n % width <= 1 || n % width == width - 1)
      lengths.push_back(n);
  for (size_t n : {size_t{1023}, size_t{1024}, size_t{1025}})
    lengths.push_back(n);
  if (!constant)
    lengths.push_back(4099);
  return lengths;
}

struct MemoryCase {
  int32_t cpu;
  bool loopFormsOnly;
};

class MemoryFunctionsJitTest : public ::testing::TestWithParam<MemoryCase> {};

// All kernels of a case go into one module, which is loaded once and then checked by name. A
// failed check returns from its helper only, so the remaining lengths still run.
TEST_P(MemoryFunctionsJitTest, AgreeWithTheCLibrary) {
  const MemoryCase c = GetParam();
  const uint64_t width = MemoryChunkWidth(c.cpu);
  std::string text;
  for (const char *type : {"i64", "i32", "i16"})
    for (const char *operation : {"copy", "move", "set"})
      text += KernelText(std::string(operation) + "_" + type, operation, type, "");
  text += KernelText("cmp", "cmp", "i64", "");
  const std::vector<size_t> constants = Lengths(width, true);
  for (size_t n : constants)
    for (const char *operation : {"copy", "move", "set", "cmp"})
      text += KernelText(std::string(operation) + "_" + std::to_string(n), operation, "i64",
                         std::to_string(n));
  // 200 as an i8 and 0x8010 as an i16 are unsigned lengths.
  text += KernelText("copy_i8_200", "copy", "i8", "-56");
  // The literals are the lengths less 2^8 and 2^16: 200 - 256 = -56 and 32784 - 65536 = -32752.
  // Widening them with the sign would turn them into enormous lengths.
  text += KernelText("copy_i16_32784", "copy", "i16", "-32752");
  MemoryJit jit;
  jit.Load(text, c.cpu, c.loopFormsOnly);

  for (const char *type : {"i64", "i32", "i16"}) {
    const std::string suffix = std::string("_") + type;
    auto copy = jit.Get<CopyFunction>("copy" + suffix);
    auto move = jit.Get<CopyFunction>("move" + suffix);
    auto set = jit.Get<SetFunction>("set" + suffix);
    std::vector<size_t> lengths = Lengths(width, false);
    // 0x8010 sets the top bit of an i16 and so tests zero extension in the variable form. Lengths
    // given to this kernel must stay below 65536, or the trunc would drop their upper bits.
    if (suffix == "_i16")
      lengths.push_back(0x8010);
    for (size_t n : lengths) {
      CheckCopy(copy, n, "memcpy" + suffix);
      CheckMove(move, n, width, "memmove" + suffix);
      CheckSet(set, n, "memset" + suffix);
    }
  }
  auto cmp = jit.Get<CompareFunction>("cmp");
  for (size_t n : Lengths(width, false))
    CheckCompare(cmp, n, width, "memcmp");

  // The constant kernels ignore the length they are passed, so n has to be the number in the
  // kernel's name; it tells the check how many bytes to expect.
  for (size_t n : constants) {
    const std::string suffix = "_" + std::to_string(n);
    CheckCopy(jit.Get<CopyFunction>("copy" + suffix), n, "constant memcpy");
    CheckMove(jit.Get<CopyFunction>("move" + suffix), n, width, "constant memmove");
    CheckSet(jit.Get<SetFunction>("set" + suffix), n, "constant memset");
    CheckCompare(jit.Get<CompareFunction>("cmp" + suffix), n, width, "constant memcmp");
  }
  CheckCopy(jit.Get<CopyFunction>("copy_i8_200"), 200, "memcpy of an i8 200");
  CheckCopy(jit.Get<CopyFunction>("copy_i16_32784"), 0x8010, "memcpy of an i16 0x8010");
}

INSTANTIATE_TEST_SUITE_P(ChunkWidths, MemoryFunctionsJitTest,
                         ::testing::Values(MemoryCase{4, false}, MemoryCase{6, false},
                                           MemoryCase{4, true}, MemoryCase{7, false}),
                         [](const ::testing::TestParamInfo<MemoryCase> &info) {
                           // Test names must be unique within the suite. Cpu 4 occurs twice, and
                           // the suffix separates Cpu4 from Cpu4LoopFormsOnly.
                           return "Cpu" + std::to_string(info.param.cpu) +
                                  (info.param.loopFormsOnly ? "LoopFormsOnly" : "");
                         });

} // namespace
