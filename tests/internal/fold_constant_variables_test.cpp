// Globals that only this module can write and that nothing writes become constant; every
// way an instruction can reach a global's memory through a derived pointer keeps it
// writable.
#include "pass_test_support.h"
#include "passes/fold_constant_variables.h"

#include <llvm/IR/GlobalVariable.h>

using namespace zelto;
using namespace zelto_pass_test;

namespace {

struct GlobalCase {
  const char *name;
  const char *module; // defines @g
  // The expected state, not whether the pass did anything: the "already constant" row has true
  // here although nothing changes.
  bool constant;      // @g afterwards
};

// Put in front of each row's module, so the rows can call these without declaring them. The
// attributes carry the cases: @writes promises nothing about its pointer, @reads only reads
// through it and keeps no copy, and @passes.on only reads too but may hand the pointer back as its
// result, through which the caller can then write.
constexpr const char kDeclarations[] = R"(
declare void @writes(ptr)
declare void @reads(ptr captures(none)) memory(argmem: read)
declare ptr @passes.on(ptr readonly captures(ret: address, provenance)) memory(argmem: read)
declare i32 @value()
)";

// Rows are best read in pairs. The load that leaves @g foldable in @f keeps it writable inside
// @zelto.initialize.statics, directly or through a GEP, even with no store anywhere. A call to
// @reads is harmless, while the result of @passes.on is followed to the store behind it. A phi or
// select counts as reaching @g even if only one of its inputs is @g. Storing the address itself,
// or placing it in @holder, lets it escape, so no write needs to be visible.
const GlobalCase kCases[] = {
    {"only loaded", R"(
@g = internal global i32 3
define i32 @f() {
  %v = load i32, ptr @g
  ret i32 %v
})",
     true},
    {"loaded through a constant GEP expression", R"(
@g = internal global [4 x i32] [i32 1, i32 2, i32 3, i32 4]
define i32 @f() {
  %v = load i32, ptr getelementptr ([4 x i32], ptr @g, i64 0, i64 2)
  ret i32 %v
})",
     true},
    {"loaded through GEP and cast instructions", R"(
@g = internal addrspace(1) global [4 x i32] [i32 1, i32 2, i32 3, i32 4]
define i32 @f(i64 %i) {
  %p = getelementptr [4 x i32], ptr addrspace(1) @g, i64 0, i64 %i
  %q = addrspacecast ptr addrspace(1) %p to ptr
  %v = load i32, ptr %q
  ret i32 %v
})",
     true},
    {"without any use", "@g = internal global i32 3\n", true},
    {"passed only to a call that reads and keeps nothing", R"(
@g = internal global i32 3
define void @f() {
  call void @reads(ptr @g)
  ret void
})",
     true},
    {"already constant", R"(
@g = internal constant i32 3
define void @f() {
  store i32 1, ptr @g
  ret void
})",
     true},
    {"stored to by an initialiser", R"(
@g = internal global i32 0
define void @zelto.initialize.statics() {
  store i32 4, ptr @g
  ret void
}
define i32 @f() {
  %v = load i32, ptr @g
  ret i32 %v
})",
     false},
    {"read by an initialiser", R"(
@g = internal global i32 0
define i32 @zelto.initialize.statics() {
  %v = load i32, ptr @g
  ret i32 %v
})",
     false},
    {"read by an initialiser through a GEP", R"(
@g = internal global [2 x i32] zeroinitializer
define i32 @zelto.initialize.statics() {
  %p = getelementptr [2 x i32], ptr @g, i64 0, i64 1
  %v = load i32, ptr %p
  ret i32 %v
})",
     false},
    {"address in another global's initialiser", R"(
@g = internal global i32 0
@holder = global ptr @g
)",
     false},
    {"passed to a call that may write", R"(
@g = internal global i32 0
define void @f() {
  call void @writes(ptr @g)
  ret void
})",
     false},
    {"written through a GEP with a variable index", R"(
@g = internal global [4 x i32] zeroinitializer
define void @f(i64 %i) {
  %p = getelementptr [4 x i32], ptr @g, i64 0, i64 %i
  store i32 5, ptr %p
  ret void
})",
     false},
    {"written through a phi", R"(
@g = internal global i32 0
define void @f(i1 %c, ptr %other) {
entry:
  br i1 %c, label %join, label %side
side:
  br label %join
join:
  %p = phi ptr [ @g, %entry ], [ %other, %side ]
  store i32 5, ptr %p
  ret void
})",
     false},
    {"written through a select", R"(
@g = internal global i32 0
define void @f(i1 %c, ptr %other) {
  %p = select i1 %c, ptr @g, ptr %other
  store i32 5, ptr %p
  ret void
})",
     false},
    {"written through the result of a reading call that returns it", R"(
@g = internal global i32 0
define void @f() {
  %p = call ptr @passes.on(ptr @g)
  store i32 5, ptr %p
  ret void
})",
     false},
    {"used as a stored value", R"(
@g = internal global i32 0
define void @f(ptr %slot) {
  store ptr @g, ptr %slot
  ret void
})",
     false},
    {"visible to other modules", R"(
@g = global i32 3
define i32 @f() {
  %v = load i32, ptr @g
  ret i32 %v
})",
     false},
    {"initialised from outside", R"(
@g = internal externally_initialized global i32 3
define i32 @f() {
  %v = load i32, ptr @g
  ret i32 %v
})",
     false},
};

} // namespace

