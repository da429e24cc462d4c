// Runs one of the system's passes alone on a module parsed from IR text, with the analysis
// managers and the level-3 alias-analysis chain of the pipeline.
#pragma once

#include "codegen/optimize.h"

#include <gtest/gtest.h>
#include <llvm/Analysis/CGSCCPassManager.h>
#include <llvm/Analysis/LoopAnalysisManager.h>
#include <llvm/AsmParser/Parser.h>
#include <llvm/IR/LLVMContext.h>
#include <llvm/IR/Module.h>
#include <llvm/IR/Verifier.h>
#include <llvm/Passes/PassBuilder.h>
#include <llvm/Support/SourceMgr.h>
#include <llvm/Support/raw_ostream.h>

#include <memory>
#include <string>
#include <type_traits>
#include <utility>

namespace zelto_test {

class AliasPassFixture : public ::testing::Test {
protected:
  llvm::Module &Parse(const char *text) {
    llvm::SMDiagnostic error;
    module = llvm::parseAssemblyString(text, error, context);
    EXPECT_TRUE(module) << error.getMessage().str() << " at line " << error.getLineNo();
    return *module;
  }

  // Runs the module pass, or the function pass on every defined function, and checks the
  // result with LLVM's verifier. Returns what the pass reports preserved.
  template <typename Pass> llvm::PreservedAnalyses Run(Pass pass) {
    llvm::PassBuilder passBuilder;
    llvm::LoopAnalysisManager loops;
    llvm::FunctionAnalysisManager functions;
    llvm::CGSCCAnalysisManager callGraphs;
    llvm::ModuleAnalysisManager modules;
    llvm::AAManager chain = zelto::BuildAliasAnalysisChain(3, functions);
    functions.registerPass([&] { return std::move(chain); });
    passBuilder.registerModuleAnalyses(modules);
    passBuilder.registerCGSCCAnalyses(callGraphs);
    passBuilder.registerFunctionAnalyses(functions);
    passBuilder.registerLoopAnalyses(loops);
    passBuilder.crossRegisterProxies(loops, functions, callGraphs, modules);
    llvm::PreservedAnalyses preserved = llvm::PreservedAnalyses::all();
    if constexpr (std::is_invocable_v<decltype(&Pass::run), Pass &, llvm::Module &,
                                      llvm::ModuleAnalysisManager &>) {
      preserved = pass.run(*module, modules);
    } else {
      for (llvm::Function &function : *module)
        if (!function.isDeclaration())
          preserved.intersect(pass.run(function, functions));
    }
    std::string errors;
    llvm::raw_string_ostream out(errors);
    EXPECT_FALSE(llvm::verifyModule(*module, &out)) << errors;
    return preserved;
  }

  llvm::Function *F(const char *name) { return module->getFunction(name); }

  llvm::LLVMContext context;
  std::unique_ptr<llvm::Module> module;
};

} // namespace zelto_test
