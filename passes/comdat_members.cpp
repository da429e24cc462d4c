/*
 * Compares Comdat pointers across the module's functions and variables, a linear scan per query
 * that is skipped for an object without a group.
 */
#include "passes/comdat_members.h"

#include <llvm/IR/Comdat.h>
#include <llvm/IR/GlobalObject.h>
#include <llvm/IR/Module.h>

namespace zelto {

bool SharesComdatWithOthers(const llvm::GlobalObject &object) {
  const llvm::Comdat *comdat = object.getComdat();
  if (!comdat)
    return false;
  for (const llvm::GlobalObject &other : object.getParent()->global_objects())
    if (&other != &object && other.getComdat() == comdat)
      return true;
  return false;
}

} // namespace zelto
