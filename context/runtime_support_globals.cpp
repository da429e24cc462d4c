// The runtime's pointer globals, the thread-slot accessor call and the XMM save and restore.
#include "context/runtime_support_globals.h"

#include "context/calls.h"
#include "context/function_body_builder.h"
#include "context/memory_access.h"
#include "context/runtime_support.h"

#include <llvm/IR/DerivedTypes.h>
#include <llvm/IR/GlobalVariable.h>
#include <llvm/IR/InlineAsm.h>
#include <llvm/IR/Module.h>

namespace zelto {
namespace {

// AT&T syntax; $0 is the record's address.
constexpr const char kSaveXmmAssembly[] = "movdqa %xmm6, 0x10($0)\n"
                                          "movdqa %xmm7, 0x20($0)\n"
                                          "movdqa %xmm8, 0x30($0)\n"
                                          "movdqa %xmm9, 0x40($0)\n"
                                          "movdqa %xmm10, 0x50($0)\n"
                                          "movdqa %xmm11, 0x60($0)\n"
                                          "movdqa %xmm12, 0x70($0)\n"
                                          "movdqa %xmm13, 0x80($0)\n"
                                          "movdqa %xmm14, 0x90($0)\n"
                                          "movdqa %xmm15, 0xA0($0)\n";
// The record's address is the single operand, passed in a general-purpose register. Saving only
// reads xmm6-xmm15, so they are not listed as overwritten.
constexpr const char kSaveXmmConstraints[] = "q";
// Mirrors the save offset for offset; change both together. For xmm15, k is 9: 16 + 16 * 9 = 160 =
// 0xA0, and its 16 bytes end at 176, exactly kContextRecordSize. movdqa needs 16-byte aligned
// addresses, which the record's 32-byte alignment and these offsets provide.
constexpr const char kRestoreXmmAssembly[] = "movdqa 0x10($0),%xmm6\n"
                                             "movdqa 0x20($0),%xmm7\n"
                                             "movdqa 0x30($0),%xmm8\n"
                                             "movdqa 0x40($0),%xmm9\n"
                                             "movdqa 0x50($0),%xmm10\n"
                                             "movdqa 0x60($0),%xmm11\n"
                                             "movdqa 0x70($0),%xmm12\n"
                                             "movdqa 0x80($0),%xmm13\n"
                                             "movdqa 0x90($0),%xmm14\n"
                                             "movdqa 0xA0($0),%xmm15\n";
// Naming the overwritten registers keeps the compiler from holding live values in them across the
// restore.
constexpr const char kRestoreXmmConstraints[] =
    "q,~{xmm6},~{xmm7},~{xmm8},~{xmm9},~{xmm10},~{xmm11},~{xmm12},~{xmm13},~{xmm14},~{xmm15}";

// The dialect is passed explicitly because operand order depends on it: these strings put the
// destination last, whereas the process start-up selects Intel syntax for assembly output.
void EmitXmmAssembly(FunctionBodyBuilder &builder, llvm::Value *record, llvm::StringRef text,
                     llvm::StringRef constraints) {
  auto *type = llvm::FunctionType::get(builder.ir.getVoidTy(), {builder.ir.getPtrTy()}, false);
  llvm::InlineAsm *assembly = llvm::InlineAsm::get(type, text, constraints,
                                                   /*hasSideEffects=*/false,
                                                   /*isAlignStack=*/false,
                                                   llvm::InlineAsm::AD_ATT);
  builder.ir.CreateCall(type, assembly, {record});
}

} // namespace

// Looking the name up first keeps repeated users in one module, such as a push and a pop, on the
// same global; LLVM would rename a second one. Without an initializer the new global is only a
// declaration, so its definition has to come from elsewhere at link time.
llvm::GlobalVariable *GetOrCreateRuntimePointer(llvm::Module &module, llvm::StringRef name) {
  if (llvm::GlobalVariable *existing = module.getGlobalVariable(name, /*AllowInternal=*/false))
    return existing;
  return new llvm::GlobalVariable(module, llvm::PointerType::get(module.getContext(), 0),
                                  /*isConstant=*/false, llvm::GlobalValue::ExternalLinkage,
                                  nullptr, name);
}

// Each use emits a new load and a new call, so the result belongs to the thread running that code.
// It is the slot's address, not a record: callers load through it to get the newest record and
// store through it to change the list head.
llvm::Value *EmitGetThreadSlot(FunctionBodyBuilder &builder) {
  llvm::GlobalVariable *accessor =
      GetOrCreateRuntimePointer(*builder.module(), kThreadSlotAccessorName);
  LoadOptions aligned8;
  aligned8.alignment = 8;
  llvm::Value *function = EmitLoad(builder, builder.ir.getPtrTy(), accessor, aligned8);
  auto *type = llvm::FunctionType::get(builder.ir.getPtrTy(), false);
  return EndCall(builder, BeginIndirectCall(function, type, 0));
}

// Leaves the first 16 bytes of the record alone, so the link that the push stored at offset 0
// survives.
void EmitSaveXmmRegisters(FunctionBodyBuilder &builder, llvm::Value *record) {
  EmitXmmAssembly(builder, record, kSaveXmmAssembly, kSaveXmmConstraints);
}

// Does not change the record, so the trampoline can still read the link from it afterwards.
void EmitRestoreXmmRegisters(FunctionBodyBuilder &builder, llvm::Value *record) {
  EmitXmmAssembly(builder, record, kRestoreXmmAssembly, kRestoreXmmConstraints);
}

} // namespace zelto
