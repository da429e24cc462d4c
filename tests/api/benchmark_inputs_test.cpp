// The pipeline benchmark's C programs, read as unoptimised IR, optimised at every level,
// compiled in process and run: every level computes what the unoptimised module computes,
// and the known answers (the SHA-256 test vector, the codec's round trip, the interpreter's
// sum) hold.
#include "support/test_support.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

using namespace zelto_test;

namespace {

// Compiles whole C programs in process and compares what they compute across optimisation levels
// and between textual and bitcode input. CompiledInput owns the context, target machine, JIT and
// module, prepares the module in its constructor, and hands out typed function addresses. The Run
// functions call those addresses on fixed data and reduce the outputs to a vector of words, which
// the tests compare with a reference. A Run function returns an empty vector when a function it
// needs has no address, so the tests require a non-empty reference first.
void IgnoreMessage(void *, const char *, size_t) {}
void IgnoreRemark(void *, int32_t, int32_t, const char *, uint64_t, const char *, uint64_t) {}

// The directory comes from a macro set by the build. A file that cannot be opened yields an empty
// string here, with no error raised.
std::string ReadInput(const char *name) {
  std::ifstream in(std::string(ZELTO_TEST_BENCH_INPUTS) + "/" + name, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Appends, so output that arrives in several pieces is joined in order.
void AppendText(void *user, const char *data, size_t size) {
  static_cast<std::string *>(user)->append(data, size);
}

// The program's text written as bitcode by the library, as a front end stores a module.
std::string AsBitcode(const std::string &text) {
  // Uses a context of its own, destroyed before returning; the bitcode lives on in the string.
  // Text that cannot be read gives an empty string.
  ZeltoContext context = zelto_CreateContext();
  ZeltoModule module = zelto_ReadModule(context, text.data(), text.size(), nullptr, IgnoreMessage);
  std::string bitcode;
  if (module)
    zelto_WriteModule(module, &bitcode, AppendText);
  zelto_DestroyContext(context);
  return bitcode;
}

// Takes the starting hash as an argument so that folds can be chained or seeded with a length.
// Each byte is XORed in before the multiplication, which makes the result depend on byte order;
// arithmetic wraps at 64 bits. With size 0 the starting hash comes back unchanged.
uint64_t Fold(uint64_t hash, const void *data, size_t size) {
  const auto *bytes = static_cast<const uint8_t *>(data);
  for (size_t i = 0; i < size; ++i)
    hash = (hash ^ bytes[i]) * 1099511628211ull;
  return hash;
}

// One program compiled by the engine: optimised at a level, or not at all (-1); read from its
// text or from the bitcode the library wrote of it.
class CompiledInput {
public:
  // The steps depend on each other: the JIT needs the machine, the module is bound to that machine
  // before it is optimised, and it is finalised before it is registered. A failed read leaves
  // module null and skips the rest.
  CompiledInput(const char *file, int level, bool fromBitcode = false) {
    context = zelto_CreateContext();
    machine = zelto_CreateTargetMachine(2, "", 0, /*forJit=*/true, 0, 0, 2, 0, 0, false);
    jit = zelto_CreateJIT(context, machine);
    const std::string text = fromBitcode ? AsBitcode(ReadInput(file)) : ReadInput(file);
    module = zelto_ReadModule(context, text.data(), text.size(), nullptr, IgnoreMessage);
    EXPECT_NE(module, nullptr) << file;
    if (!module)
      return;
    zelto_SetTargetMachineForModule(module, machine);
    // Only a negative level skips the optimiser; level 0 still runs it. Finalisation happens in
    // either case.
    if (level >= 0)
      zelto_OptimizeModule(module, machine, nullptr, IgnoreRemark, level, false, 0);
    zelto_FinalizeModule(module, machine);
    EXPECT_MODULE_VALID(module) << file << " level " << level;
    zelto_JITRegisterModule(jit, module);
  }
  // Releases in the reverse order of creation. Addresses obtained from function() must not be used
  // after this.
  ~CompiledInput() {
    zelto_DestroyJIT(jit);
    zelto_DestroyTargetMachine(machine);
    zelto_DestroyContext(context);
  }
  // The signature is the caller's promise and is not checked against the compiled function, so it
  // must match the C definition. A missing module or function fails the expectation and returns
  // null, which callers test before calling.
  template <typename Signature> Signature *function(const char *name) {
    auto *address = module ? reinterpret_cast<Signature *>(static_cast<uintptr_t>(
                                 zelto_JITCompileFunction(jit, module, name, nullptr)))
                           : nullptr;
    EXPECT_NE(address, nullptr) << name;
    return address;
  }

private:
  ZeltoContext context;
  ZeltoTargetMachine machine;
  ZeltoJit jit;
  ZeltoModule module = nullptr;
};

// The same size and seed give the same bytes. Blocks of 97 alternate, one of text to two of
// generated bytes: 0 to 96 are text, 97 to 290 generated, 291 to 387 text again. The seed advances
// on text bytes too, and the index modulo 14 stays within the 14 characters.
std::vector<uint8_t> Data(size_t size, uint32_t seed) {
  std::vector<uint8_t> data(size);
  for (size_t i = 0; i < size; ++i) {
    seed = seed * 1664525u + 1013904223u;
    // Runs of repeated text for the codec to find.
    data[i] = static_cast<uint8_t>((i / 97) % 3 == 0 ? "repeated text "[i % 14] : seed >> 24);
  }
  return data;
}

// What each program computes on fixed inputs, one word per result.
std::vector<uint64_t> RunSha256(CompiledInput &program) {
  std::vector<uint64_t> results;
  auto *sha256 = program.function<void(const uint8_t *, size_t, uint8_t *)>("sha256");
  auto *many = program.function<uint32_t(const uint8_t *const *, size_t, size_t)>("sha256_many");
  auto *hmac = program.function<void(const uint8_t *, size_t, const uint8_t *, size_t, uint8_t *)>(
      "hmac_sha256");
  if (!sha256 || !many || !hmac)
    return results;
  uint8_t digest[32];
  sha256(reinterpret_cast<const uint8_t *>("abc"), 3, digest);
  // Comparing levels shows only that they agree; this published digest shows that the answer
  // itself is right.
  const uint8_t abc[32] = {0xba, 0x78, 0x16, 0xbf, 0x8f, 0x01, 0xcf, 0xea, 0x41, 0x41, 0x40,
                           0xde, 0x5d, 0xae, 0x22, 0x23, 0xb0, 0x03, 0x61, 0xa3, 0x96, 0x17,
                           0x7a, 0x9c, 0xb4, 0x10, 0xff, 0x61, 0xf2, 0x00, 0x15, 0xad};
  EXPECT_EQ(std::memcmp(digest, abc, 32), 0) << "SHA-256 of \"abc\"";
  results.push_back(Fold(0, digest, 32));
  // SHA-256 padding adds at least 9 bytes to a 64-byte block. 55 bytes just fit, since 55 + 9 =
  // 64, while 56 need a second block and 64 fill one exactly. The size also seeds the data and the
  // hash.
  for (size_t size : {0, 55, 56, 64, 1000, 4096}) {
    std::vector<uint8_t> data = Data(size, static_cast<uint32_t>(size));
    sha256(data.data(), data.size(), digest);
    results.push_back(Fold(size, digest, 32));
  }
  std::vector<std::vector<uint8_t>> buffers;
  std::vector<const uint8_t *> pointers;
  for (uint32_t i = 0; i < 8; ++i)
    buffers.push_back(Data(300, i));
  for (const std::vector<uint8_t> &buffer : buffers)
    pointers.push_back(buffer.data());
  // The function takes an array of pointers, here to eight buffers of 300 bytes each, and its
  // 32-bit result is recorded as it is.
  results.push_back(many(pointers.data(), pointers.size(), 300));
  std::vector<uint8_t> key = Data(20, 99), message = Data(200, 7);
  hmac(key.data(), key.size(), message.data(), message.size(), digest);
  results.push_back(Fold(1, digest, 32));
  return results;
}

// Computed by the test itself, so it checks the compiled codec independently. Empty data gives 1;
// the single byte 97 gives a = 98 and b = 98, thus 0x00620062.
uint32_t Adler32(const std::vector<uint8_t> &data) {
  uint32_t a = 1, b = 0;
  for (uint8_t byte : data) {
    a = (a + byte) % 65521;
    b = (b + a) % 65521;
  }
  return (b << 16) | a;
}

std::vector<uint64_t> RunCodec(CompiledInput &program) {
  std::vector<uint64_t> results;
  auto *roundTrip =
      program.function<uint32_t(void *, const uint8_t *, size_t, uint8_t *, uint8_t *)>(
          "lz_round_trip");
  auto *compress =
      program.function<size_t(void *, const uint8_t *, size_t, uint8_t *, int)>("lz_compress");
  if (!roundTrip || !compress)
    return results;
  // The match finder: 2^14 heads and 2^15 chain links of 32 bits.
  std::vector<int32_t> finder((1 << 14) + (1 << 15));
  // Covers empty input, input shorter than one text phrase, a middle size, and 70000 bytes, which
  // is more than the 2^15 chain links of the match finder.
  for (size_t size : {0, 10, 5000, 70000}) {
    // The packed buffer leaves room for data that does not shrink: 70000 bytes get 70000 + 1093 +
    // 16 = 71109, and an empty input still gets 16.
    std::vector<uint8_t> data = Data(size, 3), packed(size + size / 64 + 16), unpacked(size);
    const uint32_t checksum =
        roundTrip(finder.data(), data.data(), size, packed.data(), unpacked.data());
    EXPECT_EQ(checksum, Adler32(data)) << "round trip of " << size << " bytes";
    results.push_back(checksum);
    // The round trip would accept any stream that unpacks correctly. Folding the compressed bytes
    // and their length demands the identical stream from every level.
    const size_t packedSize = compress(finder.data(), data.data(), size, packed.data(), 8);
    results.push_back(Fold(packedSize, packed.data(), packedSize));
  }
  return results;
}

// Passed directly to the compiled program, so the layout must match its record: op at offset 0,
// arg at offset 4 after padding, 8 bytes in all.
struct Instruction {
  uint8_t op;
  int32_t arg;
};
// Only the opcodes that the test program uses; their values must agree with the numbering in the
// compiled interpreter.
enum : uint8_t {
  kPush = 0,
  kAdd = 4,
  kSub = 5,
  kMul = 6,
  kJmp = 18,
  kJz = 19,
  kLoad = 21,
  kStore = 22,
  kHalt = 25
};

std::vector<uint64_t> RunInterpreter(CompiledInput &program) {
  std::vector<uint64_t> results;
  using Machine = int64_t[400]; // the machine record: stacks, locals, frames, sp, fp
  auto *verify = program.function<int32_t(const Instruction *, int32_t)>("verify");
  auto *run = program.function<int64_t(void *, const Instruction *, int32_t, long)>("run");
  auto *blur = program.function<void(float *, float *, int32_t, int32_t)>("blur");
  auto *biquad = program.function<void(float *, int32_t, const float *, float *)>("biquad");
  auto *equalise = program.function<void(uint8_t *, size_t)>("equalise");
  auto *mergeSort = program.function<void(int32_t *, int32_t *, int32_t)>("merge_sort");
  if (!verify || !run || !blur || !biquad || !equalise || !mergeSort)
    return results;

  // sum = 0; for (i = 100; i != 0; --i) sum += i * i; halt with sum on the stack.
  const Instruction code[] = {{kPush, 0},  {kStore, 0}, {kPush, 100}, {kStore, 1}, {kLoad, 1},
                              {kJz, 17},   {kLoad, 0},  {kLoad, 1},   {kLoad, 1},  {kMul, 0},
                              {kAdd, 0},   {kStore, 0}, {kLoad, 1},   {kPush, 1},  {kSub, 0},
                              {kStore, 1}, {kJmp, 4},   {kLoad, 0},   {kHalt, 0}};
  // Gives 19. Jump arguments are indexes into this array: 4 is the loop head that loads i, and 17
  // is the load of the sum once i reaches zero.
  const int32_t count = sizeof code / sizeof code[0];
  Machine machine = {};
  EXPECT_EQ(verify(code, count), 0);
  // The sum of squares is 100 * 101 * 201 / 6 = 338350. The run takes 4 instructions of setup, 13
  // for each of 100 rounds and 4 to leave, 1308 in all, far below 1 << 20 but well over the 50
  // allowed in the last run.
  EXPECT_EQ(run(machine, code, count, 1 << 20), 338350);
  results.push_back(static_cast<uint64_t>(run(machine, code, count, 1 << 20)));
  results.push_back(static_cast<uint64_t>(run(machine, code, count, 50))); // out of budget
  // The target 99 lies outside a program of one instruction. The verdict is recorded and not
  // compared with a constant, so the levels only have to agree on it.
  Instruction broken[] = {{kJmp, 99}};
  results.push_back(static_cast<uint64_t>(verify(broken, 1)));

  // Width and height differ, and the scratch row of 64 floats is longer than either.
  std::vector<float> image(37 * 23), scratch(64);
  for (size_t i = 0; i < image.size(); ++i)
    image[i] = static_cast<float>((i * 7919) % 251) / 17.0f;
  blur(image.data(), scratch.data(), 37, 23);
  // Floats are folded as raw bytes, so levels must agree bit for bit; a result that is merely
  // close counts as a difference.
  results.push_back(Fold(0, image.data(), image.size() * sizeof(float)));

  std::vector<float> samples(300);
  for (size_t i = 0; i < samples.size(); ++i)
    samples[i] = static_cast<float>(i % 17) - 8.0f;
  const float coefficients[5] = {0.2f, 0.3f, 0.2f, -0.5f, 0.25f};
  float state[4] = {0, 0, 0, 0};
  biquad(samples.data(), static_cast<int32_t>(samples.size()), coefficients, state);
  // The hash of the samples seeds the hash of the final filter state, so one word covers both.
  results.push_back(
      Fold(Fold(0, samples.data(), samples.size() * sizeof(float)), state, sizeof state));

  std::vector<uint8_t> pixels = Data(5000, 11);
  equalise(pixels.data(), pixels.size());
  results.push_back(Fold(0, pixels.data(), pixels.size()));

  std::vector<int32_t> values(1000), sortScratch(1000);
  for (size_t i = 0; i < values.size(); ++i)
    values[i] = static_cast<int32_t>((i * 2654435761u) >> 12) - 500000;
  mergeSort(values.data(), sortScratch.data(), static_cast<int32_t>(values.size()));
  EXPECT_TRUE(std::is_sorted(values.begin(), values.end()));
  // Being sorted says nothing about which values are there. The fold catches a lost or duplicated
  // element as a difference from the reference.
  results.push_back(Fold(0, values.data(), values.size() * sizeof(int32_t)));
  return results;
}

struct Input {
  const char *file;
  std::function<std::vector<uint64_t>(CompiledInput &)> run;
};

} // namespace

const Input kInputs[] = {
    {"sha256.ll", RunSha256}, {"lz_codec.ll", RunCodec}, {"interpreter.ll", RunInterpreter}};

TEST(BenchmarkInputs, EveryLevelComputesWhatTheUnoptimisedModuleComputes) {
  for (const Input &input : kInputs) {
    std::vector<uint64_t> reference;
    {
      // The inner scope tears this program down before the optimised ones are built. The reference
      // holds plain words, so it stays valid.
      CompiledInput unoptimised(input.file, -1);
      reference = input.run(unoptimised);
    }
    ASSERT_FALSE(reference.empty()) << input.file;
    for (int level = 0; level <= 3; ++level) {
      // Built anew for each level, because optimising changes the module in place.
      CompiledInput optimised(input.file, level);
      EXPECT_EQ(input.run(optimised), reference) << input.file << " at level " << level;
    }
  }
}

// Reading bitcode screens it and parses it twice (in a private context, then the writer's
// bitcode of that in the client's): the programs read back from bitcode compute what their
// text computes, unoptimised and at level 2.
TEST(BenchmarkInputs, ProgramsReadFromBitcodeComputeWhatTheirTextComputes) {
  for (const Input &input : kInputs)
    for (int level : {-1, 2}) {
      // Both programs are alive together, each with its own context, machine and JIT. They share
      // the level, so the input form is the only difference between them.
      CompiledInput fromText(input.file, level);
      CompiledInput fromBitcode(input.file, level, /*fromBitcode=*/true);
      const std::vector<uint64_t> expected = input.run(fromText);
      ASSERT_FALSE(expected.empty()) << input.file;
      EXPECT_EQ(input.run(fromBitcode), expected) << input.file << " at level " << level;
    }
}
