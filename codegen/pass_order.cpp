/*
 * Builds the pass list of one optimisation run; nothing is executed here. Work is grouped into an
 * early function stage, a call-graph stage around the inliner, a vectorisation stage, and module
 * passes before, between and after them. Each local pass manager is filled first and then moved
 * into its parent, so a pass added after the move would not reach the pipeline. The level decides
 * which passes join, while the size flag and float mode mostly change the options that the shared
 * LlvmPassOptions object gives to its passes.
 */
#include "codegen/pass_order.h"

#include "passes/conditional_abort_insertion.h"
#include "passes/conditional_abort_transform.h"
#include "passes/dead_loop_removal.h"
#include "passes/deterministic_constant_folding.h"
#include "passes/early_mem_opts.h"
#include "passes/fold_constant_variables.h"
#include "passes/group_index_meta_to_external_functions.h"
#include "passes/inliner.h"
#include "passes/intrinsic_implementations.h"
#include "passes/loop_intrinsic_replacement.h"
#include "passes/loop_intrinsic_validation.h"
#include "passes/make_exports_debug_friendly.h"
#include "passes/mzaa_intrinsic_replacement.h"
#include "passes/no_alias_cloning.h"
#include "passes/no_vectorize_alloca_loops.h"
#include "passes/peephole.h"
#include "passes/post_inlining_function_elimination.h"
#include "passes/pre_inlining_assume_propagation.h"
#include "passes/rename_odr_tagged_cpu_metadata.h"
#include "passes/save_context_state_for_safe_abort.h"
#include "passes/sleef_injection.h"
#include "passes/spmd_vectorize.h"
#include "passes/strip_debug_info.h"

#include <llvm/Analysis/CGSCCPassManager.h>
#include <llvm/Transforms/AggressiveInstCombine/AggressiveInstCombine.h>
#include <llvm/Transforms/IPO/ConstantMerge.h>
#include <llvm/Transforms/IPO/FunctionAttrs.h>
#include <llvm/Transforms/IPO/GlobalOpt.h>
#include <llvm/Transforms/IPO/SCCP.h>
#include <llvm/Transforms/InstCombine/InstCombine.h>
#include <llvm/Transforms/Scalar/ADCE.h>
#include <llvm/Transforms/Scalar/BDCE.h>
#include <llvm/Transforms/Scalar/CorrelatedValuePropagation.h>
#include <llvm/Transforms/Scalar/DeadStoreElimination.h>
#include <llvm/Transforms/Scalar/EarlyCSE.h>
#include <llvm/Transforms/Scalar/GVN.h>
#include <llvm/Transforms/Scalar/IndVarSimplify.h>
#include <llvm/Transforms/Scalar/InstSimplifyPass.h>
#include <llvm/Transforms/Scalar/JumpThreading.h>
#include <llvm/Transforms/Scalar/LICM.h>
#include <llvm/Transforms/Scalar/LoopDeletion.h>
#include <llvm/Transforms/Scalar/LoopDistribute.h>
#include <llvm/Transforms/Scalar/LoopIdiomRecognize.h>
#include <llvm/Transforms/Scalar/LoopLoadElimination.h>
#include <llvm/Transforms/Scalar/LoopPassManager.h>
#include <llvm/Transforms/Scalar/LoopRotation.h>
#include <llvm/Transforms/Scalar/LoopSimplifyCFG.h>
#include <llvm/Transforms/Scalar/LoopUnrollPass.h>
#include <llvm/Transforms/Scalar/LowerConstantIntrinsics.h>
#include <llvm/Transforms/Scalar/MemCpyOptimizer.h>
#include <llvm/Transforms/Scalar/MergedLoadStoreMotion.h>
#include <llvm/Transforms/Scalar/Reassociate.h>
#include <llvm/Transforms/Scalar/SCCP.h>
#include <llvm/Transforms/Scalar/SROA.h>
#include <llvm/Transforms/Scalar/SimpleLoopUnswitch.h>
#include <llvm/Transforms/Scalar/SimplifyCFG.h>
#include <llvm/Transforms/Scalar/TailRecursionElimination.h>
#include <llvm/Transforms/Scalar/WarnMissedTransforms.h>
#include <llvm/Transforms/Utils/InjectTLIMappings.h>
#include <llvm/Transforms/Vectorize/LoopVectorize.h>
#include <llvm/Transforms/Vectorize/SLPVectorizer.h>
#include <llvm/Transforms/Vectorize/VectorCombine.h>

#include <algorithm>
#include <utility>

