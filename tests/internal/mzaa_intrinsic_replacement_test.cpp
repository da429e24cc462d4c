// The front end's alias expectations checked against the level-3 chain: unmet ones reported
// with code 1310, every expectation call removed.
#include "alias_pass_fixture.h"
#include "intrinsics/zelto_diagnostic.h"
#include "passes/mzaa_intrinsic_replacement.h"

#include <llvm/IR/DiagnosticInfo.h>
#include <llvm/IR/InstIterator.h>
#include <llvm/IR/Instructions.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace zelto;
using namespace zelto_test;

namespace {

// One diagnostic, with its strings copied so that the tests can read them after the pass has
// finished.
struct Reported {
  int32_t code;
  std::string location;
  std::string message;
};

// The handler is installed before each test body and fills the list while the pass runs, so a test
// parses, runs the pass and then reads what was collected.
class MzaaIntrinsicReplacement : public AliasPassFixture {
protected:
  void SetUp() override {
    // The handler is a plain function pointer and cannot capture, so the list travels through the
    // user pointer. Diagnostics of other kinds are dropped.
    context.setDiagnosticHandlerCallBack(
        [](const llvm::DiagnosticInfo *info, void *user) {
          if (auto *diagnostic = llvm::dyn_cast<ZeltoDiagnostic>(info))
            static_cast<std::vector<Reported> *>(user)->push_back(
                {diagnostic->getCode(), diagnostic->getLocation().str(),
                 diagnostic->getMessage().str()});
        },
        &reported);
  }

  // Counts calls and not declarations, since the pass can leave a declaration behind with no
  // calls. The prefix matches both expectations, and an indirect call has no called function and
  // adds nothing.
  size_t CallsLeft() {
    size_t calls = 0;
    for (llvm::Function &function : *module)
      for (llvm::Instruction &instruction : llvm::instructions(function))
        if (auto *call = llvm::dyn_cast<llvm::CallBase>(&instruction))
          calls += call->getCalledFunction() &&
                   call->getCalledFunction()->getName().starts_with("llvm.mzaa.expect");
    return calls;
  }

  std::vector<Reported> reported;
};

constexpr const char kDeclarations[] = R"(
declare void @llvm.mzaa.expect.alias(ptr, i64, ptr, i64, metadata)
declare void @llvm.mzaa.expect.no.alias(ptr, i64, ptr, i64, metadata)
)";

std::string Module(const char *body) { return std::string(kDeclarations) + body; }

// Compared with the whole message, so any change to the pass's wording has to be made here as
// well.
const char kMayAliasButExpectedNot[] =
    "The pointer arguments may alias with each other where it was expected that they do not "
    "alias.";
const char kDoNotAliasButExpected[] =
    "The pointer arguments do not alias with each other where it was expected that they may "
    "alias.";

} // namespace

// The metadata strings serve as locations and tell the five expectations apart. Calls 3, 4 and 7
// are unmet, while 5 and 6 hold and must stay silent.
TEST_F(MzaaIntrinsicReplacement, UnmetExpectationsAreReportedAndEveryCallRemoved) {
  Parse(Module(R"(
define void @f(ptr %a, ptr %b, i64 %n) {
  %local = alloca [4 x i32]
  %second = getelementptr inbounds i8, ptr %a, i64 8
  call void @llvm.mzaa.expect.no.alias(ptr %a, i64 4, ptr %b, i64 4, metadata !"f.cs:3")
  call void @llvm.mzaa.expect.alias(ptr %local, i64 16, ptr %a, i64 4, metadata !"f.cs:4")
  call void @llvm.mzaa.expect.no.alias(ptr %a, i64 8, ptr %second, i64 8, metadata !"f.cs:5")
  call void @llvm.mzaa.expect.alias(ptr %a, i64 4, ptr %b, i64 4, metadata !"f.cs:6")
  call void @llvm.mzaa.expect.no.alias(ptr %a, i64 %n, ptr %second, i64 8, metadata !"f.cs:7")
  ret void
}
)").c_str());
  llvm::PreservedAnalyses preserved = Run(MzaaIntrinsicReplacementPass(false));
  EXPECT_FALSE(preserved.areAllPreserved());
  // Removing the calls counts as a change to the module, yet the pass has to keep the alias
  // analysis manager marked as preserved.
  EXPECT_TRUE(preserved.getChecker<llvm::AAManager>().preserved());
  // Reported in the use-list order of each declaration's calls; compared by location here.
  std::sort(reported.begin(), reported.end(),
            [](const Reported &x, const Reported &y) { return x.location < y.location; });
  ASSERT_EQ(reported.size(), 3u);
  // Two arguments nothing separates.
  EXPECT_EQ(reported[0].code, 1310);
  EXPECT_EQ(reported[0].location, "f.cs:3");
  EXPECT_EQ(reported[0].message, kMayAliasButExpectedNot);
  // A stack object that never escapes against an argument.
  EXPECT_EQ(reported[1].code, 1310);
  EXPECT_EQ(reported[1].location, "f.cs:4");
  EXPECT_EQ(reported[1].message, kDoNotAliasButExpected);
  // Met: eight bytes at offsets 0 and 8, and two arguments that may alias. Not met: an
  // unknown size reaches the second range.
  EXPECT_EQ(reported[2].location, "f.cs:7");
  // With %n at 9 the first range would cover byte 8, where the second one starts, so separation
  // cannot be shown.
  EXPECT_EQ(reported[2].message, kMayAliasButExpectedNot);
  EXPECT_EQ(CallsLeft(), 0u);
  // In checking mode the declarations go along with their calls.
  EXPECT_EQ(F("llvm.mzaa.expect.alias"), nullptr);
  EXPECT_EQ(F("llvm.mzaa.expect.no.alias"), nullptr);
}

// The same expectation on line f.cs:3 is reported when the pass is built with false. With true its
// call is removed without a diagnostic, and the declaration stays.
TEST_F(MzaaIntrinsicReplacement, RemoveOnlyChecksNothingAndKeepsTheDeclarations) {
  Parse(Module(R"(
define void @f(ptr %a, ptr %b) {
  call void @llvm.mzaa.expect.no.alias(ptr %a, i64 4, ptr %b, i64 4, metadata !"f.cs:3")
  ret void
}
)").c_str());
  EXPECT_FALSE(Run(MzaaIntrinsicReplacementPass(true)).areAllPreserved());
  EXPECT_TRUE(reported.empty());
  EXPECT_EQ(CallsLeft(), 0u);
  EXPECT_NE(F("llvm.mzaa.expect.no.alias"), nullptr);
}

// The text is parsed without the declarations, so the pass finds nothing to check or remove and
// must report every analysis as preserved.
TEST_F(MzaaIntrinsicReplacement, ModulesWithoutExpectationsAreLeftAlone) {
  Parse("define void @f() {\n  ret void\n}\n");
  EXPECT_TRUE(Run(MzaaIntrinsicReplacementPass(false)).areAllPreserved());
}
