/*
 * Walks the instructions of a function once and hands each to the rewrite for its opcode. The
 * rewrites work in place: they set flags or metadata, swap operands, or build a replacement and
 * erase the old instruction. Loop info and scalar evolution supply the proofs for the no-wrap
 * flags and the logical shifts; the other rewrites go by the flags and constants in the IR alone.
 * A single flag records whether anything changed and decides which analyses the pass reports as
 * preserved.
 */
#include "passes/peephole.h"

#include <llvm/ADT/APFloat.h>
#include <llvm/ADT/SmallVector.h>
#include <llvm/Analysis/LoopInfo.h>
#include <llvm/Analysis/PostDominators.h>
#include <llvm/Analysis/ScalarEvolution.h>
#include <llvm/IR/Constants.h>
#include <llvm/IR/Dominators.h>
#include <llvm/IR/IRBuilder.h>
#include <llvm/IR/InstrTypes.h>
#include <llvm/IR/Instructions.h>
#include <llvm/IR/IntrinsicInst.h>
#include <llvm/IR/MDBuilder.h>

#include <limits>

namespace zelto {
namespace {

// C * C when C is not negative (nor NaN) and the product is exact, element by element for
// vectors; null otherwise.
llvm::Constant *SquareOfNonNegative(llvm::Constant *constant) {
  if (auto *scalar = llvm::dyn_cast<llvm::ConstantFP>(constant)) {
    const llvm::APFloat &value = scalar->getValueAPF();
    // Negative zero counts as negative here and is refused as well.
    if (value.isNegative() || value.isNaN())
      return nullptr;
    llvm::APFloat square = value;
    // Any status but opOK means rounding, overflow or underflow. 1.5 gives exactly 2.25 and
    // passes; the double nearest to 0.1 has a square that needs rounding and gives null.
    if (square.multiply(value, llvm::APFloat::rmNearestTiesToEven) != llvm::APFloat::opOK)
      return nullptr;
    return llvm::ConstantFP::get(constant->getType(), square);
  }
  auto *vectorType = llvm::dyn_cast<llvm::VectorType>(constant->getType());
  if (!vectorType)
    return nullptr;
  if (auto *data = llvm::dyn_cast<llvm::ConstantDataVector>(constant)) {
    if (llvm::Constant *splat = data->getSplatValue()) {
      llvm::Constant *square = SquareOfNonNegative(splat);
      return square ? llvm::ConstantVector::getSplat(vectorType->getElementCount(), square)
                    : nullptr;
    }
    // One element without an exact square rejects the whole vector, since the compare needs a
    // replacement for every lane.
    llvm::SmallVector<llvm::Constant *, 8> squares;
    for (unsigned i = 0; i < data->getNumElements(); ++i) {
      llvm::Constant *square = SquareOfNonNegative(data->getElementAsConstant(i));
      if (!square)
        return nullptr;
      squares.push_back(square);
    }
    return llvm::ConstantVector::get(squares);
  }
  // Vectors of this kind are squared only when all elements are the same; others fall through to
  // null.
  if (auto *vector = llvm::dyn_cast<llvm::ConstantVector>(constant))
    if (llvm::Constant *splat = vector->getSplatValue())
      if (llvm::Constant *square = SquareOfNonNegative(splat))
        return llvm::ConstantVector::getSplat(vectorType->getElementCount(), square);
  return nullptr;
}

// True for the eight less-than and greater-than predicates, ordered or unordered. Squaring keeps
// the order of non-negative values, so these survive the removal of square roots unchanged.
// Equality, ord and uno are turned away.
bool IsOrderingPredicate(llvm::CmpInst::Predicate predicate) {
  switch (predicate) {
  case llvm::CmpInst::FCMP_OGT:
  case llvm::CmpInst::FCMP_OGE:
  case llvm::CmpInst::FCMP_OLT:
  case llvm::CmpInst::FCMP_OLE:
  case llvm::CmpInst::FCMP_UGT:
  case llvm::CmpInst::FCMP_UGE:
  case llvm::CmpInst::FCMP_ULT:
  case llvm::CmpInst::FCMP_ULE:
    return true;
  default:
    return false;
  }
}

// The state of one walk over one function. The analyses are borrowed and must outlive the object;
// changed goes from false to true and is never reset.
class PeepholeRun {
public:
  PeepholeRun(llvm::LoopInfo &loops, llvm::ScalarEvolution &evolution)
      : loops(loops), evolution(evolution) {}

