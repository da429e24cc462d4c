#include "passes/inliner.h"

#include "passes/inline_advisor.h"

#include <llvm/IR/Module.h>

#include <memory>

namespace zelto {
namespace {

// LLVM's inliner asks its own advisor slot first, but the slot is private and the only other
// way in, a module analysis, cannot be computed from inside a call-graph pass. Explicit
// instantiation may name private members, which gives this one accessor.
using OwnedAdvisorSlot = std::unique_ptr<llvm::InlineAdvisor> llvm::InlinerPass::*;
std::unique_ptr<llvm::InlineAdvisor> &OwnedAdvisorOf(llvm::InlinerPass &inliner);

template <OwnedAdvisorSlot Slot> struct OwnedAdvisorAccess {
  friend std::unique_ptr<llvm::InlineAdvisor> &OwnedAdvisorOf(llvm::InlinerPass &inliner) {
    return inliner.*Slot;
  }
};
template struct OwnedAdvisorAccess<&llvm::InlinerPass::OwnedAdvisor>;

} // namespace

InlinerPass::InlinerPass(const llvm::InlineParams &params) : params(params) {}

llvm::PreservedAnalyses InlinerPass::run(llvm::LazyCallGraph::SCC &component,
                                         llvm::CGSCCAnalysisManager &analyses,
                                         llvm::LazyCallGraph &graph,
                                         llvm::CGSCCUpdateResult &update) {
  llvm::Module &module = *component.begin()->getFunction().getParent();
  llvm::FunctionAnalysisManager &functionAnalyses =
      analyses.getResult<llvm::FunctionAnalysisManagerCGSCCProxy>(component, graph)
          .getManager();
  OwnedAdvisorOf(inliner) =
      std::make_unique<ZeltoInlineAdvisor>(module, functionAnalyses, params);
  return inliner.run(component, analyses, graph, update);
}

void AddZeltoInliner(llvm::CGSCCPassManager &callGraphPasses, bool optimizeForSize) {
  callGraphPasses.addPass(InlinerPass(llvm::getInlineParams(optimizeForSize ? 5 : 300)));
}

} // namespace zelto
