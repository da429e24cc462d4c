// zelto_OptimizeModule as a front end uses it: modules read from IR text, bound to a target
// machine, optimised at every level; remarks, the inliner and the module clean-up after the
// run.
#include "support/test_support.h"

#include <llvm/IR/DiagnosticInfo.h>
#include <llvm/IR/GlobalVariable.h>
#include <llvm/IR/InstIterator.h>
#include <llvm/IR/Instructions.h>
#include <llvm/IR/LLVMContext.h>

#include <string>
#include <vector>

using namespace zelto_test;

namespace {

// One diagnostic as the callback delivered it. It owns its text: location and message arrive as
// pointer and length, so both are copied into strings that the tests can still read after
// zelto_OptimizeModule has returned.
struct Remark {
  int32_t code;
  int32_t severity;
  std::string location;
  std::string message;
};

// Collects remarks in order of arrival. Its address is the callback's user pointer, so the object
// has to stay in place for the whole run. Nothing empties the list between runs, so a test that
// optimises several modules finds them all in one sequence.
struct Remarks {
  std::vector<Remark> received;
  // Static, so that it can be passed as a plain function pointer; user must point to a Remarks.
  static void Callback(void *user, int32_t code, int32_t severity, const char *location,
                       uint64_t locationLength, const char *message, uint64_t messageLength) {
    // The strings are built from the given lengths, so neither text has to end in a null byte.
    static_cast<Remarks *>(user)->received.push_back(
        {code, severity, std::string(location, locationLength),
         std::string(message, messageLength)});
  }
  // The remarks whose message has this remark-name line.
  std::vector<Remark> named(const std::string &remarkName) const {
    std::vector<Remark> found;
    for (const Remark &remark : received)
      if (remark.message.find("\nRemark:      " + remarkName + "\n") != std::string::npos)
        found.push_back(remark);
    return found;
  }
};

// Takes the reader's messages and drops them. A failed parse still shows, because Load asserts
// that the module it got back is not null.
void IgnoreMessage(void *, const char *, size_t) {}

// Fixture for one or more load-and-optimise rounds. A test calls Machine, Load and Optimize in
// that order with the same machine, then inspects the fixture's module and the collected remarks.
class OptimizeTest : public ContextTest {
protected:
  // Releases every machine that Machine handed out, so a test must not destroy one itself; the
  // base class cleans up afterwards.
  void TearDown() override {
    for (ZeltoTargetMachine machine : machines)
      zelto_DestroyTargetMachine(machine);
    ContextTest::TearDown();
  }

  // x86-64 Linux with AVX2, ahead of time.
  ZeltoTargetMachine Machine(int32_t floatMode = 0, int32_t cpu = 6) {
    // Only the CPU and the floating-point mode vary between calls. The handle is stored before it
    // is returned, which lets a test ask for a new machine on every turn of a loop.
    machines.push_back(zelto_CreateTargetMachine(2, "", cpu, false, 0, 0, 2, floatMode, 0, false));
    return machines.back();
  }

  // Replaces the fixture's module with one read from IR text and bound to the machine.
  void Load(const std::string &text, ZeltoTargetMachine machine) {
    // The current module goes first, since its handle is about to be overwritten. This is what
    // allows Load to be called again and again in one test.
    zelto_DestroyModule(module);
    module = zelto_ReadModule(context, text.data(), text.size(), nullptr, IgnoreMessage);
    // Leaves Load here when the text did not parse, so a null module is not bound to the machine.
    ASSERT_NE(module, nullptr);
    zelto_SetTargetMachineForModule(module, machine);
  }

  // Hands over the fixture's collector together with its callback, so whatever is reported during
  // the run ends up in remarks.
  void Optimize(ZeltoTargetMachine machine, uint32_t level, bool optimizeForSize = false) {
    zelto_OptimizeModule(module, machine, &remarks, Remarks::Callback, level, optimizeForSize, 0);
  }

