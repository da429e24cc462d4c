// Large aggregate copies become memmoves, extracts of large loads become field loads, and
// scattered allocas move to the entry block; what must not change, checked by running the
// code where the rewrite could change what it computes.
#include "pass_test_support.h"
#include "passes/early_mem_opts.h"

#include <llvm/IR/GlobalVariable.h>
#include <llvm/IR/Instructions.h>
#include <llvm/IR/IntrinsicInst.h>

#include <algorithm>
#include <cstring>
#include <vector>

using namespace zelto;
using namespace zelto_pass_test;

namespace {

// Put before the IR text of the two WebAssembly tests; the other texts here name no target.
constexpr const char kWasmTarget[] =
    "target datalayout = \"e-m:e-p:32:32-p10:8:8-p20:8:8-i64:64-n32:64-S128-ni:1:10:20\"\n"
    "target triple = \"wasm32-unknown-unknown\"\n";

// The sizes sit around the limit for a large aggregate: %big has 32 + 8 = 40 bytes, %edge 32 and
// %edge1 33. @opaque may write any memory it can reach, while @reads can only read through its
// argument, so the alias analysis may treat the two differently.
constexpr const char kTypes[] = R"(
%big = type { [8 x i32], i64 }
%edge = type { [8 x i32] }
%edge1 = type { [33 x i8] }
declare void @opaque(ptr)
declare void @reads(ptr) memory(argmem: read)
)";

// The expected text is compared as a string, so it has to be written just as LLVM prints it, with
// the default alignments filled in and the comments that list predecessors.
struct RewriteCase {
  const char *name;
  const char *function; // @f
  const char *after;    // @f's blocks after the pass; null when unchanged
};

// A memmove stands where the store was and takes its two alignments from the store and the load,
// so the first case has 4 for %d and 8 for %s. In the extract case, indexes 0, 5 become 0, 0, 5,
// the leading 0 being the step over the pointer itself. When an alloca moves, a lifetime start
// stays at its old place. The cases with a null result guard the conditions under which a rewrite
// would change behaviour.
const RewriteCase kCases[] = {
    {"a 40-byte struct copy becomes a memmove",
     R"(define void @f(ptr %d, ptr %s) {
entry:
  %v = load %big, ptr %s, align 8
  store %big %v, ptr %d, align 4
  ret void
})",
     R"(
entry:
  call void @llvm.memmove.p0.p0.i64(ptr align 4 %d, ptr align 8 %s, i64 40, i1 false)
  ret void
)"},
    {"32 bytes are not large",
     R"(define void @f(ptr %d, ptr %s) {
entry:
  %v = load %edge, ptr %s
  store %edge %v, ptr %d
  ret void
})",
     nullptr},
    {"33 bytes are",
     R"(define void @f(ptr %d, ptr %s) {
entry:
  %v = load %edge1, ptr %s
  store %edge1 %v, ptr %d
  ret void
})",
     R"(
entry:
  call void @llvm.memmove.p0.p0.i64(ptr align 1 %d, ptr align 1 %s, i64 33, i1 false)
  ret void
)"},
    {"a store the alias analysis proves disjoint is passed over",
     R"(define void @f(ptr %d, ptr %s) {
entry:
  %local = alloca i32
  %v = load %big, ptr %s
  store i32 1, ptr %local
  call void @llvm.memset.p0.i64(ptr %local, i8 0, i64 4, i1 false)
  store %big %v, ptr %d
  call void @reads(ptr %local)
  ret void
})",
     R"(
