// The local rewrites, each as IR before and after, and the ones that could change a result
// run before and after the pass on the inputs that would show it.
#include "pass_test_support.h"
#include "passes/peephole.h"

#include <llvm/Analysis/BranchProbabilityInfo.h>
#include <llvm/IR/Dominators.h>
#include <llvm/IR/ProfDataUtils.h>

#include <cmath>

using namespace zelto;
using namespace zelto_pass_test;

namespace {

// The expected text is compared character for character with LLVM's printed form, including the
// leading newline and the predecessor comments. A null also requires the pass to report that it
// preserved everything.
struct PeepholeCase {
  const char *name;
  const char *function; // @f
  const char *after;    // its blocks afterwards; null when unchanged
};

const PeepholeCase kCases[] = {
    {"a likely branch gets weights and its plain condition", R"(define i32 @f(i1 %c) {
entry:
  %e = call i1 @llvm.expect.i1(i1 %c, i1 true)
  br i1 %e, label %yes, label %no
yes:
  ret i32 1
no:
  ret i32 0
})",
     R"(
entry:
  br i1 %c, label %yes, label %no, !prof !0

yes:                                              ; preds = %entry
  ret i32 1

no:                                               ; preds = %entry
  ret i32 0
)"},
    {"an unlikely branch gets the weights the other way round", R"(define i32 @f(i1 %c) {
entry:
  %e = call i1 @llvm.expect.i1(i1 %c, i1 false)
  br i1 %e, label %yes, label %no
yes:
  ret i32 1
no:
  ret i32 0
})",
     R"(
entry:
  br i1 %c, label %yes, label %no, !prof !0

yes:                                              ; preds = %entry
  ret i32 1

no:                                               ; preds = %entry
  ret i32 0
)"},
    {"weights already there stay", R"(define i32 @f(i1 %c) {
entry:
  %e = call i1 @llvm.expect.i1(i1 %c, i1 true)
  br i1 %e, label %yes, label %no, !prof !9
yes:
  ret i32 1
no:
  ret i32 0
})",
     R"(
entry:
  br i1 %c, label %yes, label %no, !prof !0

yes:                                              ; preds = %entry
  ret i32 1

no:                                               ; preds = %entry
  ret i32 0
)"},
    {"an expectation of a variable value stays", R"(define i32 @f(i1 %c, i1 %d) {
entry:
  %e = call i1 @llvm.expect.i1(i1 %c, i1 %d)
  br i1 %e, label %yes, label %no
yes:
  ret i32 1
no:
  ret i32 0
})",
     nullptr},
    {"an expectation of a constant used elsewhere becomes the constant", R"(define i32 @f() {
entry:
  %e = call i32 @llvm.expect.i32(i32 5, i32 1)
  %r = add i32 %e, 1
  ret i32 %r
})",
     R"(
entry:
  %r = add nuw nsw i32 5, 1
  ret i32 %r
)"},
    {"an expectation of a variable used elsewhere stays", R"(define i32 @f(i32 %x) {
entry:
  %e = call i32 @llvm.expect.i32(i32 %x, i32 1)
  ret i32 %e
})",
     nullptr},
    {"arithmetic that cannot overflow gets both flags", R"(define i32 @f(i8 %a) {
entry:
  %x = zext i8 %a to i32
  %s = add i32 %x, 1000
  %m = mul i32 %x, 3
  %d = sub i32 %x, 300
  ret i32 %m
})",
     R"(
entry:
  %x = zext i8 %a to i32
  %s = add nuw nsw i32 %x, 1000
  %m = mul nuw nsw i32 %x, 3
  %d = sub nsw i32 %x, 300
  ret i32 %m
)"},
    {"an add with a flag is not examined", R"(define i32 @f(i8 %a, i8 %b) {
entry:
  %x = zext i8 %a to i32
  %y = zext i8 %b to i32
  %s = add nuw i32 %x, %y
  ret i32 %s
})",
     nullptr},
    {"an arithmetic shift of a non-negative value is logical", R"(define i32 @f(i32 %v) {
entry:
  %x = lshr i32 %v, 1
  %r = ashr exact i32 %x, 3
  ret i32 %r
})",
     R"(