  bool run(llvm::Function &function) {
    for (llvm::BasicBlock &block : function) {
      for (auto next = block.begin(); next != block.end();) {
        // The iterator moves on before the visit, because the visit may erase the instruction it
        // stands on.
        llvm::Instruction &instruction = *next++;
        visit(instruction);
      }
    }
    return changed;
  }

private:
  // Shifts below an extension are handled from the extension, so Shl has no case of its own.
  void visit(llvm::Instruction &instruction) {
    switch (instruction.getOpcode()) {
    case llvm::Instruction::Add:
    case llvm::Instruction::Sub:
    case llvm::Instruction::Mul:
      addNoWrapFlags(llvm::cast<llvm::BinaryOperator>(instruction));
      break;
    case llvm::Instruction::AShr:
      shiftLogically(llvm::cast<llvm::BinaryOperator>(instruction));
      break;
    case llvm::Instruction::ZExt:
      widenShiftLeft(llvm::cast<llvm::ZExtInst>(instruction));
      break;
    case llvm::Instruction::SExt:
      widenShiftRight(llvm::cast<llvm::SExtInst>(instruction));
      break;
    case llvm::Instruction::FCmp:
      compareWithoutSquareRoots(llvm::cast<llvm::FCmpInst>(instruction));
      break;
    case llvm::Instruction::Call:
      lowerExpect(llvm::cast<llvm::CallInst>(instruction));
      break;
    default:
      break;
    }
  }

  // The expression of a value inside a loop, taken at that loop's scope.
  const llvm::SCEV *expressionOf(llvm::Value *value) {
    // Arguments and constants have no parent block and, like instructions outside loops, get their
    // plain expression. The value's type must be one scalar evolution can express; callers test
    // that first.
    if (auto *instruction = llvm::dyn_cast<llvm::Instruction>(value))
      if (llvm::Loop *loop = loops.getLoopFor(instruction->getParent()))
        return evolution.getSCEVAtScope(value, loop);
    return evolution.getSCEV(value);
  }

  // Signed and unsigned wrapping are proved separately, with the instruction itself as context.
  // For i8, 100 + 50 = 150 exceeds the signed maximum 127 but not the unsigned maximum 255, so
  // such a sum may carry nuw but not nsw. An operation that already has either flag is left alone.
  void addNoWrapFlags(llvm::BinaryOperator &operation) {
    if (operation.hasNoSignedWrap() || operation.hasNoUnsignedWrap() ||
        !evolution.isSCEVable(operation.getType()))
      return;
    const llvm::SCEV *left = expressionOf(operation.getOperand(0));
    const llvm::SCEV *right = expressionOf(operation.getOperand(1));
    const auto opcode = operation.getOpcode();
    if (evolution.willNotOverflow(opcode, /*Signed=*/true, left, right, &operation)) {
      operation.setHasNoSignedWrap(true);
      changed = true;
    }
    if (evolution.willNotOverflow(opcode, /*Signed=*/false, left, right, &operation)) {
      operation.setHasNoUnsignedWrap(true);
      changed = true;
    }
  }

  // With a clear sign bit both shifts fill with zeros: i8 64 shifted right by 2 is 16 either way.
  // For -64 the arithmetic shift gives -16 and the logical one 48, hence the proof that the
  // operand is not negative.
  void shiftLogically(llvm::BinaryOperator &shift) {
    if (!evolution.isSCEVable(shift.getType()) ||
        !evolution.isKnownNonNegative(expressionOf(shift.getOperand(0))))
      return;
    llvm::IRBuilder<> builder(&shift);
    llvm::Value *logical =
        builder.CreateLShr(shift.getOperand(0), shift.getOperand(1), "", shift.isExact());
    logical->takeName(&shift);
    shift.replaceAllUsesWith(logical);
    shift.eraseFromParent();
    changed = true;
  }

