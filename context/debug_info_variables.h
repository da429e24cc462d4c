// Local and parameter variables, and the stack slots that let the debugger show parameters.
#pragma once

#include <llvm/ADT/StringRef.h>

#include <cstdint>

namespace llvm {
class AllocaInst;
class DbgRecord;
class DIFile;
class DIScope;
class DIType;
} // namespace llvm

namespace zelto {

struct DebugModule;
struct FunctionBodyBuilder;

// The argument number of a plain local rather than a parameter.
inline constexpr uint32_t kDebugAutoVariable = 0xFFFFFFFFu;

// Declares the variable at the local (after the alloca, or at the end of its block when the
// alloca comes last) and returns the declaration record. A line-tables-only module declares
// nothing and gives null.
llvm::DbgRecord *CreateDebugLocalVariable(DebugModule &debugModule, llvm::AllocaInst &local,
                                          llvm::DIScope *scope, llvm::DIType *type,
                                          llvm::StringRef name, llvm::DIFile *file,
                                          uint32_t line, uint32_t argumentNumber);
// Copies every argument into a stack slot of its own, declared as the parameter variable of
// the function's subprogram; LoadArgument reads the slots from then on.
void MirrorParametersToStackSlot(FunctionBodyBuilder &builder, llvm::DIScope *scope,
                                 llvm::DIFile *file, uint32_t line);

} // namespace zelto
