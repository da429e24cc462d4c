// Code that the alias analyses, the no-alias cloning and the SPMD preparation could break,
// compiled at every level and run in process: each function must give the result of its
// unoptimised form, on inputs where an unjustified no-alias answer or an unsafe hoist shows.
#include "support/test_support.h"

#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

using namespace zelto_test;

namespace {

void IgnoreMessage(void *, const char *, size_t) {}
void IgnoreRemark(void *, int32_t, int32_t, const char *, uint64_t, const char *, uint64_t) {}

// One module read from IR text, optimised at a level and compiled by its own engine.
class Compiled {
public:
  Compiled(ZeltoContext context, const char *text, uint32_t level) {
    machine = zelto_CreateTargetMachine(/*platform=*/2, "", /*cpu=*/0, /*forJit=*/true,
                                        /*objectFormat=*/0, 0, /*optLevel=*/2, 0, 0, false);
    module = zelto_ReadModule(context, text, std::strlen(text), nullptr, IgnoreMessage);
    EXPECT_NE(module, nullptr);
    zelto_SetTargetMachineForModule(module, machine);
    zelto_OptimizeModule(module, machine, nullptr, IgnoreRemark, level, false, 0);
    zelto_FinalizeModule(module, machine);
    EXPECT_MODULE_VALID(module);
    jit = zelto_CreateJIT(context, machine);
    zelto_JITRegisterModule(jit, module);
  }
  ~Compiled() {
    zelto_DestroyJIT(jit);
    zelto_DestroyTargetMachine(machine);
  }
  Compiled(const Compiled &) = delete;
  Compiled &operator=(const Compiled &) = delete;

  template <typename Signature> Signature *Function(const char *name) {
    auto *function = reinterpret_cast<Signature *>(
        static_cast<uintptr_t>(zelto_JITCompileFunction(jit, module, name, nullptr)));
    EXPECT_NE(function, nullptr) << name;
    return function;
  }

private:
  ZeltoTargetMachine machine = nullptr;
  ZeltoModule module = nullptr;
  ZeltoJit jit = nullptr;
};

class AliasPassesExecution : public ::testing::Test {
protected:
  void SetUp() override { context = zelto_CreateContext(); }
  void TearDown() override { zelto_DestroyContext(context); }

  // Calls run with the module compiled at each level 0 to 3.
  void AtEveryLevel(const char *text, const std::function<void(Compiled &, uint32_t)> &run) {
    for (uint32_t level = 0; level <= 3; ++level) {
      SCOPED_TRACE("level " + std::to_string(level));
      Compiled compiled(context, text, level);
      run(compiled, level);
    }
  }

  ZeltoContext context = nullptr;
};

// Runs body in a child process: a fault there (a hoisted load past the end of memory, a
// division by zero) fails the test instead of ending the test program.
void ExpectRunsCleanly(const std::function<bool()> &body) {
  fflush(nullptr);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0)
    _exit(body() ? 0 : 1);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_FALSE(WIFSIGNALED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "wrong results";
}

// Memory of count i32 whose last element is the last word before a page that is not mapped.
class GuardedBuffer {
public:
  explicit GuardedBuffer(size_t count) {
    page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    mapping = static_cast<char *>(
        mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    EXPECT_NE(mapping, MAP_FAILED);
    EXPECT_EQ(mprotect(mapping + page, page, PROT_NONE), 0);
    data = reinterpret_cast<int32_t *>(mapping + page) - count;
  }
  ~GuardedBuffer() { munmap(mapping, 2 * page); }
  int32_t *data;

private:
  size_t page = 0;
  char *mapping = nullptr;
};

constexpr const char kStoreThroughArgument[] = R"(
@G = global i32 0

define ptr @address_of_g() {
  ret ptr @G
}

; Stores to G, then through p, and reads G again: p may be G's address.
define i32 @store_then_read(ptr %p) noinline {
  store i32 1, ptr @G
  store i32 5, ptr %p
  %v = load i32, ptr @G
  ret i32 %v
}
)";

constexpr const char kSpmdWritesArray[] = R"(
define internal void @lane(ptr %a, i64 %i) noinline !zelto.spmd !0 {
  %p = getelementptr inbounds i32, ptr %a, i64 %i
  %v = load i32, ptr %p
  %w = add i32 %v, 100
  store i32 %w, ptr %p
  ret void
}

; a[0] = 7; a[i] += 100 for every lane i below n; return a[0].
define i32 @run(ptr %a, i64 %n) {
entry:
  store i32 7, ptr %a
  br label %loop
loop:
  %i = phi i64 [ 0, %entry ], [ %next, %loop ]
  call void @lane(ptr %a, i64 %i)
  %next = add i64 %i, 1
  %done = icmp eq i64 %next, %n
  br i1 %done, label %exit, label %loop
exit:
  %r = load i32, ptr %a
  ret i32 %r
}
!0 = !{}
)";

