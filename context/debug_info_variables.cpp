/*
 * Describes locals and parameters to the debugger by tying debug variables to stack slots.
 * MirrorParametersToStackSlot walks the function's arguments, stores each in a new slot and hands
 * that slot to CreateDebugLocalVariable, with the type taken from the subprogram. The slots are
 * recorded in the builder's argumentSlots, which LoadArgument consults, so code emitted afterwards
 * reads the same memory the debugger shows.
 */
#include "context/debug_info_variables.h"

#include "context/debug_info_module.h"
#include "context/debug_info_names.h"
#include "context/fatal_error.h"
#include "context/function_bodies.h"

#include <llvm/IR/DebugInfoMetadata.h>
#include <llvm/IR/DebugProgramInstruction.h>
#include <llvm/IR/Function.h>
#include <llvm/IR/Instructions.h>

namespace zelto {

llvm::DbgRecord *CreateDebugLocalVariable(DebugModule &debugModule, llvm::AllocaInst &local,
                                          llvm::DIScope *scope, llvm::DIType *type,
                                          llvm::StringRef name, llvm::DIFile *file,
                                          uint32_t line, uint32_t argumentNumber) {
  // Line tables describe no variables, and LLVM's DWARF writer crashes on a declaration in
  // a line-tables-only unit.
  if (debugModule.compileUnit->getEmissionKind() == llvm::DICompileUnit::LineTablesOnly)
    return nullptr;
  llvm::DIBuilder &builder = debugModule.builder;
  const std::string variableName = CleanDebugName(name);
  // Any number other than kDebugAutoVariable is a parameter position counted from one, so 1 is the
  // first argument and 0 is not valid. With AlwaysPreserve off, the variable may vanish once
  // optimisation drops its declaration.
  llvm::DILocalVariable *variable =
      argumentNumber == kDebugAutoVariable
          ? builder.createAutoVariable(scope, variableName, file, line, type,
                                       /*AlwaysPreserve=*/false, llvm::DINode::FlagZero,
                                       /*AlignInBits=*/0)
          : builder.createParameterVariable(scope, variableName, argumentNumber, file, line,
                                            type, /*AlwaysPreserve=*/false,
                                            llvm::DINode::FlagZero);
  // The location takes the same scope as the variable, because LLVM requires a declaration and its
  // variable to belong to one subprogram. Column 0 means that no column is known.
  const llvm::DILocation *location =
      llvm::DILocation::get(local.getContext(), line, /*Column=*/0, scope);
  llvm::DbgInstPtr declaration;
  // insertDeclare places the record ahead of a given position, so the instruction after the alloca
  // is needed. In a block still being filled there may be none, and the overload taking the block
  // appends instead.
  if (llvm::Instruction *next = local.getNextNode())
    declaration = builder.insertDeclare(&local, variable, builder.createExpression(), location,
                                        next->getIterator());
  else
    declaration = builder.insertDeclare(&local, variable, builder.createExpression(), location,
                                        local.getParent());
  // DbgInstPtr holds either an instruction or a record; the cast requires the module to use debug
  // records, not debug intrinsics.
  return llvm::cast<llvm::DbgRecord *>(declaration);
}

// Call this before emitting code that reads arguments: values LoadArgument has already handed out
// keep referring to the incoming argument, not to the slot. The stores go to the builder's current
// insertion point.
void MirrorParametersToStackSlot(FunctionBodyBuilder &builder, llvm::DIScope *scope,
                                 llvm::DIFile *file, uint32_t line) {
  llvm::Function &function = *builder.function();
  llvm::DISubprogram *subprogram = function.getSubprogram();
  if (!subprogram)
    ReportFatalError("zelto_MirrorParametersToStackSlot needs a function with a subprogram: " +
                     function.getName());
  if (!builder.debugModule)
    ReportFatalError("zelto_MirrorParametersToStackSlot needs a body begun with a debug "
                     "module: " +
                     function.getName());
  // Element 0 is the return type; a subprogram describing fewer parameters than the
  // function has leaves the rest untyped.
  llvm::DITypeRefArray types;
  if (llvm::DISubroutineType *subroutineType = subprogram->getType())
    types = subroutineType->getTypeArray();

  for (llvm::Argument &argument : function.args()) {
    const uint32_t index = argument.getArgNo();
    // The value must be read before the slot is registered. In the opposite order LoadArgument
    // would load from the slot that has not been written yet, and the argument would be lost.
    llvm::Value *value = LoadArgument(builder, index);
    llvm::AllocaInst *slot = CreateLocalVariable(builder, argument.getType(), argument.getName(),
                                                 /*alignment=*/0);
    builder.argumentSlots[index] = slot;
    StoreLocal(builder, *slot, value);
    // With the types {return, A} and two arguments, argument 0 takes types[1], which is A;
    // argument 1 would need types[2], fails 2 < 2 and gets null.
    llvm::DIType *type = index + 1 < types.size() ? types[index + 1] : nullptr;
    CreateDebugLocalVariable(*builder.debugModule, *slot, scope, type, argument.getName(), file,
                             line, index + 1);
  }
}

} // namespace zelto
