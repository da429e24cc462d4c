// The system's exact math code (SLEEF routines and what comes with them, their wrappers, the
// exact remainder) depends on IEEE arithmetic: argument reductions and double-double error
// terms that reassociation, signed-zero or reciprocal relaxations fold away. Its
// floating-point instructions carry a tag that stays with them through cloning and inlining,
// and the fast floating-point mode leaves tagged instructions as they are. The functions
// themselves carry the tag too: instructions that LLVM's passes rebuild inside them lose
// theirs, and the function's tag still covers them.
#pragma once

namespace llvm {
class Function;
class Instruction;
class LLVMContext;
} // namespace llvm

namespace zelto {

// Metadata kind of the tag, on instructions and on functions: an empty node.
inline constexpr const char kExactFloatingPointMetadataName[] = "zelto.exact";

// The kind's number in the context.
unsigned GetExactFloatingPointKind(llvm::LLVMContext &context);
// Tags the function and every instruction of it that can carry fast-math flags.
void MarkExactFloatingPoint(llvm::Function &function);
bool IsMarkedExactFloatingPoint(const llvm::Function &function, unsigned kind);
bool IsMarkedExactFloatingPoint(const llvm::Instruction &instruction, unsigned kind);

} // namespace zelto
