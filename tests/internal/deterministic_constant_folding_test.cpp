// Deterministic Constant Folding on IR: which calls fold, the values special inputs give, what
// follows a fold, and that LLVM's math intrinsics are folded with the shared module's routines
// rather than this machine's library.
#include "passes/deterministic_constant_folding.h"

#include "codegen/target_machine.h"
#include "intrinsics/intrinsic_names.h"
#include "passes/folding_routines.h"

#include <gtest/gtest.h>
#include <llvm/AsmParser/Parser.h>
#include <llvm/IR/Constants.h>
#include <llvm/IR/InstIterator.h>
#include <llvm/IR/Instructions.h>
#include <llvm/IR/Module.h>
#include <llvm/IR/Verifier.h>
#include <llvm/Support/SourceMgr.h>
#include <llvm/Support/raw_ostream.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

using namespace zelto;

namespace {

// Parses IR, runs the folding pass over it and reads back the constants that are left. Fold
// replaces the module, runs one pass object over each function with a body, verifies the result
// and reports whether anything changed. Returned, ReturnedDouble and Calls look at the module of
// the latest Fold, so they must come after it. Unary and Binary write the IR for a single call
// with constant operands. Expected values come from tables or from the EvaluateFolding functions,
// which compute them without any IR.
class DeterministicConstantFoldingTest : public ::testing::Test {
protected:
  // Runs the pass over every function of the module; true when it reported a change.
  bool Fold(const std::string &text, int32_t precision = 0) {
    llvm::SMDiagnostic error;
    // This frees the module of an earlier Fold, so functions and instructions found in that one
    // must not be used afterwards. The context stays the same from one Fold to the next.
    module = llvm::parseAssemblyString(text, error, context);
    if (!module) {
      ADD_FAILURE() << error.getMessage().str();
      return false;
    }
    // The precision has to be in the record before the pass is made from it.
    record.floatPrecision = precision;
    DeterministicConstantFoldingPass pass(record);
    // No analysis is registered here, so the pass must manage without having one computed.
    llvm::FunctionAnalysisManager analyses;
    bool changed = false;
    for (llvm::Function &function : *module)
      if (!function.isDeclaration())
        changed |= !pass.run(function, analyses).areAllPreserved();
    std::string errors;
    llvm::raw_string_ostream out(errors);
    // The check also runs when nothing was folded. verifyModule returns true for a broken module.
    EXPECT_FALSE(llvm::verifyModule(*module, &out)) << errors;
    return changed;
  }

  // The value function f returns (f must end in "ret <constant>").
  llvm::Constant *Returned(const char *function = "f") {
    auto *ret = llvm::cast<llvm::ReturnInst>(module->getFunction(function)->back().getTerminator());
    // Null when the function still returns an instruction, for example a call that did not fold.
    return llvm::dyn_cast<llvm::Constant>(ret->getReturnValue());
  }
  double ReturnedDouble(const char *function = "f") {
    auto *constant = llvm::dyn_cast_or_null<llvm::ConstantFP>(Returned(function));
    EXPECT_NE(constant, nullptr) << Text();
    if (!constant)
      return 0;
    llvm::APFloat value = constant->getValueAPF();
    bool lost;
    // Each half or float value has an exact double, so widening rounds nothing and the "lost" flag
    // can be ignored.
    value.convert(llvm::APFloat::IEEEdouble(), llvm::APFloat::rmNearestTiesToEven, &lost);
    return value.convertToDouble();
  }
  unsigned Calls(const char *function = "f") {
    unsigned calls = 0;
    // Intrinsics are calls too, so a count of 0 means that no call of any kind is left.
    for (llvm::Instruction &instruction : llvm::instructions(*module->getFunction(function)))
      calls += llvm::isa<llvm::CallBase>(instruction);
    return calls;
  }
  std::string Text() {
    std::string text;
    llvm::raw_string_ostream out(text);
    module->print(out, nullptr);
    return text;
  }

