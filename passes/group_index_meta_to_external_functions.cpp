#include "passes/group_index_meta_to_external_functions.h"

#include <llvm/ADT/SmallPtrSet.h>
#include <llvm/ADT/SmallVector.h>
#include <llvm/Analysis/CallGraph.h>
#include <llvm/IR/Constants.h>
#include <llvm/IR/Metadata.h>
#include <llvm/IR/Module.h>

#include <utility>
#include <vector>

namespace zelto {
namespace {

constexpr const char kIndexMetaName[] = "zelto.index.meta";

// The index operand of a function's node, as the front end wrote it: the first operand, an
// integer constant. Null for functions without one and for nodes of another shape.
llvm::Metadata *IndexOf(const llvm::Function &function) {
  const llvm::MDNode *node = function.getMetadata(kIndexMetaName);
  if (!node || node->getNumOperands() == 0)
    return nullptr;
  llvm::Metadata *index = node->getOperand(0).get();
  return llvm::mdconst::dyn_extract_or_null<llvm::ConstantInt>(index) ? index : nullptr;
}

// The indices of the functions reachable from the root's node, depth first, each function
// once.
llvm::SmallVector<llvm::Metadata *, 8> ReachableIndices(const llvm::CallGraphNode &root) {
  llvm::SmallVector<llvm::Metadata *, 8> indices;
  llvm::SmallPtrSet<const llvm::CallGraphNode *, 16> visited;
  llvm::SmallVector<const llvm::CallGraphNode *, 16> stack{&root};
  while (!stack.empty()) {
    const llvm::CallGraphNode *node = stack.pop_back_val();
    if (!visited.insert(node).second)
      continue;
    if (llvm::Metadata *index = IndexOf(*node->getFunction()))
      indices.push_back(index);
    for (const llvm::CallGraphNode::CallRecord &record : *node)
      if (record.second->getFunction() && !visited.count(record.second))
        stack.push_back(record.second);
  }
  return indices;
}

} // namespace

llvm::PreservedAnalyses GroupIndexMetaToExternalFunctionsPass::run(llvm::Module &module,
                                                                   llvm::ModuleAnalysisManager &) {
  llvm::CallGraph graph(module);

  // Roots: functions callable from outside the module (address-taken internal functions are
  // not entry points) that carry an index.
  std::vector<std::pair<llvm::Function *, llvm::SmallVector<llvm::Metadata *, 8>>> roots;
  for (const llvm::CallGraphNode::CallRecord &record : *graph.getExternalCallingNode()) {
    llvm::Function *function = record.second->getFunction();
    if (function && !function->hasLocalLinkage() && !function->hasLinkOnceODRLinkage() &&
        IndexOf(*function))
      roots.emplace_back(function, ReachableIndices(*record.second));
  }

  // Every walk has read the attachments as the front end wrote them before any is replaced.
  bool changed = false;
  for (auto &[function, indices] : roots) {
    if (indices.empty())
      continue;
    function->setMetadata(kIndexMetaName, llvm::MDTuple::get(module.getContext(), indices));
    changed = true;
  }
  return changed ? llvm::PreservedAnalyses::none() : llvm::PreservedAnalyses::all();
}

void AddGroupIndexMetaToExternalFunctionsPass(llvm::ModulePassManager &modulePasses) {
  modulePasses.addPass(GroupIndexMetaToExternalFunctionsPass());
}

} // namespace zelto
