// Operations asked for by name: LLVM intrinsics with overload masks and immediates, calls of
// Neon wrappers the module already declares, and the emulated operations' name and
// argument-count rules.
#include "api/body_builder_fixture.h"

#include <llvm/IR/IntrinsicInst.h>

#include <cstdint>
#include <string>
#include <vector>

using namespace zelto_test;

namespace {

constexpr int32_t kNoImmediate = -1;

class ByNameTest : public BodyBuilderTest {
protected:
  // What a request must leave behind when it gives null: no instruction, no declaration.
  struct Snapshot {
    size_t instructions;
    size_t functions;
  };
  Snapshot Take() { return {F(function)->getEntryBlock().size(), M(module)->size()}; }
  void ExpectUnchanged(const Snapshot &before, const std::string &what) {
    EXPECT_EQ(F(function)->getEntryBlock().size(), before.instructions) << what;
    EXPECT_EQ(M(module)->size(), before.functions) << what;
  }
  ZeltoType I1() { return Ty(1); }
  ZeltoType I8() { return Ty(5); }
  ZeltoType F64() { return Ty(14); }
};

llvm::CallInst *AsCall(ZeltoValue value) {
  return llvm::dyn_cast_or_null<llvm::CallInst>(V(value));
}

TEST_F(ByNameTest, LlvmIntrinsicWithoutOperands) {
  Begin(Ty(0), {});
  ZeltoValue pause = zelto_Intrinsic_byname0(body, "llvm.x86.sse2.pause", kNoImmediate, 0, 0,
                                             nullptr);
  llvm::CallInst *call = AsCall(pause);
  ASSERT_NE(call, nullptr);
  EXPECT_EQ(call->getCalledFunction()->getName(), "llvm.x86.sse2.pause");
  EXPECT_EQ(call->arg_size(), 0u);
  EXPECT_EQ(call->getName(), "");
  Return();
  EXPECT_MODULE_VALID(module);
}

// The overload types: the return type first, then the masked arguments' types in order.
TEST_F(ByNameTest, OverloadTypesFollowTheReturnTypeAndTheMask) {
  Begin(Ty(0), {Ptr(), I8(), I64(), Vec(11, 4), Vec(5, 16), Vec(5, 16), F32()});
  ZeltoValue isVolatile = zelto_ConstantInt(I1(), 0);
  // memset (ptr, i8, i64, i1): mask 5 takes the pointer and the length.
  llvm::CallInst *memset = AsCall(zelto_Intrinsic_byname4(
      body, "llvm.memset", Arg(0), Arg(1), Arg(2), isVolatile, kNoImmediate, 5, 0, nullptr));
  ASSERT_NE(memset, nullptr);
  EXPECT_EQ(memset->getCalledFunction()->getName(), "llvm.memset.p0.i64");
  // sdot (accumulator, a, b): mask 5 takes the accumulator's and b's types.
  llvm::CallInst *dot = AsCall(zelto_Intrinsic_byname3(
      body, "llvm.aarch64.neon.sdot", Arg(3), Arg(4), Arg(5), kNoImmediate, 5, 0, nullptr));
  ASSERT_NE(dot, nullptr);
  EXPECT_EQ(dot->getCalledFunction()->getName(), "llvm.aarch64.neon.sdot.v4i32.v16i8");
  // fptosi.sat: the explicit return type comes before the masked argument's.
  llvm::CallInst *saturate = AsCall(
      zelto_Intrinsic_byname1(body, "llvm.fptosi.sat", Arg(6), kNoImmediate, 1, 0, I32()));
  ASSERT_NE(saturate, nullptr);
  EXPECT_EQ(saturate->getCalledFunction()->getName(), "llvm.fptosi.sat.i32.f32");
  EXPECT_EQ(saturate->getType(), T(I32()));
  Return();
  EXPECT_MODULE_VALID(module);
}

TEST_F(ByNameTest, ImmediateBecomesAnOperandOfItsWidth) {
  Begin(Ty(0), {Vec(13, 4), Vec(11, 4), I64()});
  llvm::CallInst *round = AsCall(zelto_Intrinsic_byname1(body, "llvm.x86.sse41.round.ps", Arg(0),
                                                         3, 0, 32, nullptr));
  ASSERT_NE(round, nullptr);
  ASSERT_EQ(round->arg_size(), 2u);
  auto *roundMode = llvm::dyn_cast<llvm::ConstantInt>(round->getArgOperand(1));
  ASSERT_NE(roundMode, nullptr);
  EXPECT_EQ(roundMode->getType()->getIntegerBitWidth(), 32u);
  EXPECT_EQ(roundMode->getSExtValue(), 3);
  // A negative immediate is sign-extended: -2 in 64 bits is all ones but the lowest bit.
  llvm::CallInst *umin = AsCall(
      zelto_Intrinsic_byname1(body, "llvm.umin", Arg(2), -2, 1, 64, nullptr));
  ASSERT_NE(umin, nullptr);
  EXPECT_EQ(llvm::cast<llvm::ConstantInt>(umin->getArgOperand(1))->getZExtValue(),
            UINT64_MAX - 1);
  Return();
  EXPECT_MODULE_VALID(module);
}

// Requests that do not fit the intrinsic give null and leave the block and module alone,
// rather than asserting or producing IR the verifier rejects.
TEST_F(ByNameTest, RequestsThatDoNotFitGiveNullAndEmitNothing) {
  Begin(Ty(0), {F32(), I32(), Vec(13, 4), I1()});
  struct Case {
    const char *what;
    const char *name;
    std::vector<ZeltoValue> arguments;
    int32_t immediate, mask, width;
    ZeltoType returnType;
  };
  ZeltoValue f = Arg(0), i = Arg(1), v = Arg(2), flag = Arg(3);
  ZeltoValue noPoison = zelto_ConstantInt(I1(), 0);
  const std::vector<Case> cases = {
      {"not an intrinsic", "llvm.no.such.intrinsic", {}, kNoImmediate, 0, 0, nullptr},
      {"width 24", "llvm.x86.sse41.round.ps", {v}, 3, 0, 24, nullptr},
      {"width 0", "llvm.x86.sse41.round.ps", {v}, 3, 0, 0, nullptr},
      {"operand the intrinsic lacks", "llvm.x86.sse2.pause", {}, 3, 0, 8, nullptr},
      {"immediate of the wrong width", "llvm.x86.sse41.round.ps", {v}, 3, 0, 8, nullptr},
      {"overloaded, no types", "llvm.fma", {f, f, f}, kNoImmediate, 0, 0, nullptr},
      {"too many overload types", "llvm.fma", {f, f, f}, kNoImmediate, 7, 0, nullptr},
      {"integer for a float overload", "llvm.fma", {i, i, i}, kNoImmediate, 1, 0, nullptr},
      {"operand missing", "llvm.fma", {f, f}, kNoImmediate, 1, 0, nullptr},
      {"operand of another type", "llvm.fma", {f, f, i}, kNoImmediate, 1, 0, nullptr},
      {"mask bit beyond the arguments", "llvm.ctlz", {i, noPoison}, kNoImmediate, 5, 0, nullptr},
      {"constant operand not constant", "llvm.ctlz", {i, flag}, kNoImmediate, 1, 0, nullptr},
      {"types a narrowing overload cannot take", "llvm.aarch64.neon.sqdmull", {i, i},
       kNoImmediate, 0, 0, F64()},
      {"odd width for a narrowing overload", "llvm.aarch64.neon.sqdmull", {i, i}, kNoImmediate,
       0, 0, I1()},
      {"scalar for a vector overload", "llvm.aarch64.neon.sqdmull", {i, i}, kNoImmediate, 0, 0,
       I64()},
      {"unknown emulated name", "no_such_operation", {v, v}, 0, 0, 0, nullptr},
      {"emulated name with another count", "generic_add_ps", {v}, 0, 0, 0, nullptr},
      {"emulated name with another count", "emulated.undefined_ps", {v}, 0, 0, 0, nullptr},
  };
  for (const Case &c : cases) {
    Snapshot before = Take();
    const std::vector<ZeltoValue> &a = c.arguments;
    ZeltoValue result = nullptr;
    switch (a.size()) {
    case 0:
      result = zelto_Intrinsic_byname0(body, c.name, c.immediate, c.mask, c.width, c.returnType);
      break;
    case 1:
      result = zelto_Intrinsic_byname1(body, c.name, a[0], c.immediate, c.mask, c.width,
                                       c.returnType);
      break;
    case 2:
      result = zelto_Intrinsic_byname2(body, c.name, a[0], a[1], c.immediate, c.mask, c.width,
                                       c.returnType);
      break;
    default:
      result = zelto_Intrinsic_byname3(body, c.name, a[0], a[1], a[2], c.immediate, c.mask,
                                       c.width, c.returnType);
    }
    EXPECT_EQ(result, nullptr) << c.what;
    ExpectUnchanged(before, c.what);
  }
  Return();
  EXPECT_MODULE_VALID(module);
}

// A function the module already has under the intrinsic's declaration name, of another
// type, is not called with the intrinsic's type.
TEST_F(ByNameTest, NameTakenByAFunctionOfAnotherType) {
  ZeltoValue taken = Declare("llvm.ctlz.i32", I64(), {I64()});
  Begin(Ty(0), {I32()});
  Snapshot before = Take();
  EXPECT_EQ(zelto_Intrinsic_byname2(body, "llvm.ctlz", Arg(0), zelto_ConstantInt(I1(), 0),
                                    kNoImmediate, 1, 0, nullptr),
            nullptr);
  ExpectUnchanged(before, "taken name");
  EXPECT_TRUE(F(taken)->use_empty());
  Return();
}

// The reuse rule of the Neon path: a wrapper the module already has is called as it is,
// whatever the module's triple; arguments that do not fit it give null.
TEST_F(ByNameTest, NeonNameTheModuleAlreadyDeclares) {
  ZeltoValue wrapper = Declare("zelto_armneon_custom", I32(), {I32()});
  Begin(I32(), {I32(), F32()});
  llvm::CallInst *call = AsCall(
      zelto_Intrinsic_byname1(body, "zelto_armneon_custom", Arg(0), 7, 3, 8, F32()));
  ASSERT_NE(call, nullptr);
  EXPECT_EQ(call->getCalledOperand(), V(wrapper));
  EXPECT_EQ(call->arg_size(), 1u);
  Snapshot before = Take();
  EXPECT_EQ(zelto_Intrinsic_byname1(body, "zelto_armneon_custom", Arg(1), kNoImmediate, 0, 0,
                                    nullptr),
            nullptr);
  ExpectUnchanged(before, "argument of another type");
  Return(H(call));
  EXPECT_MODULE_VALID(module);
}

// Emitted intrinsics compute what LLVM defines, run through the JIT.
class ByNameJitTest : public ContextTest {
protected:
  void SetUp() override {
    ContextTest::SetUp();
    machine = zelto_CreateTargetMachine(/*platform=*/2, "", /*cpu=*/0, /*forJit=*/true,
                                        /*objectFormat=*/0, 0, /*optLevel=*/0, 0, 0, false);
    jit = zelto_CreateJIT(context, machine);
  }
  void TearDown() override {
    zelto_DestroyJIT(jit);
    zelto_DestroyTargetMachine(machine);
    ContextTest::TearDown();
  }
  ZeltoType Ty(uint32_t code) { return zelto_GetBuiltinType(context, code); }

