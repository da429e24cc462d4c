// Shared helpers of the C-interface tests: a context with a module, IR verification, and
// access to the LLVM objects behind the handles.
#pragma once

#include "zelto.h"

#include <gtest/gtest.h>
#include <llvm/IR/Function.h>
#include <llvm/IR/Module.h>
#include <llvm/IR/Verifier.h>
#include <llvm/Support/raw_ostream.h>

#include <string>

namespace zelto_test {

inline llvm::Module *M(ZeltoModule module) { return reinterpret_cast<llvm::Module *>(module); }
inline llvm::Type *T(ZeltoType type) { return reinterpret_cast<llvm::Type *>(type); }
inline llvm::Value *V(ZeltoValue value) { return reinterpret_cast<llvm::Value *>(value); }
inline llvm::Function *F(ZeltoValue value) { return llvm::cast<llvm::Function>(V(value)); }
inline llvm::BasicBlock *B(ZeltoLabel label) {
  return reinterpret_cast<llvm::BasicBlock *>(label);
}

// The verifier's complaints about a module; empty when the module is well formed.
inline std::string VerifierErrors(ZeltoModule module) {
  std::string errors;
  llvm::raw_string_ostream out(errors);
  llvm::verifyModule(*M(module), &out);
  return errors;
}

inline std::string PrintIR(const llvm::Value *value) {
  std::string text;
  llvm::raw_string_ostream out(text);
  value->print(out);
  return text;
}

// A context with one module named "test", destroyed in the right order.
class ContextTest : public ::testing::Test {
protected:
  void SetUp() override {
    context = zelto_CreateContext();
    module = zelto_BeginModule(context, "test");
  }
  void TearDown() override {
    if (module)
      zelto_DestroyModule(module);
    zelto_DestroyContext(context);
  }
  ZeltoContext context = nullptr;
  ZeltoModule module = nullptr;
};

} // namespace zelto_test

#define EXPECT_MODULE_VALID(module) EXPECT_EQ(::zelto_test::VerifierErrors(module), "")
