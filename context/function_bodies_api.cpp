// Exported functions: function bodies, labels and control flow.
#include "context/function_bodies.h"
#include "context/handles.h"

#include <llvm/IR/Constants.h>
#include <llvm/IR/Function.h>
#include <llvm/IR/Instructions.h>

using namespace zelto;

namespace {
// A missing name arrives as a null pointer and turns into an empty StringRef, so the functions
// behind the exports see one form of "no name".
llvm::StringRef TextOrEmpty(const char *text) { return text ? llvm::StringRef(text) : ""; }
FunctionBodyBuilder &BuilderOf(ZeltoFunctionBodyBuilder builder) { return *fromHandle(builder); }
// The handle has to come from zelto_CreateLocalVariable, because loads and stores need the alloca
// itself and not just some pointer value.
llvm::AllocaInst &LocalOf(ZeltoValue local) { return *fromHandleAs<llvm::AllocaInst>(local); }
} // namespace

extern "C" {

// The returned builder belongs to the caller until zelto_EndFunctionBody. The debug module is
// handed on as a pointer, while the function is dereferenced here and so must be present.
ZELTO_API ZeltoFunctionBodyBuilder zelto_BeginFunctionBody(ZeltoValue function,
                                                           ZeltoDebugModule debugModule) {
  return toHandle(
      BeginFunctionBody(*fromHandleAs<llvm::Function>(function), fromHandle(debugModule)));
}
// The builder is freed here, so its handle must not be used afterwards. Handles to values and
// labels belong to LLVM and outlive it.
ZELTO_API void zelto_EndFunctionBody(ZeltoFunctionBodyBuilder builder) {
  EndFunctionBody(fromHandle(builder));
}
// Because the slot lands in the entry block, asking for a local while the builder stands inside a
// loop does not grow the stack on each iteration.
ZELTO_API ZeltoValue zelto_CreateLocalVariable(ZeltoFunctionBodyBuilder builder, ZeltoType type,
                                               const char *name, uint32_t alignment) {
  return toHandle(
      CreateLocalVariable(BuilderOf(builder), fromHandle(type), TextOrEmpty(name), alignment));
}
ZELTO_API ZeltoValue zelto_LoadLocal(ZeltoFunctionBodyBuilder builder, ZeltoValue local) {
  return toHandle(LoadLocal(BuilderOf(builder), LocalOf(local)));
}
ZELTO_API void zelto_StoreLocal(ZeltoFunctionBodyBuilder builder, ZeltoValue local,
                                ZeltoValue value) {
  StoreLocal(BuilderOf(builder), LocalOf(local), fromHandle(value));
}
// An alloca's value already is the address of its slot, so no instruction is emitted and the same
// handle comes back.
ZELTO_API ZeltoValue zelto_LoadLocalAddress(ZeltoFunctionBodyBuilder builder, ZeltoValue local) {
  return local;
}
ZELTO_API ZeltoValue zelto_LoadArgument(ZeltoFunctionBodyBuilder builder, uint32_t index) {
  return toHandle(LoadArgument(BuilderOf(builder), index));
}
// A label can be a branch target before it has any code, which is how forward jumps are built:
// create it, branch to it, and place it later with zelto_EmitLabel.
ZELTO_API ZeltoLabel zelto_CreateLabel(ZeltoFunctionBodyBuilder builder, const char *name) {
  return toHandle(CreateLabel(BuilderOf(builder), TextOrEmpty(name)));
}
ZELTO_API void zelto_EmitLabel(ZeltoFunctionBodyBuilder builder, ZeltoLabel label) {
  EmitLabel(BuilderOf(builder), *fromHandle(label));
}
ZELTO_API void zelto_Goto(ZeltoFunctionBodyBuilder builder, ZeltoLabel label) {
  EmitGoto(BuilderOf(builder), *fromHandle(label));
}
// Both labels are dereferenced, so there is no implicit fall-through. To continue in line, pass a
// fresh label and emit it right after this call.
ZELTO_API void zelto_GotoIfElse(ZeltoFunctionBodyBuilder builder, ZeltoValue condition,
                                ZeltoLabel trueLabel, ZeltoLabel falseLabel) {
  EmitGotoIfElse(BuilderOf(builder), fromHandle(condition), *fromHandle(trueLabel),
                 *fromHandle(falseLabel));
}
// The value stays a pointer instead of being dereferenced, since null is a valid input that means
// a return without a value.
ZELTO_API void zelto_Return(ZeltoFunctionBodyBuilder builder, ZeltoValue value) {
  EmitReturn(BuilderOf(builder), fromHandle(value));
}
ZELTO_API void zelto_Unreachable(ZeltoFunctionBodyBuilder builder) {
  EmitUnreachable(BuilderOf(builder));
}
ZELTO_API ZeltoValue zelto_CreateSwitch(ZeltoFunctionBodyBuilder builder, ZeltoValue value,
                                        ZeltoLabel defaultLabel, int caseCount) {
  return toHandle(
      CreateSwitch(BuilderOf(builder), fromHandle(value), *fromHandle(defaultLabel), caseCount));
}
// The case goes straight onto the switch instruction, so the builder may have moved to another
// block by now. LLVM wants the constant to have the type of the switched value and each case value
// to appear once.
ZELTO_API void zelto_AddSwitchCase(ZeltoFunctionBodyBuilder builder, ZeltoValue switchInstruction,
                                   ZeltoValue caseValue, ZeltoLabel label) {
  AddSwitchCase(*fromHandleAs<llvm::SwitchInst>(switchInstruction),
                fromHandleAs<llvm::ConstantInt>(caseValue), *fromHandle(label));
}
// Control can come back from this call more than once: the result is 0 on the direct return and
// nonzero when a long jump on the same buffer lands here.
ZELTO_API ZeltoValue zelto_SetJump(ZeltoFunctionBodyBuilder builder, ZeltoValue buffer) {
  return toHandle(EmitSetJump(BuilderOf(builder), fromHandle(buffer)));
}
// The call's handle is dropped, because control does not continue after a long jump.
ZELTO_API void zelto_LongJump(ZeltoFunctionBodyBuilder builder, ZeltoValue buffer) {
  EmitLongJump(BuilderOf(builder), fromHandle(buffer));
}
ZELTO_API ZeltoValue zelto_GetStackPointer(ZeltoFunctionBodyBuilder builder) {
  return toHandle(EmitGetStackPointer(BuilderOf(builder)));
}
ZELTO_API ZeltoValue zelto_GetFramePointer(ZeltoFunctionBodyBuilder builder) {
  return toHandle(EmitGetFramePointer(BuilderOf(builder)));
}
ZELTO_API ZeltoValue zelto_DebugTrap(ZeltoFunctionBodyBuilder builder) {
  return toHandle(EmitDebugTrap(BuilderOf(builder)));
}
ZELTO_API void zelto_DumpValue(ZeltoValue value) { DumpValue(*fromHandle(value)); }

} // extern "C"
