// The CPU code chosen for a host x86 feature level, and the hand-over of a record's machine.
#include "context/compiler_context.h"
#include "context/host_x86_features.h"
#include "codegen/target_machine.h"

#include <gtest/gtest.h>
#include <llvm/Target/TargetMachine.h>

#include <memory>

using namespace zelto;

TEST(TargetCpuFromHostFeatureLevel, MapsEveryLevel) {
  // Levels 0 to 2 (nothing up to SSE3) give x64_sse2; 3 and 4 x64_sse4; 5 avx; 6 avx2.
  const int32_t expected[] = {3, 3, 3, 4, 4, 5, 6};
  for (int level = 0; level <= 6; ++level)
    EXPECT_EQ(TargetCpuFromHostFeatureLevel(level), expected[level]) << level;
  EXPECT_EQ(TargetCpuFromHostFeatureLevel(-1), 3);
}

TEST(TargetCpuFromHostFeatureLevel, HostQueryUsesTheDetectedLevel) {
  EXPECT_EQ(GetTargetCpuFromHost(), TargetCpuFromHostFeatureLevel(GetHostX86FeatureLevel()));
}

TEST(TargetMachineRecord, HandedOverMachineOutlivesTheRecord) {
  std::unique_ptr<CompilerContext> context(CreateCompilerContext());
  TargetMachineRequest request;
  request.platform = 2;
  request.cpu = 4;
  request.forJit = true;
  TargetMachineRecord *record = CreateTargetMachineRecord(request);
  ASSERT_NE(record->targetMachine, nullptr);
  std::unique_ptr<llvm::TargetMachine> engineOwned(HandTargetMachineToEngine(*record));
  EXPECT_EQ(engineOwned.get(), record->targetMachine);
  DestroyTargetMachineRecord(record);
  EXPECT_EQ(engineOwned->getTargetTriple().str(), "x86_64-pc-linux-elf");
}
