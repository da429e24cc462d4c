// Inlining of one call, the way every pass of the system that inlines a single call does it.
#pragma once

namespace llvm {
class CallBase;
class InlineFunctionInfo;
} // namespace llvm

namespace zelto {

// LLVM's inliner on this call alone: no alias results for the callee, lifetime markers for
// the inlined allocas, no variadic forwarding, no remarks. A call LLVM refuses stays as it is.
void InlineCallSite(llvm::CallBase &call, llvm::InlineFunctionInfo &info, bool mergeAttributes);

} // namespace zelto
