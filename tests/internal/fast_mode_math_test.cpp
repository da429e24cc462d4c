// The fast floating-point mode and the system's exact math code: loops over the vector math
// routines finalised in mode 3, with and without the optimisation pipeline, run on this host
// and held to each routine's accuracy class on the inputs that test their argument
// reductions and double-double steps.
#include "provider_jit.h"

#include "codegen/optimize.h"

#include <algorithm>
#include <cmath>
#include <cstring>

using namespace zelto;
using namespace zelto_test;

namespace {

constexpr int kFastMode = 3;

// How the routines reach the module before the last finalisation.
enum class Flow {
  Provider,         // asked as the pipeline asks (the flag clear), then finalised: no pass runs
  Pipeline,         // the level-2 pipeline, then finalised
  FinalizeFirst,    // finalised, the level-2 pipeline, finalised again
  ProviderPipeline, // asked with the flag clear before the level-2 pipeline, then finalised:
                    // the routines inlined early meet every pass, which rebuilds a few of
                    // their instructions without the tag
};
const char *FlowName(Flow flow) {
  switch (flow) {
  case Flow::Provider: return "provider";
  case Flow::Pipeline: return "pipeline";
  case Flow::FinalizeFirst: return "finalize-first";
  default: return "provider-pipeline";
  }
}

enum Operation { kSin, kCos, kSincos, kExp, kLog, kPow, kFmod, kOperationCount };
const char *const kOperationNames[] = {"sin", "cos", "sincos", "exp", "log", "pow", "fmod"};
const uint32_t kOperationCodes[] = {kIntrinsicSin, kIntrinsicCos, kIntrinsicSincos,
                                    kIntrinsicExp, kIntrinsicLog, kIntrinsicPow,
                                    kIntrinsicFmod};

// Every kernel is void name(ptr out0, ptr out1, ptr in0, ptr in1, i64 n): a loop over n
// elements, lanes at a time (one for a scalar), calling the operation on what it loads from
// in0 (and in1) and storing the result at out0 (sincos: the sines at out0, the cosines at
// out1). The front end's own code holds no floating-point arithmetic.
void AddLoopKernel(llvm::Module &module, const std::string &name, Operation operation,
                   llvm::Type *element, unsigned lanes) {
  llvm::LLVMContext &c = module.getContext();
  llvm::Type *ptr = llvm::PointerType::getUnqual(c), *i64 = llvm::Type::getInt64Ty(c);
  auto *kernel = llvm::Function::Create(
      llvm::FunctionType::get(llvm::Type::getVoidTy(c), {ptr, ptr, ptr, ptr, i64}, false),
      llvm::GlobalValue::ExternalLinkage, name, module);
  llvm::BasicBlock *entry = llvm::BasicBlock::Create(c, "entry", kernel);
  llvm::BasicBlock *loop = llvm::BasicBlock::Create(c, "loop", kernel);
  llvm::BasicBlock *exit = llvm::BasicBlock::Create(c, "exit", kernel);
  llvm::IRBuilder<>(entry).CreateBr(loop);
  FunctionBodyBuilder builder(loop);
  llvm::IRBuilderBase &ir = builder.ir;
  llvm::PHINode *index = ir.CreatePHI(i64, 2);
  llvm::Type *type = lanes ? llvm::FixedVectorType::get(element, lanes) : element;
  auto at = [&](unsigned argument) {
    return ir.CreateGEP(element, kernel->getArg(argument), index);
  };
  auto load = [&](unsigned argument) {
    return ir.CreateAlignedLoad(type, at(argument), llvm::MaybeAlign(element->getPrimitiveSizeInBits() / 8));
  };
  std::vector<llvm::Value *> operands = {load(2)};
  if (operation == kPow || operation == kFmod)
    operands.push_back(load(3));
  if (operation == kSincos)
    operands.insert(operands.end(), {at(0), at(1)});
  llvm::CallInst *call = EmitCodedIntrinsic(builder, kOperationCodes[operation], operands);
  if (operation != kSincos)
    ir.CreateAlignedStore(call, at(0), llvm::MaybeAlign(element->getPrimitiveSizeInBits() / 8));
  llvm::Value *next = ir.CreateAdd(index, ir.getInt64(lanes ? lanes : 1));
  ir.CreateCondBr(ir.CreateICmpULT(next, kernel->getArg(4)), loop, exit);
  index->addIncoming(ir.getInt64(0), entry);
  index->addIncoming(next, loop);
  llvm::IRBuilder<>(exit).CreateRetVoid();
}

// ---- inputs and references ----

// Inputs of one operation in double, rounded to the element type where it is float.
struct Inputs {
  std::vector<double> x, y;
};

template <typename T> T NextUp(T value, int steps) {
  for (; steps > 0; --steps)
    value = std::nextafter(value, static_cast<T>(INFINITY));
  for (; steps < 0; ++steps)
    value = std::nextafter(value, static_cast<T>(-INFINITY));
  return value;
}

// A value of magnitude 2^low to 2^high with a random significand and sign.
template <typename T> T Spread(Random &random, int low, int high) {
  const int exponent = low + static_cast<int>(random.Next() % static_cast<uint64_t>(high - low + 1));
  const double significand = 1.0 + static_cast<double>(random.Next() >> 11) * 0x1p-53;
  const double value = std::ldexp(significand, exponent);
  return static_cast<T>((random.Next() & 1) ? -value : value);
}

template <typename T> double Uniform(Random &random, double low, double high) {
  return static_cast<T>(low + (high - low) * static_cast<double>(random.Next() >> 11) * 0x1p-53);
}

// sin, cos: neighbours of multiples of pi/2 (where the reduced argument nearly cancels),
// large arguments (the wide and table-driven reductions) and ordinary ones. exp: around
// multiples of ln 2 and across the range. log: around 1, across the normal range and
// subnormals. pow: bases near 1 with large exponents (where the logarithm's low part
// matters), ordinary and negative bases with integral exponents; results stay finite.
template <typename T> Inputs MakeInputs(Operation operation, size_t count) {
  Random random(0x5eed + operation);
  const bool single = sizeof(T) == 4;
  const int digits = single ? 24 : 53;
  const double maxExp = single ? 88.0 : 709.0, minExp = single ? -87.0 : -708.0;
  Inputs in;
  while (in.x.size() < count) {
    const size_t i = in.x.size();
    double x = 0, y = 0;
    switch (operation) {
    case kSin: case kCos: case kSincos:
      if (i % 4 == 0) {
        const double k = static_cast<double>(random.Next() % (single ? (1u << 22) : (1u << 30)) + 1);
        x = NextUp(static_cast<T>(k * M_PI_2), static_cast<int>(random.Next() % 5) - 2);
      } else if (i % 4 == 1) {
        x = Spread<T>(random, 7, single ? 100 : 900);
      } else {
        x = Uniform<T>(random, -1e4, 1e4);
      }
      break;
    case kExp:
      if (i % 2 == 0) {
        const double k = static_cast<double>(static_cast<int64_t>(random.Next() % 250) - 124);
        x = NextUp(static_cast<T>(k * M_LN2), static_cast<int>(random.Next() % 5) - 2);
      } else {
        x = Uniform<T>(random, minExp, maxExp);
      }
      break;
    case kLog:
      if (i % 3 == 0)
        x = NextUp(static_cast<T>(1), static_cast<int>(random.Next() % 4001) - 2000);
      else if (i % 3 == 1)
        x = std::fabs(Spread<T>(random, single ? -126 : -1022, single ? 127 : 1023));
      else
        x = std::fabs(Spread<T>(random, single ? -149 : -1074, single ? -127 : -1023));
      break;
    case kFmod: {
      // Finite bit patterns (mostly huge or tiny quotients), quotients around 2^(digits + 4)
      // where a remainder taken through the quotient stops being exact, small quotients.
      auto finite = [&] {
        for (;;) {
          T value;
          const uint64_t bits = random.Next();
          std::memcpy(&value, &bits, sizeof value);
          if (std::isfinite(value) && value != 0)
            return value;
        }
      };
      y = finite();
      if (i % 3 == 0)
        x = finite();
      else if (i % 3 == 1)
        x = static_cast<T>(std::ldexp(Uniform<T>(random, 1, 2), digits + static_cast<int>(random.Next() % 9)) * y);
      else
        x = static_cast<T>(Uniform<T>(random, -1000, 1000) * y);
      if (!std::isfinite(x))
        x = finite();
      break;
    }
    default: {
      if (i % 3 == 0) {
        x = NextUp(static_cast<T>(1), static_cast<int>(random.Next() % 2001) - 1000);
        // |y log x| up to about 60: y far beyond what a plain logarithm carries.
        const double limit = 60.0 / std::fabs(std::log(x));
        y = Uniform<T>(random, -limit, limit);
      } else if (i % 3 == 1) {
        x = Uniform<T>(random, 0.01, 100);
        const double limit = 60.0 / std::fabs(std::log(x));
        y = Uniform<T>(random, -std::min(limit, 1e6), std::min(limit, 1e6));
      } else {
        x = Uniform<T>(random, -20, -0.05);
        y = static_cast<double>(static_cast<int64_t>(random.Next() % 41) - 20);
      }
      break;
    }
    }
    in.x.push_back(x);
    in.y.push_back(y);
  }
  return in;
}

// The exact value's distance from the result in units in the last place of the element type.
template <typename T> double UlpError(T got, long double want) {
  if (std::isnan(got) || std::isinf(got))
    return std::isinf(got) && std::isinf(static_cast<T>(want)) && (got > 0) == (want > 0) ? 0 : INFINITY;
  const int minExponent = sizeof(T) == 4 ? -149 : -1074;
  const int digits = sizeof(T) == 4 ? 24 : 53;
  int exponent = 0;
  std::frexp(static_cast<T>(want), &exponent);
  const long double ulp = std::ldexp(1.0L, std::max(exponent - digits, minExponent));
  return static_cast<double>(std::fabs(static_cast<long double>(got) - want) / ulp);
}

long double Reference(Operation operation, long double x, long double y, bool cosine) {
  switch (operation) {
  case kSin: return sinl(x);
  case kCos: return cosl(x);
  case kSincos: return cosine ? cosl(x) : sinl(x);
  case kExp: return expl(x);
  case kLog: return logl(x);
  case kFmod: return fmodl(x, y);
  default: return powl(x, y);
  }
}

// ---- running the kernels ----

using LoopKernel = void (*)(void *out0, void *out1, const void *in0, const void *in1, int64_t n);

constexpr size_t kCount = 2048;
const unsigned kLaneCounts[] = {0, 4, 8, 16};

struct Worst {
  double error = 0;
  double x = 0, y = 0;
  bool cosine = false;
};

// Each operation at each lane count, brought through the flow in one module and run over
// every input; the worst error of each kernel, in the order they were made.
template <typename T> std::vector<Worst> RunFlow(ProviderJit &jit, Flow flow, const std::string &tag) {
  llvm::Type *element = sizeof(T) == 4 ? llvm::Type::getFloatTy(jit.llvm())
                                       : llvm::Type::getDoubleTy(jit.llvm());
  llvm::Module *module = jit.NewModule(tag);
  std::vector<std::string> names;
  for (int operation = 0; operation < kOperationCount; ++operation)
    for (unsigned lanes : kLaneCounts) {
      names.push_back(tag + "." + kOperationNames[operation] + "." + std::to_string(lanes));
      AddLoopKernel(*module, names.back(), static_cast<Operation>(operation), element, lanes);
    }

  const TargetMachineRecord &record = jit.hostMachine();
  OptimizationRequest level2;
  level2.level = 2;
  switch (flow) {
  case Flow::Provider:
    ProviderJit::OfferWithFlagClear(*module, record);
    FinalizeModule(*module, record);
    break;
  case Flow::Pipeline:
    OptimizeModule(*module, record, nullptr, nullptr, level2);
    FinalizeModule(*module, record);
    break;
  case Flow::FinalizeFirst:
    FinalizeModule(*module, record);
    OptimizeModule(*module, record, nullptr, nullptr, level2);
    FinalizeModule(*module, record);
    break;
  case Flow::ProviderPipeline:
    ProviderJit::OfferWithFlagClear(*module, record);
    OptimizeModule(*module, record, nullptr, nullptr, level2);
    FinalizeModule(*module, record);
    break;
  }
  for (llvm::Function &f : *module)
    EXPECT_FALSE(f.isDeclaration() && f.getName().starts_with("zelto.intrinsic."))
        << f.getName().str() << " has no body";
  std::vector<Kernel> kernels = jit.Run(module, names);

  std::vector<Worst> worst;
  for (int operation = 0; operation < kOperationCount; ++operation) {
    const Operation op = static_cast<Operation>(operation);
    const Inputs inputs = MakeInputs<T>(op, kCount);
    std::vector<T> x(inputs.x.begin(), inputs.x.end()), y(inputs.y.begin(), inputs.y.end());
    for (size_t l = 0; l < std::size(kLaneCounts); ++l) {
      std::vector<T> out0(kCount, T(-7)), out1(kCount, T(-7));
      auto kernel = reinterpret_cast<LoopKernel>(kernels[worst.size()]);
      if (!kernel) {
        ADD_FAILURE() << names[worst.size()] << " was not compiled";
        worst.emplace_back();
        continue;
      }
      kernel(out0.data(), out1.data(), x.data(), y.data(), static_cast<int64_t>(kCount));
      Worst w;
      for (size_t i = 0; i < kCount; ++i)
        for (bool cosine : {false, true}) {
          if (cosine && op != kSincos)
            continue;
          const T got = cosine ? out1[i] : out0[i];
          const double error = UlpError<T>(got, Reference(op, x[i], y[i], cosine));
          if (!(error <= w.error))
            w = {error, static_cast<double>(x[i]), static_cast<double>(y[i]), cosine};
        }
      worst.push_back(w);
    }
  }
  return worst;
}

// The accuracy class of the routines the precision selects: 1.0 ulp first at precision 1,
// 3.5 ulp first otherwise (exp and pow have only 1.0-ulp routines, held to the looser class).
// The remainder is exact.
double ClassBound(Operation operation, int precision) {
  if (operation == kFmod)
    return 0;
  return precision == 1 ? 1.0 : 3.5;
}

template <typename T> void CheckEveryFlow(int cpu, int precision) {
  ProviderJit jit(cpu, precision, kFastMode);
  for (Flow flow : {Flow::Provider, Flow::Pipeline, Flow::FinalizeFirst, Flow::ProviderPipeline}) {
    const std::string tag = std::string(FlowName(flow)) + (sizeof(T) == 4 ? ".f" : ".d");
    const std::vector<Worst> worst = RunFlow<T>(jit, flow, tag);
    size_t k = 0;
    for (int operation = 0; operation < kOperationCount; ++operation)
      for (unsigned lanes : kLaneCounts) {
        const Worst &w = worst[k++];
        EXPECT_LE(w.error, ClassBound(static_cast<Operation>(operation), precision))
            << FlowName(flow) << " " << kOperationNames[operation] << (w.cosine ? " (cosine)" : "")
            << " of " << (lanes ? std::to_string(lanes) : std::string("scalar")) << " lanes: "
            << w.error << " ulp at x = " << std::hexfloat << w.x << ", y = " << w.y
            << std::defaultfloat;
      }
  }
}

// The x86 CPU codes of this host, each at both precisions.
template <typename T> void CheckEveryHostConfig() {
  for (int cpu : {4, 6})
    for (int precision : {0, 1}) {
      if (!HostRunsX86Cpu(cpu))
        continue;
      SCOPED_TRACE("cpu " + std::to_string(cpu) + " precision " + std::to_string(precision));
      CheckEveryFlow<T>(cpu, precision);
    }
}

} // namespace

// In fast mode the front end's arithmetic is relaxed, the routines' own is not: each loop
// computes what its routine's class promises on inputs where a relaxed argument reduction or
// a folded error term is far off, whichever way the routines reach the module.
TEST(FastModeMath, VectorMathLoopsKeepTheirAccuracyClass) { CheckEveryHostConfig<float>(); }

TEST(FastModeMath, DoubleVectorMathLoopsKeepTheirAccuracyClass) {
  CheckEveryHostConfig<double>();
}
