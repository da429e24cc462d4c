// A call's declared return range becomes an assumption after the call, so that it survives
// inlining; once per call, never between a musttail call and its return.
#include "pass_test_support.h"
#include "passes/pre_inlining_assume_propagation.h"

#include <llvm/Analysis/AssumptionCache.h>
#include <llvm/IR/IntrinsicInst.h>

using namespace zelto;
using namespace zelto_pass_test;

namespace {

// @ranged carries its range on the declaration and @get has none, so a case chooses whether the
// range comes from the callee, the call or the metadata.
constexpr const char kDeclarations[] = R"(
declare i32 @get()
declare range(i32 0, 100) i32 @ranged()
declare <4 x i32> @lanes()
declare i32 @personality(...)
)";

// The function is only the middle part of the module: the declarations go before it and the range
// metadata after it.
struct AssumeCase {
  const char *name;
  const char *function; // @f
  const char *after;    // its blocks afterwards; null when unchanged
};

// Ranges are half open, so [0, 10) becomes an unsigned compare with 10, and one starting at the
// signed minimum needs only its upper bound. When metadata and attribute both apply, the
// intersection counts: [0, 200) with [0, 100) gives 100. An assumption takes a single i1, so a
// vector compare is split into four. An invoke ends its block and a musttail call must be followed
// directly by its return, so neither has room for an assumption after it. Printing renumbers
// metadata, which is why !1 and !3 appear as !0.
const AssumeCase kCases[] = {
    {"range metadata [0, 10)", R"(define i32 @f() {
entry:
  %r = call i32 @get(), !range !0
  ret i32 %r
})",
     R"(
entry:
  %r = call i32 @get(), !range !0
  %0 = icmp ult i32 %r, 10
  call void @llvm.assume(i1 %0)
  ret i32 %r
)"},
    {"a signed range from the minimum", R"(define i32 @f() {
entry:
  %r = call i32 @get(), !range !1
  ret i32 %r
})",
     R"(
entry:
  %r = call i32 @get(), !range !0
  %0 = icmp slt i32 %r, 7
  call void @llvm.assume(i1 %0)
  ret i32 %r
)"},
    {"no single compare for [5, 10)", R"(define i32 @f() {
entry:
  %r = call i32 @get(), !range !2
  ret i32 %r
})",
     nullptr},
    {"a vector result assumes lane by lane", R"(define <4 x i32> @f() {
entry:
  %r = call <4 x i32> @lanes(), !range !0
  ret <4 x i32> %r
})",
     R"(
entry:
  %r = call <4 x i32> @lanes(), !range !0
  %0 = icmp ult <4 x i32> %r, splat (i32 10)
  %1 = extractelement <4 x i1> %0, i64 0
  call void @llvm.assume(i1 %1)
  %2 = extractelement <4 x i1> %0, i64 1
  call void @llvm.assume(i1 %2)
  %3 = extractelement <4 x i1> %0, i64 2
  call void @llvm.assume(i1 %3)
  %4 = extractelement <4 x i1> %0, i64 3
  call void @llvm.assume(i1 %4)
  ret <4 x i32> %r
)"},
    {"a range return attribute on the call", R"(define i32 @f() {
entry:
  %r = call range(i32 0, 16) i32 @get()
  ret i32 %r
})",
     R"(
entry:
  %r = call range(i32 0, 16) i32 @get()
  %0 = icmp ult i32 %r, 16
  call void @llvm.assume(i1 %0)
  ret i32 %r
)"},
    {"a range return attribute on the callee", R"(define i32 @f() {
entry:
  %r = call i32 @ranged()
  ret i32 %r
})",
     R"(
entry:
  %r = call i32 @ranged()
  %0 = icmp ult i32 %r, 100
  call void @llvm.assume(i1 %0)
  ret i32 %r
)"},
    {"metadata wider than the callee's attribute", R"(define i32 @f() {
entry:
  %r = call i32 @ranged(), !range !3
  ret i32 %r
})",
     R"(
entry:
  %r = call i32 @ranged(), !range !0
  %0 = icmp ult i32 %r, 100
  call void @llvm.assume(i1 %0)
  ret i32 %r
)"},
    {"no range", R"(define i32 @f() {
entry:
  %r = call i32 @get()
  ret i32 %r
})",
     nullptr},
    {"an invoke", R"(define i32 @f() personality ptr @personality {
entry:
  %r = invoke i32 @get() to label %done unwind label %pad, !range !0
done:
  ret i32 %r
pad:
  %lp = landingpad { ptr, i32 } cleanup
  ret i32 0
})",
     nullptr},
    {"a musttail call", R"(define i32 @f() {
entry:
  %r = musttail call i32 @get(), !range !0
  ret i32 %r
})",
     nullptr},
};

