// What the provider builds for the optimisation pipeline (finalising clear): the widened
// remainder of floats and halves against fmodf, and the short math bodies of the lowest
// precision against libm, at run time and when the optimiser folds them.
#include "provider_jit.h"

#include "codegen/optimize.h"
#include "intrinsics/math_bodies.h"

#include <llvm/IR/InstIterator.h>
#include <llvm/IR/Instructions.h>

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <thread>

using namespace zelto;
using namespace zelto_test;

namespace {

llvm::Type *Vec(llvm::Type *element, unsigned lanes) {
  return lanes ? static_cast<llvm::Type *>(llvm::FixedVectorType::get(element, lanes)) : element;
}

// The full sweeps over every float run when ZELTO_FULL_MATH_SWEEP is set; otherwise every
// 61st bit pattern (and the special values) is checked.
bool FullSweep() { return std::getenv("ZELTO_FULL_MATH_SWEEP") != nullptr; }

float HalfToFloat(uint16_t h) {
  const uint32_t sign = (h >> 15) & 1, exponent = (h >> 10) & 0x1f, mantissa = h & 0x3ff;
  float value;
  if (exponent == 0)
    value = std::ldexp(static_cast<float>(mantissa), -24);
  else if (exponent == 31)
    value = mantissa ? NAN : INFINITY;
  else
    value = std::ldexp(static_cast<float>(mantissa | 0x400), static_cast<int>(exponent) - 25);
  return sign ? -value : value;
}

// Pairs of floats that reach every path: random bit patterns (mostly huge or tiny
// quotients), quotients around the exactness bound, small quotients, equal magnitudes.
void RemainderPair(Random &random, int i, float &x, float &y) {
  switch (i % 4) {
  case 0:
    x = FloatFromBits(random.Bits32());
    y = FloatFromBits(random.Bits32());
    break;
  case 1: {
    y = FloatFromBits(random.Bits32() & 0xBFFFFFFF);
    const int shift = static_cast<int>(random.Next() % 60);
    x = std::ldexp(random.Float(1.0f, 2.0f), shift) * y;
    if (random.Next() & 1) x = -x;
    break;
  }
  case 2:
    y = random.Float(-10.0f, 10.0f);
    x = std::trunc(random.Float(-1e6f, 1e6f)) * y;
    break;
  default:
    y = random.Float(-100.0f, 100.0f);
    x = random.Float(-1e4f, 1e4f);
    break;
  }
}

bool SameFloat(float a, float b) { return (a != a && b != b) || FloatBits(a) == FloatBits(b); }

} // namespace

