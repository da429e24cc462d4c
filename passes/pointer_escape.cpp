/*
 * Follows the uses of a pointer through address computations and stops at the first use that could
 * let it escape. Uses that the walk does not recognise count as escapes, so false is the answer
 * that needs proof.
 */
#include "passes/pointer_escape.h"

#include <llvm/ADT/SmallPtrSet.h>
#include <llvm/IR/Instructions.h>
#include <llvm/Support/ModRef.h>

namespace zelto {
namespace {

bool UseMayEscape(const llvm::Use &use, llvm::SmallPtrSetImpl<const llvm::Value *> &visited) {
  const llvm::User *user = use.getUser();
  if (llvm::isa<llvm::LoadInst>(user))
    return false;
  // Each operand is a separate use: storing a pointer into its own memory escapes through the
  // value operand.
  if (auto *store = llvm::dyn_cast<llvm::StoreInst>(user))
    return store->getValueOperand() == use.get();
  if (llvm::isa<llvm::GetElementPtrInst>(user) || llvm::isa<llvm::BitCastInst>(user)) {
    // A derived pointer already walked adds nothing new.
    if (!visited.insert(user).second)
      return false;
    for (const llvm::Use &derived : user->uses())
      if (UseMayEscape(derived, visited))
        return true;
    return false;
  }
  if (auto *call = llvm::dyn_cast<llvm::CallInst>(user)) {
    // The callee operand and bundle operands are not arguments the call describes.
    if (!call->isArgOperand(&use))
      return true;
    return !llvm::capturesNothing(call->getCaptureInfo(call->getArgOperandNo(&use)));
  }
  return true;
}

} // namespace

bool MayEscape(const llvm::Value &pointer) {
  llvm::SmallPtrSet<const llvm::Value *, 8> visited;
  for (const llvm::Use &use : pointer.uses())
    if (UseMayEscape(use, visited))
      return true;
  return false;
}

} // namespace zelto
