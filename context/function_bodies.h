// Function bodies: the builder's life from the entry block to the range assumptions at the
// end, locals and arguments, labels and branches, switches, returns, the non-local jumps and
// the stack and frame pointer.
#pragma once

#include "context/function_body_builder.h"

#include <llvm/ADT/StringRef.h>

#include <cstdint>

namespace llvm {
class AllocaInst;
class BasicBlock;
class CallInst;
class ConstantInt;
class Function;
class SwitchInst;
class Type;
class Value;
} // namespace llvm

namespace zelto {

// Module flag that marks modules using set-jump, and its value: "sjlj" read as one
// big-endian 32-bit number.
inline constexpr const char kUsesSjljMetaName[] = "morva.zelto.uses.sjlj.meta";
inline constexpr uint32_t kUsesSjljMetaValue = 0x736A6C6A;

// A new builder at the end of a new "entry" block of the function.
FunctionBodyBuilder *BeginFunctionBody(llvm::Function &function, DebugModule *debugModule);
// Emits the function's range assumptions (once) and frees the builder.
void EndFunctionBody(FunctionBodyBuilder *builder);
// Turns the "morva.zelto.function.assumption" attachment of the function into llvm.assume
// calls at the top of its entry block and removes the attachment.
void EmitRangeAssumptions(FunctionBodyBuilder &builder, llvm::Function &function);

// Locals sit at the top of the entry block, whatever the builder's position.
llvm::AllocaInst *CreateLocalVariable(FunctionBodyBuilder &builder, llvm::Type *type,
                                      llvm::StringRef name, uint32_t alignment);
llvm::Value *LoadLocal(FunctionBodyBuilder &builder, llvm::AllocaInst &local);
void StoreLocal(FunctionBodyBuilder &builder, llvm::AllocaInst &local, llvm::Value *value);
// The argument's mirroring stack slot when it has one, else the argument itself.
llvm::Value *LoadArgument(FunctionBodyBuilder &builder, uint32_t index);

llvm::BasicBlock *CreateLabel(FunctionBodyBuilder &builder, llvm::StringRef name);
// Falls through into the label when the current block is still open, then moves there.
void EmitLabel(FunctionBodyBuilder &builder, llvm::BasicBlock &label);
void EmitGoto(FunctionBodyBuilder &builder, llvm::BasicBlock &label);
void EmitGotoIfElse(FunctionBodyBuilder &builder, llvm::Value *condition,
                    llvm::BasicBlock &trueLabel, llvm::BasicBlock &falseLabel);
// A null or void value returns nothing.
void EmitReturn(FunctionBodyBuilder &builder, llvm::Value *value);
void EmitUnreachable(FunctionBodyBuilder &builder);
llvm::SwitchInst *CreateSwitch(FunctionBodyBuilder &builder, llvm::Value *value,
                               llvm::BasicBlock &defaultLabel, int caseCount);
void AddSwitchCase(llvm::SwitchInst &switchInstruction, llvm::ConstantInt *caseValue,
                   llvm::BasicBlock &label);

// setjmp/longjmp: the C library's functions on AArch64, LLVM's SjLj intrinsics elsewhere.
llvm::CallInst *EmitSetJump(FunctionBodyBuilder &builder, llvm::Value *buffer);
llvm::CallInst *EmitLongJump(FunctionBodyBuilder &builder, llvm::Value *buffer);

llvm::Value *EmitGetStackPointer(FunctionBodyBuilder &builder);
llvm::Value *EmitGetFramePointer(FunctionBodyBuilder &builder);
llvm::Value *EmitDebugTrap(FunctionBodyBuilder &builder);
void DumpValue(const llvm::Value &value);

} // namespace zelto