  // zext (shl nuw a, b) = shl nuw (zext a), (zext b): no bit leaves the narrow type. With
  // nsw alone bits may (zext (shl nsw i8 -1, 1) is 254, the wide shift gives 510).
  void widenShiftLeft(llvm::ZExtInst &extension) {
    auto *shift = llvm::dyn_cast<llvm::BinaryOperator>(extension.getOperand(0));
    if (shift && shift->getOpcode() == llvm::Instruction::Shl && shift->hasNoUnsignedWrap())
      extendBeforeShift(extension, *shift);
  }

  // sext (ashr a, b) = ashr (sext a), (zext b).
  void widenShiftRight(llvm::SExtInst &extension) {
    // For example, i8 -128 shifted right by 3 is -16, and so is the same shift on the value
    // extended to i32. No flag is needed, because the sign bits shifted in are the ones the
    // extension would add.
    auto *shift = llvm::dyn_cast<llvm::BinaryOperator>(extension.getOperand(0));
    if (shift && shift->getOpcode() == llvm::Instruction::AShr)
      extendBeforeShift(extension, *shift);
  }

  // The shift redone in the wide type on the extended value and the zero-extended amount,
  // with the shift's flags.
  void extendBeforeShift(llvm::CastInst &extension, llvm::BinaryOperator &shift) {
    llvm::Type *wide = extension.getType();
    // Building at the shift, not at the extension, puts the new code where both shift operands are
    // available and ahead of every use of the extension.
    llvm::IRBuilder<> builder(&shift);
    builder.SetCurrentDebugLocation(extension.getDebugLoc());
    llvm::Value *value = builder.CreateCast(extension.getOpcode(), shift.getOperand(0), wide);
    // A shift amount is unsigned, so it is zero-extended even when the value is sign-extended.
    llvm::Value *amount = builder.CreateZExt(shift.getOperand(1), wide);
    builder.SetCurrentDebugLocation(shift.getDebugLoc());
    llvm::Value *widened = builder.CreateBinOp(shift.getOpcode(), value, amount);
    // The builder may fold constants and leave no instruction to carry flags. The flags hold in
    // the wide type too: a nuw result still fits the narrow width, and exact speaks of low bits
    // that the extension does not touch.
    if (auto *widenedShift = llvm::dyn_cast<llvm::Instruction>(widened))
      widenedShift->copyIRFlags(&shift);
    extension.replaceAllUsesWith(widened);
    extension.eraseFromParent();
    // Other users of the narrow shift keep it alive.
    if (shift.use_empty())
      shift.eraseFromParent();
    changed = true;
  }

  // fcmp sqrt(a), sqrt(b) as fcmp a, b and fcmp sqrt(a), C as fcmp a, C*C. Exact only before
  // rounding (sqrt(1.0) < sqrt(1 + 2^-52) is false, 1.0 < 1 + 2^-52 is not), so the compare
  // must allow value changes (reassoc or afn) besides excluding NaNs; and a negative C never
  // compares like its square.
  void compareWithoutSquareRoots(llvm::FCmpInst &compare) {
    // Excluding NaNs also excludes roots of negative numbers: sqrt(-1) < 3 is false, while -1 < 9
    // would be true.
    if (!compare.hasNoNaNs() || !(compare.hasAllowReassoc() || compare.hasApproxFunc()) ||
        !IsOrderingPredicate(compare.getPredicate()))
      return;
    // Gives the value to compare in place of an operand, or null when the operand is neither a
    // square root call nor a constant with an exact square.
    auto replacement = [](llvm::Value *operand) -> llvm::Value * {
      if (auto *call = llvm::dyn_cast<llvm::IntrinsicInst>(operand))
        return call->getIntrinsicID() == llvm::Intrinsic::sqrt ? call->getArgOperand(0) : nullptr;
      if (auto *constant = llvm::dyn_cast<llvm::Constant>(operand))
        return SquareOfNonNegative(constant);
      return nullptr;
    };
    llvm::Value *left = replacement(compare.getOperand(0));
    llvm::Value *right = replacement(compare.getOperand(1));
    // Both sides must change together. sqrt(a) < 3 becomes a < 9; replacing one side alone would
    // compare a square with a root. Nothing is written until both replacements exist.
    if (!left || !right)
      return;
    compare.setOperand(0, left);
    compare.setOperand(1, right);
    changed = true;
  }

