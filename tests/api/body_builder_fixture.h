// A context, a module and one function whose body is under construction, for the tests of
// the instruction, call and intrinsic functions.
#pragma once

#include "support/test_support.h"

#include <llvm/IR/Constants.h>
#include <llvm/IR/Instructions.h>

#include <initializer_list>
#include <vector>

namespace zelto_test {

// Handles of LLVM objects made by a test itself.
inline ZeltoValue H(llvm::Value *value) { return reinterpret_cast<ZeltoValue>(value); }
inline ZeltoType H(llvm::Type *type) { return reinterpret_cast<ZeltoType>(type); }

class BodyBuilderTest : public ContextTest {
protected:
  void TearDown() override {
    if (body)
      EndBody();
    ContextTest::TearDown();
  }

  ZeltoType Ty(uint32_t code) { return zelto_GetBuiltinType(context, code); }
  ZeltoType Vec(uint32_t code, uint32_t lanes) { return zelto_NewVectorType(Ty(code), lanes); }
  ZeltoType I32() { return Ty(11); }
  ZeltoType I64() { return Ty(12); }
  ZeltoType F32() { return Ty(13); }
  ZeltoType Ptr() { return Ty(17); }

  // Declares a function and begins its body.
  ZeltoValue Declare(const char *name, ZeltoType result, std::initializer_list<ZeltoType> params) {
    ZeltoFunctionDeclBuilder decl = zelto_BeginFunction(module, result, 0, name);
    for (ZeltoType param : params)
      zelto_AddFunctionParameter(decl, param, "", false, 0, 0);
    return zelto_EndFunction(decl);
  }
  void Begin(ZeltoType result, std::initializer_list<ZeltoType> params, const char *name = "f") {
    function = Declare(name, result, params);
    BeginBody(function);
  }
  void BeginBody(ZeltoValue fn) { body = zelto_BeginFunctionBody(fn, nullptr); }
  // After the body has ended, the argument itself (for inspection).
  ZeltoValue Arg(uint32_t index) {
    return body ? zelto_LoadArgument(body, index) : H(F(function)->getArg(index));
  }
  ZeltoValue Int(ZeltoType type, int64_t value) { return zelto_ConstantInt(type, value); }
  ZeltoValue MetadataString(const char *text) { return zelto_MetadataString(context, text); }
  // Returns the value (or nothing) and ends the body.
  void Return(ZeltoValue value = nullptr) {
    zelto_Return(body, value);
    EndBody();
  }
  void EndBody() {
    zelto_EndFunctionBody(body);
    body = nullptr;
  }

  ZeltoValue function = nullptr;
  ZeltoFunctionBodyBuilder body = nullptr;
};

// The function's instructions of one kind, in order.
template <typename I> std::vector<I *> InstructionsOf(llvm::Function *function) {
  std::vector<I *> found;
  for (llvm::BasicBlock &block : *function)
    for (llvm::Instruction &instruction : block)
      if (auto *match = llvm::dyn_cast<I>(&instruction))
        found.push_back(match);
  return found;
}

} // namespace zelto_test