entry:
  %local = alloca i32, align 4
  store i32 1, ptr %local, align 4
  call void @llvm.memset.p0.i64(ptr %local, i8 0, i64 4, i1 false)
  call void @llvm.memmove.p0.p0.i64(ptr align 4 %d, ptr align 4 %s, i64 40, i1 false)
  call void @reads(ptr %local)
  ret void
)"},
    {"a call that may write stops the copy",
     R"(define void @f(ptr %d, ptr %s) {
entry:
  %v = load %big, ptr %s
  call void @opaque(ptr null)
  store %big %v, ptr %d
  ret void
})",
     nullptr},
    {"a store that may reach the source stops the copy",
     R"(define void @f(ptr %d, ptr %s, ptr %other) {
entry:
  %v = load %big, ptr %s
  store i32 0, ptr %other
  store %big %v, ptr %d
  ret void
})",
     nullptr},
    {"a volatile store stays",
     R"(define void @f(ptr %d, ptr %s) {
entry:
  %v = load %big, ptr %s
  store volatile %big %v, ptr %d
  ret void
})",
     nullptr},
    {"a volatile load stays",
     R"(define void @f(ptr %d, ptr %s) {
entry:
  %v = load volatile %big, ptr %s
  store %big %v, ptr %d
  ret void
})",
     nullptr},
    {"a load in another block stays",
     R"(define void @f(ptr %d, ptr %s) {
entry:
  %v = load %big, ptr %s
  br label %next
next:
  store %big %v, ptr %d
  ret void
})",
     nullptr},
    {"a constant array is copied from a private global that claims the alignment it has",
     R"(define void @f(ptr %d) {
entry:
  store [9 x i32] [i32 1, i32 2, i32 3, i32 4, i32 5, i32 6, i32 7, i32 8, i32 9], ptr %d, align 1
  ret void
})",
     R"(
entry:
  call void @llvm.memmove.p0.p0.i64(ptr align 1 %d, ptr align 1 @__big_const0, i64 36, i1 false)
  ret void
)"},
    {"an extract of a large load becomes a field load",
     R"(define i32 @f(ptr %s) {
entry:
  %v = load %big, ptr %s
  %x = extractvalue %big %v, 0, 5
  ret i32 %x
})",
     R"(
entry:
  %0 = getelementptr %big, ptr %s, i32 0, i32 0, i32 5
  %1 = load i32, ptr %0, align 1
  ret i32 %1
)"},
    {"a write between the load and the extract stops it",
     R"(define i32 @f(ptr %s, ptr %t) {
entry:
  %v = load %big, ptr %s
  call void @llvm.memset.p0.i64(ptr %t, i8 0, i64 4, i1 false)
  %x = extractvalue %big %v, 1
  ret i32 0
})",
     nullptr},
    {"an alloca in a plain block moves to the entry block",
     R"(define void @f(i1 %c) {
entry:
  br i1 %c, label %then, label %done
then:
  %a = alloca [4 x i32]
  call void @opaque(ptr %a)
  br label %done
done:
  ret void
})",
     R"(
entry:
  %a = alloca [4 x i32], align 4
  br i1 %c, label %then, label %done

then:                                             ; preds = %entry
  call void @llvm.lifetime.start.p0(ptr %a)
  call void @opaque(ptr %a)
  br label %done

done:                                             ; preds = %then, %entry
  ret void
)"},
    {"allocas of variable size, in the entry block and in a loop stay",
     R"(define void @f(i32 %n) {
entry:
  %first = alloca i32
  br label %side
side:
  %sized = alloca i32, i32 %n
  br label %loop
loop:
  %i = phi i32 [ 0, %side ], [ %i1, %loop ]
  %each = alloca i32
  call void @opaque(ptr %each)
  %i1 = add i32 %i, 1
  %c = icmp slt i32 %i1, %n
  br i1 %c, label %loop, label %done
done:
  ret void
})",
     nullptr},
};

// Returns null when the text does not parse, so callers must check before using the module.
// Invalid IR after the pass is reported as a failure here, but the module is still returned. The
// context has to outlive the result.
std::unique_ptr<llvm::Module> Rewrite(llvm::LLVMContext &context, const std::string &text,
                                      EarlyMemOptsPass pass = EarlyMemOptsPass()) {
  std::unique_ptr<llvm::Module> module = ParseIR(context, text);
  if (!module)
    return module;
  PassRunner runner;
  runner.runOnFunctions(*module, std::move(pass));
  EXPECT_EQ(VerifierErrors(*module), "");
  return module;
}

} // namespace

TEST(EarlyMemOpts, RewritesLargeCopiesExtractsAndAllocas) {
  for (const RewriteCase &c : kCases) {
    // Two contexts are needed because named struct types belong to the context: a second %big in
    // the same one would be renamed with a suffix, and the printed blocks would then differ
    // without any change by the pass.
    llvm::LLVMContext originalContext, context;
    const std::string text = std::string(kTypes) + c.function;
    std::unique_ptr<llvm::Module> original = ParseIR(originalContext, text);
    std::unique_ptr<llvm::Module> module = Rewrite(context, text);
    ASSERT_TRUE(original && module) << c.name;
    // The unchanged text is parsed and printed as well, so that both sides have the printer's
    // spacing, value names and default alignments.
    const std::string before = PrintBlocks(*original->getFunction("f"));
    // A mismatch lets the remaining cases run, while a text that fails to parse ends the test,
    // since there is nothing to compare.
    EXPECT_EQ(PrintBlocks(*module->getFunction("f")), c.after ? c.after : before) << c.name;
  }
}