// The remainder the pipeline asks for is exact: fmodf's bits for every input, zero results
// carrying the sign of x, in scalars, vectors of three and four lanes and halves.
TEST(WidenedRemainder, MatchesFmodfOverRandomBitPatterns) {
  ProviderJit jit;
  llvm::Module *module = jit.NewModule("remainder");
  llvm::Type *f32 = llvm::Type::getFloatTy(jit.llvm()), *f16 = llvm::Type::getHalfTy(jit.llvm());
  std::vector<std::string> names;
  for (unsigned lanes : {0u, 3u, 4u}) {
    names.push_back("fmod" + std::to_string(lanes));
    jit.AddKernel(*module, names.back(), kIntrinsicFmod, {Vec(f32, lanes), Vec(f32, lanes)});
  }
  names.push_back("fmodh");
  jit.AddKernel(*module, "fmodh", kIntrinsicFmod, {Vec(f16, 4), Vec(f16, 4)});
  ProviderJit::OfferWithFlagClear(*module, Record(4));
  std::vector<Kernel> kernels = jit.Run(module, names);

  Random random(7);
  const int pairs = 1 << 20;
  int mismatches = 0, plainMismatches = 0;
  float a[4], b[4], out[4];
  for (int i = 0; i < pairs && mismatches < 10; ++i) {
    for (int l = 0; l < 4; ++l)
      RemainderPair(random, i * 4 + l, a[l], b[l]);
    const int kernel = i % 3;
    const int lanes = kernel == 0 ? 1 : kernel == 1 ? 3 : 4;
    kernels[kernel](out, a, b, nullptr);
    for (int l = 0; l < lanes; ++l) {
      const float want = fmodf(a[l], b[l]);
      if (!SameFloat(out[l], want) && ++mismatches <= 10)
        ADD_FAILURE() << "fmod(" << a[l] << ", " << b[l] << ") gave " << out[l] << ", fmodf "
                      << want;
      // The remainder taken in double without the exact path and the sign of zero.
      const double x = a[l], y = b[l];
      const float plain = std::fabs(a[l]) < std::fabs(b[l]) ? a[l] : static_cast<float>(x - std::trunc(x / y) * y);
      plainMismatches += !SameFloat(plain, want);
    }
  }
  EXPECT_EQ(mismatches, 0);
  std::printf("remainder: %d calls match fmodf; x - trunc(x/y)*y in double alone differs on %d "
              "lanes\n", pairs, plainMismatches);
  const float edges[][2] = {{-3, 3}, {3, -3}, {-9.36e24f, 1.34e-21f}, {5, INFINITY}, {INFINITY, 2},
                            {1, 0}, {0, 0}, {-0.0f, 1}, {NAN, 1}, {1, NAN}, {FLT_MAX, FLT_MIN},
                            {FLT_MAX, 1e-45f}, {1e-45f, 1e-45f}, {-7e-39f, 3e-45f}};
  for (auto &edge : edges) {
    float x[4] = {edge[0]}, y[4] = {edge[1]};
    kernels[0](out, x, y, nullptr);
    EXPECT_TRUE(SameFloat(out[0], fmodf(edge[0], edge[1])))
        << "fmod(" << edge[0] << ", " << edge[1] << ") gave " << out[0];
  }

  // Halves: computed in float, exact after narrowing.
  int halfMismatches = 0;
  for (int i = 0; i < 1 << 18; ++i) {
    uint16_t h[8];
    for (uint16_t &v : h) v = static_cast<uint16_t>(random.Next());
    uint16_t result[4];
    kernels[3](result, h, h + 4, nullptr);
    for (int l = 0; l < 4; ++l) {
      const float want = fmodf(HalfToFloat(h[l]), HalfToFloat(h[4 + l]));
      if (!SameFloat(HalfToFloat(result[l]), want) && ++halfMismatches <= 5)
        ADD_FAILURE() << "half fmod(" << HalfToFloat(h[l]) << ", " << HalfToFloat(h[4 + l])
                      << ") gave " << HalfToFloat(result[l]) << ", fmodf " << want;
    }
  }
  EXPECT_EQ(halfMismatches, 0);
}

namespace {

struct ShortBody {
  const char *name;
  uint32_t code;
  float (*reference)(float);
  // Largest relative error allowed where libm's result is a normal float; for the
  // logarithms outside |x - 1| < 1/16, where the result nears 0 and the largest absolute
  // error is bounded instead.
  double bound;
  double absoluteNearOne;
};
const ShortBody kShortBodies[] = {
    {"exp", kIntrinsicExp, expf, 2e-5, 0},       {"exp2", kIntrinsicExp2, exp2f, 2e-5, 0},
    {"exp10", kIntrinsicExp10, exp10f, 2e-5, 0}, {"log", kIntrinsicLog, logf, 1e-3, 1e-4},
    {"log2", kIntrinsicLog2, log2f, 1e-3, 1e-4}, {"log10", kIntrinsicLog10, log10f, 1e-3, 1e-4},
};

struct Sweep {
  double maxRelative = 0;
  float worstInput = 0;
  double maxAbsoluteNearOne = 0; // logarithms: |x - 1| < 1/16, where the result is near 0
  double maxRelativeAnywhere = 0; // including that window
  uint64_t specialMismatches = 0;
  float firstSpecialMismatch = 0;
  uint64_t checked = 0;
};

// One slice of the bit patterns [begin, end) by step, eight floats per call.
void SweepSlice(Kernel kernel, const ShortBody &body, uint64_t begin, uint64_t end, uint64_t step,
                Sweep &sweep) {
  float in[8], out[8];
  uint64_t bits = begin;
  while (bits < end) {
    int n = 0;
    for (; n < 8 && bits < end; ++n, bits += step)
      in[n] = FloatFromBits(static_cast<uint32_t>(bits));
    for (int k = n; k < 8; ++k) in[k] = 1.0f;
    kernel(out, in, nullptr, nullptr);
    for (int k = 0; k < n; ++k) {
      const float x = in[k], got = out[k], want = body.reference(x);
      ++sweep.checked;
      const bool logarithm = body.code == kIntrinsicLog || body.code == kIntrinsicLog2 ||
                             body.code == kIntrinsicLog10;
      // Inputs the reduction does not model: subnormal arguments of the logarithms.
      if (logarithm && x != 0 && std::fabs(x) < FLT_MIN)
        continue;
      if (std::fabs(want) >= FLT_MIN)
        sweep.maxRelativeAnywhere = std::max(
            sweep.maxRelativeAnywhere, std::fabs((static_cast<double>(got) - want) / want));
      if (logarithm && std::fabs(x - 1.0f) < 0.0625f && std::isfinite(got)) {
        sweep.maxAbsoluteNearOne = std::max(sweep.maxAbsoluteNearOne, std::fabs(static_cast<double>(got) - want));
        continue;
      }
      if (!std::isfinite(want) || want == 0 || !std::isfinite(got) || got == 0) {
        // Special results must agree exactly, except where the body's result is the
        // nearest subnormal step of a result that libm rounds to zero or the reverse.
        if (!SameFloat(got, want) && !(std::fabs(got) <= FLT_MIN && std::fabs(want) <= FLT_MIN)) {
          if (!sweep.specialMismatches++) sweep.firstSpecialMismatch = x;
        }
        continue;
      }
      if (std::fabs(want) < FLT_MIN)
        continue; // subnormal results: a few subnormal steps, see the special check
      const double relative = std::fabs((static_cast<double>(got) - want) / want);
      if (relative > sweep.maxRelative) {
        sweep.maxRelative = relative;
        sweep.worstInput = x;
      }
    }
  }
}

} // namespace

