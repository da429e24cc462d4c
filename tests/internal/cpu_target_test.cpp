// CPU codes: names, instruction-set classes, the module's bound code, the per-CPU tag and
// the i1 mask reduction.
#include "intrinsics/cpu_target.h"

#include <gtest/gtest.h>
#include <llvm/IR/Constants.h>
#include <llvm/IR/Function.h>
#include <llvm/IR/IRBuilder.h>
#include <llvm/IR/Instructions.h>
#include <llvm/IR/IntrinsicInst.h>
#include <llvm/IR/LLVMContext.h>
#include <llvm/IR/Module.h>
#include <llvm/IR/Verifier.h>

using namespace zelto;

// Compares the lookups on numeric CPU codes with tables written out by hand, then checks the code
// bound to a module, the tag put on a function and the IR emitted for a mask reduction. The tests
// share no state: those that need IR build their own context and module. ReduceLanes does so for
// one mask width and hands back plain counts and flags, which outlive the IR they describe.
TEST(TargetCpuName, NamesCodesZeroToThirteenOnly) {
  const char *names[] = {"auto", "x86_sse2", "x86_sse4", "x64_sse2", "x64_sse4",
                         "avx", "avx2", "wasm32", "armv7a", "armv8a", "arm_thumb2",
                         "armv8a_halffp", "armv9a", "wasm64"};
  for (uint32_t code = 0; code < std::size(names); ++code)
    EXPECT_EQ(GetTargetCpuName(code), names[code]);
  // 14 is the first code past the table, and -1 becomes 4294967295. An unknown code gives an empty
  // name, not a failure.
  for (uint32_t code : {14u, 100u, static_cast<uint32_t>(-1)})
    EXPECT_EQ(GetTargetCpuName(code), "") << code;
}

TEST(TargetCpuClass, FamiliesByCode) {
  // Codes 0..13 then -1: x86, x64, Arm, AArch64.
  struct Case {
    int32_t code;
    // The classes overlap in one place: the AArch64 codes 9, 11 and 12 are Arm codes too, while 8
    // and 10 are Arm only. x86 and x64 exclude each other, so code for both has to ask twice.
    bool x86, x64, arm, aarch64;
  } cases[] = {
      {0, false, false, false, false},  {1, true, false, false, false},
      {2, true, false, false, false},   {3, false, true, false, false},
      {4, false, true, false, false},   {5, false, true, false, false},
      {6, false, true, false, false},   {7, false, false, false, false},
      {8, false, false, true, false},   {9, false, false, true, true},
      {10, false, false, true, false},  {11, false, false, true, true},
      {12, false, false, true, true},   {13, false, false, false, false},
      {-1, false, false, false, false}, {14, false, false, false, false},
  };
  for (const Case &c : cases) {
    // Codes are signed in the table, so a failure message shows -1 and not 4294967295.
    const auto code = static_cast<uint32_t>(c.code);
    EXPECT_EQ(IsX86TargetCpu(code), c.x86) << c.code;
    EXPECT_EQ(IsX64TargetCpu(code), c.x64) << c.code;
    EXPECT_EQ(IsArmTargetCpu(code), c.arm) << c.code;
    EXPECT_EQ(IsAArch64TargetCpu(code), c.aarch64) << c.code;
  }
}

TEST(ModuleTargetCpu, ReadsTheBoundFlag) {
  llvm::LLVMContext context;
  llvm::Module module("m", context);
  module.addModuleFlag(llvm::Module::Error, kTargetMetaName, kCpuArmv9a);
  EXPECT_EQ(GetModuleTargetCpu(module), kCpuArmv9a);

  llvm::Module wide("wide", context);
  // Only the low 32 bits count.
  wide.addModuleFlag(llvm::Module::Error, kTargetMetaName,
                     llvm::ConstantInt::get(llvm::Type::getInt64Ty(context), (1ull << 32) | 6));
  // (1 << 32) | 6 is 4294967302; dropping the upper half leaves 6.
  EXPECT_EQ(GetModuleTargetCpu(wide), kCpuAvx2);
}