// @f holds two 36-byte constants and @g one, all above the 32-byte limit. The numbering has to
// continue from one function to the next: @f uses 0 and 1, and @g gets 2 instead of starting again
// at 0.
TEST(EarlyMemOpts, ConstantGlobalsAreNumberedAcrossFunctions) {
  llvm::LLVMContext context;
  std::unique_ptr<llvm::Module> module = Rewrite(context, R"(
define void @f(ptr %d) {
  store [36 x i8] c"abcdefghijklmnopqrstuvwxyzabcdefghij", ptr %d
  store [9 x i32] [i32 1, i32 2, i32 3, i32 4, i32 5, i32 6, i32 7, i32 8, i32 9], ptr %d
  ret void
}
define void @g(ptr %d) {
  store [36 x i8] c"0123456789012345678901234567890123xy", ptr %d
  ret void
}
)");
  ASSERT_TRUE(module);
  for (const char *name : {"__big_const0", "__big_const1", "__big_const2"}) {
    // Without AllowInternal the lookup returns null for a global of private linkage, even when it
    // exists.
    llvm::GlobalVariable *global = module->getGlobalVariable(name, /*AllowInternal=*/true);
    ASSERT_NE(global, nullptr) << name;
    EXPECT_TRUE(global->isConstant() && global->hasPrivateLinkage()) << name;
  }
  // The third global still holds its bytes as plain constant data.
  EXPECT_TRUE(llvm::isa<llvm::ConstantDataArray>(
      module->getGlobalVariable("__big_const2", true)->getInitializer()));
}

// The rewritten copy reads the source where the store was: a lifetime end of the source in
// between would let the copy read a slot that another object reuses by then (stack slots of
// objects whose lifetimes do not overlap are shared).
TEST(EarlyMemOpts, LifetimeEndOfTheSourceKeepsTheCopyWhereTheLoadIs) {
  llvm::LLVMContext context;
  // %a is filled with 1 and %b with 2. If the copy were made at the store, after %a has ended and
  // %b may occupy the same stack slot, the destination could receive 2s. @reads has a body here
  // because the program is executed and the symbol must resolve.
  const std::string text = R"(
define i32 @copy(ptr %d) {
entry:
  %a = alloca [40 x i8], align 16
  %b = alloca [40 x i8], align 16
  call void @llvm.lifetime.start.p0(ptr %a)
  call void @llvm.memset.p0.i64(ptr %a, i8 1, i64 40, i1 false)
  %v = load [40 x i8], ptr %a
  call void @llvm.lifetime.end.p0(ptr %a)
  call void @llvm.lifetime.start.p0(ptr %b)
  call void @llvm.memset.p0.i64(ptr %b, i8 2, i64 40, i1 false)
  call void @reads(ptr %b)
  call void @llvm.lifetime.end.p0(ptr %b)
  store [40 x i8] %v, ptr %d
  %first = load i8, ptr %d
  %r = zext i8 %first to i32
  ret i32 %r
}
define void @reads(ptr %p) memory(argmem: read) {
  ret void
}
)";
  std::unique_ptr<llvm::Module> module = Rewrite(context, text);
  ASSERT_TRUE(module);
  JitProgram program(*module);
  auto *copy = program.function<int32_t(uint8_t *)>("copy");
  ASSERT_NE(copy, nullptr);
  uint8_t destination[40] = {};
  // The function returns the first byte it stored, which must come from %a. The next check covers
  // all 40 bytes, so a copy that is only partly right fails too.
  EXPECT_EQ(copy(destination), 1);
  EXPECT_EQ(std::vector<uint8_t>(destination, destination + 40), std::vector<uint8_t>(40, 1));
}

