// The benchmark's kernels over a front end's structs (bench/alias): at level 3 the loops over
// struct members vectorise with the system's alias-analysis chain and not with LLVM's stock
// chain, the helper that receives a stack array and an argument gets a noalias clone, and
// every level computes the same results.
#include "alias_kernels.h"
#include "kernel_structs.h"
#include "codegen/optimize.h"
#include "codegen/target_machine.h"

#include <gtest/gtest.h>
#include <llvm/IR/InstIterator.h>
#include <llvm/IR/Instructions.h>
#include <llvm/IR/Module.h>
#include <llvm/IR/Verifier.h>
#include <llvm/Passes/PassBuilder.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

void IgnoreRemark(void *, int32_t, int32_t, const char *, uint64_t, const char *, uint64_t) {}

// Stands in for the system's chain builder in OptimizeModule, so it has that builder's parameters
// and needs neither. With the pass pipeline unchanged, two runs differ only in their alias
// analyses.
llvm::AAManager StockChain(uint32_t, llvm::FunctionAnalysisManager &) {
  return llvm::PassBuilder().buildDefaultAAPipeline();
}

// One vector multiplication is enough: a vectorised loop usually keeps a scalar copy for its
// remainder, so scalar ones prove nothing.
bool HasVectorArithmetic(const llvm::Function &function) {
  for (const llvm::Instruction &instruction : llvm::instructions(function))
    if (instruction.getOpcode() == llvm::Instruction::FMul &&
        instruction.getType()->isVectorTy())
      return true;
  return false;
}

class AliasKernels : public ::testing::Test {
protected:
  void SetUp() override { context = zelto_CreateContext(); }
  // The context goes last, because the modules were created in it. Only modules that a test has
  // put on the list are destroyed here.
  void TearDown() override {
    for (ZeltoModule module : modules)
      zelto_DestroyModule(module);
    for (ZeltoTargetMachine machine : machines)
      zelto_DestroyTargetMachine(machine);
    zelto_DestroyContext(context);
  }

  // The host, for the JIT.
  ZeltoTargetMachine JitMachine() {
    machines.push_back(zelto_CreateTargetMachine(2, "", 0, true, 0, 0, 3, 0, 0, false));
    return machines.back();
  }

  // Builds the kernels with prefix in front of their names and optimises them in place. The module
  // is not recorded, so the caller has to put it on the list or hand it to a JIT.
  llvm::Module &Optimised(const char *prefix, uint32_t level, bool stockChain,
                          ZeltoTargetMachine machine) {
    ZeltoModule module = zelto_bench::BuildAliasKernelModule(context, machine, prefix);
    auto &m = *reinterpret_cast<llvm::Module *>(module);
    auto &record = *reinterpret_cast<zelto::TargetMachineRecord *>(machine);
    if (stockChain)
      zelto::OptimizeModule(m, record, nullptr, IgnoreRemark,
                            zelto::OptimizationRequest{level, false, 0}, zelto::BuildPassPipeline,
                            StockChain);
    else
      zelto::OptimizeModule(m, record, nullptr, IgnoreRemark,
                            zelto::OptimizationRequest{level, false, 0});
    EXPECT_FALSE(llvm::verifyModule(m, &llvm::errs()));
    return m;
  }

  ZeltoContext context = nullptr;
  std::vector<ZeltoModule> modules;
  std::vector<ZeltoTargetMachine> machines;
};

} // namespace

