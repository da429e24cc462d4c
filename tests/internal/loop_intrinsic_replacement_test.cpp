// Loop expectations become "zelto.loop" nodes on their loops: one node per loop, numbered in
// the function, follow-up attributes for the loops the vectoriser makes, a diagnostic for a
// call outside every loop, and nothing but removal with removeOnly.
#include "pass_test_support.h"
#include "passes/loop_intrinsic_replacement.h"

#include <llvm/Analysis/LoopInfo.h>
#include <llvm/IR/Constants.h>
#include <llvm/IR/Metadata.h>

#include <set>

using namespace zelto;
using namespace zelto_pass_test;

namespace {

// Load puts these in front of each test's text, because the IR parser rejects a call to a function
// that is not declared.
constexpr const char kDeclarations[] = R"(
declare void @llvm.zelto.loop.expect.vectorized(metadata)
declare void @llvm.zelto.loop.expect.not.vectorized(metadata)
declare void @work(i32)
)";

// A counted loop whose body is the given lines; %i is the counter.
std::string CountedLoop(const std::string &name, const std::string &body,
                        const std::string &loopMetadata = "") {
  // The body lands between the phi and the increment, since LLVM wants phis first in a block; it
  // must end in a newline. The loop is a single block, both header and latch, so loopMetadata
  // follows the very branch on which LLVM looks for a loop ID. The condition is tested at the
  // bottom, so the body runs once even for %n = 0.
  return "define void @" + name +
         "(i32 %n) {\n"
         "entry:\n  br label %loop\n"
         "loop:\n  %i = phi i32 [ 0, %entry ], [ %next, %loop ]\n" +
         body +
         "  %next = add i32 %i, 1\n  %again = icmp slt i32 %next, %n\n"
         "  br i1 %again, label %loop, label %done" +
         loopMetadata +
         "\n"
         "done:\n  ret void\n}\n";
}

// Load has to come first, as the other methods dereference the module it parses. Run then leaves
// its outcome in preserved and diagnostics, while Loops and ExpectationCalls look at the module as
// it stands when they are called.
class LoopIntrinsicReplacementTest : public ::testing::Test {
protected:
  llvm::Module &Load(const std::string &text) {
    module = ParseIR(context, kDeclarations + text);
    EXPECT_TRUE(module);
    return *module;
  }
  void Run(bool removeOnly = false) {
    // The collector is set up before the pass runs, so that it receives what the pass reports to
    // the context; the reports are stored in the fixture because the collector ends with this
    // method.
    DiagnosticCollector collector(context);
    preserved = runner.runOnFunctions(*module, LoopIntrinsicReplacementPass(removeOnly));
    diagnostics = collector.reported();
    // Every test that calls Run thereby also checks that the pass left valid IR.
    EXPECT_EQ(VerifierErrors(*module), "");
  }
  // The loops of a function in preorder.
  llvm::SmallVector<llvm::Loop *, 4> Loops(const char *function) {
    // The loops belong to the analysis result held by the runner, so the pointers are good only
    // until that result is invalidated.
    return runner.functionAnalyses()
        .getResult<llvm::LoopAnalysis>(*module->getFunction(function))
        .getLoopsInPreorder();
  }
  // Counts the uses of both declarations, one per call. A declaration that the pass has erased
  // counts as zero.
  size_t ExpectationCalls() const {
    size_t count = 0;
    for (const char *name :
         {"llvm.zelto.loop.expect.vectorized", "llvm.zelto.loop.expect.not.vectorized"})
      if (const llvm::Function *declaration = module->getFunction(name))
        count += declaration->getNumUses();
    return count;
  }

  // Members are destroyed in reverse order: the runner with its cached analyses before the module,
  // and the module before the context that owns its types and metadata.
  llvm::LLVMContext context;
  std::unique_ptr<llvm::Module> module;
  PassRunner runner;
  llvm::PreservedAnalyses preserved;
  std::vector<ReportedDiagnostic> diagnostics;
};

// The names of a loop ID's attributes, in order.
std::vector<std::string> AttributeNames(const llvm::Loop &loop) {
  std::vector<std::string> names;
  llvm::MDNode *id = loop.getLoopID();
  // Operand 0 of a loop ID is the ID itself, so attributes start at 1. A loop without an ID gives
  // an empty list, and operands that do not begin with a string are passed over.
  for (unsigned i = 1; id && i < id->getNumOperands(); ++i)
    if (auto *attribute = llvm::dyn_cast<llvm::MDNode>(id->getOperand(i)))
      if (auto *name = llvm::dyn_cast<llvm::MDString>(attribute->getOperand(0)))
        names.push_back(name->getString().str());
  return names;
}

} // namespace

