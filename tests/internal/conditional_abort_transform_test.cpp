// Conditional Abort Transform on IR: which guarded aborts become conditional-abort calls,
// the conditions they get, how far they move up, and what stays as it was.
#include "passes/conditional_abort_transform.h"

#include "intrinsics/cpu_target.h"
#include "module_pass_fixture.h"

#include <llvm/IR/Constants.h>

using namespace zelto;
using namespace zelto_test;

namespace {

// Feeds small functions in textual IR to the pass and inspects the module it leaves behind.
// Transform puts the shared prelude before a test's functions, parses the whole into the fixture's
// module and runs the pass; the tests then look up functions, blocks and calls by name in that
// module. A call found this way has the abort condition as operand 0, the abort pointer's global
// as operand 1, and the message and site as operands 2 and 3. The test that expects no change
// parses and runs in separate steps, so that it can take the module's text in between.
constexpr const char kConditionalAbort[] = "morva.zelto.conditional.abort";

// An abort is a load of @zelto_abort_Ptr followed by an indirect call of the loaded pointer.
// @message and @site are constants, so a call that moves to another block can still name them;
// @log gives the tests something to store to.
constexpr const char kPrelude[] = R"(
@zelto_abort_Ptr = external global ptr
@message = private constant [2 x i8] c"m\00"
@site = private constant [2 x i8] c"s\00"
@log = global i32 0
declare void @observe(ptr, ptr)
)";

class ConditionalAbortTransform : public ModulePassTest {
protected:
  bool Transform(const std::string &functions) {
    Parse(std::string(kPrelude) + functions);
    return Run(ConditionalAbortTransformPass());
  }
  llvm::CallInst *OnlyAbortIn(const char *function) {
    std::vector<llvm::CallInst *> calls = CallsOf(function, kConditionalAbort);
    // This only records a failure. With several calls the first is still returned, and with none
    // the result is null instead of an access past the end.
    EXPECT_EQ(calls.size(), 1u) << function;
    return calls.empty() ? nullptr : calls[0];
  }
};