// The short bodies against libm over every float (or every 61st bit pattern): the largest
// relative error where the result is a normal float, and the special results.
TEST(ShortMathBodies, AccuracyAgainstLibmOverAllFloats) {
  ProviderJit jit;
  llvm::Module *module = jit.NewModule("short");
  llvm::Type *v8 = Vec(llvm::Type::getFloatTy(jit.llvm()), 8);
  std::vector<std::string> names;
  for (const ShortBody &body : kShortBodies) {
    names.push_back(body.name);
    jit.AddKernel(*module, body.name, body.code, {v8});
  }
  ProviderJit::OfferWithFlagClear(*module, Record(4, /*precision=*/3, /*mode=*/0));
  for (llvm::Function &f : *module)
    if (f.getName().starts_with("zelto.intrinsic."))
      EXPECT_TRUE(f.hasInternalLinkage() && f.hasFnAttribute(llvm::Attribute::InlineHint));
  std::vector<Kernel> kernels = jit.Run(module, names);

  const uint64_t step = FullSweep() ? 1 : 61;
  const unsigned threads = FullSweep() ? 8 : 2;
  for (size_t b = 0; b < names.size(); ++b) {
    std::vector<Sweep> parts(threads);
    std::vector<std::thread> workers;
    const uint64_t total = uint64_t{1} << 32, slice = (total / threads / step) * step;
    for (unsigned t = 0; t < threads; ++t)
      workers.emplace_back([&, t] {
        SweepSlice(kernels[b], kShortBodies[b], t * slice, t + 1 == threads ? total : (t + 1) * slice,
                   step, parts[t]);
      });
    for (std::thread &worker : workers) worker.join();
    Sweep sweep;
    for (const Sweep &part : parts) {
      if (part.maxRelative > sweep.maxRelative) {
        sweep.maxRelative = part.maxRelative;
        sweep.worstInput = part.worstInput;
      }
      sweep.maxAbsoluteNearOne = std::max(sweep.maxAbsoluteNearOne, part.maxAbsoluteNearOne);
      sweep.maxRelativeAnywhere = std::max(sweep.maxRelativeAnywhere, part.maxRelativeAnywhere);
      if (!sweep.specialMismatches && part.specialMismatches)
        sweep.firstSpecialMismatch = part.firstSpecialMismatch;
      sweep.specialMismatches += part.specialMismatches;
      sweep.checked += part.checked;
    }
    std::printf("%-6s %llu floats: max relative error %.3g (at %.9g), %.3g including "
                "|x - 1| < 1/16, max absolute error there %.3g; special mismatches %llu\n",
                kShortBodies[b].name, static_cast<unsigned long long>(sweep.checked),
                sweep.maxRelative, sweep.worstInput, sweep.maxRelativeAnywhere,
                sweep.maxAbsoluteNearOne, static_cast<unsigned long long>(sweep.specialMismatches));
    EXPECT_LE(sweep.maxRelative, kShortBodies[b].bound) << kShortBodies[b].name;
    EXPECT_LE(sweep.maxAbsoluteNearOne, kShortBodies[b].absoluteNearOne) << kShortBodies[b].name;
    EXPECT_EQ(sweep.specialMismatches, 0u)
        << kShortBodies[b].name << " first at " << sweep.firstSpecialMismatch;
  }
}

