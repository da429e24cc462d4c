// Conditional Abort Insertion on IR: the bodies of the conditional-abort function and its
// lane variants, the debug traps after plain aborts, and the "llvm.compiler.used" entries
// it removes.
#include "passes/conditional_abort_insertion.h"

#include "codegen/target_machine.h"
#include "intrinsics/cpu_target.h"
#include "module_pass_fixture.h"

#include <llvm/IR/Constants.h>
#include <llvm/IR/IntrinsicInst.h>

using namespace zelto;
using namespace zelto_test;

namespace {

// Small modules in IR text go through the pass, and the tests then walk the resulting instructions
// one by one. Most texts are put behind a common prelude by Insert, which parses and runs in one
// step and hands back the pass's report of whether it changed anything. Generated bodies are
// reached by function and block name, "true" being the aborting path and "false" the one that
// returns. Running the pass again on its own output shows that it settles after one run.
constexpr const char kScalar[] = "morva.zelto.conditional.abort";
constexpr const char kFourLanes[] = "morva.zelto.conditional.abort.4";

// The scalar function is declared extern_weak and memory(none) on purpose: the pass has to replace
// both once the function has a body, and the scalar test checks for that.
constexpr const char kPrelude[] = R"(
target triple = "x86_64-pc-linux"
@zelto_abort_Ptr = external global ptr
@message = private constant [2 x i8] c"m\00"
@site = private constant [2 x i8] c"s\00"
declare void @observe(ptr, ptr)
declare extern_weak float @morva.zelto.conditional.abort(i1, ptr, ptr, ptr) memory(none)
)";

// Kept out of the prelude because a text with more flags also numbers its metadata from !0, and IR
// text may define each number only once. In the flag the first 4 is LLVM's override merge
// behaviour and the last operand is the value.
constexpr const char kCpuFlag[] = R"(
!llvm.module.flags = !{!0}
!0 = !{i32 4, !"morva.zelto.target.meta", i32 4}
)";

// The call repeats memory(none) at the call site. Attributes there are separate from the
// function's, so clearing them on the function alone would still let LLVM delete this call, whose
// result is unused.
constexpr const char kScalarCall[] = R"(
define void @scalar(i1 %c) {
  %r = call float @morva.zelto.conditional.abort(i1 %c, ptr @zelto_abort_Ptr, ptr @message, ptr @site) memory(none)
  ret void
}
)";

class ConditionalAbortInsertion : public ModulePassTest {
protected:
  bool Insert(const std::string &text) {
    Parse(std::string(kPrelude) + text);
    return Run(ConditionalAbortInsertionPass(record));
  }
  // Needs a block of that name with at least one instruction in it.
  llvm::Instruction &FirstOf(const char *function, const char *block) {
    return Block(function, block)->front();
  }
  // The first member stays null in these tests, so a pass that dereferenced it would crash here.
  TargetMachineRecord record{nullptr, /*platform=*/2, /*cpu=*/kCpuX64Sse4};
};

