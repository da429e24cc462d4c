// LLVM's own per-module default pipeline, the yardstick of the benchmark.
#pragma once

namespace llvm {
class Module;
class TargetMachine;
} // namespace llvm

namespace zelto_bench {

// PassBuilder::buildPerModuleDefaultPipeline at O2 or O3 with the target's analyses and
// opt's tuning options.
void RunStockPipeline(llvm::Module &module, llvm::TargetMachine *targetMachine, int level);

} // namespace zelto_bench
