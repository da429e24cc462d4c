// Intrinsic Implementations on IR: which calls become straight-line code, which call the
// shared loop functions, what stays with LLVM, and the names and conventions involved.
#include "passes/intrinsic_implementations.h"

#include "codegen/target_machine.h"
#include "module_pass_fixture.h"
#include "pass_test_support.h"

#include <llvm/IR/InstIterator.h>

using namespace zelto;
using namespace zelto_test;

namespace {

// Each test feeds a small LLVM IR module to the pass that replaces memory intrinsic calls, then
// looks at what the named function still calls and which functions the module still holds. The
// fixture joins the shared declarations to the test's own text, fills a target record from the CPU
// and platform codes, and runs the pass on the result. The expected names and inlining follow from
// that record, the length operand, the volatile flag and the loop-forms switch.
TargetMachineRecord Record(int32_t cpu, int32_t platform = 2) {
  TargetMachineRecord record;
  record.platform = platform;
  record.cpu = cpu;
  return record;
}

// These come before the text of every RunPass test, so a body must not declare the same functions
// again: the IR parser rejects a second declaration of a name. The triple is the same for every
// CPU code, so differences between those tests come from the record and the switch.
constexpr const char kDeclarations[] = R"(
target triple = "x86_64-pc-linux"
declare void @llvm.memcpy.p0.p0.i64(ptr, ptr, i64, i1)
declare void @llvm.memcpy.p0.p0.i32(ptr, ptr, i32, i1)
declare void @llvm.memmove.p0.p0.i64(ptr, ptr, i64, i1)
declare void @llvm.memset.p0.i64(ptr, i8, i64, i1)
declare i32 @morva.zelto.memcmp(ptr, ptr, i64)
)";

class IntrinsicImplementationsTest : public ModulePassTest {
protected:
  bool RunPass(const std::string &body, int32_t cpu = 4, bool loopFormsOnly = false,
               int32_t platform = 2) {
    Parse(kDeclarations + body);
    record = Record(cpu, platform);
    return Run(IntrinsicImplementationsPass(record, loopFormsOnly));
  }

  // The functions the named function calls, in order.
  std::vector<std::string> Callees(const char *caller) const {
    return zelto_pass_test::CalleeNames(*Fn(caller));
  }

  TargetMachineRecord record;
};

TEST_F(IntrinsicImplementationsTest, AModuleWithoutMemoryCallsIsUnchanged) {
  // Parsed without the shared declarations, because removing an unused memory declaration already
  // counts as a change and the pass would then report true.
  Parse("declare void @g(ptr)\ndefine void @f(ptr %p) {\n  call void @g(ptr %p)\n  ret void\n}\n");
  record = Record(4);
  EXPECT_FALSE(Run(IntrinsicImplementationsPass(record, false)));
}

TEST_F(IntrinsicImplementationsTest, ConstantLengthsUpTo1024AreInlinedLongerOnesCallLoops) {
  EXPECT_TRUE(RunPass(R"(
define void @f(ptr %d, ptr %s, i64 %n) {
  call void @llvm.memcpy.p0.p0.i64(ptr %d, ptr %s, i64 1024, i1 false)
  call void @llvm.memcpy.p0.p0.i64(ptr %d, ptr %s, i64 1025, i1 false)
  call void @llvm.memcpy.p0.p0.i64(ptr %d, ptr %s, i64 %n, i1 false)
  call void @llvm.memcpy.p0.p0.i64(ptr %d, ptr %s, i64 -1, i1 false)
  ret void
}
)"));
  EXPECT_PASS_MODULE_VALID();
  const std::string loop = "zelto.memcpy.inline.X64_SSE4.i64";
  // The two entries come from lengths 1025 and %n. Lengths 1024 and -1 leave no call behind.
  EXPECT_EQ(Callees("f"), (std::vector<std::string>{loop, loop}));
  // All four calls are replaced, so nothing uses the declaration any more and it is removed.
  EXPECT_EQ(Fn("llvm.memcpy.p0.p0.i64"), nullptr);
  EXPECT_EQ(Fn("zelto.memcpy.inline.constant.1024"), nullptr);
  llvm::Function *shared = Fn(loop.c_str());
  ASSERT_NE(shared, nullptr);
  // This linkage lets the linker fold equal copies emitted by several modules into one.
  EXPECT_EQ(shared->getLinkage(), llvm::GlobalValue::LinkOnceODRLinkage);
  // Caller and callee must agree on the convention. LLVM treats a call with a different one as
  // undefined behaviour, so each call is checked as well as the function.
  EXPECT_EQ(shared->getCallingConv(), llvm::CallingConv::Fast);
  for (llvm::CallInst *call : CallsOf("f", loop.c_str()))
    EXPECT_EQ(call->getCallingConv(), llvm::CallingConv::Fast);
  // 1024 bytes are 64 chunks of 16; -1 moves nothing.
  unsigned stores = 0;
  // Only stores in f itself are counted. The bytes moved for 1025 and %n are stored inside the
  // shared function and do not add to the total.
  for (llvm::Instruction &instruction : llvm::instructions(*Fn("f")))
    stores += llvm::isa<llvm::StoreInst>(instruction);
  EXPECT_EQ(stores, 64u);
}

// The memset of 16 bytes is far below the 1024 limit and would otherwise be expanded in place;
// here it must become a call like the memmove of unknown length.
TEST_F(IntrinsicImplementationsTest, LoopFormsOnlyInlinesNothing) {
  EXPECT_TRUE(RunPass(R"(
define void @f(ptr %d, ptr %s, i64 %n) {
  call void @llvm.memset.p0.i64(ptr %d, i8 7, i64 16, i1 false)
  call void @llvm.memmove.p0.p0.i64(ptr %d, ptr %s, i64 %n, i1 false)
  ret void
}
)",
                      /*cpu=*/6, /*loopFormsOnly=*/true));
  EXPECT_PASS_MODULE_VALID();
  EXPECT_EQ(Callees("f"), (std::vector<std::string>{"zelto.memset.inline.AVX2.i64",
                                                    "zelto.memmove.inline.AVX2.i64"}));
}

