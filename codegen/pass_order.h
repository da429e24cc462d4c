// The optimisation pipeline: LLVM's passes and the system's own, in order, by level.
#pragma once

#include <llvm/IR/PassManager.h>

#include <cstdint>

namespace zelto {
struct TargetMachineRecord;

struct PipelineSettings {
  uint32_t level = 0; // 0 to 3
  bool optimizeForSize = false;
  uint32_t debugInfoFlags = 0;
  int32_t floatMode = 0; // the record's, read once per run
  const TargetMachineRecord *record = nullptr;
};

// Fills an empty module pass manager. Levels above 3 build the level-3 pipeline.
void BuildPassPipeline(llvm::ModulePassManager &modulePasses, const PipelineSettings &settings);

} // namespace zelto
