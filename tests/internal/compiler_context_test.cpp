// The compilation context: the once-only process start-up and the lazily read embedded
// modules.
#include "context/compiler_context.h"
#include "context/startup.h"

#include <gtest/gtest.h>
#include <llvm/MC/TargetRegistry.h>
#include <llvm/TargetParser/Triple.h>

#include <memory>
#include <string>

using namespace zelto;

namespace {
// Each test builds real compilation contexts and holds them in a unique_ptr whose deleter is a
// plain delete, so a context and the modules in its slots end with the test. Start-up is checked
// through a run count kept for the whole process, lazy reading through pointer identity: a second
// request must return the same object.
struct ContextDeleter {
  void operator()(CompilerContext *context) const { delete context; }
};
using OwnedContext = std::unique_ptr<CompilerContext, ContextDeleter>;
} // namespace

TEST(ProcessStartup, RunsOnceAndRegistersTheFourTargetsWithMCLayersAndParsers) {
  OwnedContext first(CreateCompilerContext());
  OwnedContext second(CreateCompilerContext());
  ASSERT_NE(first.get(), second.get());
  EXPECT_EQ(ProcessStartupRunCount(), 1);
  for (const char *triple : {"armv7-unknown-linux-gnueabihf", "x86_64-unknown-linux-gnu",
                             "aarch64-unknown-linux-gnu", "wasm32-unknown-unknown"}) {
    std::string error;
    const llvm::Target *target = llvm::TargetRegistry::lookupTarget(llvm::Triple(triple), error);
    ASSERT_NE(target, nullptr) << triple << ": " << error;
    // LLVM registers a target, its MC layer and its assembly parser through separate initialisers,
    // so finding the target by its triple does not show that the rest was set up.
    EXPECT_TRUE(target->hasTargetMachine()) << triple;
    EXPECT_TRUE(target->hasMCAsmBackend()) << triple;
    EXPECT_TRUE(target->hasMCAsmParser()) << triple;
  }
}

TEST(EmbeddedModules, EachSlotIsReadOnceAndNamedAfterItsBuffer) {
  OwnedContext context(CreateCompilerContext());
  llvm::Module *shared = LoadSharedModule(*context);
  ASSERT_NE(shared, nullptr);
  EXPECT_EQ(LoadSharedModule(*context), shared);
  EXPECT_EQ(&shared->getContext(), &context->llvmContext);
  EXPECT_EQ(shared->getModuleIdentifier(), "SharedModuleMemoryBuffer");

  llvm::Module *neon[3];
  for (int type = 0; type < 3; ++type) {
    neon[type] = GetArmNeonModule(*context, type);
    ASSERT_NE(neon[type], nullptr) << type;
    EXPECT_EQ(GetArmNeonModule(*context, type), neon[type]) << type;
    EXPECT_EQ(context->armNeonModules[type].get(), neon[type]) << type;
    EXPECT_EQ(neon[type]->getModuleIdentifier(), "ArmNeonModuleMemoryBuffer") << type;
    EXPECT_NE(neon[type], shared);
  }
  // The three modules share one identifier, so their addresses are compared to show that each type
  // has its own.
  EXPECT_NE(neon[0], neon[1]);
  EXPECT_NE(neon[1], neon[2]);
  EXPECT_NE(neon[0], neon[2]);
}

TEST(EmbeddedModulesDeathTest, UnknownArmNeonModuleTypeIsAFatalError) {
  // Types 0 to 2 exist: 3 is the first value past the end, and -1 is what a signed check of the
  // upper bound alone would let through.
  for (int type : {3, -1}) {
    EXPECT_DEATH(
        {
          OwnedContext context(CreateCompilerContext());
          GetArmNeonModule(*context, type);
        },
        "LLVM ERROR: Non-existent Arm Neon module type requested\\.")
        << type;
  }
}
