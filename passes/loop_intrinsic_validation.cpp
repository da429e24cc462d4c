/*
 * Checks expectations in two walks that share one set of nodes. The first visits the loops that
 * still exist, compares each loop's isvectorized attribute with its node and remembers the node;
 * the second goes through the function's own list and reports the nodes that no loop carried. The
 * verdict rests on metadata alone, so the instructions in a loop are not examined.
 */
#include "passes/loop_intrinsic_validation.h"

#include "intrinsics/zelto_diagnostic.h"
#include "passes/loop_intrinsic_replacement.h"

#include <llvm/ADT/SmallPtrSet.h>
#include <llvm/Analysis/LoopInfo.h>
#include <llvm/IR/Constants.h>
#include <llvm/IR/Metadata.h>

#include <string>

namespace zelto {
namespace {

constexpr int32_t kVectorisationDiffersCode = 1321;
constexpr int32_t kLoopOptimisedAwayCode = 1322;

const char *StateText(bool vectorized) {
  return vectorized ? "is vectorized" : "is not vectorized";
}

// An "llvm.loop.isvectorized" attribute without a value counts as set.
bool IsVectorized(const llvm::Loop &loop) {
  llvm::MDNode *attribute = llvm::findOptionMDForLoop(&loop, "llvm.loop.isvectorized");
  if (!attribute)
    return false;
  if (attribute->getNumOperands() < 2 || !attribute->getOperand(1))
    return true;
  // An explicit zero means not vectorised; a value that is not an integer constant falls through
  // and counts as set.
  if (auto *value = llvm::mdconst::dyn_extract<llvm::ConstantInt>(attribute->getOperand(1)))
    return !value->isZero();
  return true;
}

void Report(llvm::LLVMContext &context, int32_t code, llvm::StringRef location,
            const std::string &message) {
  context.diagnose(
      ZeltoDiagnostic(code, location.data(), location.size(), message.data(), message.size()));
}

} // namespace

llvm::PreservedAnalyses LoopIntrinsicValidationPass::run(llvm::Function &function,
                                                         llvm::FunctionAnalysisManager &analyses) {
  llvm::LLVMContext &context = function.getContext();
  llvm::LoopInfo &loops = analyses.getResult<llvm::LoopAnalysis>(function);

  // Nodes, not their indices: inlining brings loops of other functions, numbered from 0 too.
  llvm::SmallPtrSet<const llvm::MDNode *, 8> seen;
  for (llvm::Loop *loop : loops.getLoopsInPreorder()) {
    llvm::MDNode *node = llvm::findOptionMDForLoop(loop, kZeltoLoopName);
    std::optional<LoopExpectation> expectation = ReadZeltoLoopNode(node);
    if (!expectation)
      continue;
    // Remembered before the comparison, so a loop that differs from its expectation is not also
    // reported as optimised away. Loops split from one original can share a node, and each is
    // compared on its own.
    seen.insert(node);
    const bool vectorized = IsVectorized(*loop);
    if (vectorized != expectation->expectVectorized)
      Report(context, kVectorisationDiffersCode, expectation->location,
             std::string("The loop ") + StateText(vectorized) + " where it was expected that it " +
                 StateText(expectation->expectVectorized) + ".");
  }

  if (llvm::MDNode *list = function.getMetadata(kZeltoLoopName)) {
    // If the list holds nodes A and B and only A was seen on a loop, B is reported with 1322. A
    // node that arrived with an inlined loop is not in this list, so its later loss goes
    // unreported here.
    for (const llvm::MDOperand &operand : list->operands()) {
      auto *node = llvm::dyn_cast_or_null<llvm::MDNode>(operand.get());
      std::optional<LoopExpectation> expectation = ReadZeltoLoopNode(node);
      if (expectation && !seen.count(node))
        Report(context, kLoopOptimisedAwayCode, expectation->location,
               std::string("The loop was optimized away but it was expected that it would ") +
                   (expectation->expectVectorized ? "be vectorized" : "not be vectorized") + ".");
    }
  }
  // Only diagnostics: the IR is unchanged.
  return llvm::PreservedAnalyses::all();
}

void AddLoopIntrinsicValidationPass(llvm::FunctionPassManager &functionPasses) {
  // This has to run after the vectoriser, or loops still waiting to be vectorised would be
  // reported with 1321.
  functionPasses.addPass(LoopIntrinsicValidationPass());
}

} // namespace zelto