  // Counts call sites, not executions: a loop of four turns with one call counts as 1, and as 4
  // once it is fully unrolled. Indirect calls have no called function and are skipped. The caller
  // must exist in the module, because the result of getFunction is dereferenced unchecked.
  size_t CallsTo(const char *caller, const char *callee) {
    size_t count = 0;
    for (llvm::Instruction &instruction : llvm::instructions(*M(module)->getFunction(caller)))
      if (auto *call = llvm::dyn_cast<llvm::CallBase>(&instruction))
        if (call->getCalledFunction() && call->getCalledFunction()->getName() == callee)
          ++count;
    return count;
  }

  // Handles owned by the fixture until TearDown.
  std::vector<ZeltoTargetMachine> machines;
  // Shared by all Optimize calls of one test.
  Remarks remarks;
};

// Loops, calls, a switch, vector arithmetic and floating point.
constexpr const char kProgram[] = R"(
@table = internal constant [4 x i32] [i32 3, i32 5, i32 7, i32 11]

define internal i32 @pick(i32 %k) {
  switch i32 %k, label %other [ i32 0, label %zero
                                 i32 1, label %one ]
zero:
  ret i32 10
one:
  ret i32 20
other:
  %slot = getelementptr [4 x i32], ptr @table, i32 0, i32 %k
  %v = load i32, ptr %slot
  ret i32 %v
}

define float @dot(ptr %a, ptr %b, i64 %n) {
entry:
  %empty = icmp eq i64 %n, 0
  br i1 %empty, label %exit, label %body
body:
  %i = phi i64 [ 0, %entry ], [ %next, %body ]
  %sum = phi float [ 0.0, %entry ], [ %acc, %body ]
  %pa = getelementptr float, ptr %a, i64 %i
  %pb = getelementptr float, ptr %b, i64 %i
  %x = load float, ptr %pa
  %y = load float, ptr %pb
  %m = fmul fast float %x, %y
  %acc = fadd fast float %sum, %m
  %next = add i64 %i, 1
  %done = icmp eq i64 %next, %n
  br i1 %done, label %exit, label %body
exit:
  %r = phi float [ 0.0, %entry ], [ %acc, %body ]
  ret float %r
}

define void @saxpy(ptr noalias %y, ptr noalias %x, float %a, i64 %n) {
entry:
  br label %head
head:
  %i = phi i64 [ 0, %entry ], [ %next, %body ]
  %more = icmp ult i64 %i, %n
  br i1 %more, label %body, label %exit
body:
  %px = getelementptr float, ptr %x, i64 %i
  %py = getelementptr float, ptr %y, i64 %i
  %vx = load float, ptr %px
  %vy = load float, ptr %py
  %ax = fmul float %a, %vx
  %s = fadd float %ax, %vy
  store float %s, ptr %py
  %next = add i64 %i, 1
  br label %head
exit:
  ret void
}

define <4 x i32> @lanes(<4 x i32> %v, i32 %k) {
  %p = call i32 @pick(i32 %k)
  %ins = insertelement <4 x i32> poison, i32 %p, i64 0
  %splat = shufflevector <4 x i32> %ins, <4 x i32> poison, <4 x i32> zeroinitializer
  %sum = add <4 x i32> %v, %splat
  %sq = mul <4 x i32> %sum, %sum
  ret <4 x i32> %sq
}
)";

// A loop whose call the vectoriser cannot widen; the second asks for vectorisation.
constexpr const char kUnvectorisableLoops[] = R"(
declare void @sink(i32)

define void @loop(ptr %a, i32 %n) {
entry:
  br label %body
body:
  %i = phi i32 [ 0, %entry ], [ %next, %body ]
  %p = getelementptr i32, ptr %a, i32 %i
  %v = load i32, ptr %p
  call void @sink(i32 %v)
  %next = add i32 %i, 1
  %done = icmp eq i32 %next, %n
  br i1 %done, label %exit, label %body
exit:
  ret void
}

define void @forced(ptr %a, i32 %n) {
entry:
  br label %body
body:
  %i = phi i32 [ 0, %entry ], [ %next, %body ]
  %p = getelementptr i32, ptr %a, i32 %i
  %v = load i32, ptr %p
  call void @sink(i32 %v)
  %next = add i32 %i, 1
  %done = icmp eq i32 %next, %n
  br i1 %done, label %exit, label %body, !llvm.loop !0
exit:
  ret void
}
!0 = distinct !{!0, !1}
!1 = !{!"llvm.loop.vectorize.enable", i1 true}
)";

} // namespace

