// Outermost loops without observable effect are deleted, the preheader then leading to the
// exit, which merges into it. A loop is only deleted when it is known to end: a
// side-effect-free loop that never ends is defined behaviour and must keep running.
#include "pass_test_support.h"
#include "passes/dead_loop_removal.h"


using namespace zelto;
using namespace zelto_pass_test;

namespace {

// Runs the pass on small IR functions and checks the outcome in two ways. The table test compares
// the printed blocks of @f with the expected text, or with the text from before the run where the
// pass must do nothing, and holds the reported analyses to the same answer. The other two tests
// compile the module before and after the pass and run both programs, which shows that endless
// loops stay endless and that a value going through the exit's phi survives.
struct DeletionCase {
  const char *name;
  const char *before; // one function @f
  const char *after;  // its blocks after the pass; null when the pass leaves it alone
};

// A call to @pure can be dropped unnoticed, while @work may do anything. A loop that calls only
// @pure and still stays is therefore kept for another reason, here the lack of an exit.
constexpr const char kDeclarations[] = R"(
declare void @work(i32)
declare i32 @pure(i32) memory(none) nounwind willreturn
)";

// Each "after" text has to match the output of PrintBlocks to the letter, including the line break
// it starts with and the "preds" comment. Where the exit has merged into the preheader, its label
// is gone. Entry 1 is also picked by index in ExitPhiKeepsItsValueWhenRun, so its position
// matters. The loops that step by 2 until they equal n never reach an odd n; only mustprogress
// lets the pass take their end for granted.
const DeletionCase kCases[] = {
    {"counted loop computing only for itself",
     R"(define i32 @f(i32 %x) {
entry:
  %base = add i32 %x, 1
  br label %loop
loop:
  %i = phi i32 [ 0, %entry ], [ %next, %loop ]
  %sum = phi i32 [ %base, %entry ], [ %more, %loop ]
  %more = add i32 %sum, %i
  %next = add i32 %i, 1
  %again = icmp ult i32 %next, 100
  br i1 %again, label %loop, label %done
done:
  ret i32 %base
})",
     R"(
entry:
  %base = add i32 %x, 1
  ret i32 %base
)"},
    {"the exit's phi takes its value from the preheader",
     R"(define i32 @f(i32 %x) {
entry:
  br label %pre
pre:
  %c = add i32 %x, 7
  br label %loop
loop:
  %i = phi i32 [ 0, %pre ], [ %next, %loop ]
  %next = add i32 %i, 1
  %again = icmp ult i32 %next, %x
  br i1 %again, label %loop, label %done
done:
  %r = phi i32 [ %c, %loop ]
  ret i32 %r
})",
     R"(
entry:
  br label %pre

pre:                                              ; preds = %entry
  %c = add i32 %x, 7
  ret i32 %c
)"},
    {"a loop that may not end goes in a function that must make progress",
     R"(define void @f(i32 %n) mustprogress {
entry:
  br label %loop
loop:
  %i = phi i32 [ 0, %entry ], [ %next, %loop ]
  %next = add i32 %i, 2
  %again = icmp ne i32 %next, %n
  br i1 %again, label %loop, label %done
done:
  ret void
})",
     R"(
