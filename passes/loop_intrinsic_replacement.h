// Turns the front end's loop vectorisation expectations into "zelto.loop" loop metadata.
#pragma once

#include <llvm/IR/PassManager.h>

#include <cstdint>
#include <optional>

namespace llvm {
class MDNode;
} // namespace llvm

namespace zelto {

// The loop attribute that carries one expectation and the function metadata listing all of a
// function's expectations.
inline constexpr const char kZeltoLoopName[] = "zelto.loop";

// One expectation as recorded in a "zelto.loop" node.
struct LoopExpectation {
  int16_t index;
  bool expectVectorized;
  llvm::StringRef location;
};

// Reads a "zelto.loop" node; nothing when the node does not have the recorded shape (nodes
// may come from bitcode written elsewhere).
std::optional<LoopExpectation> ReadZeltoLoopNode(const llvm::MDNode *node);

// Each expectation call inside a loop becomes a node on that loop (the first call of a loop
// counts), and a call outside every loop is reported. The calls are removed; with removeOnly
// nothing else happens.
class LoopIntrinsicReplacementPass : public llvm::PassInfoMixin<LoopIntrinsicReplacementPass> {
public:
  explicit LoopIntrinsicReplacementPass(bool removeOnly) : removeOnly(removeOnly) {}

  llvm::PreservedAnalyses run(llvm::Function &function, llvm::FunctionAnalysisManager &analyses);

  static llvm::StringRef name() { return "Zelto Loop Intrinsic Replacement"; }
  static bool isRequired() { return true; }
  void printPipeline(llvm::raw_ostream &out, llvm::function_ref<llvm::StringRef(llvm::StringRef)>) {
    out << name();
  }

private:
  bool removeOnly;
};

void AddLoopIntrinsicReplacementPass(llvm::FunctionPassManager &functionPasses, bool removeOnly);

} // namespace zelto
