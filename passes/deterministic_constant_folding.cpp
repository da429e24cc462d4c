/*
 * Replaces math calls on constant arguments by the constants they yield, then folds the other
 * instructions that used those results. The pass lists the function's calls once and hands them to
 * a Folder, which recognises system declarations and LLVM math intrinsics by code and leaves other
 * foldable declarations to LLVM's folder. Element-wise operations are evaluated lane by lane,
 * either by interpreting a body the intrinsic provider wrote into a scratch module or by a folding
 * routine after checks on the input; sincos becomes two stores. Rounds over the list repeat while
 * folded users may have given a further call constant arguments.
 */
#include "passes/deterministic_constant_folding.h"

#include "codegen/target_machine.h"
#include "intrinsics/intrinsic_names.h"
#include "intrinsics/intrinsic_provider.h"
#include "passes/folding_routines.h"

#include <llvm/ADT/DenseMap.h>
#include <llvm/ADT/SetVector.h>
#include <llvm/ADT/SmallVector.h>
#include <llvm/Analysis/ConstantFolding.h>
#include <llvm/IR/Constants.h>
#include <llvm/IR/DerivedTypes.h>
#include <llvm/IR/Function.h>
#include <llvm/IR/IRBuilder.h>
#include <llvm/IR/Instructions.h>
#include <llvm/IR/Intrinsics.h>
#include <llvm/IR/Module.h>

#include <cmath>
#include <memory>
#include <utility>
#include <vector>

