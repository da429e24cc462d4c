// Rename ODR tagged CPU metadata on IR: per-CPU names with their COMDATs, and the long
// jump after each abort of a set-jump module.
#include "passes/rename_odr_tagged_cpu_metadata.h"

#include "intrinsics/cpu_target.h"
#include "module_pass_fixture.h"

#include <llvm/IR/Comdat.h>
#include <llvm/IR/Constants.h>
#include <llvm/IR/IntrinsicInst.h>

using namespace zelto;
using namespace zelto_test;

namespace {

// Appended to the functions of a test. The flag value 6 is what makes the pass choose the _avx2
// suffix in the expected names, and !1 is the empty node that tagged functions attach, so a test's
// IR can use !1 without defining it.
constexpr const char kAvx2Module[] = R"(
!llvm.module.flags = !{!0}
!0 = !{i32 4, !"morva.zelto.target.meta", i32 6}
!1 = !{}
)";

// An avx2 module that sets jumps, with debug information: the abort in @aborts carries a
// location, and the getter has a subprogram of its own.
constexpr const char kSetJumpModule[] = R"(
@zelto_abort_Ptr = external global ptr
@context = global [64 x i64] zeroinitializer
declare void @observe(ptr, ptr)

define void @aborts(i32 %i) !dbg !10 {
entry:
  %h = load ptr, ptr @zelto_abort_Ptr, !dbg !12
  call void %h(ptr null, ptr null), !dbg !13
  store i32 %i, ptr @context, !dbg !12
  ret void, !dbg !12
}
define void @passes_pointer() {
  %h = load ptr, ptr @zelto_abort_Ptr
  call void @observe(ptr %h, ptr null)
  ret void
}

!llvm.dbg.cu = !{!4}
!llvm.module.flags = !{!0, !1, !2}
!0 = !{i32 4, !"morva.zelto.target.meta", i32 6}
!1 = !{i32 4, !"morva.zelto.uses.sjlj.meta", i32 1936354410}
!2 = !{i32 2, !"Debug Info Version", i32 3}
!3 = !{}
!4 = distinct !DICompileUnit(language: DW_LANG_C99, file: !5, producer: "test", isOptimized: false, runtimeVersion: 0, emissionKind: FullDebug)
!5 = !DIFile(filename: "a.src", directory: "/src")
!6 = !DISubroutineType(types: !{})
!10 = distinct !DISubprogram(name: "aborts", scope: !5, file: !5, line: 1, type: !6, spFlags: DISPFlagDefinition, unit: !4)
!11 = distinct !DISubprogram(name: "context", scope: !5, file: !5, line: 9, type: !6, spFlags: DISPFlagDefinition, unit: !4)
!12 = !DILocation(line: 2, scope: !10)
!13 = !DILocation(line: 3, scope: !10)
!14 = !DILocation(line: 10, scope: !11)
)";

// Can be parsed only after kSetJumpModule, which defines @context and the nodes !3, !11 and !14
// used here. The tag makes the pass rename this getter in the same run that adds the jumps.
constexpr const char kTaggedGetter[] = R"(
define internal ptr @zelto_get_ptr_context() !morva.zelto.target.meta !3 !dbg !11 {
  ret ptr @context, !dbg !14
}
)";
// The same getter without the tag, so it keeps its name through the pass. It depends on
// kSetJumpModule in the same way.
constexpr const char kPlainGetter[] = R"(
define internal ptr @zelto_get_ptr_context() !dbg !11 {
  ret ptr @context, !dbg !14
}
)";

class RenameOdrTaggedCpuMetadata : public ModulePassTest {
protected:
  // Returns whether the pass reports a change. The tests also use a false result from a second run
  // as proof that the first one left nothing to do.
  bool Rename() { return Run(RenameOdrTaggedCpuMetadataPass()); }

