// Neon wrappers asked for by name through the C interface: which Neon module each module's
// triple and the name's prefix select, one declaration shared by every call, and the fatal
// errors for other triples and for wrappers no module provides. The wrapper modules are read
// directly only to learn which wrappers they hold.
#include "context/compiler_context.h"
#include "context/handles.h"
#include "support/test_support.h"

#include <llvm/IR/Instructions.h>
#include <llvm/TargetParser/Triple.h>

#include <string>
#include <vector>

using namespace zelto_test;

namespace {

// CPU codes and the Linux platform code whose triple they complete.
constexpr int32_t kLinux = 13, kX64Linux = 2;
constexpr int32_t kArmv7a = 8, kArmv8a = 9, kArmThumb2 = 10, kArmv8aHalfFp = 11, kX64Sse4 = 4;

ZeltoValue CallByName(ZeltoFunctionBodyBuilder body, const char *name,
                      const std::vector<ZeltoValue> &a) {
  switch (a.size()) {
  case 0: return zelto_Intrinsic_byname0(body, name, -1, 0, 0, nullptr);
  case 1: return zelto_Intrinsic_byname1(body, name, a[0], -1, 0, 0, nullptr);
  case 2: return zelto_Intrinsic_byname2(body, name, a[0], a[1], -1, 0, 0, nullptr);
  case 3: return zelto_Intrinsic_byname3(body, name, a[0], a[1], a[2], -1, 0, 0, nullptr);
  default: return zelto_Intrinsic_byname4(body, name, a[0], a[1], a[2], a[3], -1, 0, 0, nullptr);
  }
}

// Binds the module to a Linux target of the CPU code and begins a void function in it.
ZeltoFunctionBodyBuilder BeginBoundBody(ZeltoModule module, ZeltoTargetMachine machine,
                                        const std::vector<llvm::Type *> &parameters = {}) {
  zelto_SetTargetMachineForModule(module, machine);
  ZeltoContext context = toHandle(&zelto::GetCompilerContext(M(module)->getContext()));
  ZeltoFunctionDeclBuilder decl =
      zelto_BeginFunction(module, zelto_GetBuiltinType(context, 0), 0, "f");
  for (llvm::Type *parameter : parameters)
    zelto_AddFunctionParameter(decl, toHandle(parameter), "", false, 0, 0);
  return zelto_BeginFunctionBody(zelto_EndFunction(decl), nullptr);
}

// Calls the Neon name in a fresh module bound to the machine; ends the process for the
// requests the death tests make.
void CallInBoundModule(int32_t platform, int32_t cpu, const char *name) {
  ZeltoContext context = zelto_CreateContext();
  ZeltoModule module = zelto_BeginModule(context, "neon");
  ZeltoTargetMachine machine =
      zelto_CreateTargetMachine(platform, "", cpu, false, -1, 0, 2, 0, 0, false);
  CallByName(BeginBoundBody(module, machine), name, {});
}

TEST(ByNameNeonDeathTest, TripleOfAnotherArchitecture) {
  EXPECT_DEATH(CallInBoundModule(kX64Linux, kX64Sse4, "zelto_armneon_vadd_s8"),
               "LLVM ERROR: Unsupported Arm triple: `x86_64-pc-linux`");
  EXPECT_DEATH(CallInBoundModule(kX64Linux, kX64Sse4, "zelto_arm64_vaddh_f16"),
               "LLVM ERROR: Unsupported Arm triple: `x86_64-pc-linux`");
}

// Every Arm triple, Thumb-2 included, looks in its Neon module; a name none holds ends there.
TEST(ByNameNeonDeathTest, WrapperNoModuleHolds) {
  for (int32_t cpu : {kArmv7a, kArmThumb2, kArmv8a, kArmv8aHalfFp})
    for (const char *name : {"zelto_armneon_no_such_wrapper", "zelto_arm64_no_such_wrapper"})
      EXPECT_DEATH(CallInBoundModule(kLinux, cpu, name),
                   "LLVM ERROR: Unable to find Arm Neon function `" + std::string(name) + "`")
          << "cpu " << cpu << " " << name;
}

// The half-precision and dot-product wrappers exist for AArch64 only: in a 32-bit module the
// call itself fails, as no lookup at finalisation could give the declaration a body.
TEST(ByNameNeonDeathTest, Arm64NameInA32BitModule) {
  for (int32_t cpu : {kArmv7a, kArmThumb2})
    EXPECT_DEATH(CallInBoundModule(kLinux, cpu, "zelto_arm64_vaddh_f16"),
                 "LLVM ERROR: Unable to find Arm Neon function `zelto_arm64_vaddh_f16`")
        << "cpu " << cpu;
}

class ByNameNeonTest : public ContextTest {
protected:
  void TearDown() override {
    for (ZeltoTargetMachine machine : machines)
      zelto_DestroyTargetMachine(machine);
    ContextTest::TearDown();
  }
  ZeltoTargetMachine Machine(int32_t cpu) {
    machines.push_back(zelto_CreateTargetMachine(kLinux, "", cpu, false, -1, 0, 2, 0, 0, false));
    return machines.back();
  }
  // The wrapper as the Neon module of this type holds it.
  llvm::Function *Wrapper(int type, const char *name) {
    return zelto::GetArmNeonModule(*fromHandle(context), type)->getFunction(name);
  }
  // Two calls of the wrapper from a new module bound to the CPU code, on the function's own
  // parameters; the calls must share one declaration of the wrapper's type.
  void ExpectTwoCallsOfOneDeclaration(int32_t cpu, llvm::Function &wrapper) {
    SCOPED_TRACE("cpu " + std::to_string(cpu));
    ZeltoModule calling = zelto_BeginModule(context, "calling");
    llvm::FunctionType *type = wrapper.getFunctionType();
    ZeltoFunctionBodyBuilder body = BeginBoundBody(calling, Machine(cpu), type->params().vec());
    std::vector<ZeltoValue> arguments;
    for (unsigned i = 0; i < type->getNumParams(); ++i)
      arguments.push_back(zelto_LoadArgument(body, i));
    const std::string name = wrapper.getName().str();
    auto call = [&] {
      return llvm::dyn_cast_or_null<llvm::CallInst>(V(CallByName(body, name.c_str(), arguments)));
    };
    llvm::CallInst *first = call();
    llvm::CallInst *second = call();
    zelto_Return(body, nullptr);
    zelto_EndFunctionBody(body);
    llvm::Function *declaration = M(calling)->getFunction(name);
    EXPECT_NE(first, nullptr);
    EXPECT_NE(second, nullptr);
    EXPECT_NE(declaration, nullptr);
    if (first && second && declaration) {
      EXPECT_EQ(first->getCalledOperand(), declaration);
      EXPECT_EQ(second->getCalledOperand(), declaration);
      EXPECT_TRUE(declaration->isDeclaration());
      EXPECT_EQ(declaration->getFunctionType(), type);
      EXPECT_EQ(M(calling)->size(), 2u) << "the function and one declaration";
      EXPECT_MODULE_VALID(calling);
    }
    zelto_DestroyModule(calling);
  }
  std::vector<ZeltoTargetMachine> machines;
};

TEST_F(ByNameNeonTest, ArmNeonNameIn32BitModulesComesFromTheArmv7Module) {
  llvm::Function *wrapper = Wrapper(0, "zelto_armneon_vadd_s8");
  ASSERT_NE(wrapper, nullptr);
  ExpectTwoCallsOfOneDeclaration(kArmv7a, *wrapper);
  ExpectTwoCallsOfOneDeclaration(kArmThumb2, *wrapper);
}

TEST_F(ByNameNeonTest, ArmNeonNameInAnAArch64ModuleComesFromTheAArch64Module) {
  llvm::Function *wrapper = Wrapper(1, "zelto_armneon_vadd_s8");
  ASSERT_NE(wrapper, nullptr);
  ExpectTwoCallsOfOneDeclaration(kArmv8a, *wrapper);
}

TEST_F(ByNameNeonTest, Arm64NameInAnAArch64ModuleComesFromTheHalfPrecisionModule) {
  llvm::Function *wrapper = Wrapper(2, "zelto_arm64_vaddh_f16");
  ASSERT_NE(wrapper, nullptr);
  ExpectTwoCallsOfOneDeclaration(kArmv8aHalfFp, *wrapper);
}

TEST_F(ByNameNeonTest, ArgumentsThatDoNotFitTheWrapperCopyNothing) {
  llvm::Function *wrapper = Wrapper(1, "zelto_armneon_vadd_s8");
  ASSERT_NE(wrapper, nullptr);
  ZeltoFunctionBodyBuilder body =
      BeginBoundBody(module, Machine(kArmv8a), {llvm::Type::getInt32Ty(M(module)->getContext())});
  ZeltoValue i32 = zelto_LoadArgument(body, 0);
  EXPECT_EQ(CallByName(body, "zelto_armneon_vadd_s8", {i32, i32}), nullptr);
  EXPECT_EQ(CallByName(body, "zelto_armneon_vadd_s8", {i32}), nullptr);
  zelto_Return(body, nullptr);
  zelto_EndFunctionBody(body);
  EXPECT_EQ(M(module)->getFunction("zelto_armneon_vadd_s8"), nullptr);
  EXPECT_MODULE_VALID(module);
}

} // namespace