namespace zelto {
namespace {

// The codes of LLVM's math intrinsics, so that they are folded here and not by LLVM's folder,
// which would evaluate them with the compiling machine's library.
uint32_t CodeOfLlvmIntrinsic(llvm::Intrinsic::ID id) {
  switch (id) {
  case llvm::Intrinsic::cos:
    return kIntrinsicCos;
  case llvm::Intrinsic::exp:
    return kIntrinsicExp;
  case llvm::Intrinsic::exp2:
    return kIntrinsicExp2;
  case llvm::Intrinsic::log:
    return kIntrinsicLog;
  case llvm::Intrinsic::log10:
    return kIntrinsicLog10;
  case llvm::Intrinsic::log2:
    return kIntrinsicLog2;
  case llvm::Intrinsic::pow:
    return kIntrinsicPow;
  case llvm::Intrinsic::sin:
    return kIntrinsicSin;
  case llvm::Intrinsic::sqrt:
    return kIntrinsicSqrt;
  case llvm::Intrinsic::exp10:
    return kIntrinsicExp10;
  case llvm::Intrinsic::tan:
    return kIntrinsicTan;
  case llvm::Intrinsic::asin:
    return kIntrinsicAsin;
  case llvm::Intrinsic::acos:
    return kIntrinsicAcos;
  case llvm::Intrinsic::atan:
    return kIntrinsicAtan;
  case llvm::Intrinsic::atan2:
    return kIntrinsicAtan2;
  case llvm::Intrinsic::sinh:
    return kIntrinsicSinh;
  case llvm::Intrinsic::cosh:
    return kIntrinsicCosh;
  case llvm::Intrinsic::tanh:
    return kIntrinsicTanh;
  default:
    // In Fold this leads to the host-library test and, past that, to LLVM's general folder.
    return kIntrinsicNone;
  }
}

// Further intrinsics LLVM's folder evaluates with the compiling machine's library: left alone.
bool IsFoldedWithHostLibrary(llvm::Intrinsic::ID id) {
  // Fold asks this for intrinsics without a code of their own; a yes keeps the call in place.
  return id == llvm::Intrinsic::sincos || id == llvm::Intrinsic::sincospi ||
         id == llvm::Intrinsic::powi;
}

// The element-wise codes and how many operands each takes (0: not element-wise).
unsigned ElementWiseOperands(uint32_t code) {
  // The count must match the call's argument count in FoldElementWise, and 0 keeps a code away
  // from that path altogether.
  switch (code) {
  case kIntrinsicAtan2:
  case kIntrinsicFmod:
  case kIntrinsicPow:
    return 2;
  case kIntrinsicAcos:
  case kIntrinsicAsin:
  case kIntrinsicAtan:
  case kIntrinsicCos:
  case kIntrinsicCosh:
  case kIntrinsicExp10:
  case kIntrinsicExp2:
  case kIntrinsicExp:
  case kIntrinsicLog10:
  case kIntrinsicLog:
  case kIntrinsicSin:
  case kIntrinsicSinh:
  case kIntrinsicTan:
  case kIntrinsicTanh:
  case kIntrinsicSqrt:
  case kIntrinsicLog2:
    return 1;
  default:
    return 0;
  }
}

// Codes whose system declarations may get a body of the provider's own (not a SLEEF routine)
// when the pipeline asks: the short exponentials, logarithms and remainders.
bool MayGetOwnBody(uint32_t code) {
  // Tested before OwnBody, so for the other codes no scratch declaration is made and EvaluateLane
  // goes straight to the checks and routines.
  switch (code) {
  case kIntrinsicExp10:
  case kIntrinsicExp2:
  case kIntrinsicExp:
  case kIntrinsicFmod:
  case kIntrinsicLog10:
  case kIntrinsicLog:
  case kIntrinsicLog2:
    return true;
  default:
    return false;
  }
}

// Only these formats are evaluated: half and bfloat through single precision.
bool IsFoldedElementType(const llvm::Type *type) {
  return type->isHalfTy() || type->isBFloatTy() || type->isFloatTy() || type->isDoubleTy();
}

// Works on a copy because convert changes its object in place. The lost flag goes unread: widening
// a number from an accepted element type is exact.
double ToDouble(const llvm::APFloat &value) {
  llvm::APFloat wide = value;
  bool lost = false;
  wide.convert(llvm::APFloat::IEEEdouble(), llvm::APFloat::rmNearestTiesToEven, &lost);
  return wide.convertToDouble();
}

// Values for which an operation has no real result give NaN before any routine is asked.
bool PassesPreChecks(uint32_t code, double x, double y) {
  // One-operand codes arrive with y = 0.0, so their cases look at x alone. A false result makes
  // EvaluateLane return NaN: asin(1.5) fails because 1.5 exceeds 1.0, while asin(-1.0) goes on to
  // the routine.
  const bool xNan = std::isnan(x), xInf = std::isinf(x), yNan = std::isnan(y);
  switch (code) {
  case kIntrinsicAcos:
  case kIntrinsicAsin:
    return !xNan && !xInf && std::fabs(x) <= 1.0;
  case kIntrinsicAtan2:
    return !xNan && !yNan;
  case kIntrinsicCos:
  case kIntrinsicSin:
  case kIntrinsicTan:
    return !xNan && !xInf;
  case kIntrinsicFmod:
    // An infinite y passes, since the remainder of a finite x by infinity is x itself.
    return !xNan && !xInf && y != 0.0 && !yNan;
  case kIntrinsicLog10:
  case kIntrinsicLog:
  case kIntrinsicSqrt:
    // Written as a negated comparison so that -0.0 passes: it is not less than 0.0. Positive
    // infinity passes too.
    return !xNan && !(x < 0.0);
  case kIntrinsicLog2:
    // A comparison with NaN is false, so this one test rejects NaN as well as negative values and
    // lets -0.0 through.
    return x >= 0.0;
  case kIntrinsicPow:
    // pow(x, +-0) and pow(1, y) are 1, NaNs included.
    if (y == 0.0 || x == 1.0)
      return true;
    // A negative finite base needs an integral exponent. For pow(-8, 0.5) the remainder of 0.5 by
    // 1.0 is 0.5, so the check fails; for pow(-8, 3) it is 0 and the routine is asked. Infinite
    // bases and exponents pass.
    return !xNan && !yNan &&
           !(std::isfinite(x) && x < 0.0 && std::isfinite(y) && std::fmod(y, 1.0) != 0.0);
  default:
    return !xNan;
  }
}

// Runs a body the provider wrote on constant arguments, each instruction evaluated by LLVM's
// folder (exact IEEE arithmetic, no library calls); null when some step does not give a
// defined constant, so that nothing is folded the run time might compute otherwise.
llvm::Constant *EvaluateBody(const llvm::Function &body, llvm::ArrayRef<llvm::Constant *> arguments,
                             const llvm::DataLayout &layout) {
  // Counts blocks entered, not instructions. A body that loops on is given up after 9999 blocks
  // and the result is null, which bounds the compile time spent on one lane.
  constexpr unsigned kMostSteps = 10000;
  // Holds the latest value of each argument and instruction; a further pass through a loop
  // overwrites the entries of the pass before.
  llvm::DenseMap<const llvm::Value *, llvm::Constant *> values;
  for (unsigned index = 0; index < arguments.size(); ++index)
    values[body.getArg(index)] = arguments[index];
  // A constant operand stands for itself, except that the address of a global variable has no
  // value here and gives null. Functions are let through because the callee is among a call's
  // operands. Any other value must have been computed already, or the lookup gives null.
  auto valueOf = [&](const llvm::Value *value) -> llvm::Constant * {
    if (auto *constant = llvm::dyn_cast<llvm::Constant>(value))
      return llvm::isa<llvm::GlobalValue>(constant) && !llvm::isa<llvm::Function>(constant)
                 ? nullptr
                 : const_cast<llvm::Constant *>(constant);
    return values.lookup(value);
  };
  const llvm::BasicBlock *block = &body.getEntryBlock(), *previous = nullptr;
  unsigned steps = 0;
  while (block && ++steps < kMostSteps) {
    const llvm::BasicBlock *next = nullptr;
    // All phis of a block take their values at once, on the edge just followed, so every incoming
    // value is read before one is written. Two phis that swap values in a loop would otherwise
    // both end up with the same one.
    std::vector<std::pair<const llvm::PHINode *, llvm::Constant *>> incoming;
    for (const llvm::PHINode &phi : block->phis()) {
      llvm::Constant *value = previous ? valueOf(phi.getIncomingValueForBlock(previous)) : nullptr;
      if (!value)
        return nullptr;
      incoming.emplace_back(&phi, value);
    }
    for (const auto &[phi, value] : incoming)
      values[phi] = value;
    for (const llvm::Instruction &instruction : *block) {
      if (llvm::isa<llvm::PHINode>(instruction))
        continue;
      // This is the one exit with a result; a return without a value gives null.
      if (auto *ret = llvm::dyn_cast<llvm::ReturnInst>(&instruction))
        return ret->getReturnValue() ? valueOf(ret->getReturnValue()) : nullptr;
      if (auto *branch = llvm::dyn_cast<llvm::BranchInst>(&instruction)) {
        unsigned successor = 0;
        if (branch->isConditional()) {
          // An undef or poison condition is no ConstantInt, so evaluation stops instead of picking
          // a side.
          auto *condition =
              llvm::dyn_cast_or_null<llvm::ConstantInt>(valueOf(branch->getCondition()));
          if (!condition)
            return nullptr;
          // Successor 0 is the branch taken when the condition is true, so a zero condition
          // selects successor 1.
          successor = condition->isZero() ? 1 : 0;
        }
        next = branch->getSuccessor(successor);
        break;
      }
      // Return and branch were dealt with above; a switch or another terminator is not followed.
      // Neither is an instruction that may write memory, throw or fail to return, as the
      // evaluation keeps no memory state.
      if (instruction.isTerminator() || instruction.mayHaveSideEffects())
        return nullptr;
      llvm::SmallVector<llvm::Constant *, 4> operands;
      for (const llvm::Use &operand : instruction.operands()) {
        llvm::Constant *value = valueOf(operand.get());
        if (!value)
          return nullptr;
        operands.push_back(value);
      }
      llvm::Constant *result = llvm::ConstantFoldInstOperands(&instruction, operands, layout);
      // Poison is a kind of undef and is caught with it. A constant expression is still symbolic,
      // with no plain value for the next step to work on.
      if (!result || llvm::isa<llvm::UndefValue>(result) || llvm::isa<llvm::ConstantExpr>(result))
        return nullptr;
      values[&instruction] = result;
    }
    // Remembered for the phis of the next block, which choose their value by the block control
    // came from.
    previous = block;
    block = next;
  }
  // Reached when the block limit runs out before a return.
  return nullptr;
}

// One run over a function: the bodies the provider gives scratch declarations, built on
// first need, and the evaluation of each operation.
class Folder {
public:
  Folder(const TargetMachineRecord &record, llvm::Function &function)
      : record(record), context(function.getContext()),
        layout(function.getParent()->getDataLayout()) {}

