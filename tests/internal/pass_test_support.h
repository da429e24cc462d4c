// Running one of the system's passes on IR text, and running the code before and after it:
// compiled in process, called in a child process where it may crash or never return.
#pragma once

#include <gtest/gtest.h>
#include <llvm/Analysis/CGSCCPassManager.h>
#include <llvm/Analysis/LoopAnalysisManager.h>
#include <llvm/IR/LLVMContext.h>
#include <llvm/IR/Module.h>
#include <llvm/IR/PassManager.h>
#include <llvm/Passes/PassBuilder.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace llvm::orc {
class LLJIT;
} // namespace llvm::orc

namespace zelto_pass_test {

// Null after reporting a test failure when the text does not parse.
std::unique_ptr<llvm::Module> ParseIR(llvm::LLVMContext &context, const std::string &text);

// The verifier's complaints; empty for a well-formed module.
std::string VerifierErrors(const llvm::Module &module);

std::string PrintIR(const llvm::Module &module);
std::string PrintIR(const llvm::Function &function);
// A function's blocks alone, without its signature and attribute groups.
std::string PrintBlocks(const llvm::Function &function);

// The functions the function calls, in order; "(indirect)" for a call through a pointer.
std::vector<std::string> CalleeNames(const llvm::Function &function);

// LLVM's analyses, registered as a pipeline without a target machine registers them.
class PassRunner {
public:
  PassRunner();

  template <typename Pass> llvm::PreservedAnalyses runOnFunctions(llvm::Module &module, Pass pass) {
    llvm::ModulePassManager passes;
    passes.addPass(llvm::createModuleToFunctionPassAdaptor(std::move(pass)));
    return passes.run(module, modules);
  }
  template <typename Pass> llvm::PreservedAnalyses runOnModule(llvm::Module &module, Pass pass) {
    llvm::ModulePassManager passes;
    passes.addPass(std::move(pass));
    return passes.run(module, modules);
  }

  llvm::FunctionAnalysisManager &functionAnalyses() { return functions; }

private:
  llvm::LoopAnalysisManager loops;
  llvm::FunctionAnalysisManager functions;
  llvm::CGSCCAnalysisManager callGraph;
  llvm::ModuleAnalysisManager modules;
  llvm::PassBuilder builder;
};

// The system's diagnostics raised in a context while the collector lives.
struct ReportedDiagnostic {
  int32_t code;
  std::string location;
  std::string message;
};
bool operator==(const ReportedDiagnostic &a, const ReportedDiagnostic &b);
std::ostream &operator<<(std::ostream &out, const ReportedDiagnostic &diagnostic);

class DiagnosticCollector {
public:
  explicit DiagnosticCollector(llvm::LLVMContext &context);
  ~DiagnosticCollector();
  const std::vector<ReportedDiagnostic> &reported() const { return diagnostics; }

private:
  llvm::LLVMContext &context;
  std::vector<ReportedDiagnostic> diagnostics;
};

// A module compiled for the host in process, from a copy of its text (the module may keep
// changing afterwards). A target triple and data layout in the text are replaced by the
// host's.
class JitProgram {
public:
  explicit JitProgram(const llvm::Module &module);
  ~JitProgram();

  template <typename Signature> Signature *function(const char *name) {
    return reinterpret_cast<Signature *>(address(name));
  }

private:
  uint64_t address(const char *name);
  std::unique_ptr<llvm::orc::LLJIT> jit;
};

// What a call did in a child process.
struct ChildOutcome {
  enum Kind { Returned, Crashed, StillRunning } kind;
  int64_t value; // the call's result when it returned
};
std::ostream &operator<<(std::ostream &out, const ChildOutcome &outcome);
bool operator==(const ChildOutcome &a, const ChildOutcome &b);

// Runs the call in a forked child; gives it up (and kills it) after the time limit.
ChildOutcome RunInChild(const std::function<int64_t()> &call, int timeLimitMs = 2000);

inline ChildOutcome Returned(int64_t value) { return {ChildOutcome::Returned, value}; }
inline const ChildOutcome kStillRunning{ChildOutcome::StillRunning, 0};

} // namespace zelto_pass_test
