// Contexts, version queries, the embedded modules and the fatal-error handler.
#include "support/test_support.h"

#include <llvm/IR/GlobalVariable.h>
#include <llvm/Support/Error.h>

#include <cstdio>
#include <cstdlib>

using namespace zelto_test;

// The major version is a literal, not a macro of the LLVM headers, so moving the build to another
// LLVM makes this test fail until the number is changed on purpose.
TEST(Versions, ReportFixedValuesAndBuildMajor) {
  EXPECT_EQ(zelto_GetVersion(), 0x6C00);
  EXPECT_EQ(zelto_GetLLVMMajorVersion(), 22);
  EXPECT_EQ(zelto_GetStubArchitecture(), 0);
}

TEST(Context, TwoContextsAreIndependentAndUsable) {
  ZeltoContext a = zelto_CreateContext();
  ZeltoContext b = zelto_CreateContext();
  ASSERT_NE(a, b);
  ZeltoModule ma = zelto_BeginModule(a, "a");
  // A null module name is allowed and reads back as an empty name.
  ZeltoModule mb = zelto_BeginModule(b, nullptr);
  EXPECT_EQ(M(ma)->getName(), "a");
  EXPECT_EQ(M(mb)->getName(), "");
  EXPECT_NE(&M(ma)->getContext(), &M(mb)->getContext());
  // The context record's address is its LLVM context's address.
  EXPECT_EQ(reinterpret_cast<void *>(&M(ma)->getContext()), reinterpret_cast<void *>(a));
  // Modules go before the contexts they were created in, because a module refers to its context's
  // types and constants until it is destroyed.
  zelto_DestroyModule(ma);
  zelto_DestroyModule(mb);
  zelto_DestroyContext(a);
  zelto_DestroyContext(b);
}

// The first request in a context loads the module and a repeated one returns the same handle.
// Another context needs a copy of its own, since LLVM modules cannot refer to types of a foreign
// context. The test destroys only the contexts, not the shared modules.
TEST(SharedModule, LoadsOncePerContext) {
  ZeltoContext a = zelto_CreateContext();
  ZeltoContext b = zelto_CreateContext();
  ZeltoModule first = zelto_GetSharedModule(a);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(zelto_GetSharedModule(a), first);
  ZeltoModule other = zelto_GetSharedModule(b);
  EXPECT_NE(other, first);
  EXPECT_EQ(reinterpret_cast<void *>(&M(other)->getContext()), reinterpret_cast<void *>(b));
  zelto_DestroyContext(a);
  zelto_DestroyContext(b);
}

TEST(SharedModule, HoldsTheProcessorFeatureQueries) {
  ZeltoContext context = zelto_CreateContext();
  llvm::Module *shared = M(zelto_GetSharedModule(context));
  for (const char *name : {"zelto.cpu_get_feature_x86", "zelto.cpu_get_feature_x86_64",
                           "zelto.cpu_get_feature_armv8"}) {
    // The name and signature can be checked before the body is read: each query takes no arguments
    // and returns an i32.
    llvm::Function *query = shared->getFunction(name);
    ASSERT_NE(query, nullptr) << name;
    EXPECT_TRUE(query->hasExternalLinkage()) << name;
    EXPECT_TRUE(query->getReturnType()->isIntegerTy(32)) << name;
    EXPECT_EQ(query->arg_size(), 0u) << name;
    // Lazily read: the body is materialisable and verifies once read.
    ASSERT_FALSE(bool(query->materialize())) << name;
    EXPECT_FALSE(query->isDeclaration()) << name;
  }
  // The tables may be absent, in which case nothing is checked. The argument `true` lets the
  // lookup find globals of local linkage; without it a private table would be reported as missing
  // and its linkage would go untested.
  for (const char *table : {"rempitabdp", "rempitabsp"})
    if (llvm::GlobalVariable *global = shared->getGlobalVariable(table, true))
      EXPECT_TRUE(global->hasPrivateLinkage()) << table;
  zelto_DestroyContext(context);
}

// Death tests: each runs in a child process, so the once-only handler installation
// starts fresh there.
namespace {
// The handlers print and return, and the process is still expected to end afterwards. The
// different letters let the tests tell from the error output which handler ran.
void HandlerA(const char *message) {
  std::fprintf(stderr, "handler A: %s\n", message);
}
void HandlerB(const char *message) {
  std::fprintf(stderr, "handler B: %s\n", message);
}

// Reaches the system's fatal-error path through an exported function: a zero of type
// void ends in "Unsupported type for zelto_ConstantZero".
void RaiseFatalError() {
  // The context is not destroyed because the next call is expected to end the process.
  ZeltoContext context = zelto_CreateContext();
  zelto_ConstantZero(zelto_GetBuiltinType(context, 0)); // void: unsupported type
}
} // namespace

TEST(ErrorHandlerDeathTest, WithoutHandlerPrintsLLVMErrorAndAborts) {
  EXPECT_DEATH(RaiseFatalError(), "LLVM ERROR: Unsupported type for zelto_ConstantZero");
}

// Installing a second handler does not replace the first, so the order of the two calls decides
// which one prints.
TEST(ErrorHandlerDeathTest, FirstInstalledHandlerWins) {
  EXPECT_DEATH(
      {
        zelto_InstallErrorHandler(HandlerA);
        zelto_InstallErrorHandler(HandlerB);
        RaiseFatalError();
      },
      "handler A: Unsupported type for zelto_ConstantZero");
}

// Complements the test above, which would also pass if both handlers ran. The pattern spans the
// complete error output and allows no capital B, so a line from handler B would break the match.
TEST(ErrorHandlerDeathTest, SecondHandlerIsNeverCalled) {
  EXPECT_DEATH(
      {
        zelto_InstallErrorHandler(HandlerA);
        zelto_InstallErrorHandler(HandlerB);
        RaiseFatalError();
      },
      "^[^B]*$");
}

// Removal takes handler A away and also blocks handler B from being installed later. The leading ^
// requires the output to begin with LLVM's own prefix, so no handler can have printed before it.
TEST(ErrorHandlerDeathTest, NoHandlerCanBeInstalledAfterRemoval) {
  EXPECT_DEATH(
      {
        zelto_InstallErrorHandler(HandlerA);
        zelto_RemoveErrorHandler();
        zelto_InstallErrorHandler(HandlerB);
        RaiseFatalError();
      },
      "^LLVM ERROR: Unsupported type for zelto_ConstantZero");
}

// A removal with nothing installed does not count as the final one tested above: handler A can
// still be installed and is called.
TEST(ErrorHandlerDeathTest, RemoveBeforeInstallIsHarmless) {
  EXPECT_DEATH(
      {
        zelto_RemoveErrorHandler();
        zelto_InstallErrorHandler(HandlerA);
        RaiseFatalError();
      },
      "handler A: Unsupported type");
}