  // True means the call has been erased and the reference must not be used again; false means the
  // call and its users are as they were.
  bool Fold(llvm::CallInst &call);

private:
  bool FoldElementWise(llvm::CallInst &call, uint32_t code, bool systemIntrinsic);
  bool FoldSinCos(llvm::CallInst &call);
  llvm::Constant *EvaluateLane(uint32_t code, bool systemIntrinsic, llvm::Type *element,
                               llvm::ArrayRef<llvm::ConstantFP *> lanes);
  const llvm::Function *OwnBody(uint32_t code, llvm::Type *element, unsigned operands);

  // Kept by reference, like the layout below, so the record and the function's module must outlive
  // the folder.
  const TargetMachineRecord &record;
  llvm::LLVMContext &context;
  const llvm::DataLayout &layout;
  // Shares the function's context, so types and constants can pass between its bodies and the
  // function being folded. It owns what the bodies map points to and stays null until a body is
  // first wanted.
  std::unique_ptr<llvm::Module> scratch;
  // A null entry is an answer too: the provider was asked and gave no body. Lookups therefore test
  // for the key, not for the pointer.
  llvm::DenseMap<std::pair<uint32_t, llvm::Type *>, const llvm::Function *> bodies;
};

// The body the provider's own operations (slots 0 and 1, as the pipeline asks them) give a
// declaration of the code on scalars of the element type; null when they leave it to the
// SLEEF routines.
const llvm::Function *Folder::OwnBody(uint32_t code, llvm::Type *element, unsigned operands) {
  auto key = std::make_pair(code, element);
  auto found = bodies.find(key);
  if (found != bodies.end())
    return found->second;
  if (!scratch)
    scratch = std::make_unique<llvm::Module>("zelto.folding", context);
  // Scalars even when the call is on vectors, because EvaluateLane interprets the body once per
  // lane.
  std::vector<llvm::Type *> parameters(operands, element);
  const std::string name =
      MakeIntrinsicName((llvm::Twine(kIntrinsicPrefix) + GetIntrinsicInfo(code)->operation).str(),
                        code, parameters.data(), parameters.size());
  auto *declaration = llvm::Function::Create(llvm::FunctionType::get(element, parameters, false),
                                             llvm::GlobalValue::ExternalLinkage, name, *scratch);
  const bool given = OfferToIntrinsicProvider(kIntrinsicProvider, *declaration, record,
                                              /*finalising=*/false, kLookupSleefFunctionSlot);
  // When the provider accepts, it has filled in the declaration itself, so that same function is
  // what EvaluateBody interprets.
  const llvm::Function *body = given ? declaration : nullptr;
  bodies[key] = body;
  return body;
}

// Evaluates one lane, with one or two operands. Null leaves the whole call unfolded; a NaN is a
// proper result.
llvm::Constant *Folder::EvaluateLane(uint32_t code, bool systemIntrinsic, llvm::Type *element,
                                     llvm::ArrayRef<llvm::ConstantFP *> lanes) {
  if (systemIntrinsic && MayGetOwnBody(code))
    if (const llvm::Function *body = OwnBody(code, element, lanes.size())) {
      // The answer of a provided body is final, even when null: the code runs that body, so
      // falling back to a routine could give different bits. The body also sees the raw arguments,
      // without the checks below.
      llvm::SmallVector<llvm::Constant *, 2> arguments(lanes.begin(), lanes.end());
      return EvaluateBody(*body, arguments, layout);
    }
  // Half and bfloat count as single precision here, and their results are rounded to the element
  // type at the end.
  const bool doublePrecision = lanes[0]->getType()->isDoubleTy();
  const double x = ToDouble(lanes[0]->getValueAPF());
  const double y = lanes.size() > 1 ? ToDouble(lanes[1]->getValueAPF()) : 0.0;
  // Gives a quiet NaN of the element type; a NaN argument's payload is not carried over.
  if (!PassesPreChecks(code, x, y))
    return llvm::ConstantFP::getNaN(element);
  std::optional<double> result;
  // IEEE 754 defines the square root as correctly rounded, so it has one right answer per
  // precision. In single precision it is rounded to float before it is widened again.
  if (code == kIntrinsicSqrt)
    result = doublePrecision ? std::sqrt(x) : static_cast<double>(std::sqrt(static_cast<float>(x)));
  else
    result = EvaluateFoldingRoutine(code, doublePrecision, record.floatPrecision, x, y);
  if (!result)
    return nullptr;
  return llvm::ConstantFP::get(element, *result);
}

// Folds all lanes or none: the call is replaced after the last lane has its result, so each
// earlier return leaves it untouched.
bool Folder::FoldElementWise(llvm::CallInst &call, uint32_t code, bool systemIntrinsic) {
  const unsigned operands = ElementWiseOperands(code);
  llvm::Type *type = call.getType();
  llvm::Type *element = type->getScalarType();
  // A scalable vector has no lane count known at compile time, so its lanes cannot be listed.
  if (call.arg_size() != operands || llvm::isa<llvm::ScalableVectorType>(type) ||
      !IsFoldedElementType(element))
    return false;
  // Each argument must have the result's type, so that one lane index is valid in all of them.
  for (llvm::Value *argument : call.args())
    if (argument->getType() != type || !llvm::isa<llvm::Constant>(argument))
      return false;

  const unsigned laneCount =
      type->isVectorTy() ? llvm::cast<llvm::FixedVectorType>(type)->getNumElements() : 1;
  llvm::SmallVector<llvm::Constant *, 8> results;
  for (unsigned lane = 0; lane < laneCount; ++lane) {
    llvm::SmallVector<llvm::ConstantFP *, 2> values;
    for (llvm::Value *argument : call.args()) {
      auto *constant = llvm::cast<llvm::Constant>(argument);
      // An undef lane is no ConstantFP and stops the fold of the whole vector.
      auto *value = llvm::dyn_cast_or_null<llvm::ConstantFP>(
          type->isVectorTy() ? constant->getAggregateElement(lane) : constant);
      if (!value)
        return false;
      values.push_back(value);
    }
    llvm::Constant *result = EvaluateLane(code, systemIntrinsic, element, values);
    if (!result)
      return false;
    results.push_back(result);
  }
  call.replaceAllUsesWith(type->isVectorTy() ? llvm::ConstantVector::get(results) : results[0]);
  call.eraseFromParent();
  return true;
}

// sincos(value, sine destination, cosine destination): two stores of constants.
bool Folder::FoldSinCos(llvm::CallInst &call) {
  // Checks the shape the rest relies on: the value first, then two pointers to store through.
  if (call.arg_size() != 3 || !call.getArgOperand(1)->getType()->isPointerTy() ||
      !call.getArgOperand(2)->getType()->isPointerTy())
    return false;
  auto *value = llvm::dyn_cast<llvm::Constant>(call.getArgOperand(0));
  llvm::Type *type = call.getArgOperand(0)->getType();
  llvm::Type *element = type->getScalarType();
  if (!value || llvm::isa<llvm::ScalableVectorType>(type) || !IsFoldedElementType(element))
    return false;
  const unsigned laneCount =
      type->isVectorTy() ? llvm::cast<llvm::FixedVectorType>(type)->getNumElements() : 1;
  llvm::SmallVector<llvm::Constant *, 8> sines, cosines;
  for (unsigned lane = 0; lane < laneCount; ++lane) {
    auto *lanes = llvm::dyn_cast_or_null<llvm::ConstantFP>(
        type->isVectorTy() ? value->getAggregateElement(lane) : value);
    if (!lanes)
      return false;
    const double x = ToDouble(lanes->getValueAPF());
    // Infinity and NaN have no sine or cosine, so both halves become NaN without asking the
    // routine.
    if (!std::isfinite(x)) {
      sines.push_back(llvm::ConstantFP::getNaN(element));
      cosines.push_back(llvm::ConstantFP::getNaN(element));
      continue;
    }
    std::optional<FoldedSinCos> pair =
        EvaluateFoldingSinCos(element->isDoubleTy(), record.floatPrecision, x);
    if (!pair)
      return false;
    sines.push_back(llvm::ConstantFP::get(element, pair->sine));
    cosines.push_back(llvm::ConstantFP::get(element, pair->cosine));
  }
  // Vector lanes are stored as an array, one element after the other: three floats fill 12 bytes
  // from the destination on.
  auto combine = [&](llvm::ArrayRef<llvm::Constant *> values) -> llvm::Constant * {
    if (!type->isVectorTy())
      return values[0];
    return llvm::ConstantArray::get(llvm::ArrayType::get(element, values.size()), values);
  };
  // As the routine's wrapper stores them: nothing is known of the destinations' alignment.
  llvm::IRBuilder<> ir(&call);
  // The stores take the call's place in the block, sine first; if the two destinations overlap,
  // the cosine is what remains there.
  ir.CreateAlignedStore(combine(sines), call.getArgOperand(1), llvm::Align(1));
  ir.CreateAlignedStore(combine(cosines), call.getArgOperand(2), llvm::Align(1));
  call.eraseFromParent();
  return true;
}

bool Folder::Fold(llvm::CallInst &call) {
  auto *callee = llvm::dyn_cast<llvm::Function>(call.getCalledOperand());
  // Accepts direct calls with the callee's own signature, and no function that has a body, since
  // such a body may differ from the operation its name suggests.
  if (!callee || callee->getFunctionType() != call.getFunctionType() || !callee->isDeclaration())
    return false;
  llvm::StringRef operation;
  uint32_t code = ParseIntrinsicFunctionName(*callee, operation);
  const bool systemIntrinsic = code != kIntrinsicNone;
  if (!systemIntrinsic) {
    code = CodeOfLlvmIntrinsic(callee->getIntrinsicID());
    if (code == kIntrinsicNone) {
      if (IsFoldedWithHostLibrary(callee->getIntrinsicID()))
        return false;
      // Null unless the operands are constants and LLVM knows how to evaluate the callee.
      llvm::Constant *folded = llvm::ConstantFoldInstruction(&call, layout);
      if (!folded)
        return false;
      call.replaceAllUsesWith(folded);
      call.eraseFromParent();
      return true;
    }
  }
  // This code can come from a system declaration alone, because LLVM's own sincos intrinsic was
  // turned away above.
  if (code == kIntrinsicSincos)
    return FoldSinCos(call);
  if (ElementWiseOperands(code) != 0)
    return FoldElementWise(call, code, systemIntrinsic);
  return false;
}

} // namespace

llvm::PreservedAnalyses DeterministicConstantFoldingPass::run(llvm::Function &function,
                                                              llvm::FunctionAnalysisManager &) {
  // Collected up front because folding erases instructions, which would upset a walk over the
  // blocks.
  std::vector<llvm::CallInst *> calls;
  for (llvm::BasicBlock &block : function)
    for (llvm::Instruction &instruction : block)
      if (auto *call = llvm::dyn_cast<llvm::CallInst>(&instruction))
        calls.push_back(call);
  if (calls.empty())
    return llvm::PreservedAnalyses::all();

  // One folder serves all calls of the function, so a provided body is built once per code and
  // element type.
  Folder folder(*record, function);
  const llvm::DataLayout &layout = function.getParent()->getDataLayout();
  bool changed = false, productive = false;
  // A folded user can make the argument of a call that was already passed over constant, so
  // another round follows. With cos(0.0) folded to 1.0, an addition of 1.0 to it folds to 2.0, and
  // a log2 of that sum can then be folded.
  do {
    productive = false;
    // Taken by reference so that a folded call's entry can be set to null; its instruction is gone
    // and later rounds must skip it.
    for (llvm::CallInst *&call : calls) {
      if (!call)
        continue;
      // The users of a folded call may fold in turn, and theirs after them.
      llvm::SmallSetVector<llvm::Value *, 16> pending;
      // Read before the fold, which replaces the call's uses and so empties its user list. The set
      // also matters: a multiplication of the result by itself lists its user twice, yet may be
      // erased once.
      for (llvm::User *user : call->users())
        pending.insert(user);
      if (!folder.Fold(*call))
        continue;
      call = nullptr;
      changed = true;
      while (!pending.empty()) {
        auto *instruction = llvm::dyn_cast<llvm::Instruction>(pending.pop_back_val());
        // Calls stay in the list for the Folder. Folding one here would bypass the deterministic
        // routines, and erasing it would leave a dangling pointer in the list.
        if (!instruction || llvm::isa<llvm::CallBase>(instruction))
          continue;
        llvm::Constant *folded = llvm::ConstantFoldInstruction(instruction, layout);
        if (!folded)
          continue;
        // Queued before the replacement below takes these users away.
        for (llvm::User *user : instruction->users())
          pending.insert(user);
        instruction->replaceAllUsesWith(folded);
        instruction->eraseFromParent();
        productive = true;
      }
    }
  } while (productive);
  if (!changed)
    return llvm::PreservedAnalyses::all();
  // Instructions were replaced by constants; no block or edge changed.
  llvm::PreservedAnalyses preserved;
  preserved.preserveSet<llvm::CFGAnalyses>();
  return preserved;
}

// The pass keeps a pointer to the record, so the record must live as long as the pass manager that
// holds the pass.
void AddDeterministicConstantFoldingPass(llvm::FunctionPassManager &functionPasses,
                                         const TargetMachineRecord &record) {
  functionPasses.addPass(DeterministicConstantFoldingPass(record));
}

} // namespace zelto