// Calls are taken for the vectorised declaration first, then for the other.
TEST_F(LoopIntrinsicReplacementTest, FirstExpectationOfALoopBecomesItsNodeWithFollowUps) {
  // The opposite expectation stands first in the block, so finding a.zl:4 in the node below shows
  // that the kind of call decides and not its position.
  Load(CountedLoop("f", "  call void @llvm.zelto.loop.expect.not.vectorized(metadata !\"a.zl:3\")\n"
                        "  call void @llvm.zelto.loop.expect.vectorized(metadata !\"a.zl:4\")\n"));
  Run();
  EXPECT_FALSE(preserved.areAllPreserved());
  EXPECT_TRUE(diagnostics.empty());
  // Both calls and both declarations are gone.
  EXPECT_EQ(module->getFunction("llvm.zelto.loop.expect.vectorized"), nullptr);
  EXPECT_EQ(module->getFunction("llvm.zelto.loop.expect.not.vectorized"), nullptr);

  llvm::SmallVector<llvm::Loop *, 4> loops = Loops("f");
  ASSERT_EQ(loops.size(), 1u);
  EXPECT_EQ(AttributeNames(*loops[0]),
            (std::vector<std::string>{"zelto.loop", "llvm.loop.vectorize.followup_all",
                                      "llvm.loop.vectorize.followup_epilogue"}));
  // Looks up the attribute whose first operand is this name; the index, the kind and the location
  // follow it in the node.
  llvm::MDNode *node = llvm::findOptionMDForLoop(loops[0], kZeltoLoopName);
  std::optional<LoopExpectation> expectation = ReadZeltoLoopNode(node);
  ASSERT_TRUE(expectation);
  EXPECT_EQ(expectation->index, 0);
  EXPECT_TRUE(expectation->expectVectorized);
  EXPECT_EQ(expectation->location, "a.zl:4");
  // Uniqued nodes with equal operands are one and the same object. Being distinct keeps two loops
  // with the same index, kind and location text apart.
  EXPECT_TRUE(node->isDistinct());

  // The vectorised loop inherits (isvectorized, node); the epilogue also the runtime-unroll
  // opt-out.
  llvm::MDNode *all = llvm::findOptionMDForLoop(loops[0], "llvm.loop.vectorize.followup_all");
  // Three operands: the attribute's own name, the isvectorized flag and the expectation node.
  ASSERT_EQ(all->getNumOperands(), 3u);
  auto *flag = llvm::cast<llvm::MDNode>(all->getOperand(1));
  EXPECT_EQ(llvm::cast<llvm::MDString>(flag->getOperand(0))->getString(), "llvm.loop.isvectorized");
  EXPECT_TRUE(llvm::mdconst::extract<llvm::ConstantInt>(flag->getOperand(1))->isOne());
  // The very same node and not an equal copy, so a loop made by the vectoriser can still be
  // matched to its expectation by pointer.
  EXPECT_EQ(all->getOperand(2), node);
  llvm::MDNode *epilogue =
      llvm::findOptionMDForLoop(loops[0], "llvm.loop.vectorize.followup_epilogue");
  EXPECT_EQ(
      llvm::cast<llvm::MDString>(llvm::cast<llvm::MDNode>(epilogue->getOperand(1))->getOperand(0))
          ->getString(),
      "llvm.loop.unroll.runtime.disable");
  EXPECT_EQ(epilogue->getOperand(2), node);

  // The function carries its own list under the same name. It refers to the node independently of
  // the loop, so the expectation remains on record even if the loop is deleted.
  llvm::MDNode *list = module->getFunction("f")->getMetadata(kZeltoLoopName);
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(list->getNumOperands(), 1u);
  EXPECT_EQ(list->getOperand(0), node);
}