  // Declared before the module so that it is destroyed after it; a module must not outlive its
  // context.
  llvm::LLVMContext context;
  std::unique_ptr<llvm::Module> module;
  TargetMachineRecord record;
};

// The operand is pasted in as IR text, so callers can pass hex literals. Unary("llvm.sqrt.f64",
// "double", "-4.0") yields a function @f that returns the result of "call double
// @llvm.sqrt.f64(double -4.0)".
std::string Unary(const std::string &callee, const std::string &type, const std::string &value) {
  return "declare " + type + " @" + callee + "(" + type + ")\ndefine " + type +
         " @f() {\n  %r = call " + type + " @" + callee + "(" + type + " " + value + ")\n  ret " +
         type + " %r\n}\n";
}
std::string Binary(const std::string &callee, const std::string &type, const std::string &x,
                   const std::string &y) {
  return "declare " + type + " @" + callee + "(" + type + ", " + type + ")\ndefine " + type +
         " @f() {\n  %r = call " + type + " @" + callee + "(" + type + " " + x + ", " + type + " " +
         y + ")\n  ret " + type + " %r\n}\n";
}

// Comparing bits tells -0.0 from 0.0, which == does not.
uint64_t Bits(double value) {
  uint64_t bits;
  std::memcpy(&bits, &value, 8);
  return bits;
}

struct SpecialCase {
  const char *callee;
  // LLVM writes a hex constant of type float with the 64 bits of its double value. That is why the
  // single precision cases have 16 digits, and 0x3FF0000020000000 is the first float above 1, just
  // outside the domain of acos.
  const char *x;
  const char *y; // null for one operand
  double expected;
};

// Special inputs, in single precision through the system's names and in double precision
// through LLVM's (both read the same way).
TEST_F(DeterministicConstantFoldingTest, SpecialInputsGiveTheirValues) {
  const double nan = std::nan("");
  // The square root of 2 is the one expectation computed by the host library. IEEE 754 requires a
  // correctly rounded square root, so machines agree on it. For fmod the result keeps the sign of
  // the dividend: -7.5 - (-3 * 2.0) = -1.5.
  const SpecialCase cases[] = {
      {"llvm.sqrt.f64", "-4.0", nullptr, nan},
      {"llvm.sqrt.f64", "-0.0", nullptr, -0.0},
      {"zelto.intrinsic.sqrt.44.f32", "2.0", nullptr, static_cast<double>(std::sqrt(2.0f))},
      {"zelto.intrinsic.pow.29.f32.f32", "-8.0", "2.0", 64.0},
      {"zelto.intrinsic.pow.29.f32.f32", "-8.0", "0.5", nan},
      {"zelto.intrinsic.pow.29.f32.f32", "0x7FF8000000000000", "1.0", nan},
      // pow(NaN, +-0) and pow(1, NaN) are 1, as C99 and llvm.pow define them.
      {"zelto.intrinsic.pow.29.f32.f32", "0x7FF8000000000000", "0.0", 1.0},
      {"zelto.intrinsic.pow.29.f32.f32", "0x7FF8000000000000", "-0.0", 1.0},
      {"zelto.intrinsic.pow.29.f32.f32", "1.0", "0x7FF8000000000000", 1.0},
      {"zelto.intrinsic.fmod.20.f32.f32", "5.0", "0.0", nan},
      {"zelto.intrinsic.fmod.20.f32.f32", "0x7FF0000000000000", "2.0", nan},
      {"zelto.intrinsic.fmod.20.f32.f32", "5.0", "0x7FF0000000000000", 5.0},
      {"zelto.intrinsic.fmod.20.f32.f32", "-7.5", "2.0", -1.5},
      {"zelto.intrinsic.acos.2.f32", "1.0", nullptr, 0.0},
      {"zelto.intrinsic.acos.2.f32", "0x3FF0000020000000", nullptr, nan},
      {"zelto.intrinsic.sin.30.f32", "0x7FF0000000000000", nullptr, nan},
      {"zelto.intrinsic.cos.10.f32", "0xFFF0000000000000", nullptr, nan},
      {"zelto.intrinsic.exp.17.f32", "0x7FF0000000000000", nullptr, INFINITY},
      {"zelto.intrinsic.exp.17.f32", "0xFFF0000000000000", nullptr, 0.0},
      {"zelto.intrinsic.log.27.f32", "-0.0", nullptr, -INFINITY},
      {"zelto.intrinsic.log.27.f32", "-1.0", nullptr, nan},
      {"zelto.intrinsic.log2.68.f32", "0x7FF8000000000000", nullptr, nan},
      {"zelto.intrinsic.log2.68.f32", "8.0", nullptr, 3.0},
  };
  for (const SpecialCase &c : cases) {
    // The type comes from the end of the name: f64 means double and everything else counts as
    // float, so a case in another format would need a branch of its own.
    const std::string type = llvm::StringRef(c.callee).ends_with("f64") ? "double" : "float";
    EXPECT_TRUE(Fold(c.y ? Binary(c.callee, type, c.x, c.y) : Unary(c.callee, type, c.x)))
        << c.callee << " " << c.x;
    const double got = ReturnedDouble();
    // A NaN is not equal to itself and its sign and payload are left open, so only its kind is
    // checked. Other results must match bit for bit, which makes the square root of -0.0 keep its
    // sign.
    if (std::isnan(c.expected))
      EXPECT_TRUE(std::isnan(got)) << c.callee << "(" << c.x << ") = " << got;
    else
      EXPECT_EQ(Bits(got), Bits(c.expected)) << c.callee << "(" << c.x << ") = " << got;
  }
}

TEST_F(DeterministicConstantFoldingTest, WhatIsNotFolded) {
  // Each @f holds exactly one call, which the count below relies on. In the vector case lane 0
  // could be folded, but a single undefined lane keeps the whole call.
  const char *const texts[] = {
      // A defined callee, an indirect call, a code outside the table.
      "define float @g(float %x) {\n  ret float %x\n}\n"
      "define float @f() {\n  %r = call float @g(float 1.0)\n  ret float %r\n}\n",
      "define float @f(ptr %p) {\n  %r = call float %p(float 1.0)\n  ret float %r\n}\n",
      "declare float @zelto.intrinsic.abs.59.f32(float)\n"
      "define float @f() {\n  %r = call float @zelto.intrinsic.abs.59.f32(float -1.0)\n"
      "  ret float %r\n}\n",
      // One undefined lane.
      "declare <2 x float> @zelto.intrinsic.sin.30.v2f32(<2 x float>)\n"
      "define <2 x float> @f() {\n"
      "  %r = call <2 x float> @zelto.intrinsic.sin.30.v2f32(<2 x float> <float 1.0, float "
      "undef>)\n"
      "  ret <2 x float> %r\n}\n",
      // Formats other than half, bfloat, float and double; scalable vectors.
      "declare x86_fp80 @llvm.sin.f80(x86_fp80)\n"
      "define x86_fp80 @f() {\n  %r = call x86_fp80 @llvm.sin.f80(x86_fp80 "
      "0xK3FFF8000000000000000)\n"
      "  ret x86_fp80 %r\n}\n",
      "declare fp128 @llvm.exp.f128(fp128)\n"
      "define fp128 @f() {\n  %r = call fp128 @llvm.exp.f128(fp128 "
      "0xL00000000000000003FFF000000000000)\n"
      "  ret fp128 %r\n}\n",
      "declare <vscale x 2 x float> @llvm.sin.nxv2f32(<vscale x 2 x float>)\n"
      "define <vscale x 2 x float> @f() {\n"
      "  %r = call <vscale x 2 x float> @llvm.sin.nxv2f32(<vscale x 2 x float> zeroinitializer)\n"
      "  ret <vscale x 2 x float> %r\n}\n",
      // LLVM would fold these with this machine's library.
      "declare { float, float } @llvm.sincos.f32(float)\n"
      "define { float, float } @f() {\n  %r = call { float, float } @llvm.sincos.f32(float 0.5)\n"
      "  ret { float, float } %r\n}\n",
      "declare float @llvm.powi.f32.i32(float, i32)\n"
      "define float @f() {\n  %r = call float @llvm.powi.f32.i32(float 1.5, i32 7)\n"
      "  ret float %r\n}\n",
  };
  for (const char *text : texts) {
    EXPECT_FALSE(Fold(text)) << text;
    EXPECT_EQ(Calls(), 1u) << text;
  }
}

TEST_F(DeterministicConstantFoldingTest, OtherDeclarationsGoToLlvmsFolder) {
  // Counting bits is exact integer work with the same result on any machine, so LLVM's own folder
  // may do it.
  EXPECT_TRUE(
      Fold("declare i32 @llvm.ctpop.i32(i32)\n"
           "define i32 @f() {\n  %r = call i32 @llvm.ctpop.i32(i32 255)\n  ret i32 %r\n}\n"));
  EXPECT_EQ(Calls(), 0u);
}

// A half call is evaluated in single precision and rounded to half.
TEST_F(DeterministicConstantFoldingTest, HalfIsEvaluatedInSinglePrecision) {
  EXPECT_TRUE(Fold(Unary("zelto.intrinsic.sin.30.f16", "half", "0xH3C00")));
  // 0xH3C00 is 1.0 in half precision. The order of rounding matters: the routine's double goes to
  // float first and then to half, and going straight to half could give another result close to a
  // tie.
  llvm::APFloat expected(
      static_cast<float>(*EvaluateFoldingRoutine(kIntrinsicSin, false, 0, 1.0, 0)));
  bool lost;
  expected.convert(llvm::APFloat::IEEEhalf(), llvm::APFloat::rmNearestTiesToEven, &lost);
  EXPECT_TRUE(llvm::cast<llvm::ConstantFP>(Returned())->getValueAPF().bitwiseIsEqual(expected));
}

// After a fold, what used the call folds at once; a call that uses that folds later in the
// same sweep when it comes later, else in the next sweep.
TEST_F(DeterministicConstantFoldingTest, FoldsFollowTheirUsers) {
  // In the first sweep %early has no constant operand yet; %a folds to 8, %twice at once to 16 and
  // %late to 4. The next sweep folds %early to 4, and the sum becomes 8. %early reads %twice ahead
  // of its definition, which the parser accepts; Fold verifies only after the pass, when both have
  // been folded away.
  EXPECT_TRUE(Fold(R"(
declare float @zelto.intrinsic.exp2.16.f32(float)
declare float @zelto.intrinsic.log2.68.f32(float)
define float @f() {
  %early = call float @zelto.intrinsic.log2.68.f32(float %twice)
  %a = call float @zelto.intrinsic.exp2.16.f32(float 3.0)
  %twice = fmul float %a, 2.0
  %late = call float @zelto.intrinsic.log2.68.f32(float %twice)
  %sum = fadd float %early, %late
  ret float %sum
}
)"));
  EXPECT_EQ(Calls(), 0u) << Text();
  EXPECT_EQ(ReturnedDouble(), 8.0);
}

TEST_F(DeterministicConstantFoldingTest, SinCosOfAVectorBecomesTwoArrayStores) {
  EXPECT_TRUE(Fold(R"(
declare void @zelto.intrinsic.sincos.31.v4f32.ptr0.ptr0(<4 x float>, ptr, ptr)
define void @f(ptr %s, ptr %c) {
  call void @zelto.intrinsic.sincos.31.v4f32.ptr0.ptr0(<4 x float> <float 0.0, float 1.0, float 0x7FF0000000000000, float -2.0>, ptr %s, ptr %c)
  ret void
}
)"));
  EXPECT_EQ(Calls(), 0u);
  std::vector<llvm::StoreInst *> stores;
  for (llvm::Instruction &instruction : llvm::instructions(*module->getFunction("f")))
    if (auto *store = llvm::dyn_cast<llvm::StoreInst>(&instruction))
      stores.push_back(store);
  // One store for each output pointer, the sines first. The checks below depend on that order,
  // since stores are collected as they stand in the block.
  ASSERT_EQ(stores.size(), 2u);
  EXPECT_EQ(stores[0]->getPointerOperand(), module->getFunction("f")->getArg(0));
  auto *sines = llvm::cast<llvm::Constant>(stores[0]->getValueOperand());
  auto *cosines = llvm::cast<llvm::Constant>(stores[1]->getValueOperand());
  // The stored values are arrays of four floats and not vectors, so a lane is read as an aggregate
  // element.
  ASSERT_TRUE(sines->getType()->isArrayTy() && cosines->getType()->isArrayTy());
  ASSERT_EQ(sines->getType()->getArrayNumElements(), 4u);
  auto lane = [](llvm::Constant *array, unsigned index) {
    return llvm::cast<llvm::ConstantFP>(array->getAggregateElement(index))->getValueAPF();
  };
  // Lane 1 of the operand is 1.0. The other lanes checked need no routine: the cosine of 0 is 1,
  // and the sine of infinity is NaN.
  const FoldedSinCos one = *EvaluateFoldingSinCos(false, 0, 1.0);
  EXPECT_EQ(lane(sines, 1).convertToFloat(), static_cast<float>(one.sine));
  EXPECT_EQ(lane(cosines, 0).convertToFloat(), 1.0f);
  EXPECT_TRUE(lane(sines, 2).isNaN());
}

// LLVM's folder would evaluate these intrinsics with this machine's library; they fold to
// what the shared module's routines compute, on inputs where the two differ.
TEST_F(DeterministicConstantFoldingTest, LlvmMathIntrinsicsFoldWithTheSharedRoutines) {
  struct Intrinsic {
    const char *name;
    uint32_t code;
    // The lambdas below capture nothing and so convert to this pointer type; they also select the
    // float overloads of the std functions.
    float (*host)(float);
  };
  const Intrinsic intrinsics[] = {
      {"llvm.exp10.f32", kIntrinsicExp10, [](float x) { return ::exp10f(x); }},
      {"llvm.sinh.f32", kIntrinsicSinh, [](float x) { return std::sinh(x); }},
      {"llvm.cosh.f32", kIntrinsicCosh, [](float x) { return std::cosh(x); }},
      {"llvm.atan.f32", kIntrinsicAtan, [](float x) { return std::atan(x); }},
      {"llvm.tan.f32", kIntrinsicTan, [](float x) { return std::tan(x); }},
      {"llvm.sin.f32", kIntrinsicSin, [](float x) { return std::sin(x); }},
      {"llvm.exp.f32", kIntrinsicExp, [](float x) { return std::exp(x); }},
  };
  unsigned differing = 0;
  for (const Intrinsic &intrinsic : intrinsics) {
    // The inputs run from 0.0371 to about 14.8, and the first one on which the two sides differ is
    // enough for an intrinsic.
    for (int step = 1; step < 400; ++step) {
      const float x = 0.0371f * static_cast<float>(step);
      const float ours =
          static_cast<float>(*EvaluateFoldingRoutine(intrinsic.code, false, 0, x, 0));
      // Where both agree, the folded value could not tell which of the two produced it.
      if (ours == intrinsic.host(x))
        continue;
      ++differing;
      char value[32];
      // The literal holds the bits of x widened to double. It is exact, so the parser accepts it
      // as a float, whereas a rounded decimal could name another input.
      std::snprintf(value, sizeof value, "0x%016llX",
                    static_cast<unsigned long long>(Bits(static_cast<double>(x))));
      ASSERT_TRUE(Fold(Unary(intrinsic.name, "float", value))) << intrinsic.name;
      EXPECT_EQ(ReturnedDouble(), static_cast<double>(ours)) << intrinsic.name << "(" << x << ")";
      break;
    }
  }
  // Without this the test would pass without having folded anything if the library matched the
  // routines on each input. One differing intrinsic is enough; the others may agree throughout.
  EXPECT_GT(differing, 0u) << "no input where this machine's library and the routines differ";
}

} // namespace