TEST_F(IntrinsicImplementationsTest, MemcmpOfAConstantLengthIsInlinedAndItsFunctionDropped) {
  EXPECT_TRUE(RunPass(R"(
define i32 @f(ptr %a, ptr %b) {
  %r = call i32 @morva.zelto.memcmp(ptr %a, ptr %b, i64 16)
  ret i32 %r
}
)"));
  EXPECT_PASS_MODULE_VALID();
  // Comparing 16 bytes in place may leave vector reductions, which are calls in IR too, so the
  // check accepts that prefix and leaves the particular reduction open.
  for (const std::string &callee : Callees("f"))
    EXPECT_TRUE(llvm::StringRef(callee).starts_with("llvm.vector.reduce.")) << Text();
  EXPECT_EQ(Fn("zelto.memcmp.inline.X64_SSE4.i64"), nullptr);
  EXPECT_EQ(Fn("morva.zelto.memcmp"), nullptr);
}

// Neither function calls anything, yet the pass must return true, since dropping the five
// declarations alters the module.
TEST_F(IntrinsicImplementationsTest, DeclarationsWithoutCallsGoToo) {
  EXPECT_TRUE(RunPass("define void @f() {\n  ret void\n}\n"
                      "define void @g() {\n  ret void\n}\n"));
  for (const char *name : {"llvm.memcpy.p0.p0.i64", "llvm.memcpy.p0.p0.i32",
                           "llvm.memmove.p0.p0.i64", "llvm.memset.p0.i64", "morva.zelto.memcmp"})
    EXPECT_EQ(Fn(name), nullptr) << name;
}

TEST_F(IntrinsicImplementationsTest, WebAssemblyKeepsLlvmsIntrinsicsButNotMemcmp) {
  EXPECT_TRUE(RunPass(R"(
define i32 @f(ptr %d, ptr %s, i64 %n) {
  call void @llvm.memcpy.p0.p0.i64(ptr %d, ptr %s, i64 %n, i1 false)
  %r = call i32 @morva.zelto.memcmp(ptr %d, ptr %s, i64 %n)
  ret i32 %r
}
)",
                      /*cpu=*/7, false, /*platform=*/7));
  EXPECT_PASS_MODULE_VALID();
  // The copy stays an LLVM intrinsic even with an unknown length. The comparison is not an LLVM
  // intrinsic, so it still needs a loop function, whose name here has no CPU part.
  EXPECT_EQ(Callees("f"),
            (std::vector<std::string>{"llvm.memcpy.p0.p0.i64", "zelto.memcmp.inline.i64"}));
}

TEST_F(IntrinsicImplementationsTest, LengthTypesNameTheirOwnFunctions) {
  EXPECT_TRUE(RunPass(R"(
define void @f(ptr %d, ptr %s, i64 %n, i32 %m) {
  call void @llvm.memcpy.p0.p0.i64(ptr %d, ptr %s, i64 %n, i1 false)
  call void @llvm.memcpy.p0.p0.i32(ptr %d, ptr %s, i32 %m, i1 false)
  ret void
}
)",
                      /*cpu=*/9));
  // The length is a parameter of the loop function, so i64 and i32 need functions of different
  // types, and the suffix keeps their names apart.
  EXPECT_EQ(Callees("f"), (std::vector<std::string>{"zelto.memcpy.inline.ARMV8A_AARCH64.i64",
                                                    "zelto.memcpy.inline.ARMV8A_AARCH64.i32"}));
}

