#include "passes/no_alias_cloning.h"

#include "context/debug_info_types.h"
#include "passes/comdat_members.h"

#include <llvm/ADT/DenseMap.h>
#include <llvm/ADT/SmallPtrSet.h>
#include <llvm/Analysis/AliasAnalysis.h>
#include <llvm/Analysis/CaptureTracking.h>
#include <llvm/Analysis/MemoryLocation.h>
#include <llvm/BinaryFormat/Dwarf.h>
#include <llvm/IR/Constants.h>
#include <llvm/IR/DebugInfoMetadata.h>
#include <llvm/IR/DerivedTypes.h>
#include <llvm/IR/Dominators.h>
#include <llvm/IR/Function.h>
#include <llvm/IR/Instructions.h>
#include <llvm/IR/Module.h>
#include <llvm/Transforms/Utils/Cloning.h>
#include <llvm/Transforms/Utils/ValueMapper.h>

#include <algorithm>
#include <map>
#include <utility>
#include <vector>

namespace zelto {
namespace {

using ParameterMask = std::vector<bool>;

bool ContainsPointer(llvm::Type *type) {
  if (type->isPointerTy() || llvm::isa<llvm::TargetExtType>(type))
    return true;
  if (auto *vector = llvm::dyn_cast<llvm::VectorType>(type))
    return ContainsPointer(vector->getElementType());
  if (auto *array = llvm::dyn_cast<llvm::ArrayType>(type))
    return ContainsPointer(array->getElementType());
  if (auto *structure = llvm::dyn_cast<llvm::StructType>(type)) {
    for (llvm::Type *element : structure->elements())
      if (ContainsPointer(element))
        return true;
  }
  return false;
}

// The IR type the type map pairs with what a parameter's debug type points to.
llvm::Type *TypeMappedPointee(const llvm::Argument &parameter) {
  const llvm::Function &function = *parameter.getParent();
  const llvm::DISubprogram *subprogram = function.getSubprogram();
  const llvm::DISubroutineType *subroutine = subprogram ? subprogram->getType() : nullptr;
  llvm::DITypeRefArray types = subroutine ? subroutine->getTypeArray() : nullptr;
  // Element 0 is the return type; a list of another length does not describe these
  // parameters one by one.
  if (!types || types.size() != function.arg_size() + 1)
    return nullptr;
  auto *pointer = llvm::dyn_cast_or_null<llvm::DIDerivedType>(types[parameter.getArgNo() + 1]);
  if (!pointer || pointer->getTag() != llvm::dwarf::DW_TAG_pointer_type || !pointer->getBaseType())
    return nullptr;
  const llvm::NamedMDNode *pairs = function.getParent()->getNamedMetadata(kTypeMapMetaName);
  if (!pairs)
    return nullptr;
  for (const llvm::MDNode *pair : pairs->operands()) {
    if (pair->getNumOperands() < 2 || pair->getOperand(1) != pointer->getBaseType())
      continue;
    if (auto *constant = llvm::dyn_cast_or_null<llvm::ConstantAsMetadata>(pair->getOperand(0)))
      return constant->getValue()->getType();
  }
  return nullptr;
}

bool OnlyAccessesArgumentMemory(const llvm::Function &function) {
  return function.getMemoryEffects().onlyAccessesInaccessibleOrArgMem();
}

// Parameters that may be given noalias: pointers that are not already noalias and are not
// passed in memory of their own.
bool IsCandidate(const llvm::Argument &parameter) {
  return parameter.getType()->isPointerTy() && !parameter.hasNoAliasAttr() &&
         !parameter.hasByValAttr() && !parameter.hasInAllocaAttr() &&
         !parameter.hasPreallocatedAttr();
}

llvm::Function *DirectCallee(const llvm::CallInst &call) { return call.getCalledFunction(); }

class NoAliasCloner {
public:
  NoAliasCloner(llvm::Module &module, llvm::FunctionAnalysisManager &analyses,
                bool optimizeForSize)
      : module(module), analyses(analyses), optimizeForSize(optimizeForSize) {}

  bool Run() {
    std::vector<llvm::Function *> worklist;
    for (llvm::Function &function : module)
      if (function.hasExternalLinkage() && !function.isDeclaration() && function.use_empty())
        worklist.push_back(&function);
    llvm::SmallPtrSet<llvm::Function *, 32> visited;
    for (size_t next = 0; next < worklist.size(); ++next) {
      llvm::Function *function = worklist[next];
      if (!visited.insert(function).second)
        continue;
      for (llvm::BasicBlock &block : *function)
        for (llvm::Instruction &instruction : block)
          if (auto *call = llvm::dyn_cast<llvm::CallInst>(&instruction))
            Examine(*call, worklist);
    }
    // Calls in functions that are going anyway are not worth a grant's loss.
    EraseUnusedFunctions();
    KeepOnlyProvenGrants();
    return changed;
  }

private:
  llvm::AAResults &AliasingIn(llvm::Function &function) {
    return analyses.getResult<llvm::AAManager>(function);
  }
  const llvm::DominatorTree &DominatorsIn(llvm::Function &function) {
    return analyses.getResult<llvm::DominatorTreeAnalysis>(function);
  }

