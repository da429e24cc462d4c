// Rewrites the front end's copies of large values into memory operations, and moves its
// scattered allocas to the entry block.
#pragma once

#include <llvm/IR/PassManager.h>

#include <cstdint>

namespace zelto {

// Three rewrites of aggregates larger than the threshold (in bytes):
// - a store of a loaded aggregate, or of a constant data array, becomes llvm.memmove (the
//   constant goes to a private global "__big_const<n>"; on WebAssembly, constants of 65,529
//   bytes and more are copied in chunks from "__split_big_const<n>" globals);
// - an extractvalue of a loaded aggregate becomes a load of the one field;
// - an alloca of constant size outside the entry block and outside every cycle moves to the
//   entry block, a lifetime start marking its former place.
class EarlyMemOptsPass : public llvm::PassInfoMixin<EarlyMemOptsPass> {
public:
  explicit EarlyMemOptsPass(uint32_t sizeThreshold = 32) : sizeThreshold(sizeThreshold) {}

  llvm::PreservedAnalyses run(llvm::Function &function, llvm::FunctionAnalysisManager &analyses);

  static llvm::StringRef name() { return "Zelto Early Mem Opts"; }
  static bool isRequired() { return true; }
  void printPipeline(llvm::raw_ostream &out, llvm::function_ref<llvm::StringRef(llvm::StringRef)>) {
    out << name();
  }

private:
  // Numbers the generated globals of every function this pass object sees.
  uint32_t globalCounter = 0;
  uint32_t sizeThreshold;
};

void AddEarlyMemOptsPass(llvm::FunctionPassManager &functionPasses);

} // namespace zelto
