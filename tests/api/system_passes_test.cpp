// The system's passes inside zelto_OptimizeModule: the loop expectations reach the remark
// callback with their codes, a COMDAT keeps its members for the linker, and a pointer global
// that the host fills after optimisation is not folded to its initialiser.
#include "api/object_files.h"
#include "support/test_support.h"

#include <dlfcn.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

using namespace zelto_test;

namespace {

struct Remark {
  int32_t code;
  int32_t severity;
  std::string location;
  std::string message;
};

void CollectRemark(void *user, int32_t code, int32_t severity, const char *location,
                   uint64_t locationLength, const char *message, uint64_t messageLength) {
  static_cast<std::vector<Remark> *>(user)->push_back(
      {code, severity, std::string(location, locationLength), std::string(message, messageLength)});
}

void IgnoreMessage(void *, const char *, size_t) {}

// Reads the IR text into a new module of the context and binds it to the machine.
ZeltoModule Load(ZeltoContext context, const std::string &text, ZeltoTargetMachine machine) {
  ZeltoModule module = zelto_ReadModule(context, text.data(), text.size(), nullptr, IgnoreMessage);
  EXPECT_NE(module, nullptr);
  if (module)
    zelto_SetTargetMachineForModule(module, machine);
  return module;
}

// x86-64 Linux with AVX2, ahead of time.
ZeltoTargetMachine Avx2Machine() {
  return zelto_CreateTargetMachine(2, "", 6, false, 0, 0, 2, 0, 0, false);
}

// Four expectations: a loop the vectoriser widens expected to be, the same loop expected not
// to be, a loop it cannot widen (its call) expected to be, a loop that full unrolling removes;
// and one call outside every loop.
constexpr const char kExpectations[] = R"(
declare void @llvm.zelto.loop.expect.vectorized(metadata)
declare void @llvm.zelto.loop.expect.not.vectorized(metadata)
declare void @sink(i32)

define void @widened(ptr noalias %a, ptr noalias %b, i64 %n) {
entry:
  br label %loop
loop:
  %i = phi i64 [ 0, %entry ], [ %next, %loop ]
  call void @llvm.zelto.loop.expect.vectorized(metadata !"widened.zl:3")
  %pb = getelementptr float, ptr %b, i64 %i
  %v = load float, ptr %pb
  %w = fadd float %v, 1.0
  %pa = getelementptr float, ptr %a, i64 %i
  store float %w, ptr %pa
  %next = add i64 %i, 1
  %again = icmp ult i64 %next, %n
  br i1 %again, label %loop, label %done
done:
  ret void
}

define void @widened.against.expectation(ptr noalias %a, ptr noalias %b, i64 %n) {
entry:
  br label %loop
loop:
  %i = phi i64 [ 0, %entry ], [ %next, %loop ]
  call void @llvm.zelto.loop.expect.not.vectorized(metadata !"against.zl:7")
  %pb = getelementptr float, ptr %b, i64 %i
  %v = load float, ptr %pb
  %w = fadd float %v, 1.0
  %pa = getelementptr float, ptr %a, i64 %i
  store float %w, ptr %pa
  %next = add i64 %i, 1
  %again = icmp ult i64 %next, %n
  br i1 %again, label %loop, label %done
done:
  ret void
}

define void @calls(ptr %a, i32 %n) {
entry:
  br label %loop
loop:
  %i = phi i32 [ 0, %entry ], [ %next, %loop ]
  call void @llvm.zelto.loop.expect.vectorized(metadata !"calls.zl:11")
  %p = getelementptr i32, ptr %a, i32 %i
  %v = load i32, ptr %p
  call void @sink(i32 %v)
  %next = add i32 %i, 1
  %again = icmp slt i32 %next, %n
  br i1 %again, label %loop, label %done
done:
  ret void
}

define void @unrolled(ptr %a) {
entry:
  br label %loop
loop:
  %i = phi i32 [ 0, %entry ], [ %next, %loop ]
  call void @llvm.zelto.loop.expect.not.vectorized(metadata !"unrolled.zl:15")
  %p = getelementptr i32, ptr %a, i32 %i
  store i32 %i, ptr %p
  %next = add i32 %i, 1
  %again = icmp slt i32 %next, 3
  br i1 %again, label %loop, label %done
done:
  ret void
}

define void @outside() {
  call void @llvm.zelto.loop.expect.vectorized(metadata !"outside.zl:19")
  ret void
}
)";

struct SystemDiagnostic {
  int32_t code;
  std::string location;
  std::string message;
  bool operator<(const SystemDiagnostic &other) const { return location < other.location; }
  bool operator==(const SystemDiagnostic &other) const {
    return code == other.code && location == other.location && message == other.message;
  }
};
std::ostream &operator<<(std::ostream &out, const SystemDiagnostic &d) {
  return out << d.code << " at " << d.location << ": " << d.message;
}

} // namespace

