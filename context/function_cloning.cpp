// Cloning a function body into a declaration of another module, together with the functions
// and global variables it reaches.
#include "context/function_cloning.h"

#include "context/function_settings.h"
#include "intrinsics/cpu_target.h"

#include <llvm/ADT/STLExtras.h>
#include <llvm/ADT/SmallPtrSet.h>
#include <llvm/ADT/SmallVector.h>
#include <llvm/IR/DebugInfoMetadata.h>
#include <llvm/IR/Function.h>
#include <llvm/IR/GlobalVariable.h>
#include <llvm/IR/InstrTypes.h>
#include <llvm/IR/Instructions.h>
#include <llvm/IR/Module.h>
#include <llvm/Support/Error.h>
#include <llvm/Transforms/Utils/Cloning.h>
#include <llvm/Transforms/Utils/ValueMapper.h>

#include <cstdint>

namespace zelto {
namespace {

constexpr const char kCompileUnitsName[] = "llvm.dbg.cu";

bool IsLazilyLoaded(const llvm::Module &module) { return module.getMaterializer() != nullptr; }

// Serves one CloneFunctionInto call: the value map is shared by every body cloned in it, so
// a function or global reached twice is cloned once.
class FunctionCloneMaterializer final : public llvm::ValueMaterializer {
public:
  FunctionCloneMaterializer(llvm::Module &destination, bool markTargetMeta)
      : destination(destination), markTargetMeta(markTargetMeta) {}

  llvm::Value *materialize(llvm::Value *value) override;
  void CloneOne(llvm::Function &source, llvm::Function &target);

private:
  llvm::GlobalVariable *CloneGlobal(llvm::GlobalVariable &from);
  llvm::Function *CloneReferencedFunction(llvm::Function &from);
  void FinishOutermostClone(llvm::Function &target);