  // Each call is judged by the alias results of the function it lies in.
  ParameterMask Mask(const llvm::CallInst &call) {
    llvm::Function &callee = *DirectCallee(call);
    llvm::Function &caller = *const_cast<llvm::Function *>(call.getFunction());
    ParameterMask mask(callee.arg_size(), false);
    for (unsigned index = 0; index < callee.arg_size(); ++index)
      mask[index] = IsCandidate(*callee.getArg(index)) &&
                    ArgumentIsUnaliasedDuringCall(call, index, AliasingIn(caller),
                                                  DominatorsIn(caller));
    return mask;
  }

  void Examine(llvm::CallInst &call, std::vector<llvm::Function *> &worklist) {
    llvm::Function *callee = DirectCallee(call);
    // Another definition of an interposable function may be the one that runs.
    if (!callee || callee->isDeclaration() || callee->hasExternalLinkage() ||
        callee->isInterposable())
      return;
    ParameterMask mask = Mask(call);
    if (std::none_of(mask.begin(), mask.end(), [](bool bit) { return bit; })) {
      worklist.push_back(callee);
      return;
    }
    auto key = std::make_pair(callee, mask);
    auto found = clones.find(key);
    llvm::Function *carrier = found != clones.end() ? found->second : nullptr;
    if (!carrier) {
      carrier = ChooseCarrier(*callee, call, mask);
      if (!carrier)
        return;
      ParameterMask &granted = grants[carrier];
      granted.resize(carrier->arg_size(), false);
      for (unsigned index = 0; index < mask.size(); ++index) {
        if (!mask[index])
          continue;
        carrier->addParamAttr(index, llvm::Attribute::NoAlias);
        granted[index] = true;
      }
      clones[key] = carrier;
      worklist.push_back(carrier);
      changed = true;
    }
    if (carrier != callee) {
      call.setCalledFunction(carrier);
      changed = true;
    }
  }

  // The function that takes the attributes for this pattern: the callee itself when this
  // call is all that reaches it, otherwise a clone (null: leave the call alone).
  llvm::Function *ChooseCarrier(llvm::Function &callee, const llvm::CallInst &call,
                                const ParameterMask &mask) {
    if (callee.hasLocalLinkage() && callee.hasOneUse())
      return &callee;
    if (optimizeForSize) {
      for (llvm::User *user : callee.users()) {
        auto *other = llvm::dyn_cast<llvm::CallInst>(user);
        if (other && other != &call && DirectCallee(*other) == &callee && Mask(*other) != mask)
          return nullptr;
      }
    }
    llvm::ValueToValueMapTy map;
    llvm::Function *clone = llvm::CloneFunction(&callee, map);
    // The clone serves this module's calls alone, whatever the callee's linkage.
    clone->setLinkage(llvm::GlobalValue::InternalLinkage);
    clone->setVisibility(llvm::GlobalValue::DefaultVisibility);
    clone->setDLLStorageClass(llvm::GlobalValue::DefaultStorageClass);
    clone->setComdat(nullptr);
    clone->setDSOLocal(true);
    // Grants the callee carries already come with the clone and are checked again with it.
    if (auto inherited = grants.find(&callee); inherited != grants.end())
      grants[clone] = inherited->second;
    return clone;
  }

  // A grant made for one call may meet other calls later (a caller cloned after its callee
  // was given attributes in place, a clone of a callee that already had grants). Every
  // remaining call is checked; a parameter that is not unaliased at all of them loses
  // noalias, which may take away what a grant further down relied on, hence the repetition.
  void KeepOnlyProvenGrants() {
    for (bool dropped = true; dropped;) {
      dropped = false;
      for (auto &[function, granted] : grants) {
        for (unsigned index = 0; index < granted.size(); ++index) {
          if (granted[index] && !ProvenAtEveryCall(*function, index)) {
            function->removeParamAttr(index, llvm::Attribute::NoAlias);
            granted[index] = false;
            dropped = true;
          }
        }
      }
    }
  }

  bool ProvenAtEveryCall(llvm::Function &function, unsigned index) {
    for (llvm::Use &use : function.uses()) {
      auto *call = llvm::dyn_cast<llvm::CallInst>(use.getUser());
      if (!call || !call->isCallee(&use) || DirectCallee(*call) != &function)
        return false;
      llvm::Function &caller = *call->getFunction();
      if (!ArgumentIsUnaliasedDuringCall(*call, index, AliasingIn(caller), DominatorsIn(caller)))
        return false;
    }
    return true;
  }