// One object per pass through a cycle, also an irreducible one (LoopInfo sees no loop): the
// alloca must not become one entry-block object.
TEST(EarlyMemOpts, AllocaInAnIrreducibleCycleStaysWhenRun) {
  llvm::LLVMContext context;
  // The entry block branches to both %a and %b, so the cycle has two ways in and no single header.
  // With rounds = 5, a fresh alloca on each pass differs from the previous pointer each time and
  // the count is 5. A single object in the entry block would differ only from the initial null,
  // giving 1.
  const std::string text = R"(
; Counts the passes through %a that find a different object than the pass before.
define i32 @distinct(i1 %start.in.b, i32 %rounds) {
entry:
  br i1 %start.in.b, label %b, label %a
a:
  %count = phi i32 [ 0, %entry ], [ %count.b, %b ]
  %passes = phi i32 [ 0, %entry ], [ %passes.b, %b ]
  %previous = phi ptr [ null, %entry ], [ %previous.b, %b ]
  %slot = alloca i32
  %differs = icmp ne ptr %slot, %previous
  %add = zext i1 %differs to i32
  %count.a = add i32 %count, %add
  %passes.a = add i32 %passes, 1
  %more = icmp slt i32 %passes.a, %rounds
  br i1 %more, label %b, label %done
b:
  %count.b = phi i32 [ 0, %entry ], [ %count.a, %a ]
  %passes.b = phi i32 [ 0, %entry ], [ %passes.a, %a ]
  %previous.b = phi ptr [ null, %entry ], [ %slot, %a ]
  br label %a
done:
  ret i32 %count.a
}
)";
  llvm::LLVMContext originalContext;
  std::unique_ptr<llvm::Module> original = ParseIR(originalContext, text);
  std::unique_ptr<llvm::Module> module = Rewrite(context, text);
  ASSERT_TRUE(original && module);
  // Both versions are run, since the expected count rests on how allocas behave in compiled code
  // and not just on the IR text.
  JitProgram before(*original), after(*module);
  auto *distinctBefore = before.function<int32_t(bool, int32_t)>("distinct");
  auto *distinctAfter = after.function<int32_t(bool, int32_t)>("distinct");
  ASSERT_TRUE(distinctBefore && distinctAfter);
  for (bool startInB : {false, true}) {
    // Pinning the original to 5 keeps the next comparison meaningful: if both versions returned 1,
    // they would agree and yet show nothing. Starting in %b adds no pass through %a, so the count
    // is the same for both entries.
    EXPECT_EQ(distinctBefore(startInB, 5), 5);
    EXPECT_EQ(distinctAfter(startInB, 5), distinctBefore(startInB, 5)) << startInB;
  }
}

// A landingpad must be the first instruction of its block after any phis, so a lifetime start
// placed ahead of it would be invalid IR. The verifier check in Rewrite is what catches that.
TEST(EarlyMemOpts, AllocaInAnExceptionPadGetsItsLifetimeStartAfterThePad) {
  llvm::LLVMContext context;
  std::unique_ptr<llvm::Module> module = Rewrite(context, R"(
declare void @opaque(ptr)
declare i32 @personality(...)
define void @f() personality ptr @personality {
entry:
  invoke void @opaque(ptr null) to label %done unwind label %pad
pad:
  %lp = landingpad { ptr, i32 } cleanup
  %a = alloca i32
  call void @opaque(ptr %a)
  resume { ptr, i32 } %lp
done:
  ret void
}
)");
  ASSERT_TRUE(module);
  llvm::BasicBlock &entry = module->getFunction("f")->getEntryBlock();
  // Before the pass the entry block began with the invoke, so an alloca at its front shows that
  // the object has moved.
  EXPECT_TRUE(llvm::isa<llvm::AllocaInst>(entry.front()));
}