// run's parameter is type-mapped (a pointer to int); the callee reads the array through the
// global A while the caller may pass A itself.
constexpr const char kCalleeReachesArrayThroughGlobal[] = R"(
@A = global [4 x i32] zeroinitializer

define ptr @address_of_a() {
  ret ptr @A
}

define internal void @bump(ptr %p, ptr %q) noinline {
  %x = load i32, ptr @A
  %x1 = add i32 %x, 1
  store i32 %x1, ptr %p
  %y = load i32, ptr @A
  store i32 %y, ptr %q
  ret void
}

; *array = A[0] + 1; returns A[0] as read after that store.
define i32 @run(ptr %array) !dbg !10 {
  %local = alloca i32
  call void @bump(ptr %array, ptr %local), !dbg !14
  %r = load i32, ptr %local
  ret i32 %r
}

!llvm.dbg.cu = !{!1}
!llvm.module.flags = !{!0}
!0 = !{i32 2, !"Debug Info Version", i32 3}
!1 = distinct !DICompileUnit(language: DW_LANG_C, file: !2, producer: "test", isOptimized: true, runtimeVersion: 0, emissionKind: FullDebug)
!2 = !DIFile(filename: "bump.cs", directory: "/src")
!10 = distinct !DISubprogram(name: "run", scope: !2, file: !2, line: 1, type: !11, spFlags: DISPFlagDefinition, unit: !1)
!11 = !DISubroutineType(types: !{!12, !13})
!12 = !DIBasicType(name: "int", size: 32, encoding: DW_ATE_signed)
!13 = !DIDerivedType(tag: DW_TAG_pointer_type, baseType: !12, size: 64)
!14 = !DILocation(line: 2, scope: !10)
!zelto.typemap = !{!20}
!20 = !{i32 0, !12}
)";

// Per-lane functions whose loads and divisions only run under a guard.
constexpr const char kGuardedLanes[] = R"(
; out[i] = i + 1 < n ? a[i + 1] : 0
define internal void @shift_lane(ptr %a, ptr %out, i64 %i, i64 %n) noinline !zelto.spmd !0 {
entry:
  %next = add i64 %i, 1
  %inside = icmp slt i64 %next, %n
  br i1 %inside, label %read, label %done
read:
  %p = getelementptr inbounds i32, ptr %a, i64 %next
  %v = load i32, ptr %p
  br label %done
done:
  %r = phi i32 [ %v, %read ], [ 0, %entry ]
  %o = getelementptr inbounds i32, ptr %out, i64 %i
  store i32 %r, ptr %o
  ret void
}

; out[i] = d[i] != 0 ? numerator / d[i] : -1
define internal void @divide_lane(ptr %d, ptr %out, i64 %i, i32 %numerator) noinline !zelto.spmd !0 {
entry:
  %p = getelementptr inbounds i32, ptr %d, i64 %i
  %v = load i32, ptr %p
  %nonzero = icmp ne i32 %v, 0
  br i1 %nonzero, label %divide, label %done
divide:
  %q = sdiv i32 %numerator, %v
  br label %done
done:
  %r = phi i32 [ %q, %divide ], [ -1, %entry ]
  %o = getelementptr inbounds i32, ptr %out, i64 %i
  store i32 %r, ptr %o
  ret void
}

define void @shift(ptr %a, ptr %out, i64 %n) {
entry:
  br label %loop
loop:
  %i = phi i64 [ 0, %entry ], [ %next, %loop ]
  call void @shift_lane(ptr %a, ptr %out, i64 %i, i64 %n)
  %next = add i64 %i, 1
  %done = icmp eq i64 %next, %n
  br i1 %done, label %exit, label %loop
exit:
  ret void
}

