// The generic and x86 emulated operations against the instructions they emulate. Every
// instance of the generated table (emulated_cases.py: each row on its shapes and every legal
// immediate) is built through zelto_Intrinsic_byname* into one module per build and run on
// edge and random inputs; its results must equal, bit for bit, those of clang's immintrin.h
// intrinsic (or, for generic shapes x86 lacks, a C model) run on this host:
//  - in the JIT at the host's CPU ("auto") and at x64_sse2, x64_sse4 and avx, so that the
//    lowerings that may use an x86 instruction are run with and without it;
//  - compiled for AArch64 (armv8a, armv9a) and ARMv7 and run under qemu-user, for 32-bit x86
//    (x86_sse2) and run natively, and for wasm32 and run in Node.js;
//  - with constant inputs through the level-2 pipeline, which folds them (poison would show).
// Instances whose reference needs a feature this host lacks are not compared.
#include "api/object_files.h"
#include "emulated_case_module.h"
#include "support/test_support.h"

#include <llvm/IR/Instructions.h>
#include <llvm/IR/IntrinsicInst.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

using namespace zelto_test;

namespace {

constexpr int32_t kPlatformLinux = 2, kPlatformBareLinux = 13, kPlatformWasm = 7;
constexpr int32_t kFormatElf = 0, kFormatWasm = 3;

class EmulatedOperations : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    inputs_ = std::make_unique<InputBlocks>(MakeInputBlocks());
    expected_ = std::make_unique<Outputs>(ReferenceOutputs(*inputs_));
  }
  static void TearDownTestSuite() {
    inputs_.reset();
    expected_.reset();
  }
  void SetUp() override { context = zelto_CreateContext(); }
  void TearDown() override {
    if (jit)
      zelto_DestroyJIT(jit);
    if (machine)
      zelto_DestroyTargetMachine(machine);
    if (module)
      zelto_DestroyModule(module);
    zelto_DestroyContext(context);
  }

  static size_t ComparedInstances() {
    size_t count = 0;
    for (const EmulatedInstance &instance : kEmulatedInstances)
      count += HostRunsReference(instance);
    return count;
  }

  // Builds the cases for the machine into `module`, checks every row was built and the module
  // is valid.
  void Build(const CaseModuleRequest &request = {}) {
    CaseModule built = BuildCaseModule(context, machine, "emulated", request);
    module = built.module;
    EXPECT_TRUE(built.unbuilt.empty())
        << built.unbuilt.size() << " requests gave null, first " << built.unbuilt.front();
  }
  void ExpectFoldedToConstants(const std::vector<uint32_t> &sets);
  void Finalize() {
    zelto_FinalizeModule(module, machine);
    ASSERT_EQ(VerifierErrors(module), "");
  }

  // The module in a JIT of the CPU code: its dispatcher.
  CaseRunner Jit() {
    jit = zelto_CreateJIT(context, machine);
    zelto_JITRegisterModule(jit, module);
    ZeltoModule registered = module;
    module = nullptr; // the engine owns it now
    return reinterpret_cast<CaseRunner>(
        static_cast<uintptr_t>(zelto_JITCompileFunction(jit, registered, "zt_run_case", nullptr)));
  }

  void ExpectReferenceResults(const Outputs &actual, const Comparison &rules) {
    size_t compared = 0;
    const std::string mismatches = CompareWithReference(*expected_, actual, rules, &compared);
    EXPECT_TRUE(mismatches.empty()) << mismatches;
    EXPECT_GT(compared, 0u);
    RecordProperty("compared", static_cast<int>(compared));
  }

  // Writes the finalised module's object into the directory.
  std::string WriteObject(const ScratchDirectory &dir) {
    std::string object;
    zelto_WriteModuleObjectToMemory(machine, module, &object, detail::AppendBytes,
                                    detail::OverwriteBytes);
    EXPECT_FALSE(object.empty());
    const std::string path = dir.file("emulated.o");
    WriteFile(path, object);
    return path;
  }

  // Reads the harness's output records.
  Outputs ReadOutputs(const std::string &path) {
    Outputs outputs;
    const std::string data = ReadFile(path);
    EXPECT_EQ(data.size(), outputs.Size()) << "the harness wrote no complete output";
    std::memcpy(outputs.base, data.data(), std::min(data.size(), outputs.Size()));
    return outputs;
  }

  static std::unique_ptr<InputBlocks> inputs_;
  static std::unique_ptr<Outputs> expected_;
  ZeltoContext context = nullptr;
  ZeltoTargetMachine machine = nullptr;
  ZeltoModule module = nullptr;
  ZeltoJit jit = nullptr;
};

std::unique_ptr<InputBlocks> EmulatedOperations::inputs_;
std::unique_ptr<Outputs> EmulatedOperations::expected_;

// A CPU code of the JIT, with the host CPU flags (bits of zt_host_features) its code needs.
struct JitCpu {
  const char *name;
  int32_t cpu;
  unsigned hostFeatures;
};
void PrintTo(const JitCpu &cpu, std::ostream *out) { *out << cpu.name; }
constexpr unsigned kSse42 = 1u << 3, kAvx = 1u << 4;