// A 100,000-byte constant on WebAssembly is copied in chunks of at most 65,528 bytes,
// addressed in bytes whatever the element size, each claiming only the alignment its offset
// keeps. Run on the host with the rewritten IR.
TEST(EarlyMemOpts, WebAssemblySplitCopiesEveryByteOnceWhenRun) {
  struct SplitCase {
    const char *elementType;
    unsigned elementBytes;
  };
  for (const SplitCase &c : {SplitCase{"i8", 1}, SplitCase{"i32", 4}, SplitCase{"i64", 8}}) {
    // The three element sizes divide 100,000 without remainder, giving 100,000, 25,000 and 12,500
    // elements, so the object has the same length in all cases.
    const unsigned count = 100000 / c.elementBytes;
    std::string elements;
    std::vector<uint8_t> expected;
    for (unsigned i = 0; i < count; ++i) {
      // The 32-bit product wraps and the shift leaves 25 bits, so the value depends on the
      // position: element 0 is 0 and element 1 is 20737779. A chunk copied from or to the wrong
      // offset therefore shows up as wrong bytes.
      const uint64_t value = (i * 2654435761u) >> 7;
      // The literal is cut to the width of its element, so element 1 is written as 243 for i8.
      // Eight bytes need their own branch because shifting a 64-bit value by 64 is undefined.
      elements += std::string(i ? ", " : "") + c.elementType + " " +
                  std::to_string(
                      value & ((c.elementBytes == 8 ? ~0ull : (1ull << (8 * c.elementBytes)) - 1)));
      // The lowest byte comes first, matching the little-endian layout that the module declares.
      for (unsigned b = 0; b < c.elementBytes; ++b)
        expected.push_back(static_cast<uint8_t>(value >> (8 * b)));
    }
    const std::string type = "[" + std::to_string(count) + " x " + c.elementType + "]";
    // The alignment of 16 on the store is what the first chunk may claim for its destination.
    const std::string text = std::string(kWasmTarget) + "define void @fill(ptr %d) {\n  store " +
                             type + " [" + elements + "], ptr %d, align 16\n  ret void\n}\n";
    llvm::LLVMContext context;
    std::unique_ptr<llvm::Module> module = Rewrite(context, text);
    ASSERT_TRUE(module) << c.elementType;

    std::vector<std::pair<uint64_t, uint64_t>> copies; // (bytes, destination alignment)
    for (llvm::Instruction &instruction : module->getFunction("fill")->getEntryBlock())
      if (auto *move = llvm::dyn_cast<llvm::MemMoveInst>(&instruction))
        copies.emplace_back(llvm::cast<llvm::ConstantInt>(move->getLength())->getZExtValue(),
                            move->getDestAlign().valueOrOne().value());
    // 100,000 - 65,528 = 34,472 bytes are left for the second chunk. Its offset, 65,528, is a
    // multiple of 8 but not of 16, so its alignment falls from 16 to 8. The result is the same for
    // the three element types because the split goes by bytes.
    EXPECT_EQ(copies, (std::vector<std::pair<uint64_t, uint64_t>>{{65528, 16}, {34472, 8}}))
        << c.elementType;

    // In a child: a copy to the wrong place must not corrupt this process. The object is
    // followed by a guard far larger than any misplaced chunk could reach.
    JitProgram program(*module);
    auto *fill = program.function<void(uint8_t *)>("fill");
    ASSERT_NE(fill, nullptr);
    const ChildOutcome outcome = RunInChild([&]() -> int64_t {
      // The buffer has 1,048,576 bytes, so 948,576 bytes of 0xEE follow the object, and any of
      // them that changes reveals a stray write.
      std::vector<uint8_t> buffer(1 << 20, 0xEE);
      fill(buffer.data());
      if (!std::equal(expected.begin(), expected.end(), buffer.begin()))
        return 1; // some bytes of the object are wrong
      if (std::any_of(buffer.begin() + 100000, buffer.end(), [](uint8_t b) { return b != 0xEE; }))
        return 2; // written past the object
      return 0;
    });
    // A child that crashes fails here as well, since its outcome is not a normal return of 0.
    EXPECT_EQ(outcome, Returned(0)) << c.elementType;
  }
}

// The two sizes lie on either side of the 65,528-byte chunk limit. A constant above it is split,
// as the test before shows, but a copy from a loaded value above it is left as a load and a store.
TEST(EarlyMemOpts, WebAssemblyKeepsVeryLargeLoadedCopiesAsStores) {
  llvm::LLVMContext context;
  std::unique_ptr<llvm::Module> module = Rewrite(context, std::string(kWasmTarget) + R"(
define void @f(ptr %d, ptr %s) {
  %v = load [70000 x i8], ptr %s
  store [70000 x i8] %v, ptr %d
  ret void
}
define void @g(ptr %d, ptr %s) {
  %v = load [60000 x i8], ptr %s
  store [60000 x i8] %v, ptr %d
  ret void
}
)");
  ASSERT_TRUE(module);
  // In @f the load is still first and the store follows it.
  EXPECT_TRUE(
      llvm::isa<llvm::StoreInst>(module->getFunction("f")->getEntryBlock().front().getNextNode()));
  // The memmove is the first instruction of @g, which also shows that the large load is gone.
  EXPECT_TRUE(llvm::isa<llvm::MemMoveInst>(module->getFunction("g")->getEntryBlock().front()));
}