define void @divide(ptr %d, ptr %out, i64 %n, i32 %numerator) {
entry:
  br label %loop
loop:
  %i = phi i64 [ 0, %entry ], [ %next, %loop ]
  call void @divide_lane(ptr %d, ptr %out, i64 %i, i32 %numerator)
  %next = add i64 %i, 1
  %done = icmp eq i64 %next, %n
  br i1 %done, label %exit, label %loop
exit:
  ret void
}
!0 = !{}
)";

} // namespace

// A global is no-alias with nothing by itself being a global: here p is its address.
TEST_F(AliasPassesExecution, StoreThroughAnArgumentThatPointsToTheGlobal) {
  AtEveryLevel(kStoreThroughArgument, [](Compiled &compiled, uint32_t) {
    auto *addressOfG = compiled.Function<int32_t *()>("address_of_g");
    auto *storeThenRead = compiled.Function<int32_t(int32_t *)>("store_then_read");
    int32_t elsewhere = 0;
    EXPECT_EQ(storeThenRead(addressOfG()), 5);
    EXPECT_EQ(storeThenRead(&elsewhere), 1);
    EXPECT_EQ(elsewhere, 5);
  });
}

// The loads and stores around the loop must not be moved across the lanes' calls.
TEST_F(AliasPassesExecution, SpmdCallWritesTheArrayThatALaterLoadReads) {
  AtEveryLevel(kSpmdWritesArray, [](Compiled &compiled, uint32_t) {
    auto *run = compiled.Function<int32_t(int32_t *, int64_t)>("run");
    std::vector<int32_t> a(64, 1);
    EXPECT_EQ(run(a.data(), 64), 107);
    EXPECT_EQ(a[63], 101);
    EXPECT_EQ(run(a.data(), 1), 107);
    EXPECT_EQ(a[1], 101);
  });
}

// The caller's parameter is type-mapped, but the callee also reads the global that the
// caller passes: that parameter must not become noalias.
TEST_F(AliasPassesExecution, CalleeReachesThePassedArrayThroughAGlobal) {
  AtEveryLevel(kCalleeReachesArrayThroughGlobal, [](Compiled &compiled, uint32_t) {
    auto *addressOfA = compiled.Function<int32_t *()>("address_of_a");
    auto *run = compiled.Function<int32_t(int32_t *)>("run");
    int32_t other = 40;
    EXPECT_EQ(run(&other), 0);
    EXPECT_EQ(other, 1);
    EXPECT_EQ(run(addressOfA()), 1);
    EXPECT_EQ(run(addressOfA()), 2);
  });
}

// A guarded load of the element after the current one, at the last element of a buffer that
// ends where memory ends; the counts leave a scalar remainder or none, whatever the vector
// width.
TEST_F(AliasPassesExecution, GuardedLoadAtTheEndOfMemoryStaysGuarded) {
  AtEveryLevel(kGuardedLanes, [&](Compiled &compiled, uint32_t) {
    auto *shift = compiled.Function<void(const int32_t *, int32_t *, int64_t)>("shift");
    for (int64_t count : {77, 128}) {
      GuardedBuffer input(static_cast<size_t>(count));
      for (int64_t i = 0; i < count; ++i)
        input.data[i] = static_cast<int32_t>(i * 7 - 300);
      ExpectRunsCleanly([&] {
        std::vector<int32_t> shifted(static_cast<size_t>(count), 99);
        shift(input.data, shifted.data(), count);
        for (int64_t i = 0; i < count; ++i)
          if (shifted[i] != (i + 1 < count ? input.data[i + 1] : 0))
            return false;
        return true;
      });
    }
  });
}

// A guarded division by elements of which every third is zero.
TEST_F(AliasPassesExecution, GuardedDivisionStaysGuarded) {
  constexpr int64_t kCount = 77;
  AtEveryLevel(kGuardedLanes, [&](Compiled &compiled, uint32_t) {
    auto *divide =
        compiled.Function<void(const int32_t *, int32_t *, int64_t, int32_t)>("divide");
    std::vector<int32_t> divisors(kCount);
    for (int64_t i = 0; i < kCount; ++i)
      divisors[i] = i % 3 == 0 ? 0 : static_cast<int32_t>(i * 7 - 300);
    ExpectRunsCleanly([&] {
      std::vector<int32_t> divided(kCount, 99);
      divide(divisors.data(), divided.data(), kCount, 100000);
      for (int64_t i = 0; i < kCount; ++i)
        if (divided[i] != (divisors[i] != 0 ? 100000 / divisors[i] : -1))
          return false;
      return true;
    });
  });
}
