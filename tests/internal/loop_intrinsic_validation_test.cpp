// The expectations read back after vectorisation: a loop vectorised against its expectation
// is 1321, an expectation whose loop is gone 1322; the IR stays as it is. Loops are matched
// to expectations by node, also when inlining has merged the loops of two functions.
#include "pass_test_support.h"
#include "passes/dead_loop_removal.h"
#include "passes/loop_intrinsic_replacement.h"
#include "passes/loop_intrinsic_validation.h"

#include <llvm/Transforms/IPO/AlwaysInliner.h>

#include <algorithm>

using namespace zelto;
using namespace zelto_pass_test;

namespace {

// @f's loop carries !0 (index 0, expected vectorised, "v.zl:1") plus the loop attributes in
// the table row; !1 is a second node (index 1, expected not vectorised, "n.zl:2") that only
// the function's list may name.
std::string Module(const std::string &loopAttributes, const std::string &functionList) {
  return R"(
define void @f(i32 %n) !zelto.loop )" +
         functionList + R"( {
entry:
  br label %loop
loop:
  %i = phi i32 [ 0, %entry ], [ %next, %loop ]
  %next = add i32 %i, 1
  %again = icmp slt i32 %next, %n
  br i1 %again, label %loop, label %done, !llvm.loop !9
done:
  ret void
}
!0 = distinct !{!"zelto.loop", i16 0, i1 true, !"v.zl:1"}
!1 = distinct !{!"zelto.loop", i16 1, i1 false, !"n.zl:2"}
!2 = !{!"llvm.loop.isvectorized", i32 1}
!3 = !{!"llvm.loop.isvectorized", i32 0}
!4 = !{!"llvm.loop.isvectorized"}
!5 = !{!0}
!6 = !{!0, !1}
!7 = !{}
!9 = distinct !{!9)" +
         loopAttributes + "}\n";
}

struct ValidationCase {
  const char *name;
  const char *loopAttributes;
  const char *functionList;
  std::vector<ReportedDiagnostic> expected;
};

const ReportedDiagnostic kNotVectorizedAsExpected{
    1321, "v.zl:1", "The loop is not vectorized where it was expected that it is vectorized."};

std::vector<ReportedDiagnostic> Validate(llvm::LLVMContext &context, llvm::Module &module) {
  PassRunner runner;
  DiagnosticCollector collector(context);
  const std::string before = PrintIR(module);
  llvm::PreservedAnalyses preserved = runner.runOnFunctions(module, LoopIntrinsicValidationPass());
  EXPECT_TRUE(preserved.areAllPreserved());
  EXPECT_EQ(PrintIR(module), before);
  return collector.reported();
}

} // namespace

TEST(LoopIntrinsicValidation, JudgesEachLoopAndEachListedExpectation) {
  const ValidationCase cases[] = {
      {"expected vectorised, left alone", ", !0", "!5", {kNotVectorizedAsExpected}},
      {"expected vectorised, vectorised", ", !0, !2", "!5", {}},
      {"isvectorized 0 counts as not vectorised", ", !0, !3", "!5", {kNotVectorizedAsExpected}},
      {"isvectorized without a value counts as vectorised", ", !0, !4", "!5", {}},
      {"expected not vectorised, vectorised",
       ", !1, !2",
       "!7",
       {{1321, "n.zl:2",
         "The loop is vectorized where it was expected that it is not vectorized."}}},
      {"listed expectations whose loops are gone",
       ", !2",
       "!6",
       {{1322, "v.zl:1",
         "The loop was optimized away but it was expected that it would be vectorized."},
        {1322, "n.zl:2",
         "The loop was optimized away but it was expected that it would not be vectorized."}}},
      {"listed and found",
       ", !0, !2",
       "!6",
       {{1322, "n.zl:2",
         "The loop was optimized away but it was expected that it would not be vectorized."}}},
      {"no expectations at all", ", !2", "!7", {}},
  };
  for (const ValidationCase &c : cases) {
    llvm::LLVMContext context;
    std::unique_ptr<llvm::Module> module =
        ParseIR(context, Module(c.loopAttributes, c.functionList));
    ASSERT_TRUE(module) << c.name;
    EXPECT_EQ(Validate(context, *module), c.expected) << c.name;
  }
}