// !1 starts at the smallest i32, and !3 is deliberately wider than the range declared on @ranged.
constexpr const char kRanges[] = R"(
!0 = !{i32 0, i32 10}
!1 = !{i32 -2147483648, i32 7}
!2 = !{i32 5, i32 10}
!3 = !{i32 0, i32 200}
)";

} // namespace

// The verifier runs on each result too, since a compare or assumption put in the wrong place could
// make the block invalid.
TEST(PreInliningAssumePropagation, AssumesTheDeclaredRangeAfterTheCall) {
  for (const AssumeCase &c : kCases) {
    llvm::LLVMContext context;
    std::unique_ptr<llvm::Module> module =
        ParseIR(context, std::string(kDeclarations) + c.function + kRanges);
    ASSERT_TRUE(module) << c.name;
    // Taken from the parsed function, so that an unchanged case is compared in printed form on
    // both sides.
    const std::string before = PrintBlocks(*module->getFunction("f"));
    PassRunner runner;
    llvm::PreservedAnalyses preserved =
        runner.runOnFunctions(*module, PreInliningAssumePropagationPass());
    EXPECT_EQ(VerifierErrors(*module), "") << c.name;
    EXPECT_EQ(PrintBlocks(*module->getFunction("f")), c.after ? c.after : before) << c.name;
    // Adding an assumption counts as a change, so the pass may report everything preserved only
    // where it added none.
    EXPECT_EQ(preserved.areAllPreserved(), c.after == nullptr) << c.name;
  }
}

// The call-graph walk visits a function again when its component changes.
TEST(PreInliningAssumePropagation, VisitingAgainAddsNothing) {
  llvm::LLVMContext context;
  std::unique_ptr<llvm::Module> module = ParseIR(context, std::string(kDeclarations) + R"(
define i32 @f() {
  %r = call i32 @get(), !range !0
  %v = call <4 x i32> @lanes(), !range !0
  ret i32 %r
}
)" + kRanges);
  ASSERT_TRUE(module);
  PassRunner runner;
  runner.runOnFunctions(*module, PreInliningAssumePropagationPass());
  // By now there are five assumptions, one for %r and four for the lanes of %v. The second run has
  // to recognize both forms, scalar and split, or it would add them again.
  const std::string once = PrintIR(*module);
  EXPECT_TRUE(runner.runOnFunctions(*module, PreInliningAssumePropagationPass()).areAllPreserved());
  // The whole module is compared, so a leftover compare or a new declaration would show as well as
  // a repeated assumption.
  EXPECT_EQ(PrintIR(*module), once);
}

// A cached assumption cache stays valid only if it learns the new assumptions.
TEST(PreInliningAssumePropagation, CachedAssumptionCacheKnowsTheNewAssumptions) {
  llvm::LLVMContext context;
  std::unique_ptr<llvm::Module> module = ParseIR(context, std::string(kDeclarations) + R"(
define i32 @f() {
  %r = call i32 @get(), !range !0
  ret i32 %r
}
)" + kRanges);
  ASSERT_TRUE(module);
  PassRunner runner;
  llvm::Function &f = *module->getFunction("f");
  llvm::FunctionAnalysisManager &analyses = runner.functionAnalyses();
  // Asking for the list makes the cache scan the function now, while it has no assumptions.
  // Without this the scan would come later and find the new one by itself, and the test would
  // prove nothing.
  EXPECT_TRUE(analyses.getResult<llvm::AssumptionAnalysis>(f).assumptions().empty());
  runner.runOnFunctions(*module, PreInliningAssumePropagationPass());
  // This returns the cached object if the pass preserved it and a new one otherwise; in both cases
  // it has to list the new assumption.
  llvm::AssumptionCache &cache = analyses.getResult<llvm::AssumptionAnalysis>(f);
  // The scalar range [0, 10) needs one compare and so one assumption. The check also guards the
  // access to element 0 below.
  ASSERT_EQ(cache.assumptions().size(), 1u);
  // The cache holds weak handles, which become null when their instruction is deleted, so the
  // entry is tested for null as well as for its type.
  EXPECT_TRUE(
      llvm::isa_and_nonnull<llvm::AssumeInst>(static_cast<llvm::Value *>(cache.assumptions()[0])));
}
