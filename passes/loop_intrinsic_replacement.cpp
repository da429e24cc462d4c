/*
 * Turns marker calls into metadata that outlives them. The calls are collected first; then, unless
 * only removal is asked for, the first call of each loop yields one node, which goes on the loop,
 * into the follow-ups the vectoriser applies to the loops it makes, and into a list on the
 * function. Sharing one node between loop and list lets a later reader tell a changed loop from a
 * vanished one. ReadZeltoLoopNode decodes what MakeExpectationNode encodes, so the two must change
 * together.
 */
#include "passes/loop_intrinsic_replacement.h"

#include "intrinsics/intrinsic_expectations.h"
#include "intrinsics/zelto_diagnostic.h"

#include <llvm/ADT/SmallVector.h>
#include <llvm/Analysis/LoopInfo.h>
#include <llvm/IR/Constants.h>
#include <llvm/IR/Instructions.h>
#include <llvm/IR/Metadata.h>
#include <llvm/IR/Module.h>

#include <string>

namespace zelto {
namespace {

constexpr int32_t kCallOutsideLoopCode = 1320;

// The location text an expectation call carries as a metadata string; empty when the
// argument has another shape.
llvm::StringRef LocationOf(const llvm::CallInst &call) {
  if (call.arg_size() == 0)
    return {};
  if (auto *wrapped = llvm::dyn_cast<llvm::MetadataAsValue>(call.getArgOperand(0)))
    if (auto *text = llvm::dyn_cast<llvm::MDString>(wrapped->getMetadata()))
      return text->getString();
  return {};
}

// The node is distinct: validation matches loops to expectations by node identity, which
// stays unique when inlining brings the loops of several functions together.
llvm::MDNode *MakeExpectationNode(llvm::LLVMContext &context, uint16_t index, bool expectVectorized,
                                  llvm::StringRef location) {
  // The name comes first because LLVM finds a loop attribute by the string in its first operand.
  llvm::Metadata *operands[] = {
      llvm::MDString::get(context, kZeltoLoopName),
      llvm::ConstantAsMetadata::get(llvm::ConstantInt::get(llvm::Type::getInt16Ty(context), index)),
      llvm::ConstantAsMetadata::get(
          llvm::ConstantInt::get(llvm::Type::getInt1Ty(context), expectVectorized)),
      llvm::MDString::get(context, location)};
  return llvm::MDNode::getDistinct(context, operands);
}

// ("followup name", (attribute, i1 true), node): the loops the vectoriser makes carry the
// node and the attribute.
llvm::MDNode *MakeFollowup(llvm::LLVMContext &context, llvm::StringRef followup,
                           llvm::StringRef attribute, llvm::MDNode *node) {
  llvm::Metadata *flag[] = {llvm::MDString::get(context, attribute),
                            llvm::ConstantAsMetadata::get(llvm::ConstantInt::getTrue(context))};
  // LLVM takes the operands after the follow-up's name as attributes of the new loop, so the node
  // arrives there with its identity intact.
  llvm::Metadata *operands[] = {llvm::MDString::get(context, followup),
                                llvm::MDNode::get(context, flag), node};
  return llvm::MDNode::get(context, operands);
}

void AttachExpectation(llvm::Loop &loop, llvm::MDNode *node) {
  llvm::LLVMContext &context = node->getContext();
  // With a follow-up present, the vectoriser builds the new loop's attributes from it and leaves
  // out its own isvectorized mark, so followup_all must supply both mark and node. The scalar
  // remainder takes both follow-ups, and the second also turns off its runtime unrolling.
  llvm::MDNode *attributes[] = {
      node,
      MakeFollowup(context, "llvm.loop.vectorize.followup_all", "llvm.loop.isvectorized", node),
      MakeFollowup(context, "llvm.loop.vectorize.followup_epilogue",
                   "llvm.loop.unroll.runtime.disable", node)};
  // Builds a new loop ID that keeps the existing attributes, as no prefix is listed for removal,
  // and adds these three.
  loop.setLoopID(llvm::makePostTransformationMetadata(context, loop.getLoopID(), {}, attributes));
}

void ReportCallOutsideLoop(llvm::LLVMContext &context, bool expectVectorized,
                           llvm::StringRef location) {
  const std::string message =
      std::string(expectVectorized ? "`Morva.Zelto.CompilerServices.Loop.ExpectVectorized()`"
                                   : "`Morva.Zelto.CompilerServices.Loop.ExpectNotVectorized()`") +
      " must be called inside a loop.";
  context.diagnose(ZeltoDiagnostic(kCallOutsideLoopCode, location.data(), location.size(),
                                   message.data(), message.size()));
}

} // namespace

std::optional<LoopExpectation> ReadZeltoLoopNode(const llvm::MDNode *node) {
  if (!node || node->getNumOperands() != 4)
    return std::nullopt;
  auto *name = llvm::dyn_cast_or_null<llvm::MDString>(node->getOperand(0).get());
  auto *index = llvm::mdconst::dyn_extract_or_null<llvm::ConstantInt>(node->getOperand(1));
  auto *kind = llvm::mdconst::dyn_extract_or_null<llvm::ConstantInt>(node->getOperand(2));
  auto *location = llvm::dyn_cast_or_null<llvm::MDString>(node->getOperand(3).get());
  if (!name || name->getString() != kZeltoLoopName || !index || !kind || !location)
    return std::nullopt;
  // The index is signed here but unsigned when written: 65535 reads back as -1. An i1 true has all
  // its bits set and reads as true, while an i8 1 would read as false.
  return LoopExpectation{static_cast<int16_t>(index->getValue().getSExtValue()),
                         kind->getValue().isAllOnes(), location->getString()};
}

llvm::PreservedAnalyses LoopIntrinsicReplacementPass::run(llvm::Function &function,
                                                          llvm::FunctionAnalysisManager &analyses) {
  llvm::Module &module = *function.getParent();
  // Either lookup gives null when the module lacks that declaration, hence the null check before
  // the cleanup at the end.
  llvm::Function *vectorized = module.getFunction(kExpectVectorizedName);
  llvm::Function *notVectorized = module.getFunction(kExpectNotVectorizedName);

  const llvm::SmallVector<llvm::CallInst *, 8> calls =
      CollectCallsIn(function, {vectorized, notVectorized});
  if (calls.empty())
    return llvm::PreservedAnalyses::all();

  if (removeOnly) {
    for (llvm::CallInst *call : calls)
      call->eraseFromParent();
  } else {
    llvm::LLVMContext &context = function.getContext();
    llvm::LoopInfo &loops = analyses.getResult<llvm::LoopAnalysis>(function);
    // Nodes of an earlier run stay listed; new ones continue their numbering.
    llvm::SmallVector<llvm::Metadata *, 8> nodes;
    if (llvm::MDNode *earlier = function.getMetadata(kZeltoLoopName))
      nodes.append(earlier->op_begin(), earlier->op_end());
    llvm::SmallPtrSet<const llvm::Loop *, 8> handled;
    bool outsideReported = false;
    for (llvm::CallInst *call : calls) {
      const bool expectVectorized = call->getCalledOperand() == vectorized;
      const llvm::StringRef location = LocationOf(*call);
      // Only the first expectation of a loop counts, and only the first call outside every
      // loop is reported.
      if (llvm::Loop *loop = loops.getLoopFor(call->getParent())) {
        // The loop found is the innermost one around the call, so an outer loop gets no
        // expectation from it. A second call in the same loop is dropped even if it expects the
        // opposite.
        if (handled.insert(loop).second) {
          // The list length is the next index: after two nodes from an earlier run, the first new
          // one gets 2.
          llvm::MDNode *node = MakeExpectationNode(context, static_cast<uint16_t>(nodes.size()),
                                                   expectVectorized, location);
          AttachExpectation(*loop, node);
          nodes.push_back(node);
        }
      } else if (!outsideReported) {
        outsideReported = true;
        ReportCallOutsideLoop(context, expectVectorized, location);
      }
      call->eraseFromParent();
    }
    // This list still names an expectation once its loop is deleted. It replaces the earlier list,
    // whose nodes were copied in above, and is an empty tuple if there were none and every call
    // was outside a loop.
    function.setMetadata(kZeltoLoopName, llvm::MDTuple::get(context, nodes));
  }

  // Other functions may still call these, so a declaration goes only when its last use is gone.
  for (llvm::Function *declaration : {vectorized, notVectorized})
    if (declaration && declaration->use_empty())
      declaration->eraseFromParent();
  return llvm::PreservedAnalyses::none();
}

void AddLoopIntrinsicReplacementPass(llvm::FunctionPassManager &functionPasses, bool removeOnly) {
  functionPasses.addPass(LoopIntrinsicReplacementPass(removeOnly));
}

} // namespace zelto