TEST(ModuleTargetCpuDeathTest, UnboundModuleIsAFatalError) {
  // The block runs in a child process, because the lookup ends the process instead of returning a
  // default code. The text is matched against what the child writes to stderr.
  EXPECT_DEATH(
      {
        llvm::LLVMContext context;
        llvm::Module module("m", context);
        GetModuleTargetCpu(module);
      },
      "LLVM ERROR: Module has no target CPU");
}

TEST(TagFunctionWithTargetMeta, AttachesTheEmptyTuple) {
  llvm::LLVMContext context;
  llvm::Module module("m", context);
  llvm::Function *function =
      llvm::Function::Create(llvm::FunctionType::get(llvm::Type::getVoidTy(context), false),
                             llvm::GlobalValue::ExternalLinkage, "f", module);
  TagFunctionWithTargetMeta(*function);
  llvm::MDNode *tag = function->getMetadata(kTargetMetaName);
  ASSERT_NE(tag, nullptr);
  // Tuples are uniqued within a context, so asking for the empty one again yields the same
  // pointer.
  EXPECT_EQ(tag, llvm::MDTuple::get(context, {}));
  TagFunctionWithTargetMeta(*function);
  llvm::SmallVector<llvm::MDNode *, 2> tags;
  function->getMetadata(kTargetMetaName, tags);
  // A second tagging adds another attachment of the same tuple and does not replace the first, so
  // tagging is not idempotent.
  EXPECT_EQ(tags.size(), 2u);
}

namespace {
// Builds OrReduceMask of an argument mask of the given width in a fresh function and counts
// what it emitted.
struct Reduction {
  unsigned ors = 0, extracts = 0, reduceCalls = 0;
  bool resultIsI1 = false;
  bool valid = false;
};

Reduction ReduceLanes(unsigned lanes) {
  llvm::LLVMContext context;
  llvm::Module module("m", context);
  auto *i1 = llvm::Type::getInt1Ty(context);
  auto *mask = llvm::FixedVectorType::get(i1, lanes);
  llvm::Function *function = llvm::Function::Create(llvm::FunctionType::get(i1, {mask}, false),
                                                    llvm::GlobalValue::ExternalLinkage, "f", module);
  llvm::IRBuilder<> builder(llvm::BasicBlock::Create(context, "entry", function));
  // The mask is a function argument because the builder would fold a constant mask and leave no
  // instructions to count.
  llvm::Value *any = OrReduceMask(builder, function->getArg(0));
  builder.CreateRet(any);

  Reduction r;
  r.resultIsI1 = any->getType() == i1;
  for (llvm::Instruction &instruction : function->getEntryBlock()) {
    if (instruction.getOpcode() == llvm::Instruction::Or)
      ++r.ors;
    if (llvm::isa<llvm::ExtractElementInst>(instruction))
      ++r.extracts;
    if (auto *call = llvm::dyn_cast<llvm::IntrinsicInst>(&instruction))
      if (call->getIntrinsicID() == llvm::Intrinsic::vector_reduce_or)
        ++r.reduceCalls;
  }
  // verifyModule returns true for a broken module, hence the negation.
  r.valid = !llvm::verifyModule(module, &llvm::errs());
  return r;
}
} // namespace

TEST(OrReduceMask, SmallMasksOrTheirLanesLargerOnesUseTheReduction) {
  // Up to three lanes, n lanes take n extracts and n - 1 ors, so 3 lanes give 3 and 2. From four
  // lanes on, a single reduction call replaces them all, whatever the width.
  struct Case {
    unsigned lanes, ors, extracts, reduceCalls;
  } cases[] = {{1, 0, 1, 0}, {2, 1, 2, 0}, {3, 2, 3, 0}, {4, 0, 0, 1}, {16, 0, 0, 1}};
  for (const Case &c : cases) {
    Reduction r = ReduceLanes(c.lanes);
    SCOPED_TRACE(c.lanes);
    EXPECT_TRUE(r.valid);
    EXPECT_TRUE(r.resultIsI1);
    EXPECT_EQ(r.ors, c.ors);
    EXPECT_EQ(r.extracts, c.extracts);
    EXPECT_EQ(r.reduceCalls, c.reduceCalls);
  }
}