  static bool UsedOnlyByItself(const llvm::Function &function) {
    for (const llvm::User *user : function.users()) {
      auto *instruction = llvm::dyn_cast<llvm::Instruction>(user);
      if (!instruction || instruction->getFunction() != &function)
        return false;
    }
    return true;
  }

  // Functions that lost their last use, and those that only ever called themselves; only
  // what the linkage lets go when unused.
  void EraseUnusedFunctions() {
    for (bool erased = true; erased;) {
      erased = false;
      for (llvm::Function &function : llvm::make_early_inc_range(module)) {
        if (!function.isDiscardableIfUnused() || function.isDeclaration() ||
            SharesComdatWithOthers(function) || !UsedOnlyByItself(function))
          continue;
        analyses.clear(function, function.getName());
        grants.erase(&function);
        function.dropAllReferences();
        function.eraseFromParent();
        erased = changed = true;
      }
    }
  }

  llvm::Module &module;
  llvm::FunctionAnalysisManager &analyses;
  bool optimizeForSize;
  bool changed = false;
  std::map<std::pair<llvm::Function *, ParameterMask>, llvm::Function *> clones;
  llvm::DenseMap<llvm::Function *, ParameterMask> grants; // the noalias this pass added
};

} // namespace

bool ArgumentIsUnaliasedDuringCall(const llvm::CallInst &call, unsigned index,
                                   llvm::AAResults &callerAliasing,
                                   const llvm::DominatorTree &callerDominators) {
  const llvm::Function *callee = DirectCallee(call);
  if (!callee || index >= callee->arg_size() || index >= call.arg_size())
    return false;
  const llvm::Value *actual = call.getArgOperand(index);
  if (!actual->getType()->isPointerTy())
    return false;

  // The object and what is known of its contents (null: unknown, which only fresh objects and
  // noalias parameters may be, whose memory nothing else reaches anyway).
  llvm::Type *pointee = nullptr;
  if (auto *alloca = llvm::dyn_cast<llvm::AllocaInst>(actual)) {
    pointee = alloca->getAllocatedType();
  } else if (llvm::isNoAliasCall(actual)) {
    // Fresh memory of unknown contents.
  } else if (auto *parameter = llvm::dyn_cast<llvm::Argument>(actual)) {
    if (parameter->hasByValAttr() || parameter->hasStructRetAttr()) {
      pointee = parameter->getPointeeInMemoryValueType();
    } else if (parameter->hasNoAliasAttr()) {
      pointee = TypeMappedPointee(*parameter);
    } else {
      // Only the type map vouches for this memory, and any global could reach it unless the
      // callee touches nothing but what its arguments point to.
      pointee = TypeMappedPointee(*parameter);
      if (!pointee || !OnlyAccessesArgumentMemory(*callee))
        return false;
    }
  } else {
    return false;
  }
  if (pointee && ContainsPointer(pointee))
    return false;

  // No copy of the address was made before the call (or is made by it) through which the
  // callee could reach the object another way.
  if (llvm::PointerMayBeCapturedBefore(actual, /*ReturnCaptures=*/true, &call, &callerDominators,
                                       /*IncludeI=*/true))
    return false;

  const llvm::MemoryLocation whole = llvm::MemoryLocation::getBeforeOrAfter(actual);
  for (const llvm::Use &operand : call.data_ops()) {
    if (&operand == &call.getArgOperandUse(index))
      continue;
    llvm::Type *type = operand->getType();
    if (type->isPointerTy()) {
      if (callerAliasing.alias(whole, llvm::MemoryLocation::getBeforeOrAfter(operand.get())) !=
          llvm::AliasResult::NoAlias)
        return false;
    } else if (ContainsPointer(type)) {
      return false;
    }
  }
  return true;
}

llvm::PreservedAnalyses NoAliasCloningPass::run(llvm::Module &module,
                                                llvm::ModuleAnalysisManager &moduleAnalyses) {
  llvm::FunctionAnalysisManager &analyses =
      moduleAnalyses.getResult<llvm::FunctionAnalysisManagerModuleProxy>(module).getManager();
  if (!NoAliasCloner(module, analyses, optimizeForSize).Run())
    return llvm::PreservedAnalyses::all();
  llvm::PreservedAnalyses preserved;
  preserved.preserve<llvm::AAManager>();
  return preserved;
}

void AddNoAliasCloningPass(llvm::ModulePassManager &modulePasses, bool optimizeForSize) {
  modulePasses.addPass(NoAliasCloningPass(optimizeForSize));
}

} // namespace zelto
