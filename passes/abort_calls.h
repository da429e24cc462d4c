// The front end's aborts as the abort passes see them: calls through a function pointer
// loaded from an abort global, and the function that returns the context a long jump
// after an abort goes to.
#pragma once

#include <llvm/ADT/SmallVector.h>
#include <llvm/ADT/StringRef.h>

namespace llvm {
class CallInst;
class Function;
class GlobalVariable;
class LoadInst;
class Module;
} // namespace llvm

namespace zelto {

// The conditional-abort function and the prefix of its lane variants ("….4", "….8").
inline constexpr const char kConditionalAbortName[] = "morva.zelto.conditional.abort";
// Returns the jump buffer that aborts long-jump to in modules that use set-jump.
inline constexpr const char kContextGetterName[] = "zelto_get_ptr_context";

// Global variables whose names begin "zelto_abort_Ptr", in module order.
llvm::SmallVector<llvm::GlobalVariable *, 2> AbortGlobals(llvm::Module &module);

struct AbortCall {
  llvm::LoadInst *load;
  llvm::CallInst *call;
};

// The abort global's loads in use-list order, each with the calls that go through it: the
// loaded pointer (casts stripped) is the callee and the call passes the two arguments of
// the abort function. Calls that merely pass the pointer on are not aborts.
void CollectAbortLoads(llvm::GlobalVariable &abortGlobal,
                       llvm::SmallVectorImpl<llvm::LoadInst *> &loads);
llvm::SmallVector<AbortCall, 8> CollectAbortCalls(llvm::GlobalVariable &abortGlobal);

// The abort call is followed by a call of the getter, or by the constant branch into the
// "sjlj" block that ends the abort with a long jump.
bool ContinuesWithLongJump(const llvm::CallInst &abort, const llvm::Function &getter);

// The context getter of the module: its per-CPU copy ("zelto_get_ptr_context_" and the
// module's CPU name) when it has one, else the plain one, else null.
llvm::Function *FindContextGetter(llvm::Module &module);

} // namespace zelto