  // The constant branch into "sjlj" after the abort call of @aborts, and that block.
  void ExpectLongJumpAfterTheAbort(const char *getter) {
    llvm::BasicBlock &entry = Fn("aborts")->getEntryBlock();
    // The block starts with the load of the abort pointer, so the instruction after it is the
    // abort call.
    llvm::Instruction *abortCall = entry.front().getNextNode();
    auto *branch = llvm::dyn_cast<llvm::BranchInst>(abortCall->getNextNode());
    // A failing ASSERT leaves only this helper, not the test that called it; it protects the
    // dereferences that follow.
    ASSERT_NE(branch, nullptr);
    ASSERT_TRUE(branch->isConditional());
    // The condition is the constant true, so control always goes to successor 0, the long jump.
    EXPECT_TRUE(llvm::cast<llvm::ConstantInt>(branch->getCondition())->isOne());
    llvm::BasicBlock *jump = branch->getSuccessor(0);
    EXPECT_EQ(jump->getName(), "sjlj");
    // The rest of the block stays, reachable only through the false edge.
    EXPECT_TRUE(llvm::isa<llvm::StoreInst>(branch->getSuccessor(1)->front()));
    auto *context = llvm::dyn_cast<llvm::CallInst>(&jump->front());
    ASSERT_NE(context, nullptr);
    EXPECT_EQ(context->getCalledFunction(), Fn(getter));
    EXPECT_EQ(context->getDebugLoc(), abortCall->getDebugLoc());
    auto *longJump = llvm::dyn_cast<llvm::IntrinsicInst>(context->getNextNode());
    ASSERT_NE(longJump, nullptr);
    EXPECT_EQ(longJump->getIntrinsicID(), llvm::Intrinsic::eh_sjlj_longjmp);
    // The getter's result is passed straight to the long jump, and since that does not return, the
    // block ends in unreachable.
    EXPECT_EQ(longJump->getArgOperand(0), context);
    EXPECT_TRUE(llvm::isa<llvm::UnreachableInst>(longJump->getNextNode()));
  }
};

