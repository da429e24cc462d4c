// The optimisation run: target library information, instrumentation, analysis managers and
// the alias-analysis chain around the pass pipeline, with the remark handler installed for
// the duration of the run.
#pragma once

#include "codegen/pass_order.h"
#include "zelto.h"

#include <llvm/ADT/STLFunctionalExtras.h>
#include <llvm/Analysis/AliasAnalysis.h>
#include <llvm/Analysis/TargetLibraryInfo.h>
#include <llvm/IR/PassManager.h>

#include <cstdint>

namespace llvm {
class Module;
} // namespace llvm

namespace zelto {
struct TargetMachineRecord;
class VectorFunctionMappings;

struct OptimizationRequest {
  uint32_t level = 0;
  bool optimizeForSize = false;
  uint32_t debugInfoFlags = 0;
};

// Fills the module pass manager of one run.
using PipelineBuilder =
    llvm::function_ref<void(llvm::ModulePassManager &, const PipelineSettings &)>;

// For the triple of the record's target machine (the module's when the record has none):
// memset_pattern4, 8 and 16 unavailable everywhere, and the vector-function mappings added.
llvm::TargetLibraryInfoImpl MakeTargetLibraryInfo(const TargetMachineRecord &record,
                                                  const llvm::Module &module,
                                                  const VectorFunctionMappings &mappings);

// BasicAA alone at levels 0 and 1; BasicAA then ScopedNoAliasAA (then the system's analyses)
// at levels 2 and 3.
llvm::AAManager BuildAliasAnalysisChain(uint32_t level,
                                        llvm::FunctionAnalysisManager &functionAnalyses);

// Builds the alias-analysis chain of one run for its level.
using AliasChainBuilder =
    llvm::function_ref<llvm::AAManager(uint32_t, llvm::FunctionAnalysisManager &)>;

// Runs the pipeline that build fills with the chain that buildChain makes (the system's
// unless a test or a benchmark gives others).
// Afterwards the module has no "llvm.compiler.used" list, its "llvm." functions have no dead
// constant users, and its context has no diagnostic callback.
void OptimizeModule(llvm::Module &module, const TargetMachineRecord &record, void *user,
                    ZeltoRemarkCallback callback, const OptimizationRequest &request,
                    PipelineBuilder build = BuildPassPipeline,
                    AliasChainBuilder buildChain = BuildAliasAnalysisChain);

} // namespace zelto