TEST_F(IntrinsicImplementationsTest, AnExistingLoopFunctionIsReusedAsItIs) {
  EXPECT_TRUE(RunPass(R"(
define linkonce_odr void @zelto.memcpy.inline.X64_SSE4.i64(ptr %d, ptr %s, i64 %n, i1 %v) {
  ret void
}
define void @f(ptr %d, ptr %s, i64 %n) {
  call void @llvm.memcpy.p0.p0.i64(ptr %d, ptr %s, i64 %n, i1 false)
  ret void
}
)"));
  EXPECT_EQ(Callees("f"), (std::vector<std::string>{"zelto.memcpy.inline.X64_SSE4.i64"}));
  // For a function, size() counts basic blocks. The stub has one, so a loop body written over it
  // would show up here.
  EXPECT_EQ(Fn("zelto.memcpy.inline.X64_SSE4.i64")->size(), 1u);
}

// The names carry no address space: a function of the name with another type is not called
// with this one's arguments; the new function stays private to the module.
TEST_F(IntrinsicImplementationsTest, AFunctionOfTheNameWithAnotherTypeIsNotUsed) {
  EXPECT_TRUE(RunPass(R"(
declare void @llvm.memcpy.p1.p1.i64(ptr addrspace(1), ptr addrspace(1), i64, i1)
define linkonce_odr void @zelto.memcpy.inline.X64_SSE4.i64(ptr %d, ptr %s, i64 %n, i1 %v) {
  ret void
}
define void @f(ptr addrspace(1) %d, ptr addrspace(1) %s, i64 %n) {
  call void @llvm.memcpy.p1.p1.i64(ptr addrspace(1) %d, ptr addrspace(1) %s, i64 %n, i1 false)
  ret void
}
)"));
  EXPECT_PASS_MODULE_VALID();
  // Stops the test before the next line indexes the list, which would be invalid if it were empty.
  ASSERT_EQ(Callees("f").size(), 1u);
  // The new function's name is read from the call, because LLVM changes a name that is already
  // taken in the module.
  llvm::Function *callee = Fn(Callees("f")[0].c_str());
  ASSERT_NE(callee, Fn("zelto.memcpy.inline.X64_SSE4.i64"));
  EXPECT_EQ(callee->getFunctionType()->getParamType(0)->getPointerAddressSpace(), 1u);
  // The altered name is an accident of this module. If it were mergeable, the linker could join it
  // with a different function that got the same name elsewhere.
  EXPECT_EQ(callee->getLinkage(), llvm::GlobalValue::InternalLinkage);
}

// The length is unsigned: an i32 0x80000000 is 2 GiB, far too long for a straight-line body.
TEST_F(IntrinsicImplementationsTest, NarrowConstantLengthsAreReadUnsigned) {
  EXPECT_TRUE(RunPass(R"(
define void @f(ptr %d, ptr %s) {
  call void @llvm.memcpy.p0.p0.i32(ptr %d, ptr %s, i32 -2147483648, i1 false)
  ret void
}
)"));
  // Zero-extended, the length is 2147483648, above 1024, so the loop is called. Sign-extended, it
  // would be negative like the -1 of the first test, which moves nothing and leaves no call.
  EXPECT_EQ(Callees("f"), (std::vector<std::string>{"zelto.memcpy.inline.X64_SSE4.i32"}));
}

// A volatile copy keeps LLVM's own lowering, and with it the declaration.
TEST_F(IntrinsicImplementationsTest, VolatileCallsStayWithLlvm) {
  EXPECT_TRUE(RunPass(R"(
define void @f(ptr %d, ptr %s, i64 %n) {
  call void @llvm.memcpy.p0.p0.i64(ptr %d, ptr %s, i64 8, i1 true)
  call void @llvm.memcpy.p0.p0.i64(ptr %d, ptr %s, i64 %n, i1 true)
  call void @llvm.memset.p0.i64(ptr %d, i8 0, i64 8, i1 false)
  ret void
}
)"));
  EXPECT_PASS_MODULE_VALID();
  // Even the constant length 8 stays, so the volatile flag is decisive before the length is
  // considered.
  EXPECT_EQ(Callees("f"),
            (std::vector<std::string>{"llvm.memcpy.p0.p0.i64", "llvm.memcpy.p0.p0.i64"}));
  // The plain memset beside the volatile copies is still expanded and its declaration dropped, so
  // one volatile call does not hold back the others.
  EXPECT_EQ(Fn("llvm.memset.p0.i64"), nullptr);
}

// An invoke is never specialised; it calls the loop function with that function's
// convention, as calls do.
TEST_F(IntrinsicImplementationsTest, InvokesGetTheLoopFunctionsConvention) {
  EXPECT_TRUE(RunPass(R"(
declare i32 @personality(...)
define i32 @f(ptr %a, ptr %b) personality ptr @personality {
  %r = invoke i32 @morva.zelto.memcmp(ptr %a, ptr %b, i64 4) to label %done unwind label %pad
done:
  ret i32 %r
pad:
  %lp = landingpad { ptr, i32 } cleanup
  ret i32 -2
}
)"));
  EXPECT_PASS_MODULE_VALID();
  // An invoke ends its basic block, so the rewritten one must still be the terminator of the entry
  // block. The cast fails if it became a plain call.
  auto *invoke = llvm::cast<llvm::InvokeInst>(Fn("f")->getEntryBlock().getTerminator());
  ASSERT_EQ(invoke->getCalledFunction(), Fn("zelto.memcmp.inline.X64_SSE4.i64"));
  EXPECT_EQ(invoke->getCallingConv(), llvm::CallingConv::Fast);
}

} // namespace