// Runs sixteen combinations, four levels by four cases, each on a freshly read module, because the
// previous round has already transformed its own.
TEST_F(OptimizeTest, OptimisedModulesVerifyAtEveryLevel) {
  struct Case {
    bool optimizeForSize;
    int32_t floatMode;
  };
  // The non-zero floating-point modes are tried without optimising for size; size optimisation is
  // tried with mode 0.
  const Case cases[] = {{false, 0}, {true, 0}, {false, 2}, {false, 3}};
  for (uint32_t level = 0; level <= 3; ++level) {
    for (const Case &c : cases) {
      // The mode is fixed when a machine is created, so each case needs its own.
      ZeltoTargetMachine machine = Machine(c.floatMode);
      Load(kProgram, machine);
      Optimize(machine, level, c.optimizeForSize);
      EXPECT_MODULE_VALID(module) << "level " << level << " size " << c.optimizeForSize
                                  << " mode " << c.floatMode;
      // These three functions have external linkage, so their bodies must survive. @pick is
      // internal and may disappear once it is inlined, which is why it is not listed.
      for (const char *name : {"dot", "saxpy", "lanes"})
        EXPECT_FALSE(M(module)->getFunction(name)->isDeclaration()) << name;
    }
  }
}

// Follows one analysis remark from the loop vectoriser to the callback and checks its whole
// layout, from the dashed line at the start to the function name at the end.
TEST_F(OptimizeTest, VectoriserAnalysisRemarkReachesTheCallback) {
  ZeltoTargetMachine machine = Machine();
  Load(kUnvectorisableLoops, machine);
  Optimize(machine, 2);

  // Without this flag the test would pass when no remark matched, since the checks sit inside the
  // loop.
  bool found = false;
  for (const Remark &remark : remarks.received) {
    // Both functions of the module contain a call that cannot be widened, so the function line is
    // needed to pick out the remark about @loop.
    if (remark.message.find("call instruction cannot be vectorized") == std::string::npos ||
        remark.message.find("\nFunction:    loop") == std::string::npos)
      continue;
    found = true;
    EXPECT_EQ(remark.code, 0);
    EXPECT_EQ(remark.severity, 2);
    // The IR carries no debug locations, so there is no source position to report.
    EXPECT_EQ(remark.location, "");
    // A search from the back limited to position 0 can match only at the start, so a result of 0
    // means that the message begins with this text.
    EXPECT_EQ(remark.message.rfind("---------------------------\n"
                                   "Remark Type: Analysis\n"
                                   "Message:     ",
                                   0),
              0u)
        << remark.message;
    EXPECT_NE(remark.message.find("\nPass:        loop-vectorize\nRemark:      "),
              std::string::npos)
        << remark.message;
    // The function line ends the text.
    const std::string tail = "\nFunction:    loop";
    // The subtraction cannot wrap: the filter above has already found this same text in the
    // message, so the message is at least as long.
    EXPECT_EQ(remark.message.substr(remark.message.size() - tail.size()), tail);
  }
  EXPECT_TRUE(found);
}

// Only @forced carries the metadata that demands vectorisation. @loop has the same body without it
// and must not add a warning, hence exactly one is expected.
TEST_F(OptimizeTest, FailedForcedVectorisationArrivesAsAWarning) {
  ZeltoTargetMachine machine = Machine();
  Load(kUnvectorisableLoops, machine);
  Optimize(machine, 2);

  std::vector<Remark> warnings;
  for (const Remark &remark : remarks.received)
    if (remark.severity == 1)
      warnings.push_back(remark);
  // Fatal on a mismatch, because the first element is read next.
  ASSERT_EQ(warnings.size(), 1u);
  const Remark &warning = warnings[0];
  EXPECT_EQ(warning.code, 0);
  // Unlike the analysis remark, a warning starts directly with its message line, without the
  // dashed line and the type line.
  EXPECT_EQ(warning.message.rfind("Message:     ", 0), 0u) << warning.message;
  EXPECT_NE(warning.message.find("loop not vectorized"), std::string::npos) << warning.message;
  EXPECT_NE(warning.message.find("\nPass:        transform-warning\n"), std::string::npos)
      << warning.message;
  EXPECT_NE(warning.message.find("\nFunction:    forced"), std::string::npos) << warning.message;
}

