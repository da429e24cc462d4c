// Registration of a module's exception-frame data with the runtime, for code whose frames
// the system unwinder cannot find on its own (objects loaded outside the dynamic loader).
#include "context/runtime_support.h"

#include "context/arithmetic.h"
#include "context/calls.h"
#include "context/function_bodies.h"
#include "context/memory_access.h"
#include "context/runtime_support_globals.h"

#include <llvm/IR/Constants.h>
#include <llvm/IR/DerivedTypes.h>
#include <llvm/IR/GlobalVariable.h>
#include <llvm/IR/Module.h>

namespace zelto {
namespace {

constexpr const char kFrameDataSection[] = ".eh_frame";
// The registration record the runtime fills in (libgcc's `struct object` fits in it).
constexpr unsigned kRegistrationBufferPointers = 8;

// The module's own global of that name (internal ones included: these two are internal),
// else a new internal zero-initialised one in the section, when one is given.
llvm::GlobalVariable *GetOrCreateInternal(llvm::Module &module, llvm::StringRef name,
                                          llvm::Type *type, bool isConstant,
                                          llvm::StringRef section = "") {
  if (llvm::GlobalVariable *existing = module.getGlobalVariable(name, /*AllowInternal=*/true))
    return existing;
  auto *created =
      new llvm::GlobalVariable(module, type, isConstant, llvm::GlobalValue::InternalLinkage,
                               llvm::Constant::getNullValue(type), name);
  if (!section.empty())
    created->setSection(section);
  return created;
}

} // namespace

void EmitRegisterFrameInfo(llvm::Module &module, FunctionBodyBuilder &builder) {
  llvm::LLVMContext &context = module.getContext();
  auto *pointerType = llvm::PointerType::get(context, 0);
  llvm::GlobalVariable *registerPointer =
      GetOrCreateRuntimePointer(module, kRegisterFramePointerName);
  llvm::GlobalVariable *frameBegin =
      GetOrCreateInternal(module, kFrameDataBeginName,
                          llvm::ArrayType::get(llvm::Type::getInt32Ty(context), 0),
                          /*isConstant=*/true, kFrameDataSection);
  llvm::GlobalVariable *buffer = GetOrCreateInternal(
      module, kFrameRegistrationBufferName,
      llvm::ArrayType::get(pointerType, kRegistrationBufferPointers), /*isConstant=*/false);

  llvm::BasicBlock *done = CreateLabel(builder, "post_register");
  llvm::BasicBlock *call = CreateLabel(builder, "do_regsiter");
  LoadOptions unaligned;
  unaligned.alignment = 1;
  llvm::Value *registerFunction = EmitLoad(builder, pointerType, registerPointer, unaligned);
  llvm::Value *isNull = EmitCompare(builder, Comparison::Equal, registerFunction,
                                    llvm::ConstantPointerNull::get(pointerType), false);
  EmitGotoIfElse(builder, isNull, *done, *call);

  EmitLabel(builder, *call);
  auto *registerType =
      llvm::FunctionType::get(llvm::Type::getVoidTy(context), {pointerType, pointerType}, false);
  CallBuilder *registration = BeginIndirectCall(registerFunction, registerType, 0);
  AddCallArgument(*registration, frameBegin);
  AddCallArgument(*registration, buffer);
  EndCall(builder, registration);
  EmitGoto(builder, *done);
  EmitLabel(builder, *done);
}

} // namespace zelto
