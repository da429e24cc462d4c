/*
 * Finds the functions that the module's outside callers can reach through the call graph, and
 * takes the unreached ones without uses as candidates. Candidates whose COMDAT keeps another
 * member are then spared, and the rest are deleted after their cached analyses are cleared. The
 * candidates are chosen once, so a function that loses its last caller through these deletions
 * stays for this run.
 */
#include "passes/post_inlining_function_elimination.h"

#include <llvm/ADT/DenseSet.h>
#include <llvm/ADT/SmallPtrSet.h>
#include <llvm/ADT/SmallVector.h>
#include <llvm/Analysis/CallGraph.h>
#include <llvm/IR/Comdat.h>
#include <llvm/IR/Module.h>
#include <llvm/IR/PassManager.h>

namespace zelto {
namespace {

llvm::SmallPtrSet<const llvm::Function *, 32> ReachedFunctions(llvm::Module &module) {
  llvm::CallGraph graph(module);
  llvm::SmallPtrSet<const llvm::Function *, 32> reached;
  llvm::SmallVector<const llvm::CallGraphNode *, 32> pending;
  for (const llvm::CallGraphNode::CallRecord &record : *graph.getExternalCallingNode()) {
    // A linkonce_odr function is no root, because another module that needs it brings its own
    // definition. It still counts as reached when a reached function calls it. The graph's
    // external nodes have no function, hence the null tests here and below.
    const llvm::Function *root = record.second->getFunction();
    if (root && !root->hasLinkOnceODRLinkage() && reached.insert(root).second)
      pending.push_back(record.second);
  }
  while (!pending.empty()) {
    const llvm::CallGraphNode *node = pending.pop_back_val();
    for (const llvm::CallGraphNode::CallRecord &record : *node) {
      const llvm::Function *callee = record.second->getFunction();
      // A node is queued only on first sight, which ends the walk on recursive calls.
      if (callee && reached.insert(callee).second)
        pending.push_back(record.second);
    }
  }
  return reached;
}

// A COMDAT is one unit for the linker: deleting some of its members here would let the
// linker pick this module's group without them. Marks the groups with a member that stays.
llvm::DenseSet<const llvm::Comdat *>
ComdatsWithLiveMembers(const llvm::Module &module,
                       const llvm::SmallPtrSetImpl<const llvm::Function *> &dead) {
  llvm::DenseSet<const llvm::Comdat *> live;
  for (const llvm::GlobalObject &object : module.global_objects()) {
    const auto *function = llvm::dyn_cast<llvm::Function>(&object);
    // Only functions can be dead, so a variable in a group always keeps that group.
    if (const llvm::Comdat *comdat = object.getComdat();
        comdat && (!function || !dead.count(function)))
      live.insert(comdat);
  }
  return live;
}

} // namespace

llvm::PreservedAnalyses
PostInliningFunctionEliminationPass::run(llvm::Module &module,
                                         llvm::ModuleAnalysisManager &analyses) {
  const llvm::SmallPtrSet<const llvm::Function *, 32> reached = ReachedFunctions(module);

  llvm::SmallPtrSet<const llvm::Function *, 16> dead;
  // Being unreached is not enough: an address held in a constant or a call from another unreached
  // function is still a use that deletion would leave dangling.
  for (const llvm::Function &function : module)
    if (!reached.count(&function) && !function.isIntrinsic() && function.use_empty())
      dead.insert(&function);

  const llvm::DenseSet<const llvm::Comdat *> liveComdats = ComdatsWithLiveMembers(module, dead);
  llvm::SmallVector<llvm::Function *, 16> doomed;
  // A function outside any COMDAT has a null one, which the live set never holds, so it passes.
  for (llvm::Function &function : module)
    if (dead.count(&function) && !liveComdats.contains(function.getComdat()))
      doomed.push_back(&function);
  if (doomed.empty())
    return llvm::PreservedAnalyses::all();

  // No cached result may outlive its function.
  llvm::FunctionAnalysisManager &functionAnalyses =
      analyses.getResult<llvm::FunctionAnalysisManagerModuleProxy>(module).getManager();
  for (llvm::Function *function : doomed) {
    functionAnalyses.clear(*function, function->getName());
    function->dropAllReferences();
    function->deleteBody();
  }
  for (llvm::Function *function : doomed)
    function->eraseFromParent();
  return llvm::PreservedAnalyses::none();
}

void AddPostInliningFunctionEliminationPass(llvm::ModulePassManager &modulePasses) {
  modulePasses.addPass(PostInliningFunctionEliminationPass());
}

} // namespace zelto