namespace {
struct Special {
  const char *name;
  uint32_t code;
  float x, y, want;
};
} // namespace

// The special results the bodies promise, in the default mode; fast mode ends log2 at the
// polynomial, without selects.
TEST(ShortMathBodies, SpecialValuesAndFastMode) {
  const float q0 = 1.0000026226043701f;
  const Special specials[] = {
      {"log2", kIntrinsicLog2, 0.0f, 0, -INFINITY},     {"log2", kIntrinsicLog2, -0.0f, 0, -INFINITY},
      {"log2", kIntrinsicLog2, -1.0f, 0, NAN},          {"log2", kIntrinsicLog2, INFINITY, 0, INFINITY},
      {"log2", kIntrinsicLog2, NAN, 0, NAN},            {"log", kIntrinsicLog, 0.0f, 0, -INFINITY},
      {"exp", kIntrinsicExp, INFINITY, 0, INFINITY},    {"exp", kIntrinsicExp, NAN, 0, NAN},
      {"exp", kIntrinsicExp, -INFINITY, 0, 0.0f},       {"exp", kIntrinsicExp, 1e10f, 0, INFINITY},
      {"exp", kIntrinsicExp, -1e10f, 0, 0.0f},          {"exp2", kIntrinsicExp2, -200.0f, 0, 0.0f},
      {"exp2", kIntrinsicExp2, -127.0f, 0, std::ldexp(1.0f, -127) * q0},
      {"exp2", kIntrinsicExp2, 3e9f, 0, INFINITY},      {"exp10", kIntrinsicExp10, 39.0f, 0, INFINITY},
      {"fmod", kIntrinsicFmod, 5.0f, INFINITY, 5.0f},   {"fmod", kIntrinsicFmod, INFINITY, 2.0f, NAN},
      {"fmod", kIntrinsicFmod, 1.0f, 0.0f, NAN},        {"fmod", kIntrinsicFmod, -3.0f, 3.0f, -0.0f},
      {"fmod", kIntrinsicFmod, 7.5f, 2.0f, 1.5f},
  };
  ProviderJit jit;
  llvm::Module *module = jit.NewModule("specials");
  llvm::Type *f32 = llvm::Type::getFloatTy(jit.llvm());
  std::vector<std::string> names;
  for (const char *name : {"log2", "log", "exp", "exp2", "exp10"})
    jit.AddKernel(*module, name, GetIntrinsicCodeByOperation(name), {f32}), names.push_back(name);
  jit.AddKernel(*module, "fmod", kIntrinsicFmod, {f32, f32});
  names.push_back("fmod");
  ProviderJit::OfferWithFlagClear(*module, Record(4, 3, 0));
  std::vector<Kernel> kernels = jit.Run(module, names);
  for (const Special &s : specials) {
    const size_t k = std::find(names.begin(), names.end(), s.name) - names.begin();
    float out = 0;
    kernels[k](&out, &s.x, &s.y, nullptr);
    EXPECT_TRUE(SameFloat(out, s.want)) << s.name << "(" << s.x << ", " << s.y << ") gave " << out
                                        << ", want " << s.want;
  }

  // Declined: finalising, other precisions, double results.
  llvm::Module *declined = jit.NewModule("declined");
  llvm::Function *exp = llvm::Function::Create(llvm::FunctionType::get(f32, {f32}, false),
                                               llvm::GlobalValue::ExternalLinkage,
                                               "zelto.intrinsic.exp.17.f32", *declined);
  llvm::Type *f64 = llvm::Type::getDoubleTy(jit.llvm());
  llvm::Function *logd = llvm::Function::Create(llvm::FunctionType::get(f64, {f64}, false),
                                                llvm::GlobalValue::ExternalLinkage,
                                                "zelto.intrinsic.log.27.f64", *declined);
  EXPECT_FALSE(ImplementMathFunction(*exp, Record(4, 3), true));
  EXPECT_FALSE(ImplementMathFunction(*exp, Record(4, 1), false));
  EXPECT_FALSE(ImplementMathFunction(*exp, Record(4, 2), false));
  EXPECT_FALSE(ImplementMathFunction(*logd, Record(4, 3), false));

  llvm::Function *fastLog = llvm::Function::Create(llvm::FunctionType::get(f32, {f32}, false),
                                                   llvm::GlobalValue::ExternalLinkage,
                                                   "zelto.intrinsic.log2.68.f32", *declined);
  ASSERT_TRUE(ImplementMathFunction(*fastLog, Record(4, 3, 3), false));
  for (llvm::Instruction &i : llvm::instructions(*fastLog))
    EXPECT_FALSE(llvm::isa<llvm::SelectInst>(i));
}