TEST_F(ConditionalAbortInsertion, ScalarBodyAbortsAndTraps) {
  ASSERT_TRUE(Insert(std::string(kScalarCall) + kCpuFlag));
  EXPECT_PASS_MODULE_VALID();
  llvm::Function *abort = Fn(kScalar);
  ASSERT_FALSE(abort->isDeclaration());
  // Internal: the body depends on the module's set-jump flag.
  EXPECT_EQ(abort->getLinkage(), llvm::GlobalValue::InternalLinkage);
  EXPECT_TRUE(abort->hasFnAttribute(llvm::Attribute::AlwaysInline));
  // The body reads memory and calls the runtime; neither it nor its calls may claim not to.
  EXPECT_FALSE(abort->doesNotAccessMemory());
  llvm::CallInst *call = CallsOf("scalar", kScalar).at(0);
  EXPECT_FALSE(call->doesNotAccessMemory());
  // In LLVM a call whose convention differs from its callee's is undefined behaviour, so the two
  // must agree whichever convention the body gets.
  EXPECT_EQ(call->getCallingConv(), abort->getCallingConv());

  // From here each check starts at the instruction after the previous one, so an extra or
  // reordered instruction in the aborting path fails the test. The order is load the handler, call
  // it, trap, unreachable.
  ASSERT_EQ(abort->size(), 3u);
  auto *branch = llvm::dyn_cast<llvm::BranchInst>(&abort->getEntryBlock().front());
  ASSERT_NE(branch, nullptr);
  EXPECT_EQ(branch->getCondition(), abort->getArg(0));
  EXPECT_EQ(branch->getSuccessor(0)->getName(), "true");
  EXPECT_EQ(branch->getSuccessor(1)->getName(), "false");
  auto *load = llvm::dyn_cast<llvm::LoadInst>(&FirstOf(kScalar, "true"));
  ASSERT_NE(load, nullptr);
  // Argument 1 is the address of the variable that holds the handler, not the handler itself,
  // hence the load before the indirect call.
  EXPECT_EQ(load->getPointerOperand(), abort->getArg(1));
  auto *indirect = llvm::dyn_cast<llvm::CallInst>(load->getNextNode());
  ASSERT_NE(indirect, nullptr);
  EXPECT_EQ(indirect->getCalledOperand(), load);
  EXPECT_EQ(indirect->getArgOperand(0), abort->getArg(2));
  EXPECT_EQ(indirect->getArgOperand(1), abort->getArg(3));
  // A handler that returns meets the trap before the unreachable, whose execution would be
  // undefined behaviour.
  auto *trap = llvm::dyn_cast<llvm::IntrinsicInst>(indirect->getNextNode());
  ASSERT_NE(trap, nullptr);
  EXPECT_EQ(trap->getIntrinsicID(), llvm::Intrinsic::debugtrap);
  EXPECT_TRUE(llvm::isa<llvm::UnreachableInst>(trap->getNextNode()));
  auto *noAbort = llvm::dyn_cast<llvm::ReturnInst>(&FirstOf(kScalar, "false"));
  ASSERT_NE(noAbort, nullptr);
  auto *nan = llvm::cast<llvm::ConstantFP>(noAbort->getReturnValue());
  // A signalling or negative NaN would pass this check too; the next two narrow the result to a
  // positive quiet NaN and leave its payload open.
  EXPECT_TRUE(nan->getValueAPF().isNaN());
  EXPECT_FALSE(nan->getValueAPF().isSignaling());
  EXPECT_FALSE(nan->getValueAPF().isNegative());
}