entry:
  %x = lshr i32 %v, 1
  %r = lshr exact i32 %x, 3
  ret i32 %r
)"},
    {"an extension moves through a shift left without unsigned wrap",
     R"(define i32 @f(i8 %a, i8 %b) {
entry:
  %s = shl nuw i8 %a, %b
  %r = zext i8 %s to i32
  ret i32 %r
})",
     R"(
entry:
  %0 = zext i8 %a to i32
  %1 = zext i8 %b to i32
  %2 = shl nuw i32 %0, %1
  ret i32 %2
)"},
    {"not through a shift left with signed wrap alone", R"(define i32 @f(i8 %a, i8 %b) {
entry:
  %s = shl nsw i8 %a, %b
  %r = zext i8 %s to i32
  ret i32 %r
})",
     nullptr},
    {"a sign extension moves through an arithmetic shift", R"(define i32 @f(i8 %a, i8 %b) {
entry:
  %s = ashr exact i8 %a, %b
  %r = sext i8 %s to i32
  ret i32 %r
})",
     R"(
entry:
  %0 = sext i8 %a to i32
  %1 = zext i8 %b to i32
  %2 = ashr exact i32 %0, %1
  ret i32 %2
)"},
    {"square roots leave a comparison that may change values",
     R"(define i1 @f(double %x, double %y) {
entry:
  %a = call double @llvm.sqrt.f64(double %x)
  %b = call double @llvm.sqrt.f64(double %y)
  %c = fcmp nnan afn olt double %a, %b
  %d = fcmp nnan reassoc uge double %a, 3.0
  %r = and i1 %c, %d
  ret i1 %r
})",
     R"(
entry:
  %a = call double @llvm.sqrt.f64(double %x)
  %b = call double @llvm.sqrt.f64(double %y)
  %c = fcmp nnan afn olt double %x, %y
  %d = fcmp reassoc nnan uge double %x, 9.000000e+00
  %r = and i1 %c, %d
  ret i1 %r
)"},
    {"a splat vector constant squares to the splat", R"(define <4 x i1> @f(<4 x float> %x) {
entry:
  %a = call <4 x float> @llvm.sqrt.v4f32(<4 x float> %x)
  %c = fcmp fast ole <4 x float> %a, splat (float 2.0)
  ret <4 x i1> %c
})",
     R"(
entry:
  %a = call <4 x float> @llvm.sqrt.v4f32(<4 x float> %x)
  %c = fcmp fast ole <4 x float> %x, splat (float 4.000000e+00)
  ret <4 x i1> %c
)"},
    {"square roots stay without value-changing flags, without nnan, for equality, for an "
     "inexact or a negative square",
     R"(define i1 @f(double %x, double %y) {
entry:
  %a = call double @llvm.sqrt.f64(double %x)
  %b = call double @llvm.sqrt.f64(double %y)
  %exact = fcmp nnan olt double %a, %b
  %nans = fcmp reassoc olt double %a, %b
  %equal = fcmp fast oeq double %a, %b
  %inexact = fcmp fast olt double %a, 0.1
  %negative = fcmp fast olt double %a, -3.0
  %r1 = and i1 %exact, %nans
  %r2 = and i1 %equal, %inexact
  %r3 = and i1 %r1, %r2
  %r = and i1 %r3, %negative
  ret i1 %r
})",
     nullptr},
};

// This is appended to each case, though only the one with weights already there refers to !9.
// PrintBlocks leaves metadata definitions out, so the expected texts don't show it.
constexpr const char kMetadata[] = R"(
!9 = !{!"branch_weights", i32 3, i32 5}
)";

// The metadata has to follow the closing brace of the function, since definitions of numbered
// metadata stand at module level.
std::unique_ptr<llvm::Module> ParseCase(llvm::LLVMContext &context, const char *function) {
  return ParseIR(context, std::string(function) + kMetadata);
}

} // namespace

