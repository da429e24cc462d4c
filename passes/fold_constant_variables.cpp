#include "passes/fold_constant_variables.h"

#include <llvm/ADT/SmallPtrSet.h>
#include <llvm/ADT/SmallVector.h>
#include <llvm/IR/Constants.h>
#include <llvm/IR/GlobalVariable.h>
#include <llvm/IR/InstrTypes.h>
#include <llvm/IR/Instructions.h>
#include <llvm/IR/Module.h>
#include <llvm/IR/Operator.h>

namespace zelto {
namespace {

constexpr llvm::StringLiteral kInitialiserPrefix = "zelto.initialize";

bool IsInitialiser(const llvm::Function &function) {
  return function.getName().starts_with(kInitialiserPrefix);
}

// A pointer operation whose result addresses the same object.
bool DerivesPointer(const llvm::User &user) {
  if (llvm::isa<llvm::GEPOperator>(&user))
    return true;
  if (auto *op = llvm::dyn_cast<llvm::Operator>(&user))
    return op->getOpcode() == llvm::Instruction::BitCast ||
           op->getOpcode() == llvm::Instruction::AddrSpaceCast;
  return false;
}

// A call argument through which the callee can neither write the object nor hand its
// address on.
bool IsReadOnlyArgument(const llvm::CallBase &call, const llvm::Use &use) {
  if (!call.isArgOperand(&use))
    return false;
  const unsigned argument = call.getArgOperandNo(&use);
  return (call.onlyReadsMemory(argument) || call.onlyReadsMemory()) &&
         call.doesNotCapture(argument) && !call.paramHasAttr(argument, llvm::Attribute::Returned);
}

enum class GlobalUse { ReadOnly, Written, ReadByInitialiser };

// Every use of the global's address, followed through derived pointers.
GlobalUse ClassifyUses(const llvm::GlobalVariable &global) {
  llvm::SmallVector<const llvm::Use *, 16> pending;
  llvm::SmallPtrSet<const llvm::User *, 16> followed;
  for (const llvm::Use &use : global.uses())
    pending.push_back(&use);
  bool readByInitialiser = false;
  while (!pending.empty()) {
    const llvm::Use &use = *pending.pop_back_val();
    const llvm::User *user = use.getUser();
    const auto *instruction = llvm::dyn_cast<llvm::Instruction>(user);
    if (DerivesPointer(*user) && use.getOperandNo() == 0) {
      if (followed.insert(user).second)
        for (const llvm::Use &derived : user->uses())
          pending.push_back(&derived);
      continue;
    }
    if (!instruction)
      return GlobalUse::Written; // another global's initialiser, an alias, a ptrtoint...
    if (auto *load = llvm::dyn_cast<llvm::LoadInst>(instruction)) {
      if (load->getPointerOperandIndex() != use.getOperandNo())
        return GlobalUse::Written;
    } else if (auto *call = llvm::dyn_cast<llvm::CallBase>(instruction)) {
      if (!IsReadOnlyArgument(*call, use))
        return GlobalUse::Written;
    } else {
      return GlobalUse::Written; // a store, phi, select, comparison, return...
    }
    if (instruction->mayReadFromMemory() && IsInitialiser(*instruction->getFunction()))
      readByInitialiser = true;
  }
  return readByInitialiser ? GlobalUse::ReadByInitialiser : GlobalUse::ReadOnly;
}

// Code outside the module, or the host, may write a global that is visible to it or whose
// contents are set from outside.
bool OnlyThisModuleWrites(const llvm::GlobalVariable &global) {
  return global.hasLocalLinkage() && global.hasDefinitiveInitializer() &&
         !global.isExternallyInitialized();
}

} // namespace

llvm::PreservedAnalyses FoldConstantVariablesPass::run(llvm::Module &module,
                                                       llvm::ModuleAnalysisManager &) {
  bool changed = false;
  for (llvm::GlobalVariable &global : module.globals()) {
    if (global.isConstant() || !OnlyThisModuleWrites(global))
      continue;
    if (ClassifyUses(global) == GlobalUse::ReadOnly) {
      global.setConstant(true);
      changed = true;
    }
  }
  return changed ? llvm::PreservedAnalyses::none() : llvm::PreservedAnalyses::all();
}

void AddFoldConstantVariablesPass(llvm::ModulePassManager &modulePasses) {
  modulePasses.addPass(FoldConstantVariablesPass());
}

} // namespace zelto