  // Defines name(type x) as the value emit builds from x.
  template <typename Emit> void Define(const char *name, ZeltoType type, Emit emit) {
    ZeltoFunctionDeclBuilder decl = zelto_BeginFunction(module, type, 0, name);
    zelto_AddFunctionParameter(decl, type, "x", false, 0, 0);
    ZeltoValue fn = zelto_EndFunction(decl);
    ZeltoFunctionBodyBuilder body = zelto_BeginFunctionBody(fn, nullptr);
    ZeltoValue result = emit(body, zelto_LoadArgument(body, 0));
    EXPECT_NE(result, nullptr) << name;
    zelto_Return(body, result);
    zelto_EndFunctionBody(body);
  }
  // Binds, finalises and hands the module to the engine (which then owns it).
  void Register() {
    zelto_SetTargetMachineForModule(module, machine);
    zelto_FinalizeModule(module, machine);
    EXPECT_MODULE_VALID(module);
    registered = module;
    zelto_JITRegisterModule(jit, module);
    module = nullptr;
  }
  template <typename Fn> Fn Compiled(const char *name) {
    return reinterpret_cast<Fn>(
        static_cast<uintptr_t>(zelto_JITCompileFunction(jit, registered, name, nullptr)));
  }

  ZeltoTargetMachine machine = nullptr;
  ZeltoJit jit = nullptr;
  ZeltoModule registered = nullptr;
};

TEST_F(ByNameJitTest, EmittedIntrinsicsRun) {
  ZeltoType i32 = Ty(11), i64 = Ty(12);
  Define("leading_zeros", i32, [&](ZeltoFunctionBodyBuilder body, ZeltoValue x) {
    return zelto_Intrinsic_byname2(body, "llvm.ctlz", x, zelto_ConstantInt(Ty(1), 0),
                                   kNoImmediate, 1, 0, nullptr);
  });
  // min(x, -2 as an unsigned 64-bit immediate): a zero-extended immediate would be 2^32 - 2.
  Define("umin_minus_two", i64, [&](ZeltoFunctionBodyBuilder body, ZeltoValue x) {
    return zelto_Intrinsic_byname1(body, "llvm.umin", x, -2, 1, 64, nullptr);
  });
  Register();
  auto leadingZeros = Compiled<uint32_t (*)(uint32_t)>("leading_zeros");
  auto uminMinusTwo = Compiled<uint64_t (*)(uint64_t)>("umin_minus_two");
  ASSERT_NE(leadingZeros, nullptr);
  ASSERT_NE(uminMinusTwo, nullptr);
  EXPECT_EQ(leadingZeros(1), 31u);
  EXPECT_EQ(leadingZeros(0), 32u);
  EXPECT_EQ(leadingZeros(0x80000000u), 0u);
  EXPECT_EQ(uminMinusTwo(uint64_t(1) << 40), uint64_t(1) << 40);
  EXPECT_EQ(uminMinusTwo(UINT64_MAX), UINT64_MAX - 1);
}

} // namespace
