/*
 * Reorders functions and global variables in the same three steps: collect pointers, sort the
 * pointers, then relink the module's list to match. The list itself stays untouched until sorting
 * is done, so no walk runs over a list that is changing.
 */
#include "codegen/cleanup_order.h"

#include <llvm/IR/Function.h>
#include <llvm/IR/GlobalVariable.h>
#include <llvm/IR/Module.h>

#include <algorithm>
#include <vector>

namespace zelto {

void SortFunctions(llvm::Module &module) {
  std::vector<llvm::Function *> functions;
  for (llvm::Function &function : module)
    functions.push_back(&function);
  std::stable_sort(functions.begin(), functions.end(),
                   [](const llvm::Function *left, const llvm::Function *right) {
                     const bool leftExternal = left->hasExternalLinkage();
                     const bool rightExternal = right->hasExternalLinkage();
                     // Linkage decides before the name is looked at: internal a, external c and
                     // external b come out as b, c, a.
                     if (leftExternal != rightExternal)
                       return leftExternal;
                     return left->getName() < right->getName();
                   });
  // Moving within the list leaves names and the symbol table alone.
  llvm::Module::FunctionListType &list = module.getFunctionList();
  // Each splice moves one function to the end, so after the last one the whole list is in sorted
  // order.
  for (llvm::Function *function : functions)
    list.splice(list.end(), list, function->getIterator());
}

void SortGlobalVariables(llvm::Module &module) {
  std::vector<llvm::GlobalVariable *> globals;
  for (llvm::GlobalVariable &global : module.globals())
    globals.push_back(&global);
  std::stable_sort(globals.begin(), globals.end(),
                   [](const llvm::GlobalVariable *left, const llvm::GlobalVariable *right) {
                     return left->getName() < right->getName();
                   });
  // Removal unlinks a variable without deleting it, so the collected pointers stay valid for the
  // second loop.
  for (llvm::GlobalVariable *global : globals)
    module.removeGlobalVariable(global);
  for (llvm::GlobalVariable *global : globals)
    module.insertGlobalVariable(global);
}

} // namespace zelto