TEST_F(ConditionalAbortInsertion, LaneVariantAbortsWithTheLowestSetLane) {
  ASSERT_TRUE(Insert(std::string(R"(
declare <4 x float> @morva.zelto.conditional.abort.4(<4 x i1>, <4 x ptr>, <4 x ptr>, <4 x ptr>) memory(none)
define void @lanes(<4 x i1> %c, <4 x ptr> %a, <4 x ptr> %b) {
  %r = call <4 x float> @morva.zelto.conditional.abort.4(<4 x i1> %c, <4 x ptr> <ptr @zelto_abort_Ptr, ptr @zelto_abort_Ptr, ptr @zelto_abort_Ptr, ptr @zelto_abort_Ptr>, <4 x ptr> %a, <4 x ptr> %b)
  ret void
}
)") + kCpuFlag));
  EXPECT_PASS_MODULE_VALID();
  llvm::Function *lanes = Fn(kFourLanes);
  ASSERT_FALSE(lanes->isDeclaration());
  EXPECT_NE(lanes->getMetadata(kTargetMetaName), nullptr);
  // Any lane set enters "true"; there the lane is the unsigned minimum over the set lanes'
  // numbers, all ones elsewhere, and the three operands are read at it.
  auto *any = llvm::dyn_cast<llvm::IntrinsicInst>(&lanes->getEntryBlock().front());
  ASSERT_NE(any, nullptr);
  EXPECT_EQ(any->getIntrinsicID(), llvm::Intrinsic::vector_reduce_or);
  // With the condition <0, 1, 0, 1> the select yields <all ones, 1, all ones, 3>, and the unsigned
  // minimum is 1, the lowest set lane.
  auto *select = llvm::dyn_cast<llvm::SelectInst>(&FirstOf(kFourLanes, "true"));
  ASSERT_NE(select, nullptr);
  EXPECT_EQ(select->getCondition(), lanes->getArg(0));
  auto *numbers = llvm::cast<llvm::ConstantDataVector>(select->getTrueValue());
  for (unsigned lane = 0; lane < 4; ++lane)
    EXPECT_EQ(numbers->getElementAsInteger(lane), lane);
  // All ones is the largest unsigned value, so an unset lane cannot win against a set one. If no
  // lane were set the minimum would itself be all ones, an index out of range; the branch in the
  // entry block keeps that case out of "true".
  EXPECT_TRUE(llvm::cast<llvm::Constant>(select->getFalseValue())->isAllOnesValue());
  auto *lowest = llvm::dyn_cast<llvm::IntrinsicInst>(select->getNextNode());
  ASSERT_NE(lowest, nullptr);
  EXPECT_EQ(lowest->getIntrinsicID(), llvm::Intrinsic::vector_reduce_umin);
  // Users come in no useful order, so the operands are collected as a bit mask by argument number.
  // Arguments 1, 2 and 3 give 2 + 4 + 8 = 0xE; bit 0 stays clear because the condition is not read
  // by lane.
  unsigned extracted = 0;
  for (llvm::User *user : lowest->users())
    if (auto *extract = llvm::dyn_cast<llvm::ExtractElementInst>(user))
      extracted |= 1u << llvm::cast<llvm::Argument>(extract->getVectorOperand())->getArgNo();
  EXPECT_EQ(extracted, 0xEu);
  auto *noAbort = llvm::cast<llvm::ReturnInst>(&FirstOf(kFourLanes, "false"));
  auto *nans = llvm::cast<llvm::Constant>(noAbort->getReturnValue());
  // getSplatValue gives a constant only when all lanes hold the same one, so this covers the four
  // lanes at once.
  EXPECT_TRUE(llvm::cast<llvm::ConstantFP>(nans->getSplatValue())->getValueAPF().isNaN());
}

TEST_F(ConditionalAbortInsertion, LongJumpsToTheContextGetterWhenTheModuleSetsJumps) {
  ASSERT_TRUE(Insert(std::string(kScalarCall) + R"(
@context = global [64 x i64] zeroinitializer
define internal ptr @zelto_get_ptr_context() {
  ret ptr @context
}
!llvm.module.flags = !{!0, !1}
!0 = !{i32 4, !"morva.zelto.target.meta", i32 4}
!1 = !{i32 4, !"morva.zelto.uses.sjlj.meta", i32 1936354410}
)"));
  EXPECT_PASS_MODULE_VALID();
  // Steps over the load and the handler call to what follows them. In a set-jump module that is
  // the call of the context getter, where other modules have the debug trap.
  llvm::Instruction *after = FirstOf(kScalar, "true").getNextNode()->getNextNode();
  auto *context = llvm::dyn_cast<llvm::CallInst>(after);
  ASSERT_NE(context, nullptr);
  EXPECT_EQ(context->getCalledFunction(), Fn("zelto_get_ptr_context"));
  auto *jump = llvm::dyn_cast<llvm::IntrinsicInst>(context->getNextNode());
  ASSERT_NE(jump, nullptr);
  EXPECT_EQ(jump->getIntrinsicID(), llvm::Intrinsic::eh_sjlj_longjmp);
  EXPECT_EQ(jump->getArgOperand(0), context);
  EXPECT_TRUE(llvm::isa<llvm::UnreachableInst>(jump->getNextNode()));
}

using ConditionalAbortInsertionDeathTest = ConditionalAbortInsertion;

// The flags are those of the long-jump test, but the getter that would supply the jump's buffer is
// absent. Parsing happens inside the death statement too, so the fatal error ends only the child
// process.
TEST_F(ConditionalAbortInsertionDeathTest, SetJumpModuleWithoutContextGetterIsFatal) {
  EXPECT_DEATH(Insert(std::string(kScalarCall) + R"(
!llvm.module.flags = !{!0, !1}
!0 = !{i32 4, !"morva.zelto.target.meta", i32 4}
!1 = !{i32 4, !"morva.zelto.uses.sjlj.meta", i32 1936354410}
)"),
               "LLVM ERROR: The module uses set-jump but defines no zelto_get_ptr_context");
}

// Only the vector variants that LLVM's mapping injection listed go; the client's entries
// stay, and an injected variant nothing calls is erased.
TEST_F(ConditionalAbortInsertion, CompilerUsedKeepsTheClientsEntries) {
  ASSERT_TRUE(Insert(std::string(R"(
@kept = internal global i32 0
declare <8 x float> @morva.zelto.conditional.abort.8(<8 x i1>, <8 x ptr>, <8 x ptr>, <8 x ptr>) memory(none)
declare <4 x float> @llvm.sqrt.v4f32(<4 x float>)
@llvm.compiler.used = appending global [3 x ptr] [ptr @morva.zelto.conditional.abort.8, ptr @kept, ptr @llvm.sqrt.v4f32], section "llvm.metadata"
)") + kCpuFlag));
  EXPECT_PASS_MODULE_VALID();
  llvm::GlobalVariable *used = module->getGlobalVariable("llvm.compiler.used", true);
  ASSERT_NE(used, nullptr);
  auto *entries = llvm::cast<llvm::ConstantArray>(used->getInitializer());
  // Two of the three entries go, the uncalled abort variant and the vector form of an LLVM
  // intrinsic, which leaves the variable.
  ASSERT_EQ(entries->getNumOperands(), 1u);
  // The variable has internal linkage, and without the true argument the lookup would return null
  // for it.
  EXPECT_EQ(entries->getOperand(0), module->getGlobalVariable("kept", true));
  EXPECT_EQ(used->getSection(), "llvm.metadata");
  // The list entry was the only use of this declaration, so it has to leave the list before the
  // function can be erased.
  EXPECT_EQ(Fn("morva.zelto.conditional.abort.8"), nullptr);
  // The scalar function nobody calls goes too.
  EXPECT_EQ(Fn(kScalar), nullptr);

  // A list of the client's entries alone is left as it is.
  EXPECT_FALSE(Run(ConditionalAbortInsertionPass(record)));
}

TEST_F(ConditionalAbortInsertion, PlainAbortsEndInOneDebugTrap) {
  ASSERT_TRUE(Insert(std::string(R"(
define void @plain(i1 %c) {
  %h = load ptr, ptr @zelto_abort_Ptr
  call void %h(ptr @message, ptr @site)
  ret void
}
define void @passes_pointer() {
  %h = load ptr, ptr @zelto_abort_Ptr
  call void @observe(ptr %h, ptr @message)
  ret void
}
)") + kCpuFlag));
  EXPECT_PASS_MODULE_VALID();
  // Accepts null because getNextNode returns null after the last instruction of a block.
  auto isTrap = [](llvm::Instruction *instruction) {
    auto *intrinsic = llvm::dyn_cast_or_null<llvm::IntrinsicInst>(instruction);
    return intrinsic && intrinsic->getIntrinsicID() == llvm::Intrinsic::debugtrap;
  };
  llvm::Instruction *abortCall = Fn("plain")->getEntryBlock().front().getNextNode();
  EXPECT_TRUE(isTrap(abortCall->getNextNode()));
  // The original return survives: a plain abort gets only the trap, with no unreachable as in the
  // conditional body.
  EXPECT_TRUE(llvm::isa<llvm::ReturnInst>(abortCall->getNextNode()->getNextNode()));
  // Handing the pointer on is no abort.
  llvm::CallInst *observe = CallsOf("passes_pointer", "observe").at(0);
  EXPECT_FALSE(isTrap(observe->getNextNode()));

  // A second run adds no second trap.
  EXPECT_FALSE(Run(ConditionalAbortInsertionPass(record)));
}

TEST_F(ConditionalAbortInsertion, DefinedFunctionsAndModulesWithoutAbortsAreLeftAlone) {
  // Parsed without the prelude, whose declaration of the same function would clash with this
  // definition.
  Parse(std::string(R"(
target triple = "x86_64-pc-linux"
define internal float @morva.zelto.conditional.abort(i1 %c, ptr %g, ptr %a, ptr %b) {
  ret float 0.0
}
define float @caller() {
  %r = call float @morva.zelto.conditional.abort(i1 true, ptr null, ptr null, ptr null)
  ret float %r
}
)") + kCpuFlag);
  const std::string before = Text();
  EXPECT_FALSE(Run(ConditionalAbortInsertionPass(record)));
  // Comparing the printed module also catches a change that the pass made but did not report.
  EXPECT_EQ(Text(), before);
}

} // namespace