class EmulatedOperationsInTheJit : public EmulatedOperations,
                                   public ::testing::WithParamInterface<JitCpu> {};

TEST_P(EmulatedOperationsInTheJit, MatchTheInstructions) {
  const JitCpu &cpu = GetParam();
  if ((cpu.hostFeatures & ~zt_host_features()) != 0)
    GTEST_SKIP() << "the host cannot run code for " << cpu.name;
  machine = zelto_CreateTargetMachine(kPlatformLinux, "", cpu.cpu, /*forJit=*/true, kFormatElf, 0,
                                      /*optLevel=*/2, 0, 0, false);
  Build();
  Finalize();
  CaseRunner run = Jit();
  ASSERT_NE(run, nullptr);
  ExpectReferenceResults(RunCases(run, *inputs_), {AllInputSets()});
}

INSTANTIATE_TEST_SUITE_P(Cpus, EmulatedOperationsInTheJit,
                         ::testing::Values(JitCpu{"auto", 0, 0}, JitCpu{"x64_sse2", 3, 0},
                                           JitCpu{"x64_sse4", 4, kSse42},
                                           JitCpu{"avx", 5, kSse42 | kAvx}),
                         [](const ::testing::TestParamInfo<JitCpu> &info) {
                           return std::string(info.param.name);
                         });

// Whether the optimised case function is only constant stores: its row was folded.
bool FoldedToConstants(const llvm::Function &function) {
  for (const llvm::BasicBlock &block : function)
    for (const llvm::Instruction &instruction : block) {
      if (auto *store = llvm::dyn_cast<llvm::StoreInst>(&instruction)) {
        if (!llvm::isa<llvm::Constant>(store->getValueOperand()))
          return false;
      } else if (!llvm::isa<llvm::ReturnInst, llvm::GetElementPtrInst>(instruction)) {
        return false;
      }
    }
  return true;
}

// Every instance of value arguments folds, except the compare that stays a call of the x86
// instruction and the square roots: the coded one gets its body only at finalisation, and LLVM
// leaves the square root of a negative number to run time.
void EmulatedOperations::ExpectFoldedToConstants(const std::vector<uint32_t> &sets) {
  std::string unfolded;
  size_t count = 0;
  for (size_t i = 0; i < kEmulatedInstanceCount; ++i) {
    const EmulatedInstance &instance = kEmulatedInstances[i];
    bool readsMemory = false;
    for (uint32_t k = 0; k < instance.argumentCount; ++k)
      readsMemory |=
          instance.arguments[k].role == kDataPointer || instance.arguments[k].role == kGatherBase;
    const std::string row = instance.row;
    if (readsMemory || row == "wrapped.cmp.sd" || row == "generic_sqrt_ps" ||
        row == "emulated.sqrt.ss")
      continue;
    for (uint32_t set : sets) {
      llvm::Function *function =
          M(module)->getFunction("zt_case_" + std::to_string(i) + "_" + std::to_string(set));
      ASSERT_NE(function, nullptr);
      if (!FoldedToConstants(*function) && ++count <= 10)
        unfolded += " " + row + "(" + std::to_string(instance.immediate) + ")";
    }
  }
  EXPECT_EQ(count, 0u) << "not folded:" << unfolded;
}

// The same instances with their value arguments as constants, optimised at level 2: the
// pipeline folds them, and a lowering that produced poison would fold to something else. On
// x64_sse2 the lowerings are the portable ones every other target gets.
TEST_F(EmulatedOperations, FoldToTheSameValuesAtLevelTwo) {
  machine = zelto_CreateTargetMachine(kPlatformLinux, "", 3, /*forJit=*/true, kFormatElf, 0,
                                      /*optLevel=*/2, 0, 0, false);
  CaseModuleRequest request;
  request.constantInputs = true;
  request.inputs = inputs_.get();
  request.sets = {0, 2};
  Build(request);
  zelto_OptimizeModule(module, machine, nullptr, nullptr, 2, false, 0);
  ExpectFoldedToConstants(request.sets);
  Finalize();
  CaseRunner run = Jit();
  ASSERT_NE(run, nullptr);
  Outputs actual;
  for (size_t i = 0; i < kEmulatedInstanceCount; ++i)
    for (size_t j = 0; j < request.sets.size(); ++j) {
      const uint32_t set = request.sets[j];
      run(static_cast<int32_t>(i * request.sets.size() + j),
          inputs_->Block(kEmulatedInstances[i].inputClass, set), actual.Record(i, set));
    }
  ExpectReferenceResults(actual, {request.sets});
}

// A target whose code runs in a program of its own: natively or under qemu-user, or in Node.js.
struct RunTarget {
  const char *name;
  int32_t platform;
  int32_t cpu;
  const char *triple; // of the harness; empty for WebAssembly
  std::vector<std::string> cflags;
  std::vector<std::string> emulator;
  uint32_t looseFlags = kNanMatchesAnyNan;
  uint32_t skipFlags = 0;
};
void PrintTo(const RunTarget &target, std::ostream *out) { *out << target.name; }

