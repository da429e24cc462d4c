// The abort trampoline: installed in front of the runtime's abort function, it restores
// xmm6-xmm15 from the thread's most recent context record, pops that record and calls the
// abort function it replaced.
#include "context/runtime_support.h"

#include "context/calls.h"
#include "context/function_bodies.h"
#include "context/function_decls.h"
#include "context/function_settings.h"
#include "context/globals.h"
#include "context/memory_access.h"
#include "context/runtime_support_globals.h"

#include <llvm/ADT/STLExtras.h>
#include <llvm/IR/Constants.h>
#include <llvm/IR/DerivedTypes.h>
#include <llvm/IR/Function.h>
#include <llvm/IR/GlobalVariable.h>
#include <llvm/IR/Instructions.h>
#include <llvm/IR/Module.h>

namespace zelto {
namespace {

// The runtime's pointers are read and written without assuming their alignment.
constexpr uint32_t kUnalignedAccess = 1;
// Used for the thread's slot and for the link at offset 0 of a context record, the same alignment
// with which the push and pop access them.
constexpr uint32_t kPointerAlignment = 8;
constexpr uint32_t kTrampolineTargetAlignment = 8;

// Sets the alignment alone and leaves the remaining load options at their defaults.
LoadOptions Aligned(uint32_t bytes) {
  LoadOptions options;
  options.alignment = bytes;
  return options;
}

// A null entry counts as not using the pointer, and so does a module whose global of that name has
// internal linkage.
bool UsesAbortPointer(const llvm::Module *module) {
  return module && module->getGlobalVariable(kAbortPointerName, /*AllowInternal=*/false);
}

// Unlike the runtime pointers, this one is defined here with a null initializer. It holds null
// until the code emitted by EmitAbortTrampoline stores the replaced abort function in it.
llvm::GlobalVariable *GetOrCreateTrampolineTarget(llvm::Module &module) {
  if (llvm::GlobalVariable *existing =
          module.getGlobalVariable(kTrampolineTargetPointerName, /*AllowInternal=*/false))
    return existing;
  auto *pointerType = llvm::PointerType::get(module.getContext(), 0);
  return CreateGlobalVariable(module, pointerType, kTrampolineTargetPointerName,
                              /*isConstant=*/false, llvm::ConstantPointerNull::get(pointerType),
                              /*externallyInitialized=*/false, kTrampolineTargetAlignment);
}

// The two i64 parameters must match the abort function's type, because callers reach the
// trampoline through the same pointer and pass the same arguments.
llvm::Function *DeclareTrampoline(llvm::Module &module) {
  llvm::LLVMContext &context = module.getContext();
  auto *int64Type = llvm::Type::getInt64Ty(context);
  FunctionDeclBuilder *declaration =
      BeginFunction(module, llvm::Type::getVoidTy(context), 0, kAbortTrampolineName);
  AddFunctionParameter(*declaration, int64Type, "a", false, 0, 0);
  AddFunctionParameter(*declaration, int64Type, "b", false, 0, 0);
  llvm::Function *trampoline = EndFunction(declaration);
  SetFunctionAttribute(*trampoline, kAttrNoReturn);
  return trampoline;
}

// Restores the registers, unlinks the record and only then calls the old abort function. The
// thread's slot must already hold a pushed record, since the emitted code reads through it without
// testing for null.
void BuildTrampolineBody(llvm::Function &trampoline, llvm::GlobalVariable &target) {
  FunctionBodyBuilder *body = BeginFunctionBody(trampoline, nullptr);
  auto *int64Type = body->ir.getInt64Ty();
  llvm::AllocaInst *first = CreateLocalVariable(*body, int64Type, "a", 0);
  llvm::AllocaInst *second = CreateLocalVariable(*body, int64Type, "b", 0);
  EmitStore(*body, first, LoadArgument(*body, 0), kUnalignedAccess, /*isVolatile=*/false);
  EmitStore(*body, second, LoadArgument(*body, 1), kUnalignedAccess, /*isVolatile=*/false);

  llvm::Value *slot = EmitGetThreadSlot(*body);
  llvm::Value *record = EmitLoad(*body, body->ir.getPtrTy(), slot, Aligned(kPointerAlignment));
  EmitRestoreXmmRegisters(*body, record);
  // Offset 0 of the record is the link to the one before it. With records B -> A and B in the
  // slot, xmm6-xmm15 come from B and the slot then holds A, so a later abort on this thread would
  // restore from A.
  llvm::Value *previous =
      EmitLoad(*body, body->ir.getPtrTy(), record, Aligned(kPointerAlignment));
  EmitStore(*body, slot, previous, kPointerAlignment, /*isVolatile=*/false);

  // The target is loaded each time the trampoline runs, so the call goes to whatever function was
  // stored there at run time, not to one fixed during code generation.
  llvm::Value *abort = EmitLoad(*body, body->ir.getPtrTy(), &target, Aligned(kUnalignedAccess));
  auto *abortType =
      llvm::FunctionType::get(body->ir.getVoidTy(), {int64Type, int64Type}, false);
  CallBuilder *call = BeginIndirectCall(abort, abortType, 0);
  AddCallArgument(*call, LoadLocal(*body, *first));
  AddCallArgument(*call, LoadLocal(*body, *second));
  EndCall(*body, call);
  EmitUnreachable(*body);
  EndFunctionBody(body);
}

} // namespace

void EmitAbortTrampoline(FunctionBodyBuilder &builder, llvm::ArrayRef<llvm::Module *> modules) {
  // This test has to come before the lookups below: they create the abort pointer in the builder's
  // module, and if that module is in the list, it would then always count as a user.
  if (modules.empty() || llvm::none_of(modules, UsesAbortPointer))
    return;
  llvm::Module &module = *builder.module();
  GetOrCreateRuntimePointer(module, kThreadSlotAccessorName);
  llvm::GlobalVariable *abortPointer = GetOrCreateRuntimePointer(module, kAbortPointerName);
  llvm::GlobalVariable *target = GetOrCreateTrampolineTarget(module);

  // The old pointer must be read before the trampoline is stored. Read afterwards, it would be the
  // trampoline itself, which would then call itself instead of the runtime's abort function.
  llvm::Value *currentAbort =
      EmitLoad(builder, builder.ir.getPtrTy(), abortPointer, Aligned(kUnalignedAccess));
  llvm::Function *trampoline = DeclareTrampoline(module);
  EmitStore(builder, abortPointer, trampoline, kUnalignedAccess, /*isVolatile=*/false);
  EmitStore(builder, target, currentAbort, kUnalignedAccess, /*isVolatile=*/false);
  // The body is generated through a function body builder of its own, so the caller's builder
  // stays at its position after the two stores.
  BuildTrampolineBody(*trampoline, *target);
}

} // namespace zelto