  // Turns the hint into branch weights and lets the branches test the plain condition. Only direct
  // calls with a constant expected value qualify.
  void lowerExpect(llvm::CallInst &call) {
    llvm::Function *callee = call.getCalledFunction();
    if (!callee || callee->getFunctionType() != call.getFunctionType() ||
        !callee->isDeclaration() || callee->getIntrinsicID() != llvm::Intrinsic::expect)
      return;
    auto *expected = llvm::dyn_cast<llvm::ConstantInt>(call.getArgOperand(1));
    if (!expected)
      return;
    llvm::Value *condition = call.getArgOperand(0);
    constexpr uint32_t kLikely = std::numeric_limits<uint32_t>::max();
    // The users are copied first, since setCondition removes the branch from the call's use list
    // during the loop.
    const llvm::SmallVector<llvm::User *, 4> users(call.users());
    for (llvm::User *user : users) {
      auto *branch = llvm::dyn_cast<llvm::BranchInst>(user);
      if (!branch)
        continue;
      // Weights already on the branch win over the hint. Otherwise the expected edge gets the
      // largest 32-bit weight and the other gets 0; the first weight belongs to the true
      // successor, so an expected value of zero puts the large one second.
      if (!branch->getMetadata(llvm::LLVMContext::MD_prof)) {
        llvm::MDBuilder metadata(call.getContext());
        branch->setMetadata(llvm::LLVMContext::MD_prof,
                            expected->isZero()
                                ? metadata.createBranchWeights(0, kLikely, /*IsExpected=*/false)
                                : metadata.createBranchWeights(kLikely, 0, /*IsExpected=*/false));
      }
      branch->setCondition(condition);
      changed = true;
    }
    // Users other than branches keep the call in place, unless its condition is a constant that
    // can stand in for it everywhere.
    if (call.use_empty()) {
      call.eraseFromParent();
      changed = true;
    } else if (auto *constant = llvm::dyn_cast<llvm::Constant>(condition)) {
      call.replaceAllUsesWith(constant);
      call.eraseFromParent();
      changed = true;
    }
  }

  llvm::LoopInfo &loops;
  llvm::ScalarEvolution &evolution;
  bool changed = false;
};

} // namespace

llvm::PreservedAnalyses PeepholePass::run(llvm::Function &function,
                                          llvm::FunctionAnalysisManager &analyses) {
  llvm::LoopInfo &loops = analyses.getResult<llvm::LoopAnalysis>(function);
  llvm::ScalarEvolution &evolution = analyses.getResult<llvm::ScalarEvolutionAnalysis>(function);
  if (!PeepholeRun(loops, evolution).run(function))
    return llvm::PreservedAnalyses::all();
  // Blocks and edges stay. Branch weights change, and branch probabilities count themselves
  // preserved with the CFG set, so the CFG analyses are named one by one.
  llvm::PreservedAnalyses preserved;
  // Scalar evolution is left out, as instructions it has described may be gone or carry new flags.
  preserved.preserve<llvm::DominatorTreeAnalysis>();
  preserved.preserve<llvm::PostDominatorTreeAnalysis>();
  preserved.preserve<llvm::LoopAnalysis>();
  return preserved;
}

void AddPeepholePass(llvm::FunctionPassManager &functionPasses) {
  functionPasses.addPass(PeepholePass());
}

} // namespace zelto
