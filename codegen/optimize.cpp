/*
 * Runs a pass pipeline, filled in by the caller's builder, over one module. OptimizeModule first
 * routes the context's diagnostics to the remark callback, then prepares the library info,
 * instrumentation and analysis managers that the passes draw on. The caller's chain builder
 * supplies the alias analyses before the default function analyses are registered. After the
 * single run, leftovers in the module are removed and the diagnostic callback is cleared.
 */
#include "codegen/optimize.h"

#include "codegen/remarks.h"
#include "codegen/target_machine.h"
#include "codegen/vector_function_mappings.h"
#include "passes/zelto_alias_analyses.h"

#include <llvm/Analysis/BasicAliasAnalysis.h>
#include <llvm/Analysis/CGSCCPassManager.h>
#include <llvm/Analysis/LoopAnalysisManager.h>
#include <llvm/Analysis/ScopedNoAliasAA.h>
#include <llvm/Analysis/TargetTransformInfo.h>
#include <llvm/IR/GlobalVariable.h>
#include <llvm/IR/LLVMContext.h>
#include <llvm/IR/Module.h>
#include <llvm/IR/PassInstrumentation.h>
#include <llvm/IR/PassTimingInfo.h>
#include <llvm/Pass.h>
#include <llvm/Passes/PassBuilder.h>
#include <llvm/Passes/StandardInstrumentations.h>
#include <llvm/Support/VirtualFileSystem.h>
#include <llvm/Target/TargetMachine.h>

#include <memory>
#include <optional>

namespace zelto {

llvm::TargetLibraryInfoImpl MakeTargetLibraryInfo(const TargetMachineRecord &record,
                                                  const llvm::Module &module,
                                                  const VectorFunctionMappings &mappings) {
  // Without a target machine, the module's own triple decides which library functions are assumed
  // to exist.
  llvm::TargetLibraryInfoImpl info(record.targetMachine
                                       ? record.targetMachine->getTargetTriple()
                                       : module.getTargetTriple());
  // Loops must not turn into calls the system's runtime cannot count on.
  info.setUnavailable(llvm::LibFunc_memset_pattern16);
  info.setUnavailable(llvm::LibFunc_memset_pattern4);
  info.setUnavailable(llvm::LibFunc_memset_pattern8);
  info.addVectorizableFunctions(mappings.descriptions());
  return info;
}

llvm::AAManager BuildAliasAnalysisChain(uint32_t level,
                                        llvm::FunctionAnalysisManager &functionAnalyses) {
  llvm::AAManager chain;
  // Alias analyses are queried in registration order. At levels 0 and 1 BasicAA is the whole
  // chain; from level 2 the scoped no-alias analysis and then the Zelto ones follow it.
  chain.registerFunctionAnalysis<llvm::BasicAA>();
  if (level >= 2) {
    chain.registerFunctionAnalysis<llvm::ScopedNoAliasAA>();
    RegisterZeltoAliasAnalyses(functionAnalyses, chain);
  }
  return chain;
}

void OptimizeModule(llvm::Module &module, const TargetMachineRecord &record, void *user,
                    ZeltoRemarkCallback callback, const OptimizationRequest &request,
                    PipelineBuilder build, AliasChainBuilder buildChain) {
  llvm::LLVMContext &context = module.getContext();
  RemarkHandlerContext remarks{user, callback};
  // The context keeps a pointer to the local remarks object, so the callback has to be cleared
  // before this function returns.
  context.setDiagnosticHandlerCallBack(PrintOptimizationRemark, &remarks,
                                       /*RespectFilters=*/false);

  const int32_t floatMode = record.floatMode;
  llvm::TargetMachine *targetMachine = record.targetMachine;

  // Declared before the library info and so destroyed after it: LLVM's vector function
  // descriptions refer to their names without owning them.
  VectorFunctionMappings mappings(record.cpu);
  llvm::TargetLibraryInfoImpl libraryInfo = MakeTargetLibraryInfo(record, module, mappings);

  {
    // Destroyed in reverse order: the pass manager, the analysis managers (module, call-graph,
    // function, loop), the pass builder, then the instrumentation.
    llvm::PassInstrumentationCallbacks instrumentation;
    // Makes the pipeline skip optional passes on functions marked optnone.
    llvm::OptNoneInstrumentation optNone(/*DebugLogging=*/false);
    optNone.registerCallbacks(instrumentation);
    llvm::PrintIRInstrumentation printIr;
    printIr.registerCallbacks(instrumentation);
    std::unique_ptr<llvm::TimePassesHandler> timePasses;
    // Timing follows LLVM's global switch; the handler prints its report when it is destroyed at
    // the end of this block.
    if (llvm::TimePassesIsEnabled) {
      timePasses = std::make_unique<llvm::TimePassesHandler>();
      timePasses->registerCallbacks(instrumentation);
    }

    llvm::PassBuilder passBuilder(targetMachine, llvm::PipelineTuningOptions(),
                                  /*PGOOpt=*/std::nullopt, &instrumentation,
                                  llvm::vfs::getRealFileSystem());

    llvm::LoopAnalysisManager loopAnalyses;
    passBuilder.registerLoopAnalyses(loopAnalyses);

    llvm::FunctionAnalysisManager functionAnalyses;
    // The chain builder receives the function manager too, because an analysis named in the chain
    // must also be registered there to be found.
    llvm::AAManager aliasChain = buildChain(request.level, functionAnalyses);
    // The first registration of an analysis wins, so these three must precede the pass builder's
    // defaults.
    functionAnalyses.registerPass([&] {
      return targetMachine ? targetMachine->getTargetIRAnalysis() : llvm::TargetIRAnalysis();
    });
    functionAnalyses.registerPass([&] { return llvm::TargetLibraryAnalysis(libraryInfo); });
    // registerPass calls this lambda at once, so the local chain is moved from here on and must
    // not be used again.
    functionAnalyses.registerPass([&] { return std::move(aliasChain); });
    // Keeps the three registrations above.
    passBuilder.registerFunctionAnalyses(functionAnalyses);

    llvm::CGSCCAnalysisManager callGraphAnalyses;
    passBuilder.registerCGSCCAnalyses(callGraphAnalyses);
    llvm::ModuleAnalysisManager moduleAnalyses;
    passBuilder.registerModuleAnalyses(moduleAnalyses);
    // The proxies let a pass at one IR level reach analyses of another and pass invalidation on;
    // all four managers must exist by now.
    passBuilder.crossRegisterProxies(loopAnalyses, functionAnalyses, callGraphAnalyses,
                                     moduleAnalyses);

    llvm::ModulePassManager pipeline;
    // The settings carry a pointer to the caller's record, not a copy of it.
    build(pipeline, PipelineSettings{request.level, request.optimizeForSize,
                                     request.debugInfoFlags, floatMode, &record});
    pipeline.run(module, moduleAnalyses);
  }

  // This list keeps its members from being optimised away, so it may go only after the pipeline
  // has run.
  if (llvm::GlobalVariable *used =
          module.getGlobalVariable("llvm.compiler.used", /*AllowInternal=*/true))
    used->eraseFromParent();
  // Constants that nothing uses any more can still count as users of an intrinsic; this drops them
  // from its use list.
  for (llvm::Function &function : module) {
    if (function.isIntrinsic())
      function.removeDeadConstantUsers();
  }

  context.setDiagnosticHandlerCallBack(nullptr, nullptr, /*RespectFilters=*/false);
}

} // namespace zelto
