/*
 * Binds a DIBuilder to an IR module, writes the module-level records debuggers need and creates
 * the compile unit that types and functions later refer to. The creation flags without the
 * optimised bit decide the CodeView flag, the ident entry and the emission kind. Finalisation
 * belongs after the last struct body has ended and before the debug module is destroyed.
 */
#include "context/debug_info_module.h"

#include <llvm/BinaryFormat/Dwarf.h>
#include <llvm/IR/Constants.h>
#include <llvm/IR/DebugInfoMetadata.h>
#include <llvm/IR/Metadata.h>
#include <llvm/IR/Module.h>

namespace zelto {

namespace {

constexpr const char kDebugInfoVersionFlag[] = "Debug Info Version";
constexpr const char kCodeViewFlag[] = "CodeView";

// LLVM's verifier rejects two flags of one name, so a flag the module already has is kept with its
// value.
void AddWarningFlagIfMissing(llvm::Module &module, llvm::StringRef name, uint32_t value) {
  if (!module.getModuleFlag(name))
    module.addModuleFlag(llvm::Module::Warning, name, value);
}

// Line tables win over full information: 9 gives LineTablesOnly, while 1, 2 and 3 give FullDebug.
llvm::DICompileUnit::DebugEmissionKind EmissionKind(uint32_t enabled) {
  if (!enabled)
    return llvm::DICompileUnit::NoDebug;
  if (enabled & kDebugInfoLineTablesOnly)
    return llvm::DICompileUnit::LineTablesOnly;
  return llvm::DICompileUnit::FullDebug;
}

} // namespace

// Twines point at temporaries, so the whole chain must be turned into a string within this one
// expression.
std::string DebugProducerText(llvm::StringRef frontendVersion) {
  return (llvm::Twine("Zelto 0.") + "0" + "." + "108" + "." + "0" + " (Frontend Version : " +
          frontendVersion + ")")
      .str();
}

DebugModule *CreateDebugModule(llvm::Module &module, uint32_t flags, llvm::StringRef fileName,
                               llvm::StringRef directory, llvm::StringRef frontendVersion) {
  const std::string producer = DebugProducerText(frontendVersion);
  llvm::LLVMContext &context = module.getContext();

  // Written even with nothing enabled, because a compile unit is created in every case and LLVM
  // discards debug metadata that lacks a matching version.
  AddWarningFlagIfMissing(module, kDebugInfoVersionFlag, llvm::DEBUG_METADATA_VERSION);
  // Flags of 4 leave 0 here: the unit is marked optimised but emits nothing. Flags of 5 leave 1
  // and enable CodeView.
  const uint32_t enabled = flags & ~uint32_t(kDebugInfoOptimized);
  if (enabled) {
    if (!(flags & kDebugInfoDwarf))
      AddWarningFlagIfMissing(module, kCodeViewFlag, 1);
    module.getOrInsertNamedMetadata("llvm.ident")
        ->addOperand(llvm::MDNode::get(context, {llvm::MDString::get(context, producer)}));
  }

  auto *debugModule = new DebugModule(module);
  llvm::DIFile *file = debugModule->builder.createFile(fileName, directory);
  debugModule->compileUnit = debugModule->builder.createCompileUnit(
      llvm::DISourceLanguageName(llvm::dwarf::DW_LANG_C), file, producer,
      /*isOptimized=*/(flags & kDebugInfoOptimized) != 0, /*Flags=*/"", /*RV=*/0,
      /*SplitName=*/"", EmissionKind(enabled), /*DWOId=*/0, /*SplitDebugInlining=*/true,
      /*DebugInfoForProfiling=*/false, llvm::DICompileUnit::DebugNameTableKind::Default,
      /*RangesBaseAddress=*/false, /*SysRoot=*/"", /*SDK=*/"");
  debugModule->enabled = enabled;
  return debugModule;
}

void DestroyDebugModule(DebugModule *debugModule) { delete debugModule; }

void FinalizeDebugModule(DebugModule &debugModule, bool deleteTemporaries) {
  if (deleteTemporaries) {
    for (llvm::TrackingMDNodeRef &declaration : debugModule.forwardDeclarations) {
      llvm::MDNode *node = declaration.get();
      // A declaration whose body ended now tracks the finished struct, which is not temporary and
      // must stay.
      if (!node || !node->isTemporary())
        continue;
      // Tracking stops before the node is deleted. Deleting a temporary sets its remaining uses to
      // null, so types that refer to it lose that operand.
      declaration.reset();
      llvm::MDNode::deleteTemporary(node);
    }
  }
  debugModule.builder.finalize();
}

} // namespace zelto