// Checks that the diagnostic handler is gone from the context after the call, first by looking at
// the context and then by sending it a diagnostic.
TEST_F(OptimizeTest, HandlerIsInstalledOnlyDuringTheCall) {
  ZeltoTargetMachine machine = Machine();
  Load(kUnvectorisableLoops, machine);
  Optimize(machine, 2);
  // Shows that a handler was in place during the run; otherwise the null check below would prove
  // nothing.
  ASSERT_FALSE(remarks.received.empty());
  llvm::LLVMContext &llvmContext = M(module)->getContext();
  EXPECT_EQ(llvmContext.getDiagnosticHandlerCallBack(), nullptr);

  const size_t before = remarks.received.size();
  // Kept in a variable because DiagnosticInfoGeneric refers to the Twine instead of copying it.
  llvm::Twine text("after the run");
  // Sent as a remark, since LLVM ends the process on an error that no handler takes.
  llvmContext.diagnose(llvm::DiagnosticInfoGeneric(text, llvm::DS_Remark));
  EXPECT_EQ(remarks.received.size(), before);
}

// The list names an internal function that nothing else refers to and an intrinsic that is also
// called directly. The list must be gone afterwards, and the module must still verify.
TEST_F(OptimizeTest, CompilerUsedListIsErasedAtEveryLevel) {
  const char text[] = R"(
@llvm.compiler.used = appending global [2 x ptr] [ptr @helper, ptr @llvm.donothing],
    section "llvm.metadata"
declare void @llvm.donothing()
define internal void @helper() {
  ret void
}
define void @user() {
  call void @llvm.donothing()
  ret void
}
)";
  // Level 0 is included, so the erasure may not depend on the optimisation level.
  for (uint32_t level = 0; level <= 3; ++level) {
    ZeltoTargetMachine machine = Machine();
    Load(text, machine);
    Optimize(machine, level);
    EXPECT_EQ(M(module)->getGlobalVariable("llvm.compiler.used", true), nullptr) << level;
    // The erased list's initializer was the intrinsic's last non-call user.
    if (llvm::Function *intrinsic = M(module)->getFunction("llvm.donothing"))
      for (const llvm::User *user : intrinsic->users())
        EXPECT_TRUE(llvm::isa<llvm::CallBase>(user)) << "level " << level;
    EXPECT_MODULE_VALID(module) << level;
  }
}

// The clean-up must cope with a module that has no such list to erase.
TEST_F(OptimizeTest, ModuleWithoutCompilerUsedListIsUnaffected) {
  ZeltoTargetMachine machine = Machine();
  Load("define void @f() {\n  ret void\n}\n", machine);
  Optimize(machine, 0);
  EXPECT_NE(M(module)->getFunction("f"), nullptr);
  EXPECT_MODULE_VALID(module);
}

namespace {

// A callee that LLVM's cost model rates well above 5 and well below 300.
std::string MediumCallee() {
  // Writes a chain of 31 operations, each using the one before, so none is dead. Odd steps are xor
  // and even steps mul; the second operand is %b when the index divides by 3, otherwise %a. Step 1
  // gives "%v1 = xor i32 %v0, %a" and step 6 gives "%v6 = mul i32 %v5, %b".
  std::string text = "define i32 @medium(i32 %a, i32 %b) {\n  %v0 = mul i32 %a, %b\n";
  for (int i = 1; i <= 30; ++i)
    text += "  %v" + std::to_string(i) + " = " + (i % 2 ? "xor" : "mul") + " i32 %v" +
            std::to_string(i - 1) + ", " + (i % 3 ? "%a" : "%b") + "\n";
  text += "  ret i32 %v30\n}\n"
          "define i32 @caller(i32 %a, i32 %b) {\n"
          "  %r = call i32 @medium(i32 %a, i32 %b)\n  ret i32 %r\n}\n";
  return text;
}

// A void callee that only writes through its argument, far too big for LLVM's threshold.
std::string LargeWriteOnlyCallee() {
  // Writes 200 pairs of address and store. For i = 2 they are an offset of 6 elements and the
  // value 15. The stores are volatile, so the optimiser may not drop them and the callee keeps its
  // size.
  std::string text = "define void @fill(ptr %p) memory(argmem: write) {\n";
  for (int i = 0; i < 200; ++i) {
    text += "  %p" + std::to_string(i) + " = getelementptr i32, ptr %p, i64 " +
            std::to_string(i * 3) + "\n";
    text += "  store volatile i32 " + std::to_string(i * 7 + 1) + ", ptr %p" +
            std::to_string(i) + "\n";
  }
  text += "  ret void\n}\n"
          "define void @caller(ptr %p) {\n  call void @fill(ptr %p)\n  ret void\n}\n";
  return text;
}

} // namespace