namespace zelto {
namespace {

// In this mode the loop vectoriser acts only on loops that force it, and the SLP vectoriser is
// left out. Target machine creation maps the same value to strict floating-point fusion.
constexpr int32_t kDeterministicFloatMode = 2;

// The options every instance of these LLVM passes is created with.
struct LlvmPassOptions {
  bool optimizeForSize;
  uint32_t level;

  // PreserveCFG stops SROA from splitting blocks or rewriting branches, so analyses that depend
  // only on the control flow graph survive it.
  llvm::SROAPass sroa() const { return llvm::SROAPass(llvm::SROAOptions::PreserveCFG); }
  // One iteration per instance keeps compile time down, and whatever is left over falls to a later
  // instance. The fixpoint check has to be off with this limit: a function that needs a second
  // round would otherwise stop the process with a fatal error.
  llvm::InstCombinePass instCombine() const {
    return llvm::InstCombinePass(
        llvm::InstCombineOptions().setMaxIterations(1).setVerifyFixpoint(false));
  }
  // -1 is not a threshold of its own; it selects the pass's default limit for duplicating blocks.
  llvm::JumpThreadingPass jumpThreading() const { return llvm::JumpThreadingPass(-1); }
  llvm::TailCallElimPass tailCallElim() const {
    return llvm::TailCallElimPass(/*UpdateFunctionEntryCount=*/true);
  }
  // Rotation copies the loop header in front of the loop, which grows the code, so size builds
  // switch the duplication off.
  llvm::LoopRotatePass loopRotate() const {
    return llvm::LoopRotatePass(/*EnableHeaderDuplication=*/!optimizeForSize,
                                /*PrepareForLTO=*/false);
  }
  // The two caps bound the memory-SSA work spent on a loop. Beyond them LICM treats memory more
  // conservatively and moves less; the result stays correct.
  llvm::LICMPass licm() const {
    return llvm::LICMPass(llvm::LICMOptions(/*MssaOptCap=*/100,
                                            /*MssaNoAccForPromotionCap=*/250,
                                            /*AllowSpeculation=*/true));
  }
  // Trivial unswitching moves an invariant exit test out of the loop without copying it. The
  // non-trivial kind clones the loop for each outcome, so size builds leave it out.
  llvm::SimpleLoopUnswitchPass loopUnswitch() const {
    return llvm::SimpleLoopUnswitchPass(/*NonTrivial=*/!optimizeForSize, /*Trivial=*/true);
  }
  llvm::IndVarSimplifyPass indVarSimplify() const {
    return llvm::IndVarSimplifyPass(/*WidenIndVars=*/true);
  }
  llvm::MergedLoadStoreMotionPass mergedLoadStoreMotion() const {
    return llvm::MergedLoadStoreMotionPass(
        llvm::MergedLoadStoreMotionOptions(/*SplitFooterBB=*/false));
  }
  llvm::GVNPass gvn() const { return llvm::GVNPass(llvm::GVNOptions().setMemDep(true)); }
  // Function specialisation clones a function for constant arguments, so this pass can add
  // functions as well as fold values.
  llvm::IPSCCPPass ipsccp() const {
    return llvm::IPSCCPPass(llvm::IPSCCPOptions(/*AllowFuncSpec=*/true));
  }
  llvm::PostOrderFunctionAttrsPass functionAttrs() const {
    return llvm::PostOrderFunctionAttrsPass(/*SkipNonRecursive=*/false);
  }
  // Float mode 2 makes VectorizeOnlyWhenForced true, so a loop needs vectorisation metadata to be
  // widened. With other modes the cost model decides.
  llvm::LoopVectorizePass loopVectorize(int32_t floatMode) const {
    return llvm::LoopVectorizePass(llvm::LoopVectorizeOptions(
        /*InterleaveOnlyWhenForced=*/false,
        /*VectorizeOnlyWhenForced=*/floatMode == kDeterministicFloatMode));
  }
  llvm::VectorCombinePass vectorCombine() const {
    return llvm::VectorCombinePass(/*TryEarlyFoldsOnly=*/false);
  }
  // The level reaches the unroller as a number and selects its thresholds, with 3 the aggressive
  // one. In size builds a loop is unrolled only when its metadata forces it.
  llvm::LoopUnrollPass loopUnroll() const {
    return llvm::LoopUnrollPass(llvm::LoopUnrollOptions(
        static_cast<int>(level), /*OnlyWhenForced=*/optimizeForSize, /*ForgetSCEV=*/false));
  }
  // The one late instance of the vectorisation stage.
  llvm::SimplifyCFGPass lateSimplifyCfg() const {
    // These settings belong after the loop vectoriser. Lookup tables and hoisted or sunk common
    // code hide the switch and loop shapes that earlier passes match, and
    // needCanonicalLoops(false) allows folds that break the canonical loop form.
    return llvm::SimplifyCFGPass(llvm::SimplifyCFGOptions()
                                     .bonusInstThreshold(1)
                                     .forwardSwitchCondToPhi(true)
                                     .convertSwitchRangeToICmp(false)
                                     .convertSwitchToArithmetic(false)
                                     .convertSwitchToLookupTable(true)
                                     .needCanonicalLoops(false)
                                     .hoistCommonInsts(true)
                                     .hoistLoadsStoresWithCondFaulting(false)
                                     .sinkCommonInsts(true)
                                     .setSimplifyCondBranch(true)
                                     .speculateBlocks(true)
                                     .speculateUnpredictables(false)
                                     .setAssumptionCache(nullptr));
  }
};

// Function stages drop a function's analyses as soon as their passes are done with it, as
// LLVM's own pipelines do: kept, the dominator trees, loop and memory-SSA forms and alias
// caches of every function of a large module stay alive together until the end of the run.
void AddFunctionStage(llvm::ModulePassManager &modulePasses,
                      llvm::FunctionPassManager &&functionPasses) {
  modulePasses.addPass(llvm::createModuleToFunctionPassAdaptor(
      std::move(functionPasses), /*EagerlyInvalidate=*/true));
}

void AddFunctionStage(llvm::CGSCCPassManager &callGraphPasses,
                      llvm::FunctionPassManager &&functionPasses) {
  // NoRerun is false so that a function passes through the stage again when inlining changes the
  // call graph and its component is visited once more.
  callGraphPasses.addPass(llvm::createCGSCCToFunctionPassAdaptor(
      std::move(functionPasses), /*EagerlyInvalidate=*/true, /*NoRerun=*/false));
}

void AddLoopStage(llvm::FunctionPassManager &functionPasses,
                  llvm::LoopPassManager &&loopPasses) {
  // LICM stops with a fatal error when memory SSA is absent, so a loop stage that contains it
  // needs this flag. The adaptor also brings loops into simplified, LCSSA form before the loop
  // passes run.
  functionPasses.addPass(
      llvm::createFunctionToLoopPassAdaptor(std::move(loopPasses), /*UseMemorySSA=*/true));
}

} // namespace

// The order, one line per pass. The system's passes that are not built yet are marked by a
// comment line at their place.
void BuildPassPipeline(llvm::ModulePassManager &mpm, const PipelineSettings &settings) {
  // The clamp comes before the flags and the options object, so both see the same level. A request
  // for level 7 becomes 3 and sets l1, l2 and l3; level 1 sets l1 alone.
  const uint32_t level = std::min<uint32_t>(settings.level, 3);
  const bool l1 = level >= 1, l2 = level >= 2, l3 = level >= 3;
  const bool optimizeForSize = settings.optimizeForSize;
  const int32_t floatMode = settings.floatMode;
  const LlvmPassOptions llvmPass{optimizeForSize, level};

  AddGroupIndexMetaToExternalFunctionsPass(mpm);

  {
    llvm::FunctionPassManager early;
    AddEarlyMemOptsPass(early);
    if (l1) early.addPass(llvm::SimplifyCFGPass());
    // SROA turns stack slots into SSA values, which is what lets EarlyCSE and the constant folding
    // below see through them.
    if (l1) early.addPass(llvmPass.sroa());
    if (l1) early.addPass(llvm::EarlyCSEPass(/*UseMemorySSA=*/false));
    // The record is dereferenced here from level 1 up and by later module passes at every level,
    // so settings.record must not be null even for a level 0 run.
    if (l1) AddDeterministicConstantFoldingPass(early, *settings.record);
    // Added at every level; only level 0 asks for the remove-only form.
    AddLoopIntrinsicReplacementPass(early, /*removeOnly=*/level == 0);
    AddFunctionStage(mpm, std::move(early));
  }

  // Constants are propagated across calls first, so GlobalOpt can then drop globals and functions
  // that lost their last use.
  if (l3) mpm.addPass(llvmPass.ipsccp());
  if (l3) mpm.addPass(llvm::GlobalOptPass());

  {
    // The post-order walk visits callees before callers, so a callee has already been simplified
    // when the inliner weighs it for its caller.
    llvm::CGSCCPassManager callGraph;

    // Shrinking a function before the inliner looks at it makes its cost estimate closer to the
    // code that would really be copied. At level 0 this manager stays empty.
    llvm::FunctionPassManager preInline;
    if (l1) preInline.addPass(llvmPass.instCombine());
    if (l1) AddDeterministicConstantFoldingPass(preInline, *settings.record);
    if (l3) AddPeepholePass(preInline);
    if (l3) preInline.addPass(llvm::SimplifyCFGPass());
    if (l2) AddPreInliningAssumePropagationPass(preInline);
    AddFunctionStage(callGraph, std::move(preInline));

    if (l2) AddZeltoInliner(callGraph, optimizeForSize);
    // Placed after the inliner so that attributes are deduced from the bodies as they stand after
    // inlining; callers visited later can rely on them.
    if (l2) callGraph.addPass(llvmPass.functionAttrs());

    llvm::FunctionPassManager postInline;
    if (l2) {
      postInline.addPass(llvmPass.sroa());
      // Level 3 pays for memory SSA, which lets a load be reused across stores that do not touch
      // it. Level 2 uses the cheaper tracking, where a possible write in between ends the reuse.
      postInline.addPass(llvm::EarlyCSEPass(/*UseMemorySSA=*/l3));
      postInline.addPass(llvmPass.jumpThreading());
      postInline.addPass(llvm::CorrelatedValuePropagationPass());
      AddDeterministicConstantFoldingPass(postInline, *settings.record);
      if (l3) postInline.addPass(llvm::SimplifyCFGPass());
      if (l3) postInline.addPass(llvm::AggressiveInstCombinePass());
      if (l3) postInline.addPass(llvmPass.instCombine());
      if (l3) AddPeepholePass(postInline);
      // Self-recursive tail calls become loops here, early enough for the loop stage below to work
      // on them.
      postInline.addPass(llvmPass.tailCallElim());
      postInline.addPass(llvm::SimplifyCFGPass());
      postInline.addPass(llvm::ReassociatePass());
      {
        // The order feeds each pass: rotation gives LICM a body that is known to run, LICM hoists
        // invariant conditions that unswitching can then use, and simplified induction variables
        // help idiom recognition and the deletion of loops with no effect.
        llvm::LoopPassManager loops;
        loops.addPass(llvmPass.loopRotate());
        loops.addPass(llvmPass.licm());
        loops.addPass(llvmPass.loopUnswitch());
        loops.addPass(llvm::LoopSimplifyCFGPass());
        loops.addPass(llvmPass.indVarSimplify());
        loops.addPass(llvm::LoopIdiomRecognizePass());
        loops.addPass(llvm::LoopDeletionPass());
        AddLoopStage(postInline, std::move(loops));
      }
      postInline.addPass(llvmPass.mergedLoadStoreMotion());
      postInline.addPass(llvmPass.gvn());
      postInline.addPass(llvm::MemCpyOptPass());
      postInline.addPass(llvm::SCCPPass());
      if (l3) postInline.addPass(llvm::BDCEPass());
      postInline.addPass(llvmPass.instCombine());
      AddDeterministicConstantFoldingPass(postInline, *settings.record);
      AddPeepholePass(postInline);
      if (l3) postInline.addPass(llvmPass.jumpThreading());
      if (l3) postInline.addPass(llvm::CorrelatedValuePropagationPass());
      postInline.addPass(llvm::DSEPass());
      // Dead stores are gone by now, so loads they held inside a loop may become movable. A new
      // loop manager is needed because the first was moved into postInline.
      if (l3) {
        llvm::LoopPassManager loops;
        loops.addPass(llvmPass.licm());
        AddLoopStage(postInline, std::move(loops));
      }
      // ADCE can leave blocks with nothing but a branch, which the SimplifyCFG pass after it
      // removes.
      postInline.addPass(llvm::ADCEPass());
      postInline.addPass(llvm::SimplifyCFGPass());
      postInline.addPass(llvmPass.instCombine());
      AddDeterministicConstantFoldingPass(postInline, *settings.record);
      AddDeadLoopRemovalPass(postInline);
      postInline.addPass(llvmPass.sroa());
      postInline.addPass(llvm::MemCpyOptPass());
    }
    // Added even when empty: below level 2 postInline holds no passes, and at level 0 the whole
    // call-graph stage does no transformation.
    AddFunctionStage(callGraph, std::move(postInline));

    mpm.addPass(llvm::createModuleToPostOrderCGSCCPassAdaptor(std::move(callGraph)));
  }

  AddPostInliningFunctionEliminationPass(mpm);

  // The first GlobalOpt run at level 2 and the second at level 3, where it picks up globals whose
  // uses changed through inlining.
  if (l2) mpm.addPass(llvm::GlobalOptPass());
  if (l2) AddFoldConstantVariablesPass(mpm);
  if (l2) AddSpmdVectorizePass(mpm);
  if (l2) AddConditionalAbortTransformPass(mpm);
  if (l2) AddNoAliasCloningPass(mpm, optimizeForSize);

  {
    llvm::FunctionPassManager vectorize;
    // Attaches the vector variants known to the target library information to scalar calls. It
    // must precede both vectorisers, which look there for a vector form of a call.
    vectorize.addPass(llvm::InjectTLIMappings());
    vectorize.addPass(llvm::LowerConstantIntrinsicsPass());
    AddMzaaIntrinsicReplacementPass(vectorize, /*removeOnly=*/level < 2);
    {
      // Below level 2 this manager is empty, yet the adaptor still puts the loops into canonical
      // form. From level 2 rotation prepares the bottom-tested loops that the vectoriser expects.
      llvm::LoopPassManager loops;
      if (l2) loops.addPass(llvmPass.licm());
      if (l2) loops.addPass(llvmPass.loopRotate());
      AddLoopStage(vectorize, std::move(loops));
    }
    if (l2) {
      vectorize.addPass(llvm::LoopDistributePass());
      AddNoVectorizeAllocaLoopsPass(vectorize);
      vectorize.addPass(llvmPass.loopVectorize(floatMode));
      vectorize.addPass(llvm::LoopLoadEliminationPass());
      vectorize.addPass(llvmPass.instCombine());
      vectorize.addPass(llvmPass.lateSimplifyCfg());
      // SLP has no forced-only setting like the loop vectoriser's, so float mode 2 drops the pass
      // altogether.
      if (floatMode != kDeterministicFloatMode) vectorize.addPass(llvm::SLPVectorizerPass());
      vectorize.addPass(llvmPass.vectorCombine());
      if (l3) vectorize.addPass(llvmPass.instCombine());
      // Unrolling turns indices that varied per iteration into constants. SROA, GVN and
      // InstCombine follow to split the slots and remove the repeated loads and arithmetic this
      // exposes.
      vectorize.addPass(llvmPass.loopUnroll());
      vectorize.addPass(llvmPass.sroa());
      vectorize.addPass(llvmPass.gvn());
      vectorize.addPass(llvmPass.instCombine());
      if (l3) {
        llvm::LoopPassManager loops;
        loops.addPass(llvmPass.licm());
        AddLoopStage(vectorize, std::move(loops));
      }
      if (l3) vectorize.addPass(llvm::InstSimplifyPass());
      if (l3) vectorize.addPass(llvm::SimplifyCFGPass());
      // Warns about loops whose metadata still demands a transformation, so it must come after
      // distribution, vectorisation and unrolling have had their chance.
      vectorize.addPass(llvm::WarnMissedTransformationsPass());
      AddLoopIntrinsicValidationPass(vectorize);
    }
    AddFunctionStage(mpm, std::move(vectorize));
  }

  if (l2) AddConditionalAbortInsertionPass(mpm, *settings.record);
  AddSleefInjectionPass(mpm, *settings.record, /*inlineAlwaysInline=*/l2 && !optimizeForSize);
  // This flag is the exact opposite of inlineAlwaysInline above. Level 3 gives false here and true
  // there, and level 3 with the size flag gives the reverse, so the two conditions have to change
  // together.
  AddIntrinsicImplementationsPass(mpm, *settings.record, /*loopFormsOnly=*/!l2 || optimizeForSize);

  // Folds once more after the two module passes above, whose changes no earlier folding instance
  // has seen. At level 0 the stage is skipped.
  if (l1) {
    llvm::FunctionPassManager folding;
    AddDeterministicConstantFoldingPass(folding, *settings.record);
    AddFunctionStage(mpm, std::move(folding));
  }

  if (l2) mpm.addPass(llvm::ConstantMergePass());

  // The closing passes run at every level. Debug info is handled after the optimisation passes, so
  // source locations are still there when those raise their remarks.
  AddRenameOdrTaggedCpuMetadataPass(mpm);
  AddSaveContextStateForSafeAbortPass(mpm, *settings.record);
  AddStripDebugInfoPass(mpm, settings.debugInfoFlags);
  AddMakeExportsDebugFriendlyPass(mpm, *settings.record);
}

} // namespace zelto
