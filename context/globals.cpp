#include "context/globals.h"

#include <llvm/ADT/SmallVector.h>
#include <llvm/ADT/bit.h>
#include <llvm/IR/Constants.h>
#include <llvm/IR/GlobalVariable.h>
#include <llvm/IR/Module.h>
#include <llvm/Support/Error.h>
#include <llvm/Transforms/Utils/ValueMapper.h>

#include <algorithm>

namespace zelto {

llvm::Constant *CreateGlobalByteBuffer(llvm::Module &module, llvm::StringRef name,
                                       llvm::ArrayRef<uint8_t> bytes, uint32_t index) {
  llvm::LLVMContext &context = module.getContext();
  auto *type = llvm::ArrayType::get(llvm::Type::getInt8Ty(context), bytes.size());
  // All-zero bytes come back as a zero aggregate.
  llvm::Constant *initializer = llvm::ConstantDataArray::get(context, bytes);
  auto *global = new llvm::GlobalVariable(module, type, /*isConstant=*/true,
                                          llvm::GlobalValue::PrivateLinkage, initializer, name,
                                          nullptr, llvm::GlobalValue::NotThreadLocal);
  global->setAlignment(llvm::Align(1));
  auto *i32 = llvm::Type::getInt32Ty(context);
  llvm::Constant *indices[] = {llvm::ConstantInt::get(i32, 0), llvm::ConstantInt::get(i32, index)};
  return llvm::ConstantExpr::getGetElementPtr(type, global, indices);
}

llvm::Constant *CreateGlobalString(llvm::Module &module, llvm::StringRef name,
                                   llvm::StringRef text) {
  llvm::SmallVector<uint8_t, 64> bytes(text.bytes_begin(), text.bytes_end());
  bytes.push_back(0);
  return CreateGlobalByteBuffer(module, name, bytes, 0);
}

llvm::GlobalVariable *CreateGlobalVariable(llvm::Module &module, llvm::Type *type,
                                           llvm::StringRef name, bool isConstant,
                                           llvm::Constant *initializer,
                                           bool externallyInitialized, uint32_t alignment) {
  auto *global = new llvm::GlobalVariable(module, type, isConstant,
                                          llvm::GlobalValue::ExternalLinkage, initializer, name,
                                          nullptr, llvm::GlobalValue::NotThreadLocal);
  if (externallyInitialized)
    global->setExternallyInitialized(true);
  global->setAlignment(llvm::Align(llvm::bit_floor(std::max(alignment, 16u))));
  return global;
}

void ForEachModuleGlobal(llvm::Module &module,
                         llvm::function_ref<void(llvm::GlobalVariable &)> visit) {
  for (auto it = module.global_begin(), end = module.global_end(); it != end;) {
    llvm::GlobalVariable &global = *it;
    visit(global);
    ++it;
  }
}

namespace {

// Creates the destination's copy of each source global that a cloned initializer reaches.
class GlobalCloneMaterializer final : public llvm::ValueMaterializer {
public:
  GlobalCloneMaterializer(llvm::ValueToValueMapTy &map, llvm::Module &destination)
      : map(map), destination(destination) {}

  llvm::Value *materialize(llvm::Value *value) override {
    if (llvm::Value *mapped = map.lookup(value))
      return mapped;
    auto *from = llvm::dyn_cast<llvm::GlobalVariable>(value);
    if (!from)
      return nullptr;
    auto *copy = new llvm::GlobalVariable(
        destination, from->getValueType(), from->isConstant(), from->getLinkage(), nullptr,
        from->getName(), nullptr, llvm::GlobalValue::NotThreadLocal, from->getAddressSpace());
    copy->copyAttributesFrom(from);
    copy->setAlignment(from->getAlign());
    // Recorded before the initializer is mapped, so that a global that refers to itself
    // (or a cycle back to it) resolves to this copy instead of starting another one. The
    // record also keeps a global cloned directly from being copied again when a later
    // initializer points at it.
    map[from] = copy;
    if (!from->isDeclaration()) {
      llvm::ValueMapper mapper(map, llvm::RF_None, nullptr, this);
      copy->setInitializer(mapper.mapConstant(*from->getInitializer()));
    }
    return copy;
  }

private:
  llvm::ValueToValueMapTy &map;
  llvm::Module &destination;
};

} // namespace

void CloneGlobals(llvm::Module &source, llvm::Module &destination, bool merge) {
  llvm::ValueToValueMapTy map;
  GlobalCloneMaterializer materializer(map, destination);
  bool mappedByName = false;
  for (llvm::GlobalVariable &global : source.globals()) {
    if (merge) {
      if (llvm::GlobalVariable *existing =
              destination.getGlobalVariable(global.getName(), /*AllowInternal=*/false)) {
        if (llvm::MaybeAlign align = global.getAlign();
            align && (!existing->getAlign() || *existing->getAlign() < *align))
          existing->setAlignment(align);
        continue;
      }
    }
    llvm::consumeError(global.materialize());
    // Source globals that the destination already holds by name (internal and private
    // ones included) are used as they are. Walking once is enough: every global created
    // later in this call is recorded in the map by the materializer.
    if (!mappedByName) {
      mappedByName = true;
      for (llvm::GlobalVariable &other : source.globals()) {
        if (&destination == &source)
          map[&other] = &other;
        else if (other.hasName())
          if (llvm::GlobalVariable *same =
                  destination.getGlobalVariable(other.getName(), /*AllowInternal=*/true))
            map[&other] = same;
      }
    }
    materializer.materialize(&global);
  }
}

void SetGlobalVariableLinkage(llvm::GlobalVariable &global, int code) {
  switch (code) {
  case kGlobalLinkageExport: {
    const bool hadDefaultVisibility = global.hasDefaultVisibility();
    global.setLinkage(llvm::GlobalValue::ExternalLinkage);
    global.setVisibility(llvm::GlobalValue::DefaultVisibility);
    global.setDLLStorageClass(llvm::GlobalValue::DLLExportStorageClass);
    if (!hadDefaultVisibility)
      global.setDSOLocal(true);
    break;
  }
  case kGlobalLinkageExternal:
    global.setLinkage(llvm::GlobalValue::ExternalLinkage);
    global.setVisibility(llvm::GlobalValue::DefaultVisibility);
    global.setDLLStorageClass(llvm::GlobalValue::DefaultStorageClass);
    global.setDSOLocal(false);
    global.setConstant(false);
    break;
  case kGlobalLinkageInternal:
  default: // kGlobalLinkagePrivate and every unknown code
    global.setDLLStorageClass(llvm::GlobalValue::DefaultStorageClass);
    global.setLinkage(code == kGlobalLinkageInternal ? llvm::GlobalValue::InternalLinkage
                                                     : llvm::GlobalValue::PrivateLinkage);
    global.setVisibility(llvm::GlobalValue::DefaultVisibility);
    global.setDSOLocal(true);
    break;
  }
}

} // namespace zelto
