// The module marker that enables saving the context state for a safe abort during
// optimisation.
#pragma once

namespace llvm {
class Module;
} // namespace llvm

namespace zelto {

inline constexpr const char kContextSaveMarkerName[] =
    "morva.zelto.enable.context.save.for.zelto.abort";

// Adds the marker (named metadata without operands) unless the module has it.
void EnableContextSavePass(llvm::Module &module);
bool IsContextSavePassEnabled(const llvm::Module &module);

} // namespace zelto
