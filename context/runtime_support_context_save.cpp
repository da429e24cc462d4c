// The per-thread list of saved xmm6-xmm15 contexts: a push at the start of an exported entry
// and a pop before it returns. The records live in the frames that pushed them.
#include "context/runtime_support.h"

#include "context/function_bodies.h"
#include "context/memory_access.h"
#include "context/runtime_support_globals.h"

#include <llvm/IR/DerivedTypes.h>
#include <llvm/IR/Instructions.h>

namespace zelto {
namespace {

constexpr uint32_t kPointerAlignment = 8;

LoadOptions PointerAligned() {
  LoadOptions options;
  options.alignment = kPointerAlignment;
  return options;
}

} // namespace

void EmitSafeAbortContextPush(FunctionBodyBuilder &builder) {
  llvm::Value *slot = EmitGetThreadSlot(builder);
  auto *recordType = llvm::ArrayType::get(builder.ir.getInt8Ty(), kContextRecordSize);
  llvm::AllocaInst *record =
      CreateLocalVariable(builder, recordType, kContextRecordName, kContextRecordAlignment);
  llvm::Value *previous = EmitLoad(builder, builder.ir.getPtrTy(), slot, PointerAligned());
  EmitStore(builder, slot, record, kPointerAlignment, /*isVolatile=*/false);
  EmitStore(builder, record, previous, kPointerAlignment, /*isVolatile=*/false);
  EmitSaveXmmRegisters(builder, record);
}

void EmitSafeAbortContextPop(FunctionBodyBuilder &builder) {
  llvm::Value *slot = EmitGetThreadSlot(builder);
  llvm::Value *record = EmitLoad(builder, builder.ir.getPtrTy(), slot, PointerAligned());
  llvm::Value *previous = EmitLoad(builder, builder.ir.getPtrTy(), record, PointerAligned());
  EmitStore(builder, slot, previous, kPointerAlignment, /*isVolatile=*/false);
}

} // namespace zelto