class EmulatedOperationsOnTargets : public EmulatedOperations,
                                    public ::testing::WithParamInterface<RunTarget> {
protected:
  // The harness linked statically with the module's object; its command line.
  std::vector<std::string> NativeProgram(const RunTarget &target, const ScratchDirectory &dir,
                                         const std::string &object) {
    const std::string triple = std::string("--target=") + target.triple;
    std::vector<std::string> compile{triple,
                                     "-O1",
                                     "-c",
                                     "-o",
                                     dir.file("harness.o"),
                                     ZELTO_EMULATED_TEST_DIR "/emulated_harness.c"};
    compile.insert(compile.begin() + 1, target.cflags.begin(), target.cflags.end());
    ToolRun compiled = RunTool(FindTool("clang-22"), compile);
    EXPECT_EQ(compiled.status, 0) << compiled.output;
    LinkOutcome link =
        Link("ld.lld", DriverLinkArguments({triple, "-static", "-o", dir.file("harness"),
                                            dir.file("harness.o"), object, "-lm"}));
    EXPECT_EQ(link.result, 0) << link.text;
    std::vector<std::string> command = target.emulator;
    if (!command.empty())
      command.front() = FindTool(command.front());
    command.push_back(dir.file("harness"));
    return command;
  }

  std::vector<std::string> WasmProgram(const ScratchDirectory &dir, const std::string &object) {
    LinkOutcome link = Link("wasm", {"--no-entry", "--export-all", "--allow-undefined", "-o",
                                     dir.file("emulated.wasm"), object});
    EXPECT_EQ(link.result, 0) << link.text;
    return {FindTool("node"), ZELTO_EMULATED_TEST_DIR "/emulated_harness.cjs",
            dir.file("emulated.wasm")};
  }
};

TEST_P(EmulatedOperationsOnTargets, MatchTheInstructions) {
  const RunTarget &target = GetParam();
  const bool wasm = *target.triple == 0;
  const std::string runner = wasm ? "node" : target.emulator.empty() ? "" : target.emulator[0];
  if (!runner.empty() && FindTool(runner).empty())
    GTEST_SKIP() << runner << " is not installed";
  if (!wasm && !llvm::sys::fs::is_directory(std::string("/usr/") + target.triple))
    GTEST_SKIP() << "no C library for " << target.triple;
  machine = zelto_CreateTargetMachine(target.platform, "", target.cpu, /*forJit=*/false,
                                      wasm ? kFormatWasm : kFormatElf, 0, 2, 0, 0, false);
  Build();
  Finalize();
  ScratchDirectory dir;
  const std::string object = WriteObject(dir);
  std::vector<std::string> command =
      wasm ? WasmProgram(dir, object) : NativeProgram(target, dir, object);
  ASSERT_FALSE(HasFailure());
  WriteFile(dir.file("inputs.bin"), InputFile(*inputs_));
  command.push_back(dir.file("inputs.bin"));
  command.push_back(dir.file("outputs.bin"));
  ToolRun run = RunTool(command.front(), {command.begin() + 1, command.end()});
  ASSERT_EQ(run.status, 0) << run.output;
  ExpectReferenceResults(ReadOutputs(dir.file("outputs.bin")),
                         {AllInputSets(), target.looseFlags, target.skipFlags});
}

INSTANTIATE_TEST_SUITE_P(
    Targets, EmulatedOperationsOnTargets,
    ::testing::Values(
        RunTarget{"aarch64_armv8a",
                  kPlatformBareLinux,
                  9,
                  "aarch64-linux-gnu",
                  {},
                  {"qemu-aarch64", "-cpu", "max"}},
        RunTarget{"aarch64_armv9a",
                  kPlatformBareLinux,
                  12,
                  "aarch64-linux-gnu",
                  {},
                  {"qemu-aarch64", "-cpu", "max"}},
        // ARMv7's vector arithmetic flushes subnormals to zero and its C library converts
        // signalling NaN halves without quieting them: the arithmetic and half-conversion
        // instances are left out there.
        RunTarget{"armv7a",
                  kPlatformBareLinux,
                  8,
                  "arm-linux-gnueabi",
                  {"-march=armv7-a", "-mfloat-abi=softfp", "-mfpu=neon"},
                  {"qemu-arm", "-cpu", "max"},
                  kNanMatchesAnyNan,
                  kNanMatchesAnyNan | kNanPayloadThroughRuntime},
        RunTarget{
            "i686_sse2", kPlatformBareLinux, 1, "i686-linux-gnu", {"-msse2", "-mfpmath=sse"}, {}},
        // The half conversion calls into the JavaScript runtime, whose float results carry no
        // NaN payload.
        RunTarget{
            "wasm32", kPlatformWasm, 7, "", {}, {}, kNanMatchesAnyNan | kNanPayloadThroughRuntime}),
    [](const ::testing::TestParamInfo<RunTarget> &info) { return std::string(info.param.name); });

} // namespace