// The group here has a second member, f.data, and a selection kind other than the default. This
// shows that the whole COMDAT moves to the new name instead of the function alone getting a fresh
// one.
TEST_F(RenameOdrTaggedCpuMetadata, TaggedFunctionsTakeTheCpuNameWithTheirComdat) {
  Parse(std::string(R"(
$f = comdat nodeduplicate
@f.data = linkonce_odr global i32 0, comdat($f)
define linkonce_odr void @f() comdat !morva.zelto.target.meta !1 {
  ret void
}
define void @untagged() {
  ret void
}
)") + kAvx2Module);
  ASSERT_TRUE(Rename());
  EXPECT_PASS_MODULE_VALID();
  llvm::Function *renamed = Fn("f_avx2");
  ASSERT_NE(renamed, nullptr);
  EXPECT_EQ(Fn("f"), nullptr);
  // The tag is removed with the renaming, which is what makes the second run at the end find
  // nothing; otherwise the suffix could be added again.
  EXPECT_EQ(renamed->getMetadata(kTargetMetaName), nullptr);
  EXPECT_NE(Fn("untagged"), nullptr);
  ASSERT_NE(renamed->getComdat(), nullptr);
  EXPECT_EQ(renamed->getComdat()->getName(), "f_avx2");
  // The group keeps its selection kind and its other members.
  EXPECT_EQ(renamed->getComdat()->getSelectionKind(), llvm::Comdat::NoDeduplicate);
  // Both members must point at the same COMDAT object, or the linker would no longer treat them as
  // one group.
  EXPECT_EQ(module->getGlobalVariable("f.data")->getComdat(), renamed->getComdat());

  // Nothing is tagged any more.
  EXPECT_FALSE(Rename());
}

// An internal name is not visible to other modules, so a clash need not be an error: LLVM can make
// the name unique. The test leaves the resulting name open and checks only that @h is gone and
// that the external @h_avx2 still owns its name.
TEST_F(RenameOdrTaggedCpuMetadata, InternalFunctionMayTakeAUniqueName) {
  Parse(std::string(R"(
define internal void @h() !morva.zelto.target.meta !1 {
  ret void
}
define void @h_avx2() {
  ret void
}
)") + kAvx2Module);
  ASSERT_TRUE(Rename());
  EXPECT_PASS_MODULE_VALID();
  EXPECT_EQ(Fn("h"), nullptr);
  EXPECT_EQ(Fn("h_avx2")->getLinkage(), llvm::GlobalValue::ExternalLinkage);
}

using RenameOdrTaggedCpuMetadataDeathTest = RenameOdrTaggedCpuMetadata;

// A linkonce_odr function is matched by name across modules, so a uniquified name would not do
// here. The clash is with a variable on purpose: functions and variables share one symbol table in
// a module.
TEST_F(RenameOdrTaggedCpuMetadataDeathTest, NameTakenByAnotherGlobalIsFatal) {
  Parse(std::string(R"(
@g_avx2 = global i32 0
define linkonce_odr void @g() !morva.zelto.target.meta !1 {
  ret void
}
)") + kAvx2Module);
  // The statement runs in a child process, so the fatal error does not end the test program. The
  // text is matched as a pattern against the child's error output.
  EXPECT_DEATH(Rename(), "LLVM ERROR: Cannot rename the per-CPU function g to g_avx2");
}

TEST_F(RenameOdrTaggedCpuMetadata, AbortsLongJumpThroughThePerCpuGetter) {
  Parse(std::string(kSetJumpModule) + kTaggedGetter);
  ASSERT_TRUE(Rename());
  // The getter call has the abort's location, as calls in functions with debug
  // information must.
  EXPECT_PASS_MODULE_VALID();
  ExpectLongJumpAfterTheAbort("zelto_get_ptr_context_avx2");
  // Handing the abort pointer on is no abort.
  EXPECT_EQ(Fn("passes_pointer")->size(), 1u);

  // A second run recognises the jump it added.
  const size_t blocks = Fn("aborts")->size();
  EXPECT_FALSE(Rename());
  EXPECT_EQ(Fn("aborts")->size(), blocks);
}

// The CPU flag alone does not rename anything: the untagged getter keeps its name, and the jump
// calls it under that name.
TEST_F(RenameOdrTaggedCpuMetadata, PlainGetterServesWhenNoPerCpuOneExists) {
  Parse(std::string(kSetJumpModule) + kPlainGetter);
  ASSERT_TRUE(Rename());
  EXPECT_PASS_MODULE_VALID();
  ExpectLongJumpAfterTheAbort("zelto_get_ptr_context");
}

// @body already has the getter call and the long jump directly after its abort, in the same block.
// Rename still returns true because @aborts from the shared module gets its jump, so only the
// block count of @body tells that it was skipped.
TEST_F(RenameOdrTaggedCpuMetadata, AbortAlreadyFollowedByTheGetterIsLeftAlone) {
  Parse(std::string(kSetJumpModule) + kPlainGetter + R"(
declare void @llvm.eh.sjlj.longjmp(ptr)
define void @body() {
  %h = load ptr, ptr @zelto_abort_Ptr
  call void %h(ptr null, ptr null)
  %c = call ptr @zelto_get_ptr_context()
  call void @llvm.eh.sjlj.longjmp(ptr %c)
  unreachable
}
)");
  ASSERT_TRUE(Rename());
  EXPECT_EQ(Fn("body")->size(), 1u);
}

TEST_F(RenameOdrTaggedCpuMetadata, AbortsAreLeftAloneWithoutTheSetJumpFlag) {
  Parse(R"(
@zelto_abort_Ptr = external global ptr
define void @aborts() {
  %h = load ptr, ptr @zelto_abort_Ptr
  call void %h(ptr null, ptr null)
  ret void
}
)");
  // The full printed module is compared, which would also show a change that the return value
  // failed to report.
  const std::string before = Text();
  EXPECT_FALSE(Rename());
  EXPECT_EQ(Text(), before);
}

// No getter fragment is appended here. The pass stops with an error instead of leaving an abort
// that has no context to jump to.
TEST_F(RenameOdrTaggedCpuMetadataDeathTest, SetJumpModuleWithoutGetterIsFatal) {
  Parse(kSetJumpModule);
  EXPECT_DEATH(Rename(), "LLVM ERROR: The module uses set-jump but defines no "
                         "zelto_get_ptr_context to long-jump to after an abort");
}

} // namespace
