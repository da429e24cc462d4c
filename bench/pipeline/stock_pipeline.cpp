/*
 * Optimises a module in place: one PassBuilder fills and links four local analysis managers, then
 * builds the pipeline that runs over them.
 */
#include "stock_pipeline.h"

#include <llvm/IR/Module.h>
#include <llvm/Passes/OptimizationLevel.h>
#include <llvm/Passes/PassBuilder.h>
#include <llvm/Target/TargetMachine.h>

namespace zelto_bench {

void RunStockPipeline(llvm::Module &module, llvm::TargetMachine *targetMachine, int level) {
  // Declaration order matters: destruction runs in reverse, so the module manager goes first,
  // while the inner managers its cached proxies refer to still exist.
  llvm::LoopAnalysisManager loopAnalyses;
  llvm::FunctionAnalysisManager functionAnalyses;
  llvm::CGSCCAnalysisManager callGraphAnalyses;
  llvm::ModuleAnalysisManager moduleAnalyses;
  // What opt -O2 and -O3 run: a default-constructed PipelineTuningOptions leaves the SLP
  // vectoriser off, opt turns it on.
  llvm::PipelineTuningOptions tuning;
  tuning.LoopVectorization = true;
  tuning.SLPVectorization = true;
  tuning.LoopInterleaving = true;
  tuning.LoopUnrolling = true;
  llvm::PassBuilder passBuilder(targetMachine, tuning);
  passBuilder.registerModuleAnalyses(moduleAnalyses);
  passBuilder.registerCGSCCAnalyses(callGraphAnalyses);
  passBuilder.registerFunctionAnalyses(functionAnalyses);
  passBuilder.registerLoopAnalyses(loopAnalyses);
  // Lets passes at one level reach analyses of another; the nested function and loop passes depend
  // on these proxies.
  passBuilder.crossRegisterProxies(loopAnalyses, functionAnalyses, callGraphAnalyses,
                                   moduleAnalyses);
  // Levels below 2 are not honoured: 0 and 1 also give O2, and 4 gives O3.
  llvm::ModulePassManager pipeline = passBuilder.buildPerModuleDefaultPipeline(
      level >= 3 ? llvm::OptimizationLevel::O3 : llvm::OptimizationLevel::O2);
  pipeline.run(module, moduleAnalyses);
}

} // namespace zelto_bench
