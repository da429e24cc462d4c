// Builds the module of the deterministic-mode test for one target and writes its object: every
// operation that the constant folder folds, on a fixed list of inputs, once on the inputs as
// constants and once on the same inputs read at run time, in single and in double precision.
// The module is built in floating-point mode 2, optimised at level 2 and then finalised
// (--finalise-first: finalised, optimised and finalised again, as a client that finalises
// first would).
//
//   zelto_make_deterministic_object --platform P --cpu C --format F --precision R
//                                   [--finalise-first] --prefix NAME --output FILE
//
// Exported symbols, each after "NAME_": inputs_f and inputs2_f, the first and second operands
// (kCount floats each; mutable, so that nothing reads them at compile time); folded_f(out),
// which stores every result of the constant operands, and computes nothing once optimised;
// scalar_f(out) and vector_f(out), the same results computed from the inputs one value and
// four values at a time. Each operation fills kCount results at out + slot * kCount (sincos
// two slots: sines, then cosines). The _d forms are the same in double precision.
#include "zelto.h"

#include "generator_support.h"

#include "context/function_body_builder.h"
#include "context/handles.h"
#include "intrinsics/intrinsic_functions.h"
#include "intrinsics/intrinsic_names.h"
#include "tests/support/folded_operations.h"

#include <llvm/IR/Constants.h>
#include <llvm/IR/IRBuilder.h>
#include <llvm/IR/IntrinsicInst.h>
#include <llvm/IR/Module.h>
#include <llvm/IR/Verifier.h>
#include <llvm/Support/raw_ostream.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace {

using zt_generate::ReportRemark;
using zt_generate::WriteObjectAndRelease;

using namespace zelto;

constexpr unsigned kCount = 64;
constexpr unsigned kLanes = 4;
constexpr int32_t kDeterministic = 2;

// The order of the slots: the folded operations, then sincos (two slots).
using zelto_test::FoldedOperation;
std::vector<FoldedOperation> Operations() {
  std::vector<FoldedOperation> operations(std::begin(zelto_test::kFoldedOperations),
                                          std::end(zelto_test::kFoldedOperations));
  operations.push_back({kIntrinsicSincos, 1, -30, 30});
  return operations;
}
const std::vector<FoldedOperation> kOperations = Operations();
using Operation = FoldedOperation;
// Zeros, infinities, NaN, a subnormal, values where the operations change behaviour, the
// special cases of pow and fmod; the rest are drawn from each operation's domain.
const double kEdges[] = {0.0,  -0.0, INFINITY, -INFINITY, NAN,  1.0,    -1.0,  0.5,
                         -2.5, 3.0,  1e-40,    3e38,      88.5, -104.0, 100.0, 1e-7};
const double kEdges2[] = {0.0, -0.0,     2.0, 0.5,  NAN, NAN, INFINITY, -3.0,
                          0.0, INFINITY, 1.0, -1.0, 0.5, 7.0, -0.0,     2.0};

struct Options {
  int32_t platform = -1, cpu = -1, format = -1, precision = 0;
  bool finaliseFirst = false;
  std::string prefix, output;
};

Options ParseOptions(int argc, char **argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    std::string flag = argv[i];
    if (flag == "--finalise-first") {
      o.finaliseFirst = true;
      continue;
    }
    if (i + 1 >= argc)
      break;
    std::string value = argv[++i];
    if (flag == "--platform")
      o.platform = std::atoi(value.c_str());
    else if (flag == "--cpu")
      o.cpu = std::atoi(value.c_str());
    else if (flag == "--format")
      o.format = std::atoi(value.c_str());
    else if (flag == "--precision")
      o.precision = std::atoi(value.c_str());
    else if (flag == "--prefix")
      o.prefix = value;
    else if (flag == "--output")
      o.output = value;
  }
  if (o.platform < 0 || o.cpu < 0 || o.prefix.empty() || o.output.empty()) {
    std::fprintf(stderr, "zelto_make_deterministic_object: --platform, --cpu, --prefix and "
                         "--output are required\n");
    std::exit(2);
  }
  return o;
}

