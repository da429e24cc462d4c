// Global variables of client modules: constant byte buffers, plain globals, cloning of
// globals between modules, and linkage codes.
#pragma once

#include <llvm/ADT/ArrayRef.h>
#include <llvm/ADT/STLFunctionalExtras.h>
#include <llvm/ADT/StringRef.h>

#include <cstdint>

namespace llvm {
class Constant;
class GlobalVariable;
class Module;
class Type;
} // namespace llvm

namespace zelto {

// Linkage codes of SetGlobalVariableLinkage; any other code gives private linkage.
enum GlobalLinkageCode : int {
  kGlobalLinkageExport = 0,
  kGlobalLinkageExternal = 1,
  kGlobalLinkagePrivate = 2,
  kGlobalLinkageInternal = 3,
};

// A private constant [bytes x i8] buffer; returns a pointer to byte `index` of it.
llvm::Constant *CreateGlobalByteBuffer(llvm::Module &module, llvm::StringRef name,
                                       llvm::ArrayRef<uint8_t> bytes, uint32_t index);
// A private constant buffer of the text and its terminating zero; returns its first byte.
llvm::Constant *CreateGlobalString(llvm::Module &module, llvm::StringRef name,
                                   llvm::StringRef text);
// An external global; the alignment is raised to at least 16 and rounded down to a power
// of two.
llvm::GlobalVariable *CreateGlobalVariable(llvm::Module &module, llvm::Type *type,
                                           llvm::StringRef name, bool isConstant,
                                           llvm::Constant *initializer,
                                           bool externallyInitialized, uint32_t alignment);
// Visits the module's globals in order. The next global is read after the visitor
// returns, so the visitor may add globals but must not erase the one it is given.
void ForEachModuleGlobal(llvm::Module &module,
                         llvm::function_ref<void(llvm::GlobalVariable &)> visit);
// Clones the globals of source into destination. With merge, a global whose name the
// destination already has as a non-local global is not cloned; it only raises that
// global's alignment to the source's.
void CloneGlobals(llvm::Module &source, llvm::Module &destination, bool merge);
void SetGlobalVariableLinkage(llvm::GlobalVariable &global, int code);

} // namespace zelto