namespace {
struct FoldInput {
  const char *name;
  float x;
};
} // namespace

// With constant arguments the optimiser folds the bodies at level 2; the values it folds to
// are those the same bodies compute at run time.
TEST(ShortMathBodies, ConstantFoldingAtLevelTwoGivesTheRunTimeValues) {
  const float inputs[] = {INFINITY, -INFINITY, NAN, 0.0f, -0.0f, 1e-45f, -1e-45f, 1e-39f,
                          -3e-39f, FLT_MAX, -FLT_MAX, 1.0f, -1.0f, 0.5f, 88.5f, -87.0f, -104.0f,
                          3e9f, -3e9f, 38.5f, -44.9f, 127.0f, -127.0f, -126.5f};
  ProviderJit jit;
  llvm::LLVMContext &c = jit.llvm();
  llvm::Type *f32 = llvm::Type::getFloatTy(c), *ptr = llvm::PointerType::getUnqual(c);
  const char *operations[] = {"exp", "exp2", "exp10", "log", "log2", "log10", "fmod"};
  for (int folded = 0; folded < 2; ++folded) {
    // folded: the inputs are constants in the IR; otherwise loaded from memory.
    llvm::Module *module = jit.NewModule(folded ? "folded" : "loaded");
    auto *kernel = llvm::Function::Create(
        llvm::FunctionType::get(llvm::Type::getVoidTy(c), {ptr, ptr, ptr, ptr}, false),
        llvm::GlobalValue::ExternalLinkage, "all", *module);
    FunctionBodyBuilder builder(llvm::BasicBlock::Create(c, "entry", kernel));
    unsigned slot = 0;
    for (const char *operation : operations)
      for (size_t i = 0; i < sizeof inputs / sizeof *inputs; ++i, ++slot) {
        auto operand = [&](float constant, unsigned index) -> llvm::Value * {
          if (folded)
            return llvm::ConstantFP::get(f32, constant);
          return builder.ir.CreateLoad(f32, builder.ir.CreateConstGEP1_32(
                                                f32, kernel->getArg(1), 2 * (slot) + index));
        };
        std::vector<llvm::Value *> operands{operand(inputs[i], 0)};
        if (std::string(operation) == "fmod")
          operands.push_back(operand(inputs[(i * 7 + 3) % (sizeof inputs / sizeof *inputs)], 1));
        llvm::Value *value =
            EmitCodedIntrinsic(builder, GetIntrinsicCodeByOperation(operation), operands);
        builder.ir.CreateStore(value, builder.ir.CreateConstGEP1_32(f32, kernel->getArg(0), slot));
      }
    builder.ir.CreateRetVoid();
    ProviderJit::OfferWithFlagClear(*module, Record(4, 3, 0));
    OptimizationRequest request;
    request.level = 2;
    OptimizeModule(*module, jit.hostMachine(), nullptr, nullptr, request);
    if (folded) {
      // Nothing is left to compute: every store writes a constant.
      for (llvm::Instruction &i : llvm::instructions(*module->getFunction("all")))
        if (auto *store = llvm::dyn_cast<llvm::StoreInst>(&i))
          EXPECT_TRUE(llvm::isa<llvm::Constant>(store->getValueOperand())) << PrintValue(*store);
    }
    std::vector<float> arguments(2 * slot);
    for (unsigned s = 0, n = sizeof inputs / sizeof *inputs; s < slot; ++s) {
      arguments[2 * s] = inputs[s % n];
      arguments[2 * s + 1] = inputs[((s % n) * 7 + 3) % n];
    }
    static std::vector<float> runTime;
    std::vector<float> results(slot);
    jit.Run(module, {"all"})[0](results.data(), arguments.data(), nullptr, nullptr);
    if (!folded) {
      runTime = results;
      continue;
    }
    for (unsigned s = 0; s < slot; ++s)
      EXPECT_TRUE(SameFloat(results[s], runTime[s]))
          << operations[s / (sizeof inputs / sizeof *inputs)] << "("
          << inputs[s % (sizeof inputs / sizeof *inputs)] << "): folded " << results[s]
          << ", at run time " << runTime[s];
  }
}