  llvm::ValueToValueMapTy map;
  llvm::Module &destination;
  llvm::SmallVector<llvm::Function *, 16> clonedFunctions;
  uint32_t depth = 0;
  bool markTargetMeta;
};

llvm::Value *FunctionCloneMaterializer::materialize(llvm::Value *value) {
  if (llvm::Value *mapped = map.lookup(value))
    return mapped;
  if (auto *global = llvm::dyn_cast<llvm::GlobalVariable>(value))
    return CloneGlobal(*global);
  auto *function = llvm::dyn_cast<llvm::Function>(value);
  if (!function)
    return nullptr;
  if (function->isIntrinsic())
    return destination.getOrInsertFunction(function->getName(), function->getFunctionType())
        .getCallee();
  if (function->getParent() == &destination)
    return function;
  return CloneReferencedFunction(*function);
}

llvm::GlobalVariable *FunctionCloneMaterializer::CloneGlobal(llvm::GlobalVariable &from) {
  llvm::consumeError(from.materialize());
  auto *copy = new llvm::GlobalVariable(destination, from.getValueType(), from.isConstant(),
                                        from.getLinkage(), nullptr, from.getName(), nullptr,
                                        llvm::GlobalValue::NotThreadLocal,
                                        from.getAddressSpace());
  copy->copyAttributesFrom(&from);
  copy->setAlignment(from.getAlign());
  // Recorded before the initializer is mapped, so that a global whose initializer reaches
  // back to it resolves to this copy instead of starting another one.
  map[&from] = copy;
  if (!from.isDeclaration()) {
    llvm::ValueMapper mapper(map, llvm::RF_None, nullptr, this);
    copy->setInitializer(mapper.mapConstant(*from.getInitializer()));
  }
  return copy;
}

llvm::Function *FunctionCloneMaterializer::CloneReferencedFunction(llvm::Function &from) {
  llvm::consumeError(from.materialize());
  const unsigned addressSpace = destination.getDataLayout().getProgramAddressSpace();
  if (llvm::Function *existing = destination.getFunction(from.getName())) {
    clonedFunctions.push_back(existing);
    return existing;
  }
  // Definitions come along, except exported ones: those stay in the module that exports
  // them, unless they are the system's own ("zelto.") helpers.
  if (!from.isDeclaration() &&
      (from.getDLLStorageClass() != llvm::GlobalValue::DLLExportStorageClass ||
       from.getName().starts_with("zelto."))) {
    auto *copy = llvm::Function::Create(from.getFunctionType(), from.getLinkage(), addressSpace,
                                        from.getName(), &destination);
    CloneOne(from, *copy);
    clonedFunctions.push_back(copy);
    return copy;
  }
  auto *declaration = llvm::Function::Create(
      from.getFunctionType(), llvm::GlobalValue::ExternalLinkage, addressSpace, from.getName(),
      &destination);
  CopyFunctionLinkage(*declaration, from);
  // A definition's linkage (link-once, weak, internal) is not one a declaration may have.
  if (!declaration->hasValidDeclarationLinkage())
    declaration->setLinkage(llvm::GlobalValue::ExternalLinkage);
  declaration->setAttributes(from.getAttributes());
  clonedFunctions.push_back(declaration);
  return declaration;
}

void FunctionCloneMaterializer::CloneOne(llvm::Function &source, llvm::Function &target) {
  llvm::consumeError(source.materialize());
  for (auto [from, to] : llvm::zip(source.args(), target.args())) {
    map[&from] = &to;
    to.setName(from.getName());
  }
  map[&source] = &target;

  llvm::Module &sourceModule = *source.getParent();
  for (llvm::GlobalVariable &global : sourceModule.globals()) {
    if (&sourceModule == &destination)
      map[&global] = &global;
    else if (global.hasName())
      if (llvm::GlobalVariable *same =
              destination.getGlobalVariable(global.getName(), /*AllowInternal=*/true))
        map[&global] = same;
  }

  ++depth;
  llvm::SmallVector<llvm::ReturnInst *, 8> returns;
  llvm::CloneFunctionInto(&target, &source, map, llvm::CloneFunctionChangeType::DifferentModule,
                          returns, "", nullptr, nullptr, this);
  --depth;

  // LLVM adds the list of compile units even when the source carried no debug information.
  if (llvm::NamedMDNode *units = destination.getNamedMetadata(kCompileUnitsName);
      units && units->getNumOperands() == 0)
    destination.eraseNamedMetadata(units);

  if (markTargetMeta)
    TagFunctionWithTargetMeta(target);

  if (!IsLazilyLoaded(sourceModule) && source.hasAddressTaken()) {
    // Its address may be compared or called through a pointer: it keeps the C convention.
    SetFunctionLinkage(target, kLinkageInternalAlt);
    target.setCallingConv(llvm::CallingConv::C);
  } else {
    SetFunctionLinkage(target, kLinkageOneDefinition);
  }
  target.setAttributes(source.getAttributes());
  target.setDSOLocal(true);

  if (depth == 0)
    FinishOutermostClone(target);
}

void FunctionCloneMaterializer::FinishOutermostClone(llvm::Function &target) {
  // The outermost clone is fixed up with the others: its own recursive calls were copied
  // with the source's convention too.
  clonedFunctions.push_back(&target);
  // Calls were copied with the conventions of the source's callees; the clones and
  // declarations may have others by now.
  for (llvm::Function *function : clonedFunctions)
    for (llvm::User *user : function->users())
      if (auto *call = llvm::dyn_cast<llvm::CallBase>(user))
        if (call->getCalledOperand() == function &&
            call->getFunctionType() == function->getFunctionType())
          call->setCallingConv(function->getCallingConv());

  if (llvm::NamedMDNode *units = destination.getNamedMetadata(kCompileUnitsName)) {
    llvm::SmallPtrSet<const llvm::MDNode *, 8> listed;
    for (const llvm::MDNode *unit : units->operands())
      listed.insert(unit);
    for (llvm::Function *function : clonedFunctions)
      if (llvm::DISubprogram *subprogram = function->getSubprogram())
        if (llvm::DICompileUnit *unit = subprogram->getUnit())
          if (listed.insert(unit).second)
            units->addOperand(unit);
  }
  clonedFunctions.clear();
}

} // namespace

void CloneFunctionInto(TargetMachineRecord * /*targetMachine*/, llvm::Function &destination,
                       llvm::Function &source, bool markTargetMeta) {
  FunctionCloneMaterializer materializer(*destination.getParent(), markTargetMeta);
  materializer.CloneOne(source, destination);
}

} // namespace zelto