entry:
  ret void
)"},
    {"a loop that may not end stays",
     R"(define void @f(i32 %n) {
entry:
  br label %loop
loop:
  %i = phi i32 [ 0, %entry ], [ %next, %loop ]
  %next = add i32 %i, 2
  %again = icmp ne i32 %next, %n
  br i1 %again, label %loop, label %done
done:
  ret void
})",
     nullptr},
    {"result used after the loop",
     R"(define i32 @f(i32 %n) {
entry:
  br label %loop
loop:
  %i = phi i32 [ 0, %entry ], [ %next, %loop ]
  %next = add i32 %i, 1
  %again = icmp ult i32 %next, 10
  br i1 %again, label %loop, label %done
done:
  ret i32 %next
})",
     nullptr},
    {"a call with effects",
     R"(define void @f() {
entry:
  br label %loop
loop:
  %i = phi i32 [ 0, %entry ], [ %next, %loop ]
  call void @work(i32 %i)
  %next = add i32 %i, 1
  %again = icmp ult i32 %next, 10
  br i1 %again, label %loop, label %done
done:
  ret void
})",
     nullptr},
    {"a volatile load",
     R"(define void @f(ptr %p) {
entry:
  br label %loop
loop:
  %i = phi i32 [ 0, %entry ], [ %next, %loop ]
  %v = load volatile i32, ptr %p
  %next = add i32 %i, 1
  %again = icmp ult i32 %next, 10
  br i1 %again, label %loop, label %done
done:
  ret void
})",
     nullptr},
    {"two exit edges",
     R"(define void @f(i32 %x) {
entry:
  br label %loop
loop:
  %i = phi i32 [ 0, %entry ], [ %next, %latch ]
  %stop = icmp eq i32 %i, %x
  br i1 %stop, label %done, label %latch
latch:
  %next = add i32 %i, 1
  %again = icmp ult i32 %next, 10
  br i1 %again, label %loop, label %done
done:
  ret void
})",
     nullptr},
    {"an exit that is also reached from outside",
     R"(define void @f(i1 %skip) {
entry:
  br i1 %skip, label %done, label %pre
pre:
  br label %loop
loop:
  %i = phi i32 [ 0, %pre ], [ %next, %loop ]
  %next = add i32 %i, 1
  %again = icmp ult i32 %next, 10
  br i1 %again, label %loop, label %done
done:
  ret void
})",
     nullptr},
    {"entered from two blocks, no preheader for the exit's phi to name",
     R"(define i32 @f(i1 %c) mustprogress {
entry:
  br i1 %c, label %loop, label %other
other:
  br label %loop
loop:
  %i = phi i32 [ 0, %entry ], [ 1, %other ], [ %next, %loop ]
  %next = add i32 %i, 1
  %again = icmp ult i32 %next, 10
  br i1 %again, label %loop, label %done
done:
  %r = phi i32 [ 5, %loop ]
  ret i32 %r
})",
     nullptr},
    {"an inner loop's values lie outside the outer loop's own blocks",
     R"(define void @f() {
entry:
  br label %outer
outer:
  %i = phi i32 [ 0, %entry ], [ %i1, %latch ]
  br label %inner
inner:
  %j = phi i32 [ 0, %outer ], [ %j1, %inner ]
  %j1 = add i32 %j, 1
  %cj = icmp ult i32 %j1, 10
  br i1 %cj, label %inner, label %latch
latch:
  %i1 = add i32 %i, 1
  %ci = icmp ult i32 %i1, 10
  br i1 %ci, label %outer, label %done
done:
  ret void
})",
     nullptr},
    {"a nest whose inner loop uses nothing goes whole where loops must make progress",
     R"(define void @f(i1 %c) mustprogress {
entry:
  br label %outer
outer:
  %i = phi i32 [ 0, %entry ], [ %i1, %latch ]
  br label %inner
inner:
  br i1 %c, label %inner, label %latch
latch:
  %i1 = add i32 %i, 1
  %ci = icmp ult i32 %i1, 10
  br i1 %ci, label %outer, label %done
done:
  ret void
})",
     R"(
entry:
  ret void
)"},
    {"an inner loop that may not end keeps a counted outer loop",
     R"(define void @f(i1 %c) {
entry:
  br label %outer
outer:
  %i = phi i32 [ 0, %entry ], [ %i1, %latch ]
  br label %inner
inner:
  br i1 %c, label %inner, label %latch
latch:
  %i1 = add i32 %i, 1
  %ci = icmp ult i32 %i1, 10
  br i1 %ci, label %outer, label %done
done:
  ret void
})",
     nullptr},
    {"an endless loop has no exit",
     R"(define void @f() {
entry:
  br label %loop
loop:
  %v = call i32 @pure(i32 0)
  br label %loop
})",
     nullptr},
};

} // namespace

TEST(DeadLoopRemoval, DeletesOnlyLoopsWithoutEffectThatEnd) {
  // Two pairs of cases hold the same IR except for mustprogress, so they show that this attribute
  // alone decides between deleting and keeping.
  for (const DeletionCase &c : kCases) {
    llvm::LLVMContext context;
    std::unique_ptr<llvm::Module> module = ParseIR(context, std::string(kDeclarations) + c.before);
    ASSERT_TRUE(module) << c.name;
    llvm::Function &f = *module->getFunction("f");
    // Printed from the parsed function and not copied from c.before, since the printer may lay out
    // the same IR differently from the source text.
    const std::string before = PrintBlocks(f);
    PassRunner runner;
    llvm::PreservedAnalyses preserved = runner.runOnFunctions(*module, DeadLoopRemovalPass());
    EXPECT_EQ(VerifierErrors(*module), "") << c.name;
    EXPECT_EQ(PrintBlocks(f), c.after ? std::string(c.after) : before) << c.name;
    // Reporting everything as preserved after a deletion would leave later passes with stale loop
    // and dominator information, so that answer is allowed only when nothing changed.
    EXPECT_EQ(preserved.areAllPreserved(), c.after == nullptr) << c.name;
  }
}