// Uses the number of calls left in @caller as the sign of inlining: 0 means that the body of
// @medium was merged in, 1 that the call stayed.
TEST_F(OptimizeTest, InlineThresholdFollowsOptimizeForSize) {
  struct Case {
    uint32_t level;
    bool optimizeForSize;
    size_t callsLeft;
  };
  const Case cases[] = {
      {2, false, 0}, {3, false, 0}, // threshold 300
      {2, true, 1},  {3, true, 1},  // threshold 5
      {1, false, 1},                // no inliner below level 2
  };
  for (const Case &c : cases) {
    ZeltoTargetMachine machine = Machine();
    Load(MediumCallee(), machine);
    Optimize(machine, c.level, c.optimizeForSize);
    EXPECT_EQ(CallsTo("caller", "medium"), c.callsLeft)
        << "level " << c.level << " size " << c.optimizeForSize;
  }
}

// Runs at level 2 both with and without optimising for size, so the callee has to be inlined under
// the small threshold as well as the large one.
TEST_F(OptimizeTest, VoidWriteOnlyCalleeIsInlinedWhateverItsSize) {
  for (bool optimizeForSize : {false, true}) {
    ZeltoTargetMachine machine = Machine();
    Load(LargeWriteOnlyCallee(), machine);
    Optimize(machine, 2, optimizeForSize);
    EXPECT_EQ(CallsTo("caller", "fill"), 0u) << optimizeForSize;
    EXPECT_MODULE_VALID(module);
  }
}

namespace {

// Two identical loops of four calls, already in rotated form; the second asks to be fully
// unrolled.
constexpr const char kFourCallLoops[] = R"(
declare void @sink(i32)

define void @plain() {
entry:
  br label %body
body:
  %i = phi i32 [ 0, %entry ], [ %next, %body ]
  call void @sink(i32 %i)
  %next = add i32 %i, 1
  %done = icmp eq i32 %next, 4
  br i1 %done, label %exit, label %body
exit:
  ret void
}

define void @forced() {
entry:
  br label %body
body:
  %i = phi i32 [ 0, %entry ], [ %next, %body ]
  call void @sink(i32 %i)
  %next = add i32 %i, 1
  %done = icmp eq i32 %next, 4
  br i1 %done, label %exit, label %body, !llvm.loop !0
exit:
  ret void
}
!0 = distinct !{!0, !1}
!1 = !{!"llvm.loop.unroll.full"}
)";

} // namespace

// Call sites of @sink reveal unrolling: 4 means that the body was copied for each turn, 1 that the
// loop is still there. @sink is only declared, so its calls cannot be optimised away.
TEST_F(OptimizeTest, OptimizeForSizeUnrollsOnlyForcedLoops) {
  struct Case {
    uint32_t level;
    bool optimizeForSize;
    size_t plainCalls;
  };
  const Case cases[] = {{2, false, 4}, {3, false, 4}, {2, true, 1}, {3, true, 1}};
  for (const Case &c : cases) {
    ZeltoTargetMachine machine = Machine();
    Load(kFourCallLoops, machine);
    Optimize(machine, c.level, c.optimizeForSize);
    EXPECT_EQ(CallsTo("plain", "sink"), c.plainCalls)
        << "level " << c.level << " size " << c.optimizeForSize;
    // The same count is expected in every case: the metadata on this loop must win even when
    // optimising for size.
    EXPECT_EQ(CallsTo("forced", "sink"), 4u)
        << "level " << c.level << " size " << c.optimizeForSize;
  }
}
