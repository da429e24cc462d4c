// Runs one of the system's module passes on a module read from IR text: what the pass
// reported, and whether LLVM's verifier still accepts the module.
#pragma once

#include <gtest/gtest.h>
#include <llvm/AsmParser/Parser.h>
#include <llvm/IR/Function.h>
#include <llvm/IR/Instructions.h>
#include <llvm/IR/LLVMContext.h>
#include <llvm/IR/Module.h>
#include <llvm/IR/PassManager.h>
#include <llvm/IR/Verifier.h>
#include <llvm/Support/SourceMgr.h>
#include <llvm/Support/raw_ostream.h>

#include <memory>
#include <string>
#include <vector>

namespace zelto_test {

class ModulePassTest : public ::testing::Test {
protected:
  // Fails the test when the text is not valid IR.
  llvm::Module &Parse(const std::string &text) {
    llvm::SMDiagnostic error;
    module = llvm::parseAssemblyString(text, error, context);
    if (!module) {
      std::string message;
      llvm::raw_string_ostream out(message);
      error.print("test", out);
      ADD_FAILURE() << message;
      module = std::make_unique<llvm::Module>("empty", context);
    }
    return *module;
  }

  // True when the pass reported a change.
  template <typename Pass> bool Run(Pass &&pass) {
    llvm::PreservedAnalyses preserved = pass.run(*module, analyses);
    return !preserved.areAllPreserved();
  }

  std::string VerifierErrors() const {
    std::string errors;
    llvm::raw_string_ostream out(errors);
    llvm::verifyModule(*module, &out);
    return errors;
  }

  std::string Text() const {
    std::string text;
    llvm::raw_string_ostream out(text);
    module->print(out, nullptr);
    return text;
  }

  llvm::Function *Fn(const char *name) const { return module->getFunction(name); }

  // The calls in the function whose callee is the named function, in order.
  std::vector<llvm::CallInst *> CallsOf(const char *caller, const char *callee) const {
    std::vector<llvm::CallInst *> calls;
    for (llvm::BasicBlock &block : *Fn(caller))
      for (llvm::Instruction &instruction : block)
        if (auto *call = llvm::dyn_cast<llvm::CallInst>(&instruction))
          if (call->getCalledFunction() && call->getCalledFunction()->getName() == callee)
            calls.push_back(call);
    return calls;
  }

  llvm::BasicBlock *Block(const char *function, const char *name) const {
    for (llvm::BasicBlock &block : *Fn(function))
      if (block.getName() == name)
        return &block;
    return nullptr;
  }

  llvm::LLVMContext context;
  std::unique_ptr<llvm::Module> module;
  llvm::ModuleAnalysisManager analyses;
};

} // namespace zelto_test

#define EXPECT_PASS_MODULE_VALID() EXPECT_EQ(VerifierErrors(), "")
