// Copying functions between modules: a body with everything it reaches into a declaration
// of another module of the same context, a bare declaration into a module of any context
// (types and attributes rebuilt there), and a function's linkage-related settings.
#pragma once

#include <llvm/ADT/DenseMap.h>
#include <llvm/ADT/StringMap.h>
#include <llvm/IR/Attributes.h>

namespace llvm {
class Function;
class LLVMContext;
class Module;
class StructType;
class Type;
} // namespace llvm

namespace zelto {

struct TargetMachineRecord;

// Fills the declaration `destination` with the body of `source`. Functions and global
// variables the body reaches come along: definitions are cloned (link-once ODR, or internal
// C when the source's address is taken), declarations are declared, and what the
// destination module already has by name is used as it is. With markTargetMeta every clone
// is tagged for per-CPU compilation. The target machine is not read.
void CloneFunctionInto(TargetMachineRecord *targetMachine, llvm::Function &destination,
                       llvm::Function &source, bool markTargetMeta);

// A new external declaration in `module` with the source's name, type, attributes and
// argument names; types and attributes are rebuilt when the module has another context.
llvm::Function *CloneFunctionWithoutBodyToModule(llvm::Function &source, llvm::Module &module);

// Linkage, visibility, DLL storage class, calling convention, dso_local and unnamed_addr
// from the source; the destination's COMDAT goes when the source has none.
void CopyFunctionLinkage(llvm::Function &destination, const llvm::Function &source);

// The structs made in the destination context during one rebuild: named ones by name, so
// that recursive and repeated structs resolve to one type; unnamed identified ones by the
// source type.
struct StructNameMap {
  llvm::StringMap<llvm::StructType *> byName;
  llvm::DenseMap<const llvm::StructType *, llvm::StructType *> unnamed;
};

// The type rebuilt in `context`.
llvm::Type *RemapTypeToContext(llvm::Type *type, llvm::LLVMContext &context,
                               StructNameMap &names);
// The attribute set rebuilt in `context` (the set itself when it already belongs there).
llvm::AttributeSet RemapAttributesToContext(llvm::LLVMContext &context,
                                            llvm::AttributeSet attributes);

} // namespace zelto
