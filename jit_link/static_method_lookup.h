// The method lookup of statically linked code: a generated function that maps an exported
// function's name to its address, as a trie of switch functions over the name's characters.
#pragma once

#include <llvm/ADT/ArrayRef.h>

namespace llvm {
class Function;
class Module;
} // namespace llvm

namespace zelto {

// The target module's initialiser and the name it takes so that the initialisers of several
// statically linked modules do not clash.
inline constexpr const char kModuleInitializerName[] = "zelto.initialize";
inline constexpr const char kStaticModuleInitializerName[] = "Staticzelto_initialize";
// The root lookup (ptr (ptr name)); its inner nodes carry the characters they have matched.
inline constexpr const char kStaticMethodLookupName[] = "StaticZeltoStaticMethodLookup";
// The leaves' comparison of the rest of a name: (name, remainingCnt, hash, func).
inline constexpr const char kValidateRemainingName[] = "ValidateRemaingHash";

// Renames the target's initialiser and emits into the target the lookup over every exported
// definition of the modules (external, dllexport). A target without an initialiser, and a
// name exported twice, are fatal errors.
void GenerateStaticMethodLookup(llvm::ArrayRef<llvm::Module *> modules, llvm::Module &target);

// One node of the trie for functions (sorted by name) that share their first depth
// characters, with its children; returns the node's function.
llvm::Function *EmitStaticMethodLookupNode(llvm::Module &target,
                                           llvm::ArrayRef<llvm::Function *> functions,
                                           size_t depth, llvm::Function &validateRemaining);

} // namespace zelto