// The inputs of one operation: operand 0 or 1, value index.
double Input(const Operation &operation, unsigned operand, unsigned index, uint64_t &state) {
  if (index < std::size(kEdges))
    return operand == 0 ? kEdges[index] : kEdges2[index];
  state = state * 6364136223846793005ull + 1442695040888963407ull;
  const double unit = static_cast<double>(state >> 11) * 0x1p-53;
  double value = operation.low + (operation.high - operation.low) * unit;
  if (operand == 1 && operation.code == kIntrinsicFmod)
    value = ((state >> 7) & 1 ? -1 : 1) * (1 + 9 * unit);
  return value;
}

class Builder {
public:
  Builder(llvm::Module &module, const std::string &prefix, bool doubles)
      : module(module), context(module.getContext()), prefix(prefix), doubles(doubles),
        element(doubles ? llvm::Type::getDoubleTy(context) : llvm::Type::getFloatTy(context)),
        pointer(llvm::PointerType::getUnqual(context)) {}

  void BuildAll() {
    uint64_t state = 0x243F6A8885A308D3ull;
    std::vector<llvm::Constant *> first, second;
    for (const Operation &operation : kOperations)
      for (unsigned index = 0; index < kCount; ++index) {
        values[0].push_back(Input(operation, 0, index, state));
        values[1].push_back(Input(operation, 1, index, state));
      }
    for (unsigned operand = 0; operand < 2; ++operand) {
      std::vector<llvm::Constant *> constants;
      for (double value : values[operand])
        constants.push_back(llvm::ConstantFP::get(element, value));
      auto *type = llvm::ArrayType::get(element, constants.size());
      inputs[operand] = new llvm::GlobalVariable(
          module, type, /*isConstant=*/false, llvm::GlobalValue::ExternalLinkage,
          llvm::ConstantArray::get(type, constants), Name(operand ? "inputs2" : "inputs"));
    }
    BuildFolded();
    BuildComputed(1);
    BuildComputed(kLanes);
  }

private:
  std::string Name(const char *what) const { return prefix + "_" + what + (doubles ? "_d" : "_f"); }

  llvm::Function *Begin(const char *what) {
    auto *function = llvm::Function::Create(
        llvm::FunctionType::get(llvm::Type::getVoidTy(context), {pointer}, false),
        llvm::GlobalValue::ExternalLinkage, Name(what), module);
    body =
        std::make_unique<FunctionBodyBuilder>(llvm::BasicBlock::Create(context, "entry", function));
    return function;
  }

  llvm::Value *Slot(llvm::Value *out, unsigned slot, llvm::Value *index) {
    llvm::IRBuilderBase &ir = body->ir;
    return ir.CreateGEP(element, out, ir.CreateAdd(ir.getInt32(slot * kCount), index));
  }

  // The operation on the operands, its results stored at the slot (and the next for sincos).
  void Emit(const Operation &operation, unsigned slot, llvm::Value *out, llvm::Value *index,
            llvm::Value *x, llvm::Value *y) {
    llvm::IRBuilderBase &ir = body->ir;
    if (operation.code == kIntrinsicSincos) {
      EmitCodedIntrinsic(*body, operation.code,
                         {x, Slot(out, slot, index), Slot(out, slot + 1, index)});
      return;
    }
    std::vector<llvm::Value *> operands{x};
    if (operation.operands == 2)
      operands.push_back(y);
    ir.CreateAlignedStore(EmitCodedIntrinsic(*body, operation.code, operands),
                          Slot(out, slot, index), llvm::MaybeAlign(1));
  }

  void BuildFolded() {
    llvm::Function *function = Begin("folded");
    llvm::IRBuilderBase &ir = body->ir;
    unsigned slot = 0, row = 0;
    for (const Operation &operation : kOperations) {
      for (unsigned index = 0; index < kCount; ++index)
        Emit(operation, slot, function->getArg(0), ir.getInt32(index),
             llvm::ConstantFP::get(element, values[0][row * kCount + index]),
             llvm::ConstantFP::get(element, values[1][row * kCount + index]));
      slot += operation.code == kIntrinsicSincos ? 2 : 1;
      ++row;
    }
    ir.CreateRetVoid();
  }

