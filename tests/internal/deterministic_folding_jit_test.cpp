// What Deterministic Constant Folding folds against what the module computes at run time:
// each math operation on constants is folded, and the same operation on loaded values gets
// its body from the intrinsic provider as the pipeline asks for it and runs on this host. In
// deterministic mode the two must be the same bits, scalar and vector, at every precision.
#include "provider_jit.h"

#include "passes/deterministic_constant_folding.h"
#include "tests/support/folded_operations.h"

#include <llvm/IR/Constants.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

using namespace zelto;
using namespace zelto_test;

namespace {

using Operation = FoldedOperation;

// Two of these values, 1e-40 and -7e-42, are denormal floats, and signed zeros, infinities and NaN
// are present too. For an exponential, 88.7 still fits a float while -104 gives less than half the
// smallest denormal.
const float kEdges[] = {0.0f, -0.0f,  INFINITY, -INFINITY, NAN,   1.0f,  -1.0f,   0.5f,  -2.5f,
                        3.0f, 1e-40f, -7e-42f,  3.4e38f,   1e30f, 88.7f, -104.0f, 1e-7f, 100.0f};
// Pairs for the operations of two operands: C99's special cases of pow, fmod and atan2.
const float kPairs[][2] = {{NAN, 0.0f},      {NAN, -0.0f},     {1.0f, NAN},  {-1.0f, INFINITY},
                           {5.0f, INFINITY}, {INFINITY, 2.0f}, {5.0f, 0.0f}, {-8.0f, 0.5f},
                           {-0.0f, -3.0f},   {0.0f, -0.0f}};
// kInputs must stay a multiple of kLanes, because the vector loops read index + lane without a
// bounds check: 48 inputs make 12 groups of four.
constexpr unsigned kLanes = 4;
constexpr unsigned kInputs = 48; // per operand: the edges, then random values

// Indexes 0 to 17 give the edges, with the second operand shifted by five places: index 0 pairs
// 0.0 with 1.0, and index 13 wraps round to pair 1e30 with 0.0.
float Input(const Operation &operation, unsigned index, unsigned operand, Random &random) {
  if (index < std::size(kEdges))
    return kEdges[(index + 5 * operand) % std::size(kEdges)];
  // The edges were handled above, so the unsigned subtraction cannot wrap. For two operands,
  // indexes 18 to 27 take the ten pairs and 20 random inputs remain; with one operand, 30 remain.
  if (operation.operands == 2 && index - std::size(kEdges) < std::size(kPairs))
    return kPairs[index - std::size(kEdges)][operand];
  const float value =
      random.Float(static_cast<float>(operation.low), static_cast<float>(operation.high));
  // The divisor of fmod gets a random sign, whatever range the operation states. The extra random
  // number is drawn for that operand alone, because && stops at the first false condition.
  return operand == 1 && operation.code == kIntrinsicFmod && (random.Next() & 1) ? -value : value;
}

// f(out) storing the operation on constants: one scalar store per input, one vector store per
// group of four inputs.
llvm::Function *AddFoldedKernel(llvm::Module &module, const std::string &name,
                                const Operation &operation,
                                const std::vector<std::vector<float>> &inputs, bool vector) {
  llvm::LLVMContext &c = module.getContext();
  llvm::Type *f32 = llvm::Type::getFloatTy(c);
  auto *kernel = llvm::Function::Create(
      llvm::FunctionType::get(llvm::Type::getVoidTy(c), {llvm::PointerType::getUnqual(c)}, false),
      llvm::GlobalValue::ExternalLinkage, name, module);
  FunctionBodyBuilder builder(llvm::BasicBlock::Create(c, "entry", kernel));
  const unsigned step = vector ? kLanes : 1;
  for (unsigned index = 0; index < kInputs; index += step) {
    std::vector<llvm::Value *> operands;
    for (unsigned operand = 0; operand < operation.operands; ++operand) {
      std::vector<llvm::Constant *> lanes;
      for (unsigned lane = 0; lane < step; ++lane)
        lanes.push_back(llvm::ConstantFP::get(f32, inputs[operand][index + lane]));
      operands.push_back(vector ? llvm::ConstantVector::get(lanes) : lanes[0]);
    }
    llvm::CallInst *call = EmitCodedIntrinsic(builder, operation.code, operands);
    // The index counts floats, so the vector starting at input 4 lands 16 bytes into the output.
    // Alignment 1 is stated because the caller passes a plain float array, while a store of four
    // floats would otherwise assume 16-byte alignment.
    builder.ir.CreateAlignedStore(
        call, builder.ir.CreateConstGEP1_32(f32, kernel->getArg(0), index), llvm::MaybeAlign(1));
  }
  builder.ir.CreateRetVoid();
  return kernel;
}

struct Setting {
  int32_t cpu, precision, mode, platform;
};

// Folded and run for one setting; the folded kernel must have no call left.
void CompareFoldedWithRunTime(const Setting &setting) {
  const TargetMachineRecord record =
      Record(setting.cpu, setting.precision, setting.mode, setting.platform);
  ProviderJit jit;
  llvm::Module *folded = jit.NewModule("folded");
  llvm::Module *computed = jit.NewModule("computed");
  // The seed leaves out the cpu, so a failure repeats with the same inputs, and the settings {4,
  // 0, 2, 2} and {3, 0, 2, 2} both start from seed 2.
  Random random(static_cast<uint64_t>(setting.precision * 7 + setting.platform));
  std::vector<std::string> names;
  // Indexed by operation, then operand, then input.
  std::vector<std::vector<std::vector<float>>> inputs;
  for (const Operation &operation : kFoldedOperations) {
    // The values are drawn once per operation, before the loop over scalar and vector, so that
    // both forms see the same inputs.
    std::vector<std::vector<float>> values(operation.operands);
    for (unsigned operand = 0; operand < operation.operands; ++operand)
      for (unsigned index = 0; index < kInputs; ++index)
        values[operand].push_back(Input(operation, index, operand, random));
    inputs.push_back(values);
    const std::string op = GetIntrinsicInfo(operation.code)->operation;
    // Scalar comes before vector, and the comparison below relies on it: it finds the operation as
    // k / 2 and the form as k % 2.
    for (bool vector : {false, true}) {
      const std::string name = op + (vector ? "_v4" : "_f1");
      AddFoldedKernel(*folded, "folded_" + name, operation, values, vector);
      llvm::Type *f32 = llvm::Type::getFloatTy(jit.llvm());
      llvm::Type *type =
          vector ? static_cast<llvm::Type *>(llvm::FixedVectorType::get(f32, kLanes)) : f32;
      jit.AddKernel(*computed, "computed_" + name, operation.code,
                    std::vector<llvm::Type *>(operation.operands, type));
      names.push_back(name);
    }
  }

  DeterministicConstantFoldingPass pass(record);
  llvm::FunctionAnalysisManager analyses;
  for (llvm::Function &function : *folded)
    if (!function.isDeclaration()) {
      // The pass is called directly with a manager in which no analysis is registered, so this
      // works only as long as the pass requests none.
      pass.run(function, analyses);
      // The kernels have a single block, so the entry block is the whole body. A call left here
      // would have the comparison below test run-time code against run-time code.
      for (llvm::Instruction &instruction : function.getEntryBlock())
        ASSERT_FALSE(llvm::isa<llvm::CallInst>(instruction))
            << function.getName().str() << " kept " << PrintValue(instruction);
    }
  ProviderJit::OfferWithFlagClear(*computed, record);
  zelto::FinalizeModule(*computed, record);

  std::vector<std::string> foldedNames, computedNames;
  for (const std::string &name : names) {
    foldedNames.push_back("folded_" + name);
    computedNames.push_back("computed_" + name);
  }
  std::vector<Kernel> foldedKernels = jit.Run(folded, foldedNames);
  std::vector<Kernel> computedKernels = jit.Run(computed, computedNames);
  unsigned mismatches = 0;
  for (size_t k = 0; k < names.size(); ++k) {
    // For example, k = 5 is the vector form of the third operation.
    const std::vector<std::vector<float>> &values = inputs[k / 2];
    const unsigned step = k % 2 ? kLanes : 1;
    float constants[kInputs];
    // One call fills all 48 results, as the inputs are constants inside the kernel; the computed
    // kernel is instead called once per input or group of four.
    foldedKernels[k](constants, nullptr, nullptr, nullptr);
    for (unsigned index = 0; index < kInputs; index += step) {
      // Lanes that a scalar kernel does not use stay zero, and so does b for an operation of one
      // operand.
      float a[kLanes] = {}, b[kLanes] = {}, result[kLanes] = {};
      for (unsigned lane = 0; lane < step; ++lane) {
        a[lane] = values[0][index + lane];
        b[lane] = values.size() > 1 ? values[1][index + lane] : 0.0f;
      }
      computedKernels[k](result, a, b, nullptr);
      for (unsigned lane = 0; lane < step; ++lane) {
        const float want = result[lane], got = constants[index + lane];
        // Two NaNs match whatever their payloads. Everything else is compared by bits, so 0.0
        // against -0.0 is a mismatch although == would call them equal.
        if ((std::isnan(want) && std::isnan(got)) || FloatBits(want) == FloatBits(got))
          continue;
        // Only the first ten mismatches are printed, but counting goes on for the check at the
        // end.
        if (++mismatches <= 10)
          ADD_FAILURE() << names[k] << "(" << a[lane] << ", " << b[lane] << "): folded " << got
                        << ", computed " << want;
      }
    }
  }
  EXPECT_EQ(mismatches, 0u);
}

} // namespace

TEST(DeterministicFoldingJit, FoldedConstantsAreTheRunTimeBits) {
  // The order is cpu, precision, mode, platform. The mode is 2 throughout; the other three vary.
  for (Setting setting : {Setting{4, 0, 2, 2},
                          {4, 1, 2, 2},
                          {4, 3, 2, 2},
                          {3, 0, 2, 2},
                          {0, 1, 2, 7},
                          {0, 3, 2, 7}}) {
    // A setting this host cannot execute is skipped without failing the test.
    if (!HostRunsX86Cpu(setting.cpu))
      continue;
    // An ASSERT inside the helper returns from the helper only, so later settings still run; the
    // trace tells which one a failure belongs to.
    SCOPED_TRACE("cpu " + std::to_string(setting.cpu) + " precision " +
                 std::to_string(setting.precision) + " platform " +
                 std::to_string(setting.platform));
    CompareFoldedWithRunTime(setting);
  }
}