// On targets of 64-bit and 32-bit pointers, whose struct layouts differ (the WebAssembly CPU
// codes have no SIMD, and the vectoriser leaves ARMv7 floats to scalar code).
TEST_F(AliasKernels, StructMemberLoopsVectoriseOnlyWithTheSystemsChain) {
  struct Target {
    int32_t platform, cpu;
    const char *name;
  };
  const Target targets[] = {{2, 4, "x86-64"}, {13, 2, "i386"}, {9, 9, "aarch64"}};
  for (const Target &target : targets) {
    for (bool stockChain : {false, true}) {
      SCOPED_TRACE(std::string(target.name) + (stockChain ? ", stock chain" : ", system chain"));
      machines.push_back(
          zelto_CreateTargetMachine(target.platform, "", target.cpu, false, 0, 0, 3, 0, 0, false));
      const std::string prefix = std::string(target.name) + (stockChain ? "_stock" : "_system");
      llvm::Module &m = Optimised(prefix.c_str(), 3, stockChain, machines.back());
      modules.push_back(reinterpret_cast<ZeltoModule>(&m));
      // Checks both directions: without the stock run a loop that vectorises anyway would pass
      // unnoticed.
      EXPECT_EQ(HasVectorArithmetic(*m.getFunction(prefix + "_scale")), !stockChain);
      EXPECT_EQ(HasVectorArithmetic(*m.getFunction(prefix + "_blend")), !stockChain);
      // The helper was given noalias parameters, with either chain.
      const llvm::Function *helper = nullptr;
      // Matches by the start of the name, because a clone may carry a suffix; the last match is
      // used.
      for (const llvm::Function &function : m)
        if (function.getName().starts_with(prefix + "_smooth_into"))
          helper = &function;
      ASSERT_NE(helper, nullptr);
      EXPECT_TRUE(helper->getArg(0)->hasNoAliasAttr());
      EXPECT_TRUE(helper->getArg(1)->hasNoAliasAttr());
    }
  }
}

TEST_F(AliasKernels, EveryLevelComputesTheSameResults) {
  // Filled at level 0 and compared with by the higher levels; level 0 compares with itself.
  std::string reference;
  for (uint32_t level = 0; level <= 3; ++level) {
    SCOPED_TRACE("level " + std::to_string(level));
    const std::string prefix = "l" + std::to_string(level);
    ZeltoTargetMachine machine = JitMachine();
    llvm::Module &m = Optimised(prefix.c_str(), level, false, machine);
    auto module = reinterpret_cast<ZeltoModule>(&m);
    zelto_FinalizeModule(module, machine);
    ZeltoJit jit = zelto_CreateJIT(context, machine);
    // The module is not put on the fixture's list, so TearDown does not destroy it after it was
    // registered here.
    zelto_JITRegisterModule(jit, module);
    auto address = [&](const char *name) {
      return static_cast<uintptr_t>(
          zelto_JITCompileFunction(jit, module, (prefix + name).c_str(), nullptr));
    };
    auto *scale = reinterpret_cast<void (*)(Job *)>(address("_scale"));
    auto *blend = reinterpret_cast<void (*)(Mix *)>(address("_blend"));
    auto *smooth = reinterpret_cast<void (*)(float *, int64_t)>(address("_smooth"));
    ASSERT_TRUE(scale && blend && smooth);

    // An odd length leaves a remainder: 1001 is 125 vectors of 8 floats and one more, so vector
    // and scalar code both run.
    constexpr int64_t kLength = 1001;
    std::vector<float> in(kLength), a(kLength), b(kLength), out(kLength), data(kLength);
    // The factors are binary fractions, so the inputs are exact floats; in runs from -3 to 18.
    for (int64_t i = 0; i < kLength; ++i) {
      in[i] = static_cast<float>(i % 29) * 0.75f - 3.0f;
      a[i] = static_cast<float>(i % 13) * 0.5f;
      b[i] = static_cast<float>(i % 7) - 2.5f;
      data[i] = static_cast<float>((i * 37) % 101) * 0.125f;
    }
    std::string results;
    auto append = [&](const std::vector<float> &values) {
      // Appends the raw bytes, four per float, so the comparison is of bit patterns and tells 0.0
      // from -0.0.
      results.append(reinterpret_cast<const char *>(values.data()), values.size() * 4);
    };
    Job job{in.data(), out.data(), kLength, 1.25f};
    scale(&job);
    append(out);
    // Passes out again, which is why the results of scale were appended first.
    Mix mix{{a.data(), kLength}, {b.data(), kLength}, {out.data(), kLength}, 0.375f};
    blend(&mix);
    append(out);
    smooth(data.data(), kLength);
    append(data);
    if (level == 0)
      reference = results;
    // A plain comparison, since EXPECT_EQ would print both strings of 3 * 1001 * 4 = 12012 bytes
    // on a failure.
    EXPECT_TRUE(results == reference);
    // The compiled functions must not be called after this; the machine and the context live on
    // until TearDown.
    zelto_DestroyJIT(jit);
  }
}
