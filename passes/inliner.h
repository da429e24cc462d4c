// The system's inliner: LLVM's call-graph inliner driven by ZeltoInlineAdvisor.
#pragma once

#include <llvm/Analysis/CGSCCPassManager.h>
#include <llvm/Analysis/InlineCost.h>
#include <llvm/Transforms/IPO/Inliner.h>

namespace zelto {

class InlinerPass : public llvm::PassInfoMixin<InlinerPass> {
public:
  explicit InlinerPass(const llvm::InlineParams &params);

  // Gives LLVM's inliner a fresh advisor for every component, then runs it.
  llvm::PreservedAnalyses run(llvm::LazyCallGraph::SCC &component,
                              llvm::CGSCCAnalysisManager &analyses, llvm::LazyCallGraph &graph,
                              llvm::CGSCCUpdateResult &update);

  static llvm::StringRef name() { return "InlinerPass"; }
  void printPipeline(llvm::raw_ostream &out,
                     llvm::function_ref<llvm::StringRef(llvm::StringRef)>) {
    out << name();
  }

private:
  llvm::InlineParams params;
  llvm::InlinerPass inliner{/*OnlyMandatory=*/false, llvm::ThinOrFullLTOPhase::None};
};

// Inline threshold 5 when optimising for size, else 300.
void AddZeltoInliner(llvm::CGSCCPassManager &callGraphPasses, bool optimizeForSize);

} // namespace zelto
