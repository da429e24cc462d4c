// Sleef Injection on IR, and run on this host where what it changes can change results: powi
// rewritten into pow only where that is exact, math declarations given bodies and inlined, the
// inline decision for what inlining brings along, and what it erases and what it must keep.
#include "pass_test_support.h"
#include "provider_jit.h"

#include "passes/sleef_injection.h"

#include "context/compiler_context.h"

#include <llvm/AsmParser/Parser.h>
#include <llvm/IR/InstIterator.h>
#include <llvm/IR/IntrinsicInst.h>
#include <llvm/Support/SourceMgr.h>

#include <cmath>

using namespace zelto;
using namespace zelto_test;

namespace {

class SleefInjectionTest : public ::testing::Test {
protected:
  // Parses the text into a module bound to this host and runs the pass with the record of
  // CPU code 3 (SSE2, which every x86-64 host runs); true when it reported a change.
  bool Inject(const std::string &text, bool inlineAlwaysInline = true) {
    module = jit.NewModule("test");
    llvm::SMDiagnostic error;
    if (llvm::parseAssemblyInto(llvm::MemoryBufferRef(text, "test"), module, nullptr, error)) {
      ADD_FAILURE() << error.getMessage().str();
      return false;
    }
    const bool changed =
        !passes.runOnModule(*module, SleefInjectionPass(record, inlineAlwaysInline))
             .areAllPreserved();
    EXPECT_EQ(VerifierText(*module), "");
    return changed;
  }

  llvm::Function *Fn(const char *name) const { return module->getFunction(name); }
  std::vector<std::string> Callees(const char *caller) const {
    return zelto_pass_test::CalleeNames(*Fn(caller));
  }
  // Finalises what is left and compiles the module on this host.
  std::vector<Kernel> Run(const std::vector<std::string> &names) {
    FinalizeModule(*module, record);
    return jit.Run(module, names);
  }

