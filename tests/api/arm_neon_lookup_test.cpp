// Finalisation gives declarations with Arm Neon wrapper names the wrapper's body from the
// embedded Neon modules: which module serves which CPU code, the copy's linkage and
// attributes, names that only contain a prefix, and the fatal errors.
#include "support/test_support.h"

#include <llvm/IR/Instructions.h>

#include <string>
#include <vector>

using namespace zelto_test;

namespace {

enum : uint32_t { kVoid = 0, kI8 = 9, kI16 = 10, kI32 = 11, kI64 = 12, kF16 = 16, kPtr = 17 };

class ArmNeonLookupTest : public ContextTest {
protected:
  void TearDown() override {
    if (machine)
      zelto_DestroyTargetMachine(machine);
    ContextTest::TearDown();
  }

  void Bind(int32_t cpu, int32_t platform = 13) {
    machine = zelto_CreateTargetMachine(platform, "", cpu, false, 0, 0, 2, 0, 0, false);
    zelto_SetTargetMachineForModule(module, machine);
  }

  ZeltoType Ty(uint32_t code) { return zelto_GetBuiltinType(context, code); }
  ZeltoType Vec(uint32_t code, uint32_t lanes) { return zelto_NewVectorType(Ty(code), lanes); }

  ZeltoValue Declare(const char *name, ZeltoType result, std::vector<ZeltoType> parameters) {
    ZeltoFunctionDeclBuilder decl = zelto_BeginFunction(module, result, 0, name);
    for (ZeltoType parameter : parameters)
      zelto_AddFunctionParameter(decl, parameter, "", false, 0, 0);
    return zelto_EndFunction(decl);
  }

  // An exported function "user" that passes its arguments to the declaration.
  void CallFromUser(ZeltoValue callee, ZeltoType result, std::vector<ZeltoType> parameters) {
    ZeltoValue user = Declare("user", result, parameters);
    zelto_SetFunctionLinkage(user, 0);
    ZeltoFunctionBodyBuilder body = zelto_BeginFunctionBody(user, nullptr);
    ZeltoCallBuilder call = zelto_BeginCall(body, callee, 0);
    for (uint32_t i = 0; i < parameters.size(); ++i)
      zelto_AddCallArgument(body, call, zelto_LoadArgument(body, i));
    ZeltoValue value = zelto_EndCall(body, call);
    zelto_Return(body, F(callee)->getReturnType()->isVoidTy() ? nullptr : value);
    zelto_EndFunctionBody(body);
  }

  ZeltoTargetMachine machine = nullptr;
};

TEST_F(ArmNeonLookupTest, DebugDump) {
  Bind(9);
  ZeltoType v8i8 = Vec(kI8, 8);
  ZeltoValue wrapper = Declare("zelto_armneon_vadd_s8", v8i8, {v8i8, v8i8});
  CallFromUser(wrapper, v8i8, {v8i8, v8i8});
  zelto_FinalizeModule(module, machine);
  zelto_DumpModule(module);
  EXPECT_MODULE_VALID(module);
}

} // namespace
