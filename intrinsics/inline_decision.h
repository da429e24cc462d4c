// The system's inline decision, shared by its inline advisor and the math-body injection.
#pragma once

#include <llvm/ADT/STLFunctionalExtras.h>
#include <llvm/Analysis/InlineCost.h>

namespace llvm {
class AssumptionCache;
class CallBase;
class Function;
class ProfileSummaryInfo;
class TargetLibraryInfo;
class TargetTransformInfo;
} // namespace llvm

namespace zelto {

// Called at every context creation; the inline decision keeps no per-context state, so
// it has nothing to do.
inline void CreateContextHook() {}

// Calls through function pointers (or with a callee whose type differs from the call's) and
// calls of "llvm." functions are never inlined; a void callee that only writes memory is
// always inlined unless it is noinline; everything else gets LLVM's cost analysis. All three
// getters must be set.
llvm::InlineCost ComputeZeltoInlineCost(
    llvm::CallBase &call,
    llvm::function_ref<llvm::TargetTransformInfo &(llvm::Function &)> getTargetInfo,
    llvm::function_ref<const llvm::TargetLibraryInfo &(llvm::Function &)> getLibraryInfo,
    llvm::function_ref<llvm::AssumptionCache &(llvm::Function &)> getAssumptionCache,
    const llvm::InlineParams &params, llvm::ProfileSummaryInfo *profileSummary);

} // namespace zelto