TEST_F(ContextTest, LoopExpectationsReachTheRemarkCallbackWithTheirCodes) {
  const std::vector<SystemDiagnostic> outside = {
      {1320, "outside.zl:19",
       "`Morva.Zelto.CompilerServices.Loop.ExpectVectorized()` must be called inside a loop."}};
  std::vector<SystemDiagnostic> all = outside;
  all.push_back({1321, "against.zl:7",
                 "The loop is vectorized where it was expected that it is not vectorized."});
  all.push_back({1321, "calls.zl:11",
                 "The loop is not vectorized where it was expected that it is vectorized."});
  all.push_back({1322, "unrolled.zl:15",
                 "The loop was optimized away but it was expected that it would not be "
                 "vectorized."});
  std::sort(all.begin(), all.end());
  // Level 0 only removes the calls; level 1 places them but does not vectorise or check.
  const std::vector<SystemDiagnostic> expected[] = {{}, outside, all, all};

  for (uint32_t level = 0; level <= 3; ++level) {
    ZeltoTargetMachine machine = Avx2Machine();
    ZeltoModule m = Load(context, kExpectations, machine);
    ASSERT_NE(m, nullptr);
    std::vector<Remark> remarks;
    zelto_OptimizeModule(m, machine, &remarks, CollectRemark, level, false, 0);
    EXPECT_MODULE_VALID(m);
    std::vector<SystemDiagnostic> received;
    for (const Remark &remark : remarks)
      if (remark.code != 0) {
        EXPECT_EQ(remark.severity, 0);
        received.push_back({remark.code, remark.location, remark.message});
      }
    // Every loop the vectoriser makes from an expectation's loop is judged: one widened loop
    // may be reported for its vector body, its vector epilogue and its scalar remainder.
    std::sort(received.begin(), received.end());
    received.erase(std::unique(received.begin(), received.end()), received.end());
    EXPECT_EQ(received, expected[level]) << "level " << level;
    for (const llvm::Function &function : *M(m))
      EXPECT_FALSE(function.getName().starts_with("llvm.zelto.loop.expect")) << level;
    zelto_DestroyModule(m);
    zelto_DestroyTargetMachine(machine);
  }
}

// Each module holds both members of a COMDAT; each uses one. The linker keeps the first
// module's group whole and drops the second's, so the first must still hold the member it
// does not use itself.
TEST(ComdatAfterOptimisation, EveryMemberStaysForTheLinker) {
  const std::string comdat = R"(
$pair = comdat any
define linkonce_odr i32 @pair_used() noinline comdat($pair) {
  ret i32 1
}
define linkonce_odr i32 @pair_spare() noinline comdat($pair) {
  ret i32 2
}
)";
  const std::string first = comdat + R"(
define i32 @first() {
  %r = call i32 @pair_used()
  ret i32 %r
}
)";
  const std::string second = comdat + R"(
define i32 @second() {
  %r = call i32 @pair_spare()
  ret i32 %r
}
)";
  ScratchDirectory dir;
  std::vector<std::string> objects;
  for (const std::string *text : {&first, &second}) {
    ZeltoContext context = zelto_CreateContext();
    ZeltoTargetMachine machine = zelto_CreateTargetMachine(2, "", 4, false, 0, 0, 2, 0, 0, false);
    ZeltoModule m = Load(context, *text, machine);
    ASSERT_NE(m, nullptr);
    std::vector<Remark> remarks;
    zelto_OptimizeModule(m, machine, &remarks, CollectRemark, 2, false, 0);
    std::string object;
    zelto_WriteModuleObjectToMemory(machine, m, &object, detail::AppendBytes,
                                    detail::OverwriteBytes);
    objects.push_back(dir.file(objects.empty() ? "first.o" : "second.o"));
    WriteFile(objects.back(), object);
    zelto_DestroyModule(m);
    zelto_DestroyTargetMachine(machine);
    zelto_DestroyContext(context);
  }
  const std::string library = dir.file("libpair.so");
  LinkOutcome link =
      Link("ld.lld", {"-shared", "-z", "defs", "-o", library, objects[0], objects[1]});
  ASSERT_EQ(link.result, 0) << link.text;
  void *handle = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(handle, nullptr) << dlerror();
  auto *firstFunction = reinterpret_cast<int32_t (*)()>(dlsym(handle, "first"));
  auto *secondFunction = reinterpret_cast<int32_t (*)()>(dlsym(handle, "second"));
  ASSERT_TRUE(firstFunction && secondFunction);
  EXPECT_EQ(firstFunction(), 1);
  EXPECT_EQ(secondFunction(), 2);
  dlclose(handle);
}

double HostTimesThousand(double x) { return 1000.0 * x; }

// The host writes "scale_Ptr" after optimisation: the global is only loaded by the module,
// but it must not become constant and have its load folded to the null initialiser.
TEST_F(ContextTest, PointerGlobalTheHostFillsIsNotFolded) {
  ZeltoTargetMachine machine =
      zelto_CreateTargetMachine(2, "", 0, /*forJit=*/true, 0, 0, 2, 0, 0, false);
  ZeltoJit jit = zelto_CreateJIT(context, machine);
  ZeltoModule m = Load(context, R"(
@scale_Ptr = global ptr null
define double @scaled(double %x) {
  %f = load ptr, ptr @scale_Ptr
  %r = call double %f(double %x)
  ret double %r
}
)",
                       machine);
  ASSERT_NE(m, nullptr);
  zelto_FinalizeModule(m, machine);
  std::vector<Remark> remarks;
  zelto_OptimizeModule(m, machine, &remarks, CollectRemark, 3, false, 0);
  zelto_JITRegisterModule(jit, m);
  zelto_JITRegisterExternalFunction(jit, m, "scale", reinterpret_cast<void *>(&HostTimesThousand));
  auto *scaled = reinterpret_cast<double (*)(double)>(
      static_cast<uintptr_t>(zelto_JITCompileFunction(jit, m, "scaled", nullptr)));
  ASSERT_NE(scaled, nullptr);
  EXPECT_DOUBLE_EQ(scaled(2.5), 2500.0);
  zelto_DestroyJIT(jit);
  zelto_DestroyTargetMachine(machine);
}