// for (i = 0; i != n; i += 2) {} with an odd n never ends, and that is defined: the loop
// must still run after the pass (an even n ends it). So must a counted loop around a loop
// that never ends.
TEST(DeadLoopRemoval, LoopsThatMayNotEndStillDoNotEnd) {
  llvm::LLVMContext context;
  // spin(8) counts 2, 4, 6, 8 and returns 7. spin(3) steps from 2 to 4, and since adding 2 keeps
  // an i32 even even when it wraps, it never meets 3. nest returns after ten outer turns when c is
  // false; when c is true, the first inner loop is never left.
  std::unique_ptr<llvm::Module> module = ParseIR(context, R"(
define i32 @spin(i32 %n) {
entry:
  br label %loop
loop:
  %i = phi i32 [ 0, %entry ], [ %next, %loop ]
  %next = add i32 %i, 2
  %again = icmp ne i32 %next, %n
  br i1 %again, label %loop, label %done
done:
  ret i32 7
}
define i32 @nest(i1 %c) {
entry:
  br label %outer
outer:
  %i = phi i32 [ 0, %entry ], [ %i1, %latch ]
  br label %inner
inner:
  br i1 %c, label %inner, label %latch
latch:
  %i1 = add i32 %i, 1
  %ci = icmp ult i32 %i1, 10
  br i1 %ci, label %outer, label %done
done:
  ret i32 8
}
)");
  ASSERT_TRUE(module);
  // Built before the pass runs, because the pass rewrites the module in place.
  JitProgram before(*module);
  PassRunner runner;
  runner.runOnFunctions(*module, DeadLoopRemovalPass());
  JitProgram after(*module);
  // The program from before the pass is held to the same results, which shows that the
  // expectations follow from the IR and not from the pass.
  for (JitProgram *program : {&before, &after}) {
    auto *spin = program->function<int32_t(int32_t)>("spin");
    ASSERT_NE(spin, nullptr);
    EXPECT_EQ(RunInChild([&] { return spin(8); }), Returned(7));
    // An endless loop can only be observed by waiting, so the call runs in a child with a limit of
    // 300 ms, and a child still running by then counts as not ending. Without the limit the test
    // itself would hang.
    EXPECT_EQ(RunInChild([&] { return spin(3); }, /*timeLimitMs=*/300), kStillRunning);
    auto *nest = program->function<int32_t(bool)>("nest");
    ASSERT_NE(nest, nullptr);
    EXPECT_EQ(RunInChild([&] { return nest(false); }), Returned(8));
    EXPECT_EQ(RunInChild([&] { return nest(true); }, /*timeLimitMs=*/300), kStillRunning);
  }
}

// The exit's phi names the deleted exiting block unless it is moved to the preheader.
TEST(DeadLoopRemoval, ExitPhiKeepsItsValueWhenRun) {
  llvm::LLVMContext context;
  std::unique_ptr<llvm::Module> module =
      ParseIR(context, std::string(kDeclarations) + kCases[1].before);
  ASSERT_TRUE(module);
  JitProgram before(*module);
  PassRunner runner;
  runner.runOnFunctions(*module, DeadLoopRemovalPass());
  // This stops the test at once, as a program compiled from invalid IR would prove nothing.
  ASSERT_EQ(VerifierErrors(*module), "");
  JitProgram after(*module);
  // The loop body runs once for 0 and for 1, and 1000 times for 1000, yet the result depends only
  // on %c: 7, 8 and 1007.
  for (int32_t x : {0, 1, 1000}) {
    auto *beforeF = before.function<int32_t(int32_t)>("f");
    auto *afterF = after.function<int32_t(int32_t)>("f");
    ASSERT_TRUE(beforeF && afterF);
    EXPECT_EQ(afterF(x), beforeF(x)) << x;
    // Agreement between the two programs would also hold if both were wrong, so the value is
    // checked by itself too.
    EXPECT_EQ(afterF(x), x + 7);
  }
}