TEST_F(ConditionalAbortTransform, GuardedAbortBecomesAStraightLineCall) {
  // The abort block ends in a return of its own here, not in unreachable. That return goes away
  // with the block: after the call, control runs on to %fine.
  ASSERT_TRUE(Transform(R"(
define i32 @checked(i32 %i) {
entry:
  %ok = icmp ult i32 %i, 8
  br i1 %ok, label %fine, label %fail
fail:
  %h = load ptr, ptr @zelto_abort_Ptr
  call void %h(ptr @message, ptr @site), !dbg.test !0
  ret i32 -2
fine:
  ret i32 %i
}
!0 = !{}
)"));
  EXPECT_PASS_MODULE_VALID();
  llvm::Function *abort = Fn(kConditionalAbort);
  ASSERT_NE(abort, nullptr);
  EXPECT_TRUE(abort->isDeclaration());
  EXPECT_EQ(abort->getLinkage(), llvm::GlobalValue::ExternalWeakLinkage);
  EXPECT_TRUE(abort->doesNotAccessMemory());
  // LLVM treats a call without memory effects and with an unused result as dead once it is also
  // known to return and not to unwind. These two attributes must therefore be absent, or a later
  // pass could delete the abort.
  EXPECT_FALSE(abort->doesNotThrow());
  EXPECT_FALSE(abort->willReturn());
  EXPECT_NE(abort->getMetadata(kTargetMetaName), nullptr);
  EXPECT_EQ(abort->getFunctionType(),
            ConditionalAbortType(*module->getGlobalVariable("zelto_abort_Ptr")));

  llvm::CallInst *call = OnlyAbortIn("checked");
  ASSERT_NE(call, nullptr);
  // The abort block was the false successor: the condition is the inverted compare.
  auto *condition = llvm::dyn_cast<llvm::ICmpInst>(call->getArgOperand(0));
  ASSERT_NE(condition, nullptr);
  // The abort must fire exactly when i < 8 is false, so ult becomes uge: i = 7 passes and i = 8
  // aborts.
  EXPECT_EQ(condition->getPredicate(), llvm::CmpInst::ICMP_UGE);
  // The global itself is passed, not the pointer loaded from it, so the straight path needs no
  // load.
  EXPECT_EQ(call->getArgOperand(1), module->getGlobalVariable("zelto_abort_Ptr"));
  EXPECT_EQ(call->getArgOperand(2), module->getNamedValue("message"));
  EXPECT_EQ(call->getArgOperand(3), module->getNamedValue("site"));
  // Metadata on the replaced call has to be carried over to the new one.
  EXPECT_NE(call->getMetadata("dbg.test"), nullptr);
  EXPECT_EQ(Block("checked", "fail"), nullptr);
  // Entry and %fine remain. The call sits right before entry's terminator, which no longer has a
  // choice to make.
  EXPECT_EQ(Fn("checked")->size(), 2u);
  EXPECT_TRUE(llvm::isa<llvm::BranchInst>(call->getNextNode()));
  EXPECT_TRUE(llvm::cast<llvm::BranchInst>(call->getNextNode())->isUnconditional());
}

TEST_F(ConditionalAbortTransform, ConditionsFollowTheEdgeIntoTheAbortBlock) {
  ASSERT_TRUE(Transform(R"(
define void @true_edge(i32 %i) {
entry:
  %bad = icmp sgt i32 %i, 8
  br i1 %bad, label %fail, label %fine
fail:
  %h = load ptr, ptr @zelto_abort_Ptr
  call void %h(ptr @message, ptr @site)
  unreachable
fine:
  ret void
}
define void @flag(i1 %ok) {
entry:
  br i1 %ok, label %fine, label %fail
fail:
  %h = load ptr, ptr @zelto_abort_Ptr
  call void %h(ptr @message, ptr @site)
  unreachable
fine:
  ret void
}
define void @phi_flag(i1 %a, i1 %b) {
entry:
  br i1 %a, label %left, label %join
left:
  br label %join
join:
  %ok = phi i1 [ true, %left ], [ %b, %entry ]
  %other = phi i32 [ 1, %left ], [ 2, %entry ]
  br i1 %ok, label %fine, label %fail
fail:
  %h = load ptr, ptr @zelto_abort_Ptr
  call void %h(ptr @message, ptr @site)
  unreachable
fine:
  ret void
}
)"));
  EXPECT_PASS_MODULE_VALID();
  llvm::CallInst *trueEdge = OnlyAbortIn("true_edge");
  ASSERT_NE(trueEdge, nullptr);
  // The abort block is the true successor here, so %bad already is the abort condition and is used
  // without inversion.
  EXPECT_EQ(trueEdge->getArgOperand(0)->getName(), "bad");

  // Not a compare: an xor with true, before the branch for an argument...
  llvm::CallInst *flag = OnlyAbortIn("flag");
  ASSERT_NE(flag, nullptr);
  auto *inverted = llvm::dyn_cast<llvm::BinaryOperator>(flag->getArgOperand(0));
  ASSERT_NE(inverted, nullptr);
  EXPECT_EQ(inverted->getOpcode(), llvm::Instruction::Xor);
  EXPECT_EQ(inverted->getOperand(0), Fn("flag")->getArg(0));
  // Xor with an i1 of all ones flips the flag: %ok = 1 gives 0, no abort.
  EXPECT_TRUE(llvm::cast<llvm::Constant>(inverted->getOperand(1))->isAllOnesValue());

  // ...and past the PHI nodes for a PHI.
  llvm::CallInst *phiFlag = OnlyAbortIn("phi_flag");
  ASSERT_NE(phiFlag, nullptr);
  auto *phiInverted = llvm::cast<llvm::Instruction>(phiFlag->getArgOperand(0));
  llvm::BasicBlock *join = Block("phi_flag", "join");
  // PHI nodes must stand together at the top of their block. An xor placed directly after %ok
  // would come before %other and make the module invalid.
  EXPECT_EQ(&*join->getFirstNonPHIIt(), phiInverted);
}

TEST_F(ConditionalAbortTransform, NestedChecksMoveUpAndAndTheirConditions) {
  // Both compares are computed in entry and %inner holds only an add, so nothing keeps the second
  // abort from moving above the first branch.
  ASSERT_TRUE(Transform(R"(
define i32 @nested(i32 %i, i32 %j) {
entry:
  %iok = icmp ult i32 %i, 8
  %jok = icmp ult i32 %j, 8
  br i1 %iok, label %inner, label %fail.i
fail.i:
  %h1 = load ptr, ptr @zelto_abort_Ptr
  call void %h1(ptr @message, ptr @site)
  unreachable
inner:
  %sum = add i32 %i, %j
  br i1 %jok, label %fine, label %fail.j
fail.j:
  %h2 = load ptr, ptr @zelto_abort_Ptr
  call void %h2(ptr @message, ptr @site)
  unreachable
fine:
  ret i32 %sum
}
)"));
  EXPECT_PASS_MODULE_VALID();
  std::vector<llvm::CallInst *> calls = CallsOf("nested", kConditionalAbort);
  ASSERT_EQ(calls.size(), 2u);
  llvm::BasicBlock *entry = &Fn("nested")->getEntryBlock();
  for (llvm::CallInst *call : calls)
    EXPECT_EQ(call->getParent(), entry);
  // The inner abort fires only on the path that reached the inner check.
  auto *both = llvm::dyn_cast<llvm::BinaryOperator>(calls[1]->getArgOperand(0));
  ASSERT_NE(both, nullptr);
  // The second call needs both a failed %jok and a passed %iok. With i = 9, j = 9 the first call
  // aborts and the second gets 1 & 0 = 0; with i = 3, j = 9 the first passes and the second gets 1
  // & 1 = 1.
  EXPECT_EQ(both->getOpcode(), llvm::Instruction::And);
  EXPECT_EQ(both->getOperand(1)->getName(), "iok");
}

// The inner abort must not overtake the store that precedes it.
TEST_F(ConditionalAbortTransform, AbortStaysBehindSideEffectsOfItsBlock) {
  ASSERT_TRUE(Transform(R"(
define i32 @nested(i32 %i, i32 %j) {
entry:
  %iok = icmp ult i32 %i, 8
  %jok = icmp ult i32 %j, 8
  br i1 %iok, label %inner, label %fail.i
fail.i:
  %h1 = load ptr, ptr @zelto_abort_Ptr
  call void %h1(ptr @message, ptr @site)
  unreachable
inner:
  store i32 3, ptr @log
  br i1 %jok, label %fine, label %fail.j
fail.j:
  %h2 = load ptr, ptr @zelto_abort_Ptr
  call void %h2(ptr @message, ptr @site)
  unreachable
fine:
  ret i32 %i
}
)"));
  EXPECT_PASS_MODULE_VALID();
  std::vector<llvm::CallInst *> calls = CallsOf("nested", kConditionalAbort);
  ASSERT_EQ(calls.size(), 2u);
  // The store may run only when %iok holds, so %inner can't be merged into entry and still has to
  // exist.
  llvm::BasicBlock *inner = Block("nested", "inner");
  ASSERT_NE(inner, nullptr);
  EXPECT_EQ(calls[1]->getParent(), inner);
  // If the abort ran ahead of the store, the write to @log would be lost whenever j is 8 or more.
  EXPECT_TRUE(llvm::isa<llvm::StoreInst>(calls[1]->getPrevNode()));
}

// Each function keeps its abort as it is; the module is reported unchanged.
TEST_F(ConditionalAbortTransform, AbortsThatFailTheTestsStay) {
  // Each function breaks one condition: an argument that is a parameter instead of a constant, a
  // store beside the call, no branch to take a condition from, two ways into the abort block, the
  // loaded pointer passed on instead of called, and a call with one argument instead of two.
  const char *functions = R"(
define void @parameter_argument(i32 %i, ptr %p) {
entry:
  %ok = icmp ult i32 %i, 8
  br i1 %ok, label %fine, label %fail
fail:
  %h = load ptr, ptr @zelto_abort_Ptr
  call void %h(ptr %p, ptr @site)
  unreachable
fine:
  ret void
}
define void @store_in_block(i32 %i) {
entry:
  %ok = icmp ult i32 %i, 8
  br i1 %ok, label %fine, label %fail
fail:
  store i32 1, ptr @log
  %h = load ptr, ptr @zelto_abort_Ptr
  call void %h(ptr @message, ptr @site)
  unreachable
fine:
  ret void
}
define void @unconditional() {
entry:
  br label %fail
fail:
  %h = load ptr, ptr @zelto_abort_Ptr
  call void %h(ptr @message, ptr @site)
  ret void
}
define void @two_predecessors(i1 %a, i1 %b) {
entry:
  br i1 %a, label %fail, label %other
other:
  br i1 %b, label %fail, label %fine
fail:
  %h = load ptr, ptr @zelto_abort_Ptr
  call void %h(ptr @message, ptr @site)
  unreachable
fine:
  ret void
}
define void @pointer_as_argument(i32 %i) {
entry:
  %h = load ptr, ptr @zelto_abort_Ptr
  %ok = icmp ult i32 %i, 8
  br i1 %ok, label %fine, label %other
other:
  call void @observe(ptr %h, ptr @message)
  ret void
fine:
  ret void
}
define void @one_argument(i32 %i) {
entry:
  %h = load ptr, ptr @zelto_abort_Ptr
  %ok = icmp ult i32 %i, 8
  br i1 %ok, label %fine, label %fail
fail:
  call void %h(ptr @message)
  unreachable
fine:
  ret void
}
)";
  Parse(std::string(kPrelude) + functions);
  // Comparing the text as well catches a change that the pass makes but does not report.
  const std::string before = Text();
  EXPECT_FALSE(Run(ConditionalAbortTransformPass()));
  EXPECT_EQ(Text(), before);
  // The declaration may only appear together with a call that uses it.
  EXPECT_EQ(Fn(kConditionalAbort), nullptr);
}

TEST_F(ConditionalAbortTransform, AbortBlockWithAnAddressTakenStays) {
  // The blockaddress keeps %fail in use after the branch to it is gone, so the block can't simply
  // be erased.
  ASSERT_TRUE(Transform(R"(
@target = global ptr blockaddress(@addressed, %fail)
define void @addressed(i32 %i) {
entry:
  %ok = icmp ult i32 %i, 8
  br i1 %ok, label %fine, label %fail
fail:
  %h = load ptr, ptr @zelto_abort_Ptr
  call void %h(ptr @message, ptr @site)
  unreachable
fine:
  ret void
}
)"));
  EXPECT_PASS_MODULE_VALID();
  llvm::BasicBlock *fail = Block("addressed", "fail");
  ASSERT_NE(fail, nullptr);
  // The load and the call have left the block and only its terminator remains. The abort itself
  // has still become one conditional call.
  EXPECT_TRUE(llvm::isa<llvm::UnreachableInst>(fail->front()));
  EXPECT_EQ(CallsOf("addressed", kConditionalAbort).size(), 1u);
}

// A module optimised before already declares the function: no "….1" copy.
TEST_F(ConditionalAbortTransform, ExistingDeclarationIsReused) {
  ASSERT_TRUE(Transform(R"(
declare extern_weak float @morva.zelto.conditional.abort(i1, ptr, ptr, ptr) memory(none)
define void @checked(i32 %i) {
entry:
  %ok = icmp ult i32 %i, 8
  br i1 %ok, label %fine, label %fail
fail:
  %h = load ptr, ptr @zelto_abort_Ptr
  call void %h(ptr @message, ptr @site)
  unreachable
fine:
  ret void
}
)"));
  EXPECT_PASS_MODULE_VALID();
  EXPECT_EQ(Fn("morva.zelto.conditional.abort.1"), nullptr);
  // getCalledFunction gives null when the call's type differs from the callee's, so this also
  // shows that the call fits the declared signature.
  EXPECT_EQ(OnlyAbortIn("checked")->getCalledFunction(), Fn(kConditionalAbort));
}

} // namespace
