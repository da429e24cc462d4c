// The debug module: a debug-information builder bound to one IR module with its compile unit.
#pragma once

#include <llvm/ADT/SmallVector.h>
#include <llvm/ADT/StringRef.h>
#include <llvm/IR/DIBuilder.h>
#include <llvm/IR/TrackingMDRef.h>

#include <cstdint>
#include <string>

namespace llvm {
class DICompileUnit;
class Module;
} // namespace llvm

namespace zelto {

// Creation flags of a debug module.
enum DebugModuleFlag : uint32_t {
  kDebugInfoEnabled = 1u << 0,   // produce debug information (CodeView unless DWARF is asked)
  kDebugInfoDwarf = 1u << 1,     // DWARF instead of CodeView
  kDebugInfoOptimized = 1u << 2, // marks the unit and subprograms optimised; enables nothing
  kDebugInfoLineTablesOnly = 1u << 3,
};

struct DebugModule {
  explicit DebugModule(llvm::Module &module)
      : builder(module, /*AllowUnresolved=*/true, /*CU=*/nullptr), module(&module) {}

  llvm::DIBuilder builder;
  llvm::Module *module;
  uint32_t enabled = 0; // the creation flags without the optimised bit
  llvm::DICompileUnit *compileUnit = nullptr;
  // Forward declarations of structs; those whose body never came are still temporary at
  // finalisation. Tracking references follow the replacement made when a body ends.
  llvm::SmallVector<llvm::TrackingMDNodeRef, 8> forwardDeclarations;
};

// "Zelto 0.0.108.0 (Frontend Version : <version>)".
std::string DebugProducerText(llvm::StringRef frontendVersion);

DebugModule *CreateDebugModule(llvm::Module &module, uint32_t flags, llvm::StringRef fileName,
                               llvm::StringRef directory, llvm::StringRef frontendVersion);
void DestroyDebugModule(DebugModule *debugModule);
// Optionally deletes the temporaries still left (struct bodies never ended), then resolves
// the builder's nodes.
void FinalizeDebugModule(DebugModule &debugModule, bool deleteTemporaries);

} // namespace zelto