TEST(LoopIntrinsicValidation, CopiesOfALoopAreEachJudged) {
  // Two loops with the same node, as unrolling or vectorisation leave them: each is judged,
  // and the listed node counts as found.
  llvm::LLVMContext context;
  std::unique_ptr<llvm::Module> module = ParseIR(context, R"(
define void @f(i32 %n) !zelto.loop !{!0} {
entry:
  br label %a
a:
  %i = phi i32 [ 0, %entry ], [ %i1, %a ]
  %i1 = add i32 %i, 1
  %ca = icmp slt i32 %i1, %n
  br i1 %ca, label %a, label %b, !llvm.loop !1
b:
  %j = phi i32 [ 0, %a ], [ %j1, %b ]
  %j1 = add i32 %j, 1
  %cb = icmp slt i32 %j1, %n
  br i1 %cb, label %b, label %done, !llvm.loop !3
done:
  ret void
}
!0 = distinct !{!"zelto.loop", i16 0, i1 true, !"v.zl:1"}
!1 = distinct !{!1, !2, !0}
!2 = !{!"llvm.loop.isvectorized", i32 1}
!3 = distinct !{!3, !0}
)");
  ASSERT_TRUE(module);
  EXPECT_EQ(Validate(context, *module),
            (std::vector<ReportedDiagnostic>{kNotVectorizedAsExpected}));
}

// Two functions each expect their loop to be vectorised, with the same location text, so
// both nodes read alike (index 0 included). @keep is inlined into @drop, whose own loop then
// goes away: its expectation must still be missed although a loop with an index-0 node, the
// inlined one, is in @drop.
TEST(LoopIntrinsicValidation, InlinedLoopsDoNotStandInForTheCallersOwn) {
  llvm::LLVMContext context;
  std::unique_ptr<llvm::Module> module = ParseIR(context, R"(
declare void @llvm.zelto.loop.expect.vectorized(metadata)
declare void @work(i32)

define void @keep(i32 %n) alwaysinline {
entry:
  br label %loop
loop:
  %i = phi i32 [ 0, %entry ], [ %next, %loop ]
  call void @llvm.zelto.loop.expect.vectorized(metadata !"same.zl:1")
  call void @work(i32 %i)
  %next = add i32 %i, 1
  %again = icmp slt i32 %next, %n
  br i1 %again, label %loop, label %done
done:
  ret void
}

define void @drop(i32 %n) {
entry:
  br label %loop
loop:
  %i = phi i32 [ 0, %entry ], [ %next, %loop ]
  call void @llvm.zelto.loop.expect.vectorized(metadata !"same.zl:1")
  %next = add i32 %i, 1
  %again = icmp slt i32 %next, 100
  br i1 %again, label %loop, label %done
done:
  call void @keep(i32 %n)
  ret void
}
)");
  ASSERT_TRUE(module);
  DiagnosticCollector collector(context);
  PassRunner runner;
  llvm::FunctionPassManager replace;
  replace.addPass(LoopIntrinsicReplacementPass(/*removeOnly=*/false));
  llvm::ModulePassManager passes;
  passes.addPass(llvm::createModuleToFunctionPassAdaptor(std::move(replace)));
  passes.addPass(llvm::AlwaysInlinerPass());
  llvm::FunctionPassManager after;
  after.addPass(DeadLoopRemovalPass());
  after.addPass(LoopIntrinsicValidationPass());
  passes.addPass(llvm::createModuleToFunctionPassAdaptor(std::move(after)));
  runner.runOnModule(*module, std::move(passes));
  ASSERT_EQ(VerifierErrors(*module), "");

  // Each copy of @keep's loop is not vectorised (1321, twice); @drop's own loop is gone.
  std::vector<int32_t> codes;
  for (const ReportedDiagnostic &diagnostic : collector.reported())
    codes.push_back(diagnostic.code);
  std::sort(codes.begin(), codes.end());
  EXPECT_EQ(codes, (std::vector<int32_t>{1321, 1321, 1322}));
}
