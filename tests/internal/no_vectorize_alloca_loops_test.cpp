// Loops that allocate on the stack, and the loops around them, are kept from the vectoriser
// and the interleaver.
#include "pass_test_support.h"
#include "passes/no_vectorize_alloca_loops.h"

#include <llvm/Analysis/LoopInfo.h>
#include <llvm/IR/Constants.h>

using namespace zelto;
using namespace zelto_pass_test;

namespace {

// outer { inner { body } outer.tail }, with the allocas of the row placed in the named
// blocks; the inner loop may already carry a vectorisation width.
std::string Nest(const std::string &entryAllocas, const std::string &bodyAllocas,
                 const std::string &tailAllocas, const std::string &innerLoopId = "") {
  // The inner loop is a single block that is also its own latch, so a body alloca runs once per
  // inner iteration. The outer loop is made of outer, inner and outer.tail. The loop id is glued
  // straight onto the inner branch and so has to start with a comma, as in ", !llvm.loop !0". When
  // it is empty, !0 and !1 stay in the module unreferenced, which is still valid IR.
  return R"(
define void @f(i32 %n) {
entry:
)" + entryAllocas +
         R"(
  br label %outer
outer:
  %i = phi i32 [ 0, %entry ], [ %i1, %outer.tail ]
  br label %inner
inner:
  %j = phi i32 [ 0, %outer ], [ %j1, %inner ]
)" + bodyAllocas +
         R"(
  %j1 = add i32 %j, 1
  %cj = icmp slt i32 %j1, %n
  br i1 %cj, label %inner, label %outer.tail)" +
         innerLoopId + R"(
outer.tail:
)" + tailAllocas +
         R"(
  %i1 = add i32 %i, 1
  %ci = icmp slt i32 %i1, %n
  br i1 %ci, label %outer, label %done
done:
  ret void
}
!0 = distinct !{!0, !1}
!1 = !{!"llvm.loop.vectorize.width", i32 4}
)";
}

// The value of a loop's i32 attribute, or -1.
int LoopAttribute(const llvm::Loop &loop, const char *name) {
  // An option node holds its name in operand 0 and its value in operand 1, so
  // !{!"llvm.loop.vectorize.width", i32 4} gives 4. The extraction requires an integer constant
  // there.
  if (llvm::MDNode *attribute = llvm::findOptionMDForLoop(&loop, name))
    return static_cast<int>(
        llvm::mdconst::extract<llvm::ConstantInt>(attribute->getOperand(1))->getZExtValue());
  return -1;
}

struct AllocaCase {
  const char *name;
  std::string module;
  bool outerMarked, innerMarked;
};

} // namespace

TEST(NoVectorizeAllocaLoops, MarksTheAllocatingLoopAndTheLoopsAroundIt) {
  const char *alloca = "  %a = alloca i32\n";
  const AllocaCase cases[] = {
      {"in the inner body", Nest("", alloca, ""), true, true},
      {"in the outer loop's own block", Nest("", "", alloca), true, false},
      {"in the entry block", Nest(alloca, "", ""), false, false},
      {"several in one block", Nest("", "  %a = alloca i32\n  %b = alloca i64\n", ""), true, true},
      {"inner width 4 becomes 1", Nest("", alloca, "", ", !llvm.loop !0"), true, true},
  };
  for (const AllocaCase &c : cases) {
    llvm::LLVMContext context;
    std::unique_ptr<llvm::Module> module = ParseIR(context, c.module);
    ASSERT_TRUE(module) << c.name;
    PassRunner runner;
    // Only loop metadata changes, so the pass is expected to report every analysis as preserved.
    EXPECT_TRUE(runner.runOnFunctions(*module, NoVectorizeAllocaLoopsPass()).areAllPreserved());
    EXPECT_EQ(VerifierErrors(*module), "") << c.name;
    llvm::LoopInfo &loops =
        runner.functionAnalyses().getResult<llvm::LoopAnalysis>(*module->getFunction("f"));
    // Preorder puts the outer loop at index 0 and the inner at 1, the same order as the marked
    // array.
    llvm::SmallVector<llvm::Loop *, 4> nest = loops.getLoopsInPreorder(); // outer, inner
    ASSERT_EQ(nest.size(), 2u);
    const bool marked[] = {c.outerMarked, c.innerMarked};
    for (int i = 0; i < 2; ++i) {
      // In the last case the inner loop came in with width 4, so reading 1 shows that the old
      // value was replaced.
      const int expected = marked[i] ? 1 : -1;
      EXPECT_EQ(LoopAttribute(*nest[i], "llvm.loop.vectorize.width"), expected)
          << c.name << " loop " << i;
      // Both attributes are checked because a width of 1 alone would still let the vectoriser
      // interleave the loop.
      EXPECT_EQ(LoopAttribute(*nest[i], "llvm.loop.interleave.count"), expected)
          << c.name << " loop " << i;
    }
  }
}
