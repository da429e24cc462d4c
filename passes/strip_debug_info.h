// Removes the module's debug information as the client's debug-information flags ask:
// all of it, all but the line tables, or none.
#pragma once

#include <llvm/IR/PassManager.h>

#include <cstdint>

namespace zelto {

class StripDebugInfoPass : public llvm::PassInfoMixin<StripDebugInfoPass> {
public:
  explicit StripDebugInfoPass(uint32_t debugInfoFlags) : debugInfoFlags(debugInfoFlags) {}

  llvm::PreservedAnalyses run(llvm::Module &module, llvm::ModuleAnalysisManager &analyses);

  static llvm::StringRef name() { return "Zelto Strip Debug Info Pass"; }
  void printPipeline(llvm::raw_ostream &out,
                     llvm::function_ref<llvm::StringRef(llvm::StringRef)> mapClassName) {
    out << mapClassName(name());
  }
  static bool isRequired() { return true; }

private:
  // Bit 3 keeps the line tables; bit 5, without bit 3, keeps everything.
  uint32_t debugInfoFlags;
};

void AddStripDebugInfoPass(llvm::ModulePassManager &modulePasses, uint32_t debugInfoFlags);

} // namespace zelto