TEST(FoldConstantVariables, MarksOnlyGlobalsNothingCanWrite) {
  for (const GlobalCase &c : kCases) {
    // Declared before the module because a module must be destroyed before its context; each row
    // gets a fresh pair.
    llvm::LLVMContext context;
    std::unique_ptr<llvm::Module> module = ParseIR(context, std::string(kDeclarations) + c.module);
    // A row that does not parse ends the whole test here, so the later rows are not run; the
    // message names the row.
    ASSERT_TRUE(module) << c.name;
    // Has to be read before the pass runs, as the expectation on preserved analyses depends on the
    // earlier state. The true argument lets the lookup find globals with internal linkage, which
    // it would otherwise report as missing.
    const bool wasConstant = module->getGlobalVariable("g", true)->isConstant();
    PassRunner runner;
    llvm::PreservedAnalyses preserved = runner.runOnModule(*module, FoldConstantVariablesPass());
    EXPECT_EQ(module->getGlobalVariable("g", true)->isConstant(), c.constant) << c.name;
    // All analyses may be kept exactly when the flag did not change. "only loaded" goes from
    // writable to constant, giving false || !true, so something must be reported as changed;
    // "already constant" gives true through wasConstant, and a row that stays writable gives true
    // through !c.constant.
    EXPECT_EQ(preserved.areAllPreserved(), wasConstant || !c.constant) << c.name;
    EXPECT_EQ(VerifierErrors(*module), "") << c.name;
  }
}

// A constant global goes to read-only memory, and later passes read its initialiser in
// place of its contents: writing it through a variable index must still work.
TEST(FoldConstantVariables, GlobalWrittenThroughAVariableIndexStillTakesTheWriteWhenRun) {
  llvm::LLVMContext context;
  // The address is computed twice, so the load does not reuse the store's own pointer and has to
  // find the value through @g.
  std::unique_ptr<llvm::Module> module = ParseIR(context, R"(
@g = internal global [4 x i32] zeroinitializer
define i32 @put(i64 %i, i32 %v) {
  %p = getelementptr [4 x i32], ptr @g, i64 0, i64 %i
  store i32 %v, ptr %p
  %q = getelementptr [4 x i32], ptr @g, i64 0, i64 %i
  %r = load i32, ptr %q
  ret i32 %r
}
)");
  ASSERT_TRUE(module);
  PassRunner runner;
  runner.runOnModule(*module, FoldConstantVariablesPass());
  // Built after the pass has run, so the code that executes is compiled from the transformed
  // module.
  JitProgram program(*module);
  auto *put = program.function<int32_t(int64_t, int32_t)>("put");
  ASSERT_NE(put, nullptr);
  // Writes 41 to element 2 and reads it back. Were @g wrongly made constant, the store could fault
  // or the load could be folded to the initial 0; the call goes through RunInChild so that a crash
  // need not take the test program down.
  EXPECT_EQ(RunInChild([&] { return put(2, 41); }), Returned(41));
}