TEST_F(LoopIntrinsicReplacementTest, LoopsAreNumberedAndListedAndNestedCallsMarkTheInnerLoop) {
  // Three loops in a row; the third nests one more loop, and the call sits in the inner one.
  Load(R"(
define void @f(i32 %n) {
entry:
  br label %a
a:
  %i = phi i32 [ 0, %entry ], [ %i1, %a ]
  call void @llvm.zelto.loop.expect.vectorized(metadata !"first")
  %i1 = add i32 %i, 1
  %ca = icmp slt i32 %i1, %n
  br i1 %ca, label %a, label %b
b:
  %j = phi i32 [ 0, %a ], [ %j1, %b ]
  call void @llvm.zelto.loop.expect.not.vectorized(metadata !"second")
  %j1 = add i32 %j, 1
  %cb = icmp slt i32 %j1, %n
  br i1 %cb, label %b, label %outer
outer:
  %k = phi i32 [ 0, %b ], [ %k1, %outer.latch ]
  br label %inner
inner:
  %l = phi i32 [ 0, %outer ], [ %l1, %inner ]
  call void @llvm.zelto.loop.expect.vectorized(metadata !"third")
  %l1 = add i32 %l, 1
  %cl = icmp slt i32 %l1, %n
  br i1 %cl, label %inner, label %outer.latch
outer.latch:
  %k1 = add i32 %k, 1
  %ck = icmp slt i32 %k1, %n
  br i1 %ck, label %outer, label %done
done:
  ret void
}
)");
  Run();
  llvm::SmallVector<llvm::Loop *, 4> loops = Loops("f"); // a, b, outer, inner
  ASSERT_EQ(loops.size(), 4u);
  const char *headers[] = {"a", "b", "outer", "inner"};
  // In preorder a parent comes before its children, so "outer" is third. It has no location
  // because the call inside "inner" must not mark the enclosing loop.
  const char *expectedLocation[] = {"first", "second", nullptr, "third"};
  llvm::MDNode *list = module->getFunction("f")->getMetadata(kZeltoLoopName);
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(list->getNumOperands(), 3u);
  std::set<int> indices;
  for (size_t i = 0; i < loops.size(); ++i) {
    ASSERT_EQ(loops[i]->getHeader()->getName(), headers[i]);
    llvm::MDNode *node = llvm::findOptionMDForLoop(loops[i], kZeltoLoopName);
    if (!expectedLocation[i]) {
      EXPECT_EQ(node, nullptr) << headers[i];
      continue;
    }
    std::optional<LoopExpectation> expectation = ReadZeltoLoopNode(node);
    ASSERT_TRUE(expectation) << headers[i];
    EXPECT_EQ(expectation->location, expectedLocation[i]);
    // The function's list holds each node at its index.
    ASSERT_LT(expectation->index, 3);
    // The index doubles as the position in the list, so either one leads to the other.
    EXPECT_EQ(list->getOperand(expectation->index), node);
    indices.insert(expectation->index);
  }
  // Which of "first" and "third" gets 0 and which gets 1 is left open; the set only demands that
  // no index is skipped or used twice.
  EXPECT_EQ(indices, (std::set<int>{0, 1, 2}));
  // The one expectation of the other kind comes last.
  EXPECT_EQ(ReadZeltoLoopNode(llvm::findOptionMDForLoop(loops[1], kZeltoLoopName))->index, 2);
}

TEST_F(LoopIntrinsicReplacementTest, ExistingLoopAttributesStayInFront) {
  // The loop arrives with an ID of its own, !0, whose first operand is itself and whose second is
  // the unroll attribute. The new ID must carry that attribute over, or the loop would lose its
  // opt-out from unrolling.
  Load(CountedLoop("f", "  call void @llvm.zelto.loop.expect.vectorized(metadata !\"x\")\n",
                   ", !llvm.loop !0") +
       "!0 = distinct !{!0, !1}\n!1 = !{!\"llvm.loop.unroll.disable\"}\n");
  Run();
  llvm::SmallVector<llvm::Loop *, 4> loops = Loops("f");
  ASSERT_EQ(loops.size(), 1u);
  EXPECT_EQ(AttributeNames(*loops[0]),
            (std::vector<std::string>{"llvm.loop.unroll.disable", "zelto.loop",
                                      "llvm.loop.vectorize.followup_all",
                                      "llvm.loop.vectorize.followup_epilogue"}));
}

