/*
 * Builds function bodies through a FunctionBodyBuilder, which carries the insertion point, the
 * optional debug module and the argument slots. BeginFunctionBody creates it with an entry block,
 * the emitting functions add code at its insertion point, and EndFunctionBody turns the function's
 * range metadata into assumptions and frees it. Locals are placed at the front of the entry block
 * wherever emission stands. The long-jump pair picks C library calls or LLVM intrinsics by the
 * module's target CPU.
 */
#include "context/function_bodies.h"

#include "context/function_decls.h"
#include "context/function_settings.h"
#include "context/memory_access.h"
#include "intrinsics/cpu_target.h"

#include <llvm/IR/Constants.h>
#include <llvm/IR/DerivedTypes.h>
#include <llvm/IR/Function.h>
#include <llvm/IR/Intrinsics.h>
#include <llvm/IR/Metadata.h>
#include <llvm/IR/Module.h>
#include <llvm/Support/raw_ostream.h>

#include <algorithm>

namespace zelto {

// The caller owns the builder until it passes it to EndFunctionBody. The function should have no
// blocks yet, because the new block is appended and is the real entry only when it comes first.
// The debug module may be null, but parameters cannot be mirrored then.
FunctionBodyBuilder *BeginFunctionBody(llvm::Function &function, DebugModule *debugModule) {
  auto *entry = llvm::BasicBlock::Create(function.getContext(), "entry", &function);
  return new FunctionBodyBuilder(entry, debugModule);
}

namespace {

// A range bound converted to the argument's type: as it is at equal width, else extended
// by the range's signedness (or truncated, should the bound be the wider one).
llvm::Value *BoundOfArgumentType(llvm::IRBuilderBase &ir, llvm::Constant *bound,
                                 llvm::Type *argumentType, bool isSigned) {
  if (bound->getType()->getScalarSizeInBits() == argumentType->getScalarSizeInBits())
    return ir.CreateBitCast(bound, argumentType);
  // The signedness decides the value: an i8 bound with all bits set becomes -1 in an i32 when
  // signed and 255 when unsigned.
  return isSigned ? ir.CreateSExtOrTrunc(bound, argumentType)
                  : ir.CreateZExtOrTrunc(bound, argumentType);
}

void EmitAssume(llvm::IRBuilderBase &ir, llvm::CmpInst::Predicate predicate,
                llvm::Value *argument, llvm::Constant *bound, bool isSigned) {
  if (!bound)
    return;
  llvm::Value *limit = BoundOfArgumentType(ir, bound, argument->getType(), isSigned);
  ir.CreateAssumption(ir.CreateICmp(predicate, argument, limit));
}

} // namespace

// Operand N of the metadata describes argument N as {low, high, signed flag}, with both ends
// inclusive. For example, {1, 10, 0} on an i32 emits an assumption that the argument is at least 1
// and another that it is at most 10, both compared unsigned.
void EmitRangeAssumptions(FunctionBodyBuilder &builder, llvm::Function &function) {
  llvm::MDNode *ranges = function.getMetadata(kFunctionAssumptionMetaName);
  if (!ranges)
    return;

  llvm::BasicBlock &entry = function.getEntryBlock();
  // At the head of the entry block the assumptions hold for the whole body. The insertion point is
  // not put back, so a caller that goes on emitting must set it again.
  builder.ir.SetInsertPoint(&entry, entry.getFirstNonPHIOrDbg(/*SkipPseudoOp=*/true));

  // Surplus entries and surplus arguments are ignored: three entries on a function of two
  // arguments visit only the first two.
  const unsigned count = std::min<unsigned>(ranges->getNumOperands(), function.arg_size());
  for (unsigned index = 0; index < count; ++index) {
    auto *range = llvm::dyn_cast_or_null<llvm::MDNode>(ranges->getOperand(index).get());
    if (!range || range->getNumOperands() < 3)
      continue;
    auto *low = llvm::mdconst::dyn_extract_or_null<llvm::Constant>(range->getOperand(0));
    auto *high = llvm::mdconst::dyn_extract_or_null<llvm::Constant>(range->getOperand(1));
    auto *signedFlag = llvm::mdconst::dyn_extract_or_null<llvm::ConstantInt>(range->getOperand(2));
    // A missing flag counts as unsigned.
    const bool isSigned = signedFlag && signedFlag->isOne();
    llvm::Argument *argument = function.getArg(index);
    // A range with only one end given assumes only that end.
    EmitAssume(builder.ir, isSigned ? llvm::CmpInst::ICMP_SGE : llvm::CmpInst::ICMP_UGE,
               argument, low, isSigned);
    EmitAssume(builder.ir, isSigned ? llvm::CmpInst::ICMP_SLE : llvm::CmpInst::ICMP_ULE,
               argument, high, isSigned);
  }
  // Dropping the metadata keeps a second run from emitting the same assumptions again.
  function.setMetadata(kFunctionAssumptionMetaName, nullptr);
}

void EndFunctionBody(FunctionBodyBuilder *builder) {
  // Without an insertion block, or with one outside a function, there is nowhere to put
  // assumptions; the builder is still freed.
  if (llvm::BasicBlock *block = builder->ir.GetInsertBlock())
    if (llvm::Function *function = block->getParent())
      EmitRangeAssumptions(*builder, *function);
  delete builder;
}

// The builder's insertion point is left alone, so emission continues where it was. Creating a and
// then b leaves b, a and then the code. In the entry block a local is allocated once per call,
// even when it is created while a loop body is being emitted.
llvm::AllocaInst *CreateLocalVariable(FunctionBodyBuilder &builder, llvm::Type *type,
                                      llvm::StringRef name, uint32_t alignment) {
  llvm::BasicBlock &entry = builder.function()->getEntryBlock();
  const unsigned addressSpace = builder.module()->getDataLayout().getAllocaAddrSpace();
  auto *local = new llvm::AllocaInst(type, addressSpace, name, &entry);
  // The most recent local goes first: every local stays ahead of the entry block's code.
  llvm::BasicBlock::iterator first = entry.getFirstNonPHIIt();
  // In an entry block that was empty the new alloca is itself the first instruction and must not
  // be moved before itself.
  if (&*first != local)
    local->moveBefore(first);
  if (llvm::MaybeAlign explicitAlignment = AlignmentFromBytes(alignment))
    local->setAlignment(*explicitAlignment);
  return local;
}

llvm::Value *LoadLocal(FunctionBodyBuilder &builder, llvm::AllocaInst &local) {
  return builder.ir.CreateLoad(local.getAllocatedType(), &local);
}

void StoreLocal(FunctionBodyBuilder &builder, llvm::AllocaInst &local, llvm::Value *value) {
  // This matches zero structs, arrays and vectors. A scalar zero such as i32 0 is another kind of
  // constant and takes the plain store.
  if (!llvm::isa<llvm::ConstantAggregateZero>(value)) {
    builder.ir.CreateStore(value, &local);
    return;
  }
  // Zero aggregates of any size become a memset.
  const uint64_t bits = FixedSizeInBits(*builder.module(), value->getType());
  EmitZeroFill(builder, &local, bits, llvm::MaybeAlign(), /*isVolatile=*/false);
}

// Gives the incoming argument itself until a slot is registered for the index, and a fresh load
// from that slot afterwards. The index must be below the function's argument count.
llvm::Value *LoadArgument(FunctionBodyBuilder &builder, uint32_t index) {
  auto slot = builder.argumentSlots.find(index);
  if (slot != builder.argumentSlots.end())
    return builder.ir.CreateLoad(slot->second->getAllocatedType(), slot->second);
  return builder.function()->getArg(index);
}

// The block is appended to the function, but emission does not move there until EmitLabel.
llvm::BasicBlock *CreateLabel(FunctionBodyBuilder &builder, llvm::StringRef name) {
  return llvm::BasicBlock::Create(builder.context(), name, builder.function());
}

void EmitLabel(FunctionBodyBuilder &builder, llvm::BasicBlock &label) {
  llvm::BasicBlock *current = builder.ir.GetInsertBlock();
  // A block must end in exactly one terminator. One already closed by a goto or return is left as
  // it is; an open one gets a branch, which makes falling through to the label explicit.
  if (current->empty() || !current->getTerminator())
    builder.ir.CreateBr(&label);
  builder.ir.SetInsertPoint(&label);
}

// The insertion point stays in the block just closed, so an EmitLabel should come before any
// further code.
void EmitGoto(FunctionBodyBuilder &builder, llvm::BasicBlock &label) {
  builder.ir.CreateBr(&label);
}

void EmitGotoIfElse(FunctionBodyBuilder &builder, llvm::Value *condition,
                    llvm::BasicBlock &trueLabel, llvm::BasicBlock &falseLabel) {
  builder.ir.CreateCondBr(condition, &trueLabel, &falseLabel);
}

void EmitReturn(FunctionBodyBuilder &builder, llvm::Value *value) {
  // The result of a void call can thus be passed on directly and still gives a plain return.
  if (!value || value->getType()->isVoidTy())
    builder.ir.CreateRetVoid();
  else
    builder.ir.CreateRet(value);
}

void EmitUnreachable(FunctionBodyBuilder &builder) { builder.ir.CreateUnreachable(); }

llvm::SwitchInst *CreateSwitch(FunctionBodyBuilder &builder, llvm::Value *value,
                               llvm::BasicBlock &defaultLabel, int caseCount) {
  // The count only reserves room; a negative one must not become a huge reservation.
  const unsigned reserved = caseCount > 0 ? static_cast<unsigned>(caseCount) : 0;
  return builder.ir.CreateSwitch(value, &defaultLabel, reserved);
}

void AddSwitchCase(llvm::SwitchInst &switchInstruction, llvm::ConstantInt *caseValue,
                   llvm::BasicBlock &label) {
  // LLVM requires the case value to have the switched value's type and to differ from the other
  // cases.
  switchInstruction.addCase(caseValue, &label);
}

namespace {

// An unbound module has no CPU code; it is not treated as AArch64.
bool ModuleTargetsAArch64(const llvm::Module &module) {
  if (!module.getModuleFlag(kTargetMetaName))
    return false;
  return IsAArch64TargetCpu(static_cast<uint32_t>(GetModuleTargetCpu(module)));
}

// The C library's setjmp or longjmp, declared on first use as an external function of
// one pointer parameter named "context".
llvm::Function *GetOrDeclareJumpFunction(llvm::Module &module, llvm::StringRef name,
                                         llvm::Type *returnType) {
  // A function already present under this name is used whatever its signature, which is why
  // callers build the call from the function's own type.
  if (llvm::Function *existing = module.getFunction(name))
    return existing;
  FunctionDeclBuilder *declaration = BeginFunction(module, returnType, 0, name);
  AddFunctionParameter(*declaration, llvm::PointerType::get(module.getContext(), 0), "context",
                       /*noAlias=*/false, /*extension=*/0, /*kind=*/0);
  llvm::Function *function = EndFunction(declaration);
  SetFunctionLinkage(*function, kLinkageExternal);
  return function;
}

} // namespace

llvm::CallInst *EmitSetJump(FunctionBodyBuilder &builder, llvm::Value *buffer) {
  llvm::Module &module = *builder.module();
  // Module flags must be unique by name, so the flag is added only for the first setjmp.
  if (!module.getModuleFlag(kUsesSjljMetaName))
    module.addModuleFlag(llvm::Module::Override, kUsesSjljMetaName, kUsesSjljMetaValue);
  llvm::CallInst *call;
  // EmitLongJump makes the same test, so both halves agree on the buffer as long as the module's
  // target does not change between them.
  if (ModuleTargetsAArch64(module)) {
    llvm::Function *setjmp =
        GetOrDeclareJumpFunction(module, "setjmp", builder.ir.getInt32Ty());
    call = builder.ir.CreateCall(setjmp->getFunctionType(), setjmp, {buffer});
  } else {
    call = builder.ir.CreateIntrinsic(llvm::Intrinsic::eh_sjlj_setjmp, {}, {buffer});
  }
  // Both return twice; without the attribute on the call the optimiser and the register
  // allocator may keep values across it that the long jump does not restore, and later calls
  // may become tail calls that discard the frame the jump comes back to.
  call->addFnAttr(llvm::Attribute::ReturnsTwice);
  return call;
}

// No terminator is added after the call, so the caller still has to close the block, for instance
// with EmitUnreachable.
llvm::CallInst *EmitLongJump(FunctionBodyBuilder &builder, llvm::Value *buffer) {
  llvm::Module &module = *builder.module();
  if (ModuleTargetsAArch64(module)) {
    llvm::Function *longjmp =
        GetOrDeclareJumpFunction(module, "longjmp", builder.ir.getVoidTy());
    return builder.ir.CreateCall(longjmp->getFunctionType(), longjmp, {buffer});
  }
  return builder.ir.CreateIntrinsic(llvm::Intrinsic::eh_sjlj_longjmp, {}, {buffer});
}

llvm::Value *EmitGetStackPointer(FunctionBodyBuilder &builder) {
  return builder.ir.CreateStackSave();
}

llvm::Value *EmitGetFramePointer(FunctionBodyBuilder &builder) {
  // The intrinsic is overloaded on its pointer type, so that is named explicitly; level 0 asks for
  // the current function's own frame.
  return builder.ir.CreateIntrinsic(llvm::Intrinsic::frameaddress,
                                    {llvm::PointerType::get(builder.context(), 0)},
                                    {builder.ir.getInt32(0)});
}

llvm::Value *EmitDebugTrap(FunctionBodyBuilder &builder) {
  // Unlike llvm.trap, a debug trap may be resumed, so the block stays open and code can follow.
  return builder.ir.CreateIntrinsic(llvm::Intrinsic::debugtrap, llvm::ArrayRef<llvm::Type *>(),
                                    llvm::ArrayRef<llvm::Value *>());
}

void DumpValue(const llvm::Value &value) {
  value.print(llvm::errs());
  llvm::errs() << '\n';
}

} // namespace zelto
