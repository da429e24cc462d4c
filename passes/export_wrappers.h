// Exported functions with debug information moved behind an exported wrapper: the
// function becomes internal under another name, and a new function of the exported name
// forwards every call to it.
#pragma once

#include <llvm/ADT/STLFunctionalExtras.h>
#include <llvm/ADT/StringRef.h>

namespace llvm {
class Function;
} // namespace llvm

namespace zelto {

struct FunctionBodyBuilder;

// A definition with external linkage, the dllexport storage class and a debug subprogram;
// a variadic function cannot be forwarded and does not count.
bool IsExportWithDebugInfo(const llvm::Function &function);

struct ExportWrapperHooks {
  // Emitted in the wrapper before and after the forwarding call; either may be empty.
  llvm::function_ref<void(FunctionBodyBuilder &)> beforeCall;
  llvm::function_ref<void(FunctionBodyBuilder &)> afterCall;
  // Uses of the function other than calls (its address in a table, passed as a callback)
  // go to the wrapper too.
  bool redirectAddressUses = false;
};

// Makes the function internal, noinline and named internalName (made unique when taken)
// and returns the wrapper that now holds its exported name.
llvm::Function &WrapExport(llvm::Function &function, llvm::StringRef internalName,
                           const ExportWrapperHooks &hooks);

} // namespace zelto