TEST_F(LoopIntrinsicReplacementTest, OnlyTheFirstCallOutsideEveryLoopIsReported) {
  Load(R"(
define void @f() {
  call void @llvm.zelto.loop.expect.not.vectorized(metadata !"k.zl:1:5")
  call void @llvm.zelto.loop.expect.not.vectorized(metadata !"k.zl:1:9")
  call void @llvm.zelto.loop.expect.vectorized(metadata !"k.zl:2:5")
  ret void
}
define void @g() {
  call void @llvm.zelto.loop.expect.vectorized(metadata !"k.zl:9:5")
  ret void
}
)");
  Run();
  ASSERT_EQ(diagnostics.size(), 2u); // one per function
  EXPECT_EQ(diagnostics[0].code, 1320);
  // This is the third call in the text of @f, yet the one reported, because calls to the
  // vectorised declaration are taken first. The two calls before it are dropped without a report.
  EXPECT_EQ(diagnostics[0].location, "k.zl:2:5");
  EXPECT_EQ(diagnostics[0].message,
            "`Morva.Zelto.CompilerServices.Loop.ExpectVectorized()` must be called inside a loop.");
  // The limit of one report starts afresh with each function, so the call in @g is reported
  // although @f already had one.
  EXPECT_EQ(diagnostics[1].code, 1320);
  EXPECT_EQ(diagnostics[1].location, "k.zl:9:5");
  EXPECT_EQ(diagnostics[1].message,
            "`Morva.Zelto.CompilerServices.Loop.ExpectVectorized()` must be called inside a loop.");
  EXPECT_EQ(ExpectationCalls(), 0u);
  // The function keeps an empty list.
  llvm::MDNode *list = module->getFunction("f")->getMetadata(kZeltoLoopName);
  // The empty list sets this function apart from one that never had an expectation, which gets no
  // list at all.
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->getNumOperands(), 0u);
}

TEST_F(LoopIntrinsicReplacementTest, RemoveOnlyDropsTheCallsAndWritesNothing) {
  Load(CountedLoop("f", "  call void @llvm.zelto.loop.expect.vectorized(metadata !\"x\")\n") +
       "define void @g() {\n  call void @llvm.zelto.loop.expect.vectorized(metadata !\"y\")\n"
       "  ret void\n}\n");
  // The call in @g lies outside every loop and would be reported as 1320 in the normal mode; with
  // removeOnly it has to vanish silently.
  Run(/*removeOnly=*/true);
  EXPECT_TRUE(diagnostics.empty());
  EXPECT_EQ(ExpectationCalls(), 0u);
  EXPECT_EQ(module->getFunction("llvm.zelto.loop.expect.vectorized"), nullptr);
  EXPECT_EQ(module->getFunction("f")->getMetadata(kZeltoLoopName), nullptr);
  EXPECT_EQ(Loops("f")[0]->getLoopID(), nullptr);
}

// Comparing the printed text as well catches a change that the pass made but did not own up to in
// its preserved analyses. The two unused declarations from the prefix must stay too.
TEST_F(LoopIntrinsicReplacementTest, FunctionWithoutExpectationsIsUnchanged) {
  Load(CountedLoop("f", "  call void @work(i32 %i)\n"));
  const std::string before = PrintIR(*module);
  Run();
  EXPECT_TRUE(preserved.areAllPreserved());
  EXPECT_EQ(PrintIR(*module), before);
}

TEST(LoopExpectationNode, NodesOfAnotherShapeAreNotRead) {
  llvm::LLVMContext context;
  auto text = [&](const char *s) { return llvm::MDString::get(context, s); };
  // Metadata operands cannot be plain constants, so each integer is wrapped; the width is a
  // parameter because the cases below vary it.
  auto integer = [&](unsigned bits, uint64_t value) {
    return llvm::ConstantAsMetadata::get(
        llvm::ConstantInt::get(llvm::IntegerType::get(context, bits), value));
  };
  // The rejected shapes in turn: no node, a name without its operands, a complete node under
  // another name, and an index that is a string instead of an integer.
  EXPECT_FALSE(ReadZeltoLoopNode(nullptr));
  EXPECT_FALSE(ReadZeltoLoopNode(llvm::MDNode::get(context, {text("zelto.loop")})));
  EXPECT_FALSE(ReadZeltoLoopNode(
      llvm::MDNode::get(context, {text("other"), integer(16, 0), integer(1, 1), text("x")})));
  EXPECT_FALSE(ReadZeltoLoopNode(
      llvm::MDNode::get(context, {text("zelto.loop"), text("0"), integer(1, 1), text("x")})));
  // The index is read sign-extended; a wider kind counts as true only when all ones.
  std::optional<LoopExpectation> wide = ReadZeltoLoopNode(llvm::MDNode::get(
      context, {text("zelto.loop"), integer(32, 0xFFFFFFFF), integer(8, 1), text("here")}));
  // 0xFFFFFFFF in 32 bits reads as -1. The kind is 1 in 8 bits, which is 0x01 and not 0xFF, so it
  // counts as false, whereas a one-bit 1 is all ones and counts as true.
  ASSERT_TRUE(wide);
  EXPECT_EQ(wide->index, -1);
  EXPECT_FALSE(wide->expectVectorized);
  EXPECT_EQ(wide->location, "here");
}