  ProviderJit jit;
  TargetMachineRecord record = Record(3);
  llvm::Module *module = nullptr;
  zelto_pass_test::PassRunner passes;
};

// Each kernel is void (ptr out, ptr a, ptr b, ptr c).
TEST_F(SleefInjectionTest, PowiBecomesPowOnlyWhereTheExponentConvertsExactly) {
  EXPECT_TRUE(Inject(R"(
define void @wide(ptr %out, ptr %a, ptr %b, ptr %c) {
  %x = load double, ptr %a
  %n = load i32, ptr %b
  %r = call double @llvm.powi.f64.i32(double %x, i32 %n)
  store double %r, ptr %out
  ret void
}
declare float @llvm.powi.f32.i32(float, i32)
declare double @llvm.powi.f64.i32(double, i32)
declare <4 x float> @llvm.powi.v4f32.i32(<4 x float>, i32)
define void @cube(ptr %out, ptr %a, ptr %b, ptr %c) {
  %x = load float, ptr %a
  %r = call fast float @llvm.powi.f32.i32(float %x, i32 3)
  store float %r, ptr %out
  ret void
}
define void @odd(ptr %out, ptr %a, ptr %b, ptr %c) {
  %x = load float, ptr %a
  %r = call float @llvm.powi.f32.i32(float %x, i32 16777217)
  store float %r, ptr %out
  ret void
}
define void @lanes(ptr %out, ptr %a, ptr %b, ptr %c) {
  %x = load <4 x float>, ptr %a
  %n8 = load i8, ptr %b
  %n = sext i8 %n8 to i32
  %r = call <4 x float> @llvm.powi.v4f32.i32(<4 x float> %x, i32 %n)
  store <4 x float> %r, ptr %out
  ret void
}
define float @any(float %x, i32 %n) {
  %r = call float @llvm.powi.f32.i32(float %x, i32 %n)
  ret float %r
}
)"));
  // A float cannot hold every i32: a variable exponent and 2^24 + 1 keep powi.
  EXPECT_EQ(Callees("any"), std::vector<std::string>{"llvm.powi.f32.i32"});
  EXPECT_EQ(Callees("odd"), std::vector<std::string>{"llvm.powi.f32.i32"});
  EXPECT_EQ(Fn("llvm.powi.v4f32.i32"), nullptr);
  EXPECT_EQ(Fn("llvm.powi.f64.i32"), nullptr);

  std::vector<Kernel> k = Run({"cube", "odd", "lanes", "wide"});
  float x = 1.5f, out[4] = {};
  k[0](out, &x, nullptr, nullptr);
  EXPECT_EQ(out[0], 3.375f);
  x = -1.0f;
  k[1](out, &x, nullptr, nullptr);
  EXPECT_EQ(out[0], -1.0f) << "powi(-1, 16777217)";
  float lanes[4] = {2.0f, -2.0f, 0.5f, 3.0f};
  int8_t n = 5;
  k[2](out, lanes, &n, nullptr);
  EXPECT_EQ(out[0], 32.0f);
  EXPECT_EQ(out[1], -32.0f);
  EXPECT_EQ(out[2], 0.03125f);
  EXPECT_EQ(out[3], 243.0f);
  double base = 2.0, result = 0;
  int32_t exponent = -10;
  k[3](&result, &base, &exponent, nullptr);
  EXPECT_EQ(result, 1.0 / 1024);
}

// Half precision has no SLEEF routine, so the new pow call stays to be looked at.
TEST_F(SleefInjectionTest, PowiKeepsItsFastMathFlags) {
  EXPECT_TRUE(Inject(R"(
declare half @llvm.powi.f16.i32(half, i32)
define half @f(half %x) {
  %r = call nnan ninf half @llvm.powi.f16.i32(half %x, i32 3)
  ret half %r
}
)"));
  EXPECT_EQ(Fn("llvm.powi.f16.i32"), nullptr);
  auto *pow = llvm::dyn_cast<llvm::IntrinsicInst>(&*llvm::inst_begin(*Fn("f")));
  ASSERT_NE(pow, nullptr);
  EXPECT_EQ(pow->getIntrinsicID(), llvm::Intrinsic::pow);
  EXPECT_TRUE(pow->hasNoNaNs() && pow->hasNoInfs());
  auto *exponent = llvm::dyn_cast<llvm::ConstantFP>(pow->getArgOperand(1));
  ASSERT_NE(exponent, nullptr);
  EXPECT_EQ(exponent->getValueAPF().convertToDouble(), 3.0);
}

TEST_F(SleefInjectionTest, AModuleWithNothingToDoIsUnchanged) {
  EXPECT_FALSE(Inject(R"(
declare float @sqrtf(float)
declare void @llvm.memcpy.p0.p0.i64(ptr, ptr, i64, i1)
define float @f(float %x, ptr %d, ptr %s) {
  call void @llvm.memcpy.p0.p0.i64(ptr %d, ptr %s, i64 8, i1 false)
  %r = call float @sqrtf(float %x)
  ret float %r
}
)"));
  EXPECT_NE(Fn("sqrtf"), nullptr);
  EXPECT_FALSE(Fn("llvm.memcpy.p0.p0.i64")->hasFnAttribute(llvm::Attribute::StrictFP));
}

TEST_F(SleefInjectionTest, MathDeclarationsAreGivenBodiesAndInlined) {
  EXPECT_TRUE(Inject(R"(
declare float @zelto.intrinsic.acos.2.f32(float)
declare float @zelto.intrinsic.tan.38.f32(float)
declare float @llvm.cos.f32(float)
define void @f(ptr %out, ptr %a, ptr %b, ptr %c) {
  %x = load float, ptr %a
  %r1 = call float @zelto.intrinsic.acos.2.f32(float %x)
  %r2 = call float @zelto.intrinsic.acos.2.f32(float 0.5)
  %r3 = call float @zelto.intrinsic.tan.38.f32(float %x)
  %r4 = call float @llvm.cos.f32(float %x)
  store float %r1, ptr %out
  %p2 = getelementptr float, ptr %out, i64 1
  store float %r2, ptr %p2
  %p3 = getelementptr float, ptr %out, i64 2
  store float %r3, ptr %p3
  %p4 = getelementptr float, ptr %out, i64 3
  store float %r4, ptr %p4
  ret void
}
)"));
  for (const std::string &callee : Callees("f"))
    EXPECT_TRUE(llvm::StringRef(callee).starts_with("zelto.Sleef_")) << callee;
  EXPECT_EQ(Fn("zelto.intrinsic.acos.2.f32"), nullptr);
  EXPECT_EQ(Fn("zelto.intrinsic.tan.38.f32"), nullptr);
  EXPECT_EQ(Fn("zelto.llvm.cos.f32"), nullptr);
  float x = 0.25f, out[4];
  Run({"f"})[0](out, &x, nullptr, nullptr);
  EXPECT_LE(UlpDistance(out[0], std::acos(0.25f)), 4u);
  EXPECT_LE(UlpDistance(out[1], std::acos(0.5f)), 4u);
  EXPECT_LE(UlpDistance(out[2], std::tan(0.25f)), 4u);
  EXPECT_LE(UlpDistance(out[3], std::cos(0.25f)), 4u);
}

// Inlining an alwaysinline body brings its calls along: a math call is inlined in turn, a call
// of a function too large for the inline threshold stays a call.
TEST_F(SleefInjectionTest, CallsInlinedBodiesBringAlongFollowTheInlineDecision) {
  std::string large = "define internal float @large(float %x) {\n";
  std::string value = "%x";
  for (int i = 0; i < 400; ++i) {
    large += "  %v" + std::to_string(i) + " = fmul float " + value + ", 1.5\n";
    value = "%v" + std::to_string(i);
  }
  large += "  ret float " + value + "\n}\n";
  EXPECT_TRUE(Inject(large + R"(
declare float @zelto.intrinsic.sinh.36.f32(float)
define internal float @helper(float %x) alwaysinline {
  %s = call float @zelto.intrinsic.sinh.36.f32(float %x)
  %l = call float @large(float %s)
  ret float %l
}
define float @f(float %x) {
  %r = call float @helper(float %x)
  ret float %r
}
)"));
  std::vector<std::string> callees = Callees("f");
  ASSERT_EQ(callees.size(), 2u);
  EXPECT_TRUE(llvm::StringRef(callees[0]).starts_with("zelto.Sleef_sinh")) << callees[0];
  EXPECT_EQ(callees[1], "large");
  EXPECT_EQ(Fn("helper"), nullptr);
}

TEST_F(SleefInjectionTest, ASelfRecursiveAlwaysInlineFunctionIsNotInlined) {
  EXPECT_TRUE(Inject(R"(
define internal i32 @count(i32 %n) alwaysinline {
  %zero = icmp eq i32 %n, 0
  br i1 %zero, label %done, label %more
more:
  %m = sub i32 %n, 1
  %r = call i32 @count(i32 %m)
  %s = add i32 %r, 1
  ret i32 %s
done:
  ret i32 0
}
define i32 @f(i32 %n) {
  %r = call i32 @count(i32 %n)
  ret i32 %r
}
)"));
  EXPECT_EQ(Callees("f"), std::vector<std::string>{"count"});
  EXPECT_EQ(Callees("count"), std::vector<std::string>{"count"});
}

// Erased only when nothing refers to it and nothing outside the module can: an exported
// function and a function whose address is taken keep their bodies.
TEST_F(SleefInjectionTest, ExportedAndAddressTakenBodiesStay) {
  EXPECT_TRUE(Inject(R"(
@table = global ptr @internal_twice
define i32 @exported_twice(i32 %x) alwaysinline {
  %r = shl i32 %x, 1
  ret i32 %r
}
define internal i32 @internal_twice(i32 %x) alwaysinline {
  %r = shl i32 %x, 1
  ret i32 %r
}
define internal i32 @internal_thrice(i32 %x) alwaysinline {
  %r = mul i32 %x, 3
  ret i32 %r
}
define i32 @f(i32 %x) {
  %a = call i32 @exported_twice(i32 %x)
  %b = call i32 @internal_twice(i32 %a)
  %c = call i32 @internal_thrice(i32 %b)
  ret i32 %c
}
)"));
  EXPECT_TRUE(Callees("f").empty());
  ASSERT_NE(Fn("exported_twice"), nullptr);
  EXPECT_FALSE(Fn("exported_twice")->isDeclaration());
  ASSERT_NE(Fn("internal_twice"), nullptr);
  EXPECT_FALSE(Fn("internal_twice")->isDeclaration());
  EXPECT_EQ(Fn("internal_thrice"), nullptr);
}

TEST_F(SleefInjectionTest, OnlyDeclarationsOfTheCSquareRootsBecomeTheIntrinsic) {
  EXPECT_TRUE(Inject(R"(
declare float @sqrtf(float)
declare i32 @sqrt(i32)
declare float @zelto.intrinsic.acos.2.f32(float)
define float @f(float %x, i32 %n) {
  %a = call float @zelto.intrinsic.acos.2.f32(float %x)
  %r = call float @sqrtf(float %a)
  %m = call i32 @sqrt(i32 %n)
  ret float %r
}
)"));
  EXPECT_EQ(Fn("sqrtf"), nullptr);
  ASSERT_NE(Fn("sqrt"), nullptr);
  std::vector<std::string> callees = Callees("f");
  EXPECT_EQ(std::count(callees.begin(), callees.end(), "llvm.sqrt.f32"), 1);
  EXPECT_EQ(std::count(callees.begin(), callees.end(), "sqrt"), 1);
  for (llvm::Function &function : *module)
    if (function.getName().starts_with("llvm."))
      EXPECT_TRUE(function.hasFnAttribute(llvm::Attribute::StrictFP)) << function.getName().str();

  EXPECT_TRUE(Inject(R"(
define float @sqrtf(float %x) {
  ret float %x
}
declare float @zelto.intrinsic.acos.2.f32(float)
define float @f(float %x) {
  %a = call float @zelto.intrinsic.acos.2.f32(float %x)
  %r = call float @sqrtf(float %a)
  ret float %r
}
)"));
  EXPECT_NE(Fn("sqrtf"), nullptr) << "the module's own sqrtf is not the C library's";
}

// A declaration whose only user is the function it is the personality of is referenced.
TEST_F(SleefInjectionTest, APersonalityIsAReference) {
  EXPECT_TRUE(Inject(R"(
declare i32 @personality(...)
declare void @unused()
declare void @may_throw()
define void @f() personality ptr @personality {
  invoke void @may_throw() to label %done unwind label %pad
done:
  ret void
pad:
  %lp = landingpad { ptr, i32 } cleanup
  ret void
}
)"));
  EXPECT_EQ(Fn("unused"), nullptr);
  ASSERT_NE(Fn("personality"), nullptr);
  EXPECT_EQ(Fn("f")->getPersonalityFn(), Fn("personality"));
}

// Passing a math function to another function does not make that function inlined; the math
// function, now with a body, stays for the call that receives it.
TEST_F(SleefInjectionTest, OnlyCallsOfTheImplementedFunctionAreInlined) {
  EXPECT_TRUE(Inject(R"(
declare float @zelto.intrinsic.atan.7.f32(float)
define internal float @apply(ptr %f, float %x) {
  %r = call float %f(float %x)
  ret float %r
}
define float @g(float %x) {
  %r = call float @apply(ptr @zelto.intrinsic.atan.7.f32, float %x)
  ret float %r
}
)"));
  EXPECT_EQ(Callees("g"), std::vector<std::string>{"apply"});
  ASSERT_NE(Fn("zelto.intrinsic.atan.7.f32"), nullptr);
  EXPECT_FALSE(Fn("zelto.intrinsic.atan.7.f32")->isDeclaration());
}

TEST_F(SleefInjectionTest, ABodyGivenWithoutACallIsAChange) {
  EXPECT_TRUE(Inject(R"(
declare float @zelto.intrinsic.atan.7.f32(float)
@pointer = global ptr @zelto.intrinsic.atan.7.f32
)"));
  EXPECT_FALSE(Fn("zelto.intrinsic.atan.7.f32")->isDeclaration());
}

// The call inside an alwaysinline body is queued, and so is the call of that body; inlining
// the body first and erasing it must not leave the queue holding its call.
TEST_F(SleefInjectionTest, CallsOfErasedBodiesAreNotTouched) {
  EXPECT_TRUE(Inject(R"(
declare float @zelto.intrinsic.cosh.11.f32(float)
define internal float @outer(float %x) alwaysinline {
  %r = call float @inner(float %x)
  ret float %r
}
define internal float @inner(float %x) alwaysinline {
  %r = call float @zelto.intrinsic.cosh.11.f32(float %x)
  ret float %r
}
define void @f(ptr %out, ptr %a, ptr %b, ptr %c) {
  %x = load float, ptr %a
  %r = call float @outer(float %x)
  store float %r, ptr %out
  ret void
}
)"));
  EXPECT_EQ(Fn("outer"), nullptr);
  EXPECT_EQ(Fn("inner"), nullptr);
  for (const std::string &callee : Callees("f"))
    EXPECT_TRUE(llvm::StringRef(callee).starts_with("zelto.Sleef_cosh")) << callee;
  float x = 1.25f, out = 0;
  Run({"f"})[0](&out, &x, nullptr, nullptr);
  EXPECT_LE(UlpDistance(out, std::cosh(1.25f)), 4u);
}

TEST(SleefInjection, UnreferencedFunctions) {
  llvm::LLVMContext context;
  llvm::SMDiagnostic error;
  std::unique_ptr<llvm::Module> module = llvm::parseAssemblyString(R"(
declare void @a()
declare void @b()
declare void @c()
declare void @d()
@held = global ptr @b
@unused = private constant [1 x ptr] [ptr @c]
@used = private constant [1 x ptr] [ptr @d]
define ptr @f() {
  %p = getelementptr [1 x ptr], ptr @used, i64 0, i64 0
  ret ptr %p
}
)",
                                                                   error, context);
  ASSERT_TRUE(module);
  EXPECT_TRUE(IsUnreferencedFunction(*module->getFunction("a")));
  EXPECT_FALSE(IsUnreferencedFunction(*module->getFunction("b")));
  EXPECT_FALSE(IsUnreferencedFunction(*module->getFunction("c"))); // a global variable holds it
  EXPECT_FALSE(IsUnreferencedFunction(*module->getFunction("d")));
}

} // namespace