// Each case gets a new context and runner, so no types, metadata or cached analyses carry over
// from one case to the next.
TEST(Peephole, RewritesLocally) {
  for (const PeepholeCase &c : kCases) {
    llvm::LLVMContext context;
    std::unique_ptr<llvm::Module> module = ParseCase(context, c.function);
    ASSERT_TRUE(module) << c.name;
    // The unchanged cases compare with the printed form of the parsed function, not with the
    // source text, because printing adds predecessor comments and may order flags or spell
    // constants differently.
    const std::string before = PrintBlocks(*module->getFunction("f"));
    PassRunner runner;
    llvm::PreservedAnalyses preserved = runner.runOnFunctions(*module, PeepholePass());
    EXPECT_EQ(VerifierErrors(*module), "") << c.name;
    EXPECT_EQ(PrintBlocks(*module->getFunction("f")), c.after ? c.after : before) << c.name;
    // This checks the pass's report against what it did: claiming a change where there was none
    // would throw analyses away, and claiming none after a rewrite would leave stale ones cached.
    EXPECT_EQ(preserved.areAllPreserved(), c.after == nullptr) << c.name;
  }
}

// The printed blocks show only a reference to the weights, so the numbers themselves are read from
// the branch here.
TEST(Peephole, ExpectedBranchWeights) {
  struct WeightCase {
    const char *expected;
    uint32_t taken, notTaken;
  };
  // Weights follow the order of the successors, %yes before %no. The expected side gets
  // 4294967295, the largest 32-bit unsigned value, and the other side gets 0, so expecting false
  // swaps the pair.
  for (const WeightCase &c :
       {WeightCase{"true", 4294967295u, 0u}, WeightCase{"false", 0u, 4294967295u}}) {
    llvm::LLVMContext context;
    std::unique_ptr<llvm::Module> module = ParseIR(context, std::string(R"(
define i32 @f(i1 %c) {
entry:
  %e = call i1 @llvm.expect.i1(i1 %c, i1 )") + c.expected + R"()
  br i1 %e, label %yes, label %no
yes:
  ret i32 1
no:
  ret i32 0
})");
    ASSERT_TRUE(module);
    PassRunner runner;
    runner.runOnFunctions(*module, PeepholePass());
    auto *branch =
        llvm::cast<llvm::BranchInst>(module->getFunction("f")->getEntryBlock().getTerminator());
    llvm::SmallVector<uint32_t, 2> weights;
    // This fails when the branch carries no weights at all, which keeps the comparison below from
    // running on an empty vector.
    ASSERT_TRUE(llvm::extractBranchWeights(*branch, weights));
    EXPECT_EQ(weights, (llvm::SmallVector<uint32_t, 2>{c.taken, c.notTaken})) << c.expected;
  }
}

// New weights make branch probabilities computed before the pass wrong.
TEST(Peephole, NewWeightsDropCachedBranchProbabilities) {
  llvm::LLVMContext context;
  std::unique_ptr<llvm::Module> module = ParseCase(context, kCases[0].function);
  ASSERT_TRUE(module);
  PassRunner runner;
  llvm::Function &f = *module->getFunction("f");
  // The probabilities must be computed before the pass, or there would be nothing in the cache to
  // drop. Computing them also caches the dominator tree, which they depend on.
  runner.functionAnalyses().getResult<llvm::BranchProbabilityAnalysis>(f);
  runner.runOnFunctions(*module, PeepholePass());
  // getCachedResult never computes anything, so null means that the pass gave the result up.
  EXPECT_EQ(runner.functionAnalyses().getCachedResult<llvm::BranchProbabilityAnalysis>(f), nullptr);
  // Weights change no block or edge, so the dominator tree is still right and should not be
  // computed again.
  EXPECT_NE(runner.functionAnalyses().getCachedResult<llvm::DominatorTreeAnalysis>(f), nullptr);
}

// zext (shl nsw i8 -1, 1) is 254; moving the extension through the shift would give 510.
TEST(Peephole, ShiftedExtensionKeepsItsValueWhenRun) {
  llvm::LLVMContext context;
  std::unique_ptr<llvm::Module> module = ParseIR(context, R"(
define i32 @wide(i8 %a, i8 %b) {
  %s = shl nsw i8 %a, %b
  %r = zext i8 %s to i32
  ret i32 %r
}
define i32 @wide.nuw(i8 %a, i8 %b) {
  %s = shl nuw i8 %a, %b
  %r = zext i8 %s to i32
  ret i32 %r
}
)");
  ASSERT_TRUE(module);
  // The program is compiled from a copy of the text, so it has to be made before the pass runs and
  // keeps the original behaviour afterwards. Each program has its own JIT, so both can define the
  // same function names.
  JitProgram before(*module);
  PassRunner runner;
  runner.runOnFunctions(*module, PeepholePass());
  JitProgram after(*module);
  // The shifts stay within their flags: -1 by 1 is -2, 3 by 5 is 96, and -128 by 0 is unchanged,
  // so none wraps as a signed i8. In wide.nuw, 1 by 7 is 128, which fits unsigned though not
  // signed, and the extension must still give 128.
  struct Input {
    const char *function;
    int8_t a, b;
  };
  // Only inputs whose shift keeps its flags (others give poison).
  for (const Input &input : {Input{"wide", -1, 1}, Input{"wide", 3, 5}, Input{"wide", -128, 0},
                             Input{"wide.nuw", 3, 5}, Input{"wide.nuw", 1, 7}}) {
    auto *original = before.function<int32_t(int8_t, int8_t)>(input.function);
    auto *rewritten = after.function<int32_t(int8_t, int8_t)>(input.function);
    // A failed lookup gives a null pointer, so the test stops here before calling through it.
    ASSERT_TRUE(original && rewritten);
    EXPECT_EQ(rewritten(input.a, input.b), original(input.a, input.b))
        << input.function << "(" << int(input.a) << ", " << int(input.b) << ")";
  }
  // The loop shows only that both versions agree; this fixes the value itself. The i8 result -2
  // has the bits of 254, and zero extension keeps them.
  EXPECT_EQ(after.function<int32_t(int8_t, int8_t)>("wide")(-1, 1), 254);
}

// sqrt(1.0) < sqrt(1 + 2^-52) is false after rounding while 1.0 < 1 + 2^-52 is true, and
// sqrt(4) < -3 is false while 4 < 9 is true.
TEST(Peephole, SquareRootComparisonKeepsItsValueWhenRun) {
  llvm::LLVMContext context;
  std::unique_ptr<llvm::Module> module = ParseIR(context, R"(
define i1 @roots(double %x, double %y) {
  %a = call double @llvm.sqrt.f64(double %x)
  %b = call double @llvm.sqrt.f64(double %y)
  %c = fcmp nnan olt double %a, %b
  ret i1 %c
}
define i1 @negative(double %x) {
  %a = call double @llvm.sqrt.f64(double %x)
  %c = fcmp nnan reassoc olt double %a, -3.0
  ret i1 %c
}
)");
  ASSERT_TRUE(module);
  // In roots the comparison has nnan but no flag that allows changed values, and in negative the
  // flag is there but the constant is below zero. Both must therefore survive the pass as they
  // are.
  JitProgram before(*module);
  PassRunner runner;
  runner.runOnFunctions(*module, PeepholePass());
  JitProgram after(*module);
  // This is 1 + 2^-52, the next double after 1. Its root lies just under 1 + 2^-53, the midpoint
  // between those two doubles, so it rounds down to 1.0 and the two roots compare equal.
  const double justAboveOne = std::nextafter(1.0, 2.0);
  auto *rootsBefore = before.function<bool(double, double)>("roots");
  auto *rootsAfter = after.function<bool(double, double)>("roots");
  auto *negativeBefore = before.function<bool(double)>("negative");
  auto *negativeAfter = after.function<bool(double)>("negative");
  ASSERT_TRUE(rootsBefore && rootsAfter && negativeBefore && negativeAfter);
  // The original result is pinned first, so that agreement between the two programs cannot come
  // from both answering true.
  EXPECT_FALSE(rootsBefore(1.0, justAboveOne));
  EXPECT_EQ(rootsAfter(1.0, justAboveOne), rootsBefore(1.0, justAboveOne));
  // The root of 4 is 2, which is not below -3. Squaring both sides would lose the sign of the
  // constant and turn the answer to true.
  EXPECT_FALSE(negativeBefore(4.0));
  EXPECT_EQ(negativeAfter(4.0), negativeBefore(4.0));
}