  // for (i = 0; i < kCount; i += lanes) out[slot][i..] = op(inputs[row][i..]), per operation.
  void BuildComputed(unsigned lanes) {
    llvm::Function *function = Begin(lanes == 1 ? "scalar" : "vector");
    llvm::IRBuilderBase &ir = body->ir;
    llvm::Type *type = lanes == 1
                           ? element
                           : static_cast<llvm::Type *>(llvm::FixedVectorType::get(element, lanes));
    unsigned slot = 0, row = 0;
    for (const Operation &operation : kOperations) {
      llvm::BasicBlock *before = ir.GetInsertBlock();
      auto *loop = llvm::BasicBlock::Create(context, "loop", function);
      auto *after = llvm::BasicBlock::Create(context, "after", function);
      ir.CreateBr(loop);
      ir.SetInsertPoint(loop);
      llvm::PHINode *index = ir.CreatePHI(ir.getInt32Ty(), 2);
      index->addIncoming(ir.getInt32(0), before);
      llvm::Value *at = ir.CreateAdd(ir.getInt32(row * kCount), index);
      llvm::Value *x =
          ir.CreateAlignedLoad(type, ir.CreateGEP(element, inputs[0], at), llvm::MaybeAlign(1));
      llvm::Value *y =
          ir.CreateAlignedLoad(type, ir.CreateGEP(element, inputs[1], at), llvm::MaybeAlign(1));
      Emit(operation, slot, function->getArg(0), index, x, y);
      llvm::Value *next = ir.CreateAdd(index, ir.getInt32(lanes));
      index->addIncoming(next, ir.GetInsertBlock());
      ir.CreateCondBr(ir.CreateICmpULT(next, ir.getInt32(kCount)), loop, after);
      ir.SetInsertPoint(after);
      slot += operation.code == kIntrinsicSincos ? 2 : 1;
      ++row;
    }
    ir.CreateRetVoid();
  }

  llvm::Module &module;
  llvm::LLVMContext &context;
  std::string prefix;
  bool doubles;
  llvm::Type *element;
  llvm::Type *pointer;
  std::vector<double> values[2];
  llvm::GlobalVariable *inputs[2] = {};
  std::unique_ptr<FunctionBodyBuilder> body;
};

} // namespace

int main(int argc, char **argv) {
  const Options o = ParseOptions(argc, argv);
  ZeltoContext context = zelto_CreateContext();
  ZeltoTargetMachine machine = zelto_CreateTargetMachine(o.platform, "", o.cpu, false, o.format,
                                                         o.precision, 2, kDeterministic, 0, false);
  ZeltoModule handle = zelto_BeginModule(context, o.prefix.c_str());
  zelto_SetTargetMachineForModule(handle, machine);
  llvm::Module &module = *reinterpret_cast<llvm::Module *>(handle);
  Builder(module, o.prefix, false).BuildAll();
  Builder(module, o.prefix, true).BuildAll();

  if (o.finaliseFirst)
    zelto_FinalizeModule(handle, machine);
  zelto_OptimizeModule(handle, machine, nullptr, ReportRemark, 2, false, 0);
  zelto_FinalizeModule(handle, machine);

  // What is stored for the constant operands must be folded, not computed.
  for (const char *suffix : {"_folded_f", "_folded_d"})
    if (llvm::Function *folded = module.getFunction(o.prefix + suffix))
      for (llvm::BasicBlock &block : *folded)
        for (llvm::Instruction &instruction : block)
          // Stores of folded constants may be merged into memset or memcpy; those compute nothing.
          if (llvm::isa<llvm::CallBase>(instruction) && !llvm::isa<llvm::MemIntrinsic>(instruction)) {
            std::string text;
            llvm::raw_string_ostream out(text);
            instruction.print(out);
            std::fprintf(stderr, "%s%s computes at run time:%s\n", o.prefix.c_str(), suffix,
                         text.c_str());
            return 1;
          }
  return WriteObjectAndRelease(context, machine, handle, o.output);
}
