// A fixed order of a module's functions and global variables, independent of the order in
// which they were created.
#pragma once

namespace llvm {
class Module;
} // namespace llvm

namespace zelto {

// External linkage first, then every other linkage; within each by name (bytewise, a prefix
// before its extensions). Equal keys keep their relative order.
void SortFunctions(llvm::Module &module);

// By name, compared the same way.
void SortGlobalVariables(llvm::Module &module);

} // namespace zelto
