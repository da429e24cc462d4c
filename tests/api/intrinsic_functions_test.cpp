// The intrinsic functions of the interface: coded operations, expectations, MXCSR access
// and the LLVM intrinsics they emit.
#include "api/body_builder_fixture.h"

#include <llvm/IR/IntrinsicInst.h>
#include <llvm/IR/Intrinsics.h>
#include <llvm/IR/IntrinsicsAArch64.h>
#include <llvm/IR/IntrinsicsARM.h>
#include <llvm/IR/IntrinsicsX86.h>
#include <llvm/Support/ModRef.h>
#include <llvm/TargetParser/Triple.h>

#include <functional>
#include <string>

using namespace zelto_test;

namespace {

// Checks what the zelto_Intrinsic_ functions emit. Coded operations call external declarations
// whose names combine the operation, its number and the operand types; they are created on first
// use, tagged with metadata and found again by name. Expectation markers are declared without that
// tag, and other functions call LLVM's own intrinsics, for pause according to the module's target
// triple. The triple therefore has to be set before the call is emitted. TargetTags separates the
// tagged functions from the rest, and the fixture's body, function and module are the state the
// tests share.
class IntrinsicFunctions : public BodyBuilderTest {
protected:
  // Number of "morva.zelto.target.meta" attachments, each checked to be an empty tuple.
  static unsigned TargetTags(llvm::Function *function) {
    unsigned kind = function->getContext().getMDKindID("morva.zelto.target.meta");
    llvm::SmallVector<llvm::MDNode *, 2> tags;
    // A function can hold several attachments of one kind, so all of them are collected. A count
    // of 2 would show that a repeated request had tagged the function again.
    function->getMetadata(kind, tags);
    for (llvm::MDNode *tag : tags)
      EXPECT_EQ(tag->getNumOperands(), 0u);
    return tags.size();
  }
};

// Nests one square root in another, so the second request finds the declaration made by the first.
TEST_F(IntrinsicFunctions, TwoCallsShareOneTaggedDeclaration) {
  Begin(F32(), {F32()});
  ZeltoValue first = zelto_Intrinsic_sqrt(body, Arg(0));
  ZeltoValue second = zelto_Intrinsic_sqrt(body, first);
  Return(second);

  // The name carries the operation number 44 and the operand type f32, so a call on another type
  // would get a declaration of its own.
  llvm::Function *sqrt = M(module)->getFunction("zelto.intrinsic.sqrt.44.f32");
  ASSERT_NE(sqrt, nullptr);
  EXPECT_TRUE(sqrt->isDeclaration());
  // Promising no memory access lets LLVM merge equal calls and drop those whose result is unused.
  EXPECT_TRUE(sqrt->doesNotAccessMemory());
  EXPECT_EQ(TargetTags(sqrt), 1u);
  // Each call uses the declaration once, as its callee, so two uses mean that both calls share it.
  EXPECT_EQ(sqrt->getNumUses(), 2u);
  for (ZeltoValue call : {first, second}) {
    auto *instruction = llvm::cast<llvm::CallInst>(V(call));
    EXPECT_EQ(instruction->getCalledFunction(), sqrt);
    EXPECT_TRUE(instruction->getName().empty());
    // This metadata would allow a less accurate result, so its absence keeps the default precision
    // requirement.
    EXPECT_EQ(instruction->getMetadata(llvm::LLVMContext::MD_fpmath), nullptr);
  }
  EXPECT_EQ(llvm::cast<llvm::CallInst>(V(second))->getArgOperand(0), V(first));
  EXPECT_MODULE_VALID(module);
}

// Runs one call per table row and checks the declaration behind it: its name, result type, memory
// effects and parameters. One function with a parameter for each operand type serves all rows.
TEST_F(IntrinsicFunctions, DeclarationsFollowTheOperationTable) {
  // The enumerators are parameter positions, so their order must match the list given to Begin:
  // kV4I1 is 2, and the third parameter is a vector of four i1.
  enum Param { kF32, kV4F32, kV4I1, kV8I16, kI32, kV4I32, kPtr, kF64, kI64, kCount };
  Begin(Ty(0), {F32(), Vec(13, 4), Vec(1, 4), Vec(10, 8), I32(), Vec(11, 4), Ptr(), Ty(14),
                I64()});
  auto a = [&](Param p) { return Arg(p); };
  struct Case {
    // Held as a callable, so a row emits nothing until the loop below calls it. Rows appear in the
    // body in table order.
    std::function<ZeltoValue()> emit;
    const char *name;
    // The value -2 stands for i16, which the sum over the v8i16 vector returns. No parameter has
    // that type, so no position could name it.
    int resultParam; // parameter whose type the result has; -1 void
    // Most rows touch no memory. The sincos row may only write through its pointer arguments, and
    // the compress row makes no promise at all.
    llvm::MemoryEffects memory;
    std::vector<Param> operands;
  };
  const llvm::MemoryEffects none = llvm::MemoryEffects::none();
  // A name lists the operation, its number and one suffix per operand, for example compress, 32,
  // v4i32, ptr0 and v4i1. The result type is not part of it: dot on two v4f32 returns a float, yet
  // only the operands are spelled out.
  const Case cases[] = {
      {[&] { return zelto_Intrinsic_dot(body, a(kV4F32), a(kV4F32)); },
       "zelto.intrinsic.dot.1.v4f32.v4f32", kF32, none, {kV4F32, kV4F32}},
      {[&] { return zelto_Intrinsic_any(body, a(kV4I1)); }, "zelto.intrinsic.any.66.v4i1", kI32,
       none, {kV4I1}},
      {[&] { return zelto_Intrinsic_all(body, a(kV4I1)); }, "zelto.intrinsic.all.67.v4i1", kI32,
       none, {kV4I1}},
      {[&] { return zelto_Intrinsic_bitmask(body, a(kV4I32)); },
       "zelto.intrinsic.bitmask.65.v4i32", kI32, none, {kV4I32}},
      {[&] { return zelto_Intrinsic_csum(body, a(kV8I16)); }, "zelto.intrinsic.csum.64.v8i16",
       -2 /* i16 */, none, {kV8I16}},
      {[&] { return zelto_Intrinsic_cmaxUnsigned(body, a(kI32)); },
       "zelto.intrinsic.cmaxUnsigned.61.i32", kI32, none, {kI32}},
      {[&] { return zelto_Intrinsic_ilogb(body, a(kF64)); }, "zelto.intrinsic.ilogb.42.f64", kI32,
       none, {kF64}},
      {[&] { return zelto_Intrinsic_compress(body, a(kV4I32), a(kPtr), a(kV4I1)); },
       "zelto.intrinsic.compress.32.v4i32.ptr0.v4i1", kI32, llvm::MemoryEffects::unknown(),
       {kV4I32, kPtr, kV4I1}},
      {[&] { return zelto_Intrinsic_sincos(body, a(kF32), a(kPtr), a(kPtr)); },
       "zelto.intrinsic.sincos.31.f32.ptr0.ptr0", -1,
       llvm::MemoryEffects::argMemOnly(llvm::ModRefInfo::Mod), {kF32, kPtr, kPtr}},
      {[&] { return zelto_Intrinsic_ldexp(body, a(kV4F32), a(kV4I32)); },
       "zelto.intrinsic.ldexp.23.v4f32.v4i32", kV4F32, none, {kV4F32, kV4I32}},
      {[&] { return zelto_Intrinsic_fma(body, a(kF64), a(kF64), a(kF64)); },
       "zelto.intrinsic.fma.45.f64.f64.f64", kF64, none, {kF64, kF64, kF64}},
      {[&] { return zelto_Intrinsic_mad(body, a(kV4F32), a(kV4F32), a(kV4F32)); },
       "zelto.intrinsic.mad.69.v4f32.v4f32.v4f32", kV4F32, none, {kV4F32, kV4F32, kV4F32}},
      {[&] { return zelto_Intrinsic_maxUnsigned(body, a(kI64), a(kI64)); },
       "zelto.intrinsic.maxUnsigned.55.i64.i64", kI64, none, {kI64, kI64}},
      {[&] { return zelto_Intrinsic_copysign(body, a(kF32), a(kF32)); },
       "zelto.intrinsic.copysign.51.f32.f32", kF32, none, {kF32, kF32}},
      {[&] { return zelto_Intrinsic_fmod(body, a(kV4F32), a(kV4F32)); },
       "zelto.intrinsic.fmod.20.v4f32.v4f32", kV4F32, none, {kV4F32, kV4F32}},
      {[&] { return zelto_Intrinsic_popcount(body, a(kV4I32)); },
       "zelto.intrinsic.popcount.33.v4i32", kV4I32, none, {kV4I32}},
      {[&] { return zelto_Intrinsic_log2(body, a(kF64)); }, "zelto.intrinsic.log2.68.f64", kF64,
       none, {kF64}},
  };
  llvm::LLVMContext &llvmContext = M(module)->getContext();
  for (const Case &c : cases) {
    auto *call = llvm::dyn_cast<llvm::CallInst>(V(c.emit()));
    ASSERT_NE(call, nullptr) << c.name;
    llvm::Function *declaration = call->getCalledFunction();
    ASSERT_NE(declaration, nullptr) << c.name;
    EXPECT_EQ(declaration->getName(), c.name);
    // Looking the name up again proves that the callee belongs to this module and is the function
    // a later request would find.
    EXPECT_EQ(declaration, M(module)->getFunction(c.name));
    EXPECT_TRUE(declaration->isDeclaration()) << c.name;
    EXPECT_FALSE(declaration->isVarArg()) << c.name;
    EXPECT_EQ(TargetTags(declaration), 1u) << c.name;
    EXPECT_EQ(declaration->getMemoryEffects(), c.memory) << c.name;
    // The two negative codes are resolved first, since getArg accepts only real parameter
    // positions.
    llvm::Type *result = c.resultParam == -1   ? llvm::Type::getVoidTy(llvmContext)
                         : c.resultParam == -2 ? llvm::Type::getInt16Ty(llvmContext)
                                               : F(function)->getArg(c.resultParam)->getType();
    EXPECT_EQ(declaration->getReturnType(), result) << c.name;
    // Stops the test on a mismatch, because the loop below indexes the call's arguments by the
    // table's operand count.
    ASSERT_EQ(call->arg_size(), c.operands.size()) << c.name;
    for (size_t i = 0; i < c.operands.size(); ++i) {
      EXPECT_EQ(call->getArgOperand(i), V(Arg(c.operands[i]))) << c.name;
      EXPECT_EQ(declaration->getArg(i)->getType(), V(Arg(c.operands[i]))->getType()) << c.name;
    }
  }
  Return();
  EXPECT_MODULE_VALID(module);
}

// A declaration that already exists with the right type is used as it stands. The memory effect is
// still added to it, but the tag is attached only to declarations that the interface creates.
TEST_F(IntrinsicFunctions, ExistingDeclarationGetsTheMemoryEffectButNoTag) {
  llvm::LLVMContext &llvmContext = M(module)->getContext();
  llvm::Type *f32 = llvm::Type::getFloatTy(llvmContext);
  // Created before the body is built, so that the request finds it by name. It starts with neither
  // memory effects nor metadata, which makes the later checks tell what was added.
  llvm::Function *existing = llvm::Function::Create(
      llvm::FunctionType::get(f32, {f32}, false), llvm::GlobalValue::ExternalLinkage,
      "zelto.intrinsic.sqrt.44.f32", M(module));
  Begin(F32(), {F32()});
  ZeltoValue call = zelto_Intrinsic_sqrt(body, Arg(0));
  Return(call);
  EXPECT_EQ(llvm::cast<llvm::CallInst>(V(call))->getCalledFunction(), existing);
  EXPECT_TRUE(existing->doesNotAccessMemory());
  EXPECT_EQ(TargetTags(existing), 0u);
  EXPECT_MODULE_VALID(module);
}

// Uses each of the two markers twice. The second round gets the existing declaration and must
// leave it unchanged.
TEST_F(IntrinsicFunctions, AliasExpectationsCallUntaggedMarkers) {
  Begin(Ty(0), {Ptr(), I64(), Ptr(), I64()});
  ZeltoValue location = MetadataString("file.cs(12,3)");
  for (int round = 0; round < 2; ++round) {
    for (bool alias : {true, false}) {
      ZeltoValue call = (alias ? zelto_Intrinsic_expectAlias : zelto_Intrinsic_expectNoAlias)(
          body, Arg(0), Arg(1), Arg(2), Arg(3), location);
      auto *instruction = llvm::cast<llvm::CallInst>(V(call));
      llvm::Function *marker = instruction->getCalledFunction();
      ASSERT_NE(marker, nullptr);
      EXPECT_EQ(marker->getName(), alias ? "llvm.mzaa.expect.alias" : "llvm.mzaa.expect.no.alias");
      EXPECT_EQ(TargetTags(marker), 0u);
      llvm::LLVMContext &llvmContext = M(module)->getContext();
      llvm::Type *ptr = llvm::PointerType::get(llvmContext, 0);
      llvm::Type *i64 = llvm::Type::getInt64Ty(llvmContext);
      // LLVM keeps one object per distinct function type in a context, so comparing pointers
      // compares the whole signature.
      EXPECT_EQ(marker->getFunctionType(),
                llvm::FunctionType::get(llvm::Type::getVoidTy(llvmContext),
                                        {ptr, i64, ptr, i64, llvm::Type::getMetadataTy(llvmContext)},
                                        false));
      // Parameters 0 and 2 are the pointers. Both are marked as neither captured nor accessed, so
      // the marker call by itself does not make a pointer escape or count as a use of its memory.
      for (unsigned pointer : {0u, 2u}) {
        EXPECT_TRUE(llvm::capturesNothing(marker->getParamAttribute(pointer, llvm::Attribute::Captures)
                                              .getCaptureInfo()));
        EXPECT_TRUE(marker->hasParamAttribute(pointer, llvm::Attribute::ReadNone));
        // Asking again adds nothing.
        EXPECT_EQ(marker->getAttributes().getParamAttrs(pointer).getNumAttributes(), 2u);
      }
      // The integer parameter between the two pointers stays without attributes.
      EXPECT_FALSE(marker->getAttributes().hasParamAttrs(1));
      for (unsigned i = 0; i < 4; ++i)
        EXPECT_EQ(instruction->getArgOperand(i), V(Arg(i)));
      EXPECT_EQ(instruction->getArgOperand(4), V(location));
    }
  }
  Return();
  EXPECT_MODULE_VALID(module);
}

// The location is the only argument, passed as metadata, so the call adds no run-time value to the
// function.
TEST_F(IntrinsicFunctions, VectorisationExpectationsTakeTheLocationOnly) {
  Begin(Ty(0), {});
  ZeltoValue location = MetadataString("loop.cs(4,1)");
  for (bool vectorized : {true, false}) {
    auto *call = llvm::cast<llvm::CallInst>(V(
        (vectorized ? zelto_Intrinsic_expectVectorized : zelto_Intrinsic_expectNotVectorized)(
            body, location)));
    llvm::Function *marker = call->getCalledFunction();
    EXPECT_EQ(marker->getName(), vectorized ? "llvm.zelto.loop.expect.vectorized"
                                            : "llvm.zelto.loop.expect.not.vectorized");
    EXPECT_EQ(marker->arg_size(), 1u);
    EXPECT_TRUE(marker->getArg(0)->getType()->isMetadataTy());
    EXPECT_TRUE(marker->getReturnType()->isVoidTy());
    // This covers function, return and parameter attributes at once. With no memory promise on the
    // marker, LLVM cannot drop the call as dead even though it returns nothing.
    EXPECT_TRUE(marker->getAttributes().isEmpty());
    EXPECT_EQ(TargetTags(marker), 0u);
    EXPECT_EQ(call->getArgOperand(0), V(location));
  }
  Return();
  EXPECT_MODULE_VALID(module);
}

// The internal access function: one block, a stack slot, the x86 intrinsic on it.
void ExpectAccessFunction(llvm::Function *access, llvm::Intrinsic::ID intrinsic, bool write) {
  // A failed ASSERT in a helper returns from the helper only, so the calling test goes on to its
  // own checks.
  ASSERT_NE(access, nullptr);
  EXPECT_FALSE(access->isDeclaration());
  EXPECT_EQ(access->size(), 1u);
  EXPECT_TRUE(access->hasInternalLinkage());
  // Fast is not the default convention. The call sites have to use the same one, which the test
  // below checks, because a mismatch is undefined behaviour.
  EXPECT_EQ(access->getCallingConv(), llvm::CallingConv::Fast);
  EXPECT_NE(access->getMetadata("morva.zelto.target.meta"), nullptr);
  auto allocas = InstructionsOf<llvm::AllocaInst>(access);
  ASSERT_EQ(allocas.size(), 1u);
  // The x86 instructions transfer the register through memory, never directly to or from a value,
  // hence the 32-bit slot.
  EXPECT_TRUE(allocas[0]->getAllocatedType()->isIntegerTy(32));
  // Lifetime markers are intrinsics too, so a count of one also says that the slot has none.
  auto calls = InstructionsOf<llvm::IntrinsicInst>(access);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0]->getIntrinsicID(), intrinsic);
  EXPECT_EQ(calls[0]->getArgOperand(0), allocas[0]);
  auto stores = InstructionsOf<llvm::StoreInst>(access);
  auto loads = InstructionsOf<llvm::LoadInst>(access);
  // To write, the parameter is stored in the slot and the intrinsic loads the register from it. To
  // read, the intrinsic fills the slot and a load fetches the result. Each direction needs just
  // one of the two accesses, so the other list must be empty.
  if (write) {
    ASSERT_EQ(stores.size(), 1u);
    EXPECT_EQ(stores[0]->getValueOperand(), access->getArg(0));
    EXPECT_EQ(stores[0]->getPointerOperand(), allocas[0]);
    EXPECT_TRUE(loads.empty());
    EXPECT_TRUE(access->getReturnType()->isVoidTy());
  } else {
    ASSERT_EQ(loads.size(), 1u);
    EXPECT_EQ(loads[0]->getPointerOperand(), allocas[0]);
    EXPECT_TRUE(stores.empty());
    auto *ret = llvm::cast<llvm::ReturnInst>(access->getEntryBlock().getTerminator());
    // The returned value must be the loaded one, so the register content reaches the caller
    // unchanged.
    EXPECT_EQ(ret->getReturnValue(), loads[0]);
  }
}

// Two reads and two writes are requested, and each pair must share one access function.
TEST_F(IntrinsicFunctions, MxcsrAccessFunctionsAreDefinedOnce) {
  M(module)->setTargetTriple(llvm::Triple("x86_64-pc-linux-gnu"));
  Begin(I32(), {I32()});
  ZeltoValue first = zelto_Intrinsic_x86getcsr(body);
  ZeltoValue second = zelto_Intrinsic_x86getcsr(body);
  zelto_Intrinsic_x86setcsr(body, Arg(0));
  zelto_Intrinsic_x86setcsr(body, first);
  Return(second);

  // The instruction names take the register's point of view: stmxcsr stores the register to memory
  // and so serves the read, ldmxcsr loads it from memory and serves the write.
  llvm::Function *read = M(module)->getFunction("zelto.x86_sse_stmxcsr");
  llvm::Function *write = M(module)->getFunction("zelto.x86_sse_ldmxcsr");
  ExpectAccessFunction(read, llvm::Intrinsic::x86_sse_stmxcsr, false);
  ExpectAccessFunction(write, llvm::Intrinsic::x86_sse_ldmxcsr, true);
  for (ZeltoValue call : {first, second}) {
    auto *instruction = llvm::cast<llvm::CallInst>(V(call));
    EXPECT_EQ(instruction->getCalledFunction(), read);
    EXPECT_EQ(instruction->getCallingConv(), read->getCallingConv());
    EXPECT_TRUE(instruction->getType()->isIntegerTy(32));
  }
  // This list holds all calls in the function, reads included, so the loop filters by callee
  // before counting.
  auto writes = InstructionsOf<llvm::CallInst>(F(function));
  unsigned writeCalls = 0;
  for (llvm::CallInst *call : writes)
    if (call->getCalledFunction() == write) {
      ++writeCalls;
      EXPECT_EQ(call->getCallingConv(), write->getCallingConv());
    }
  EXPECT_EQ(writeCalls, 2u);
  EXPECT_MODULE_VALID(module);
}

// The architecture in the module's triple selects the intrinsic. Architectures without one here,
// such as wasm32, and an empty triple emit nothing and return null.
TEST_F(IntrinsicFunctions, PauseFollowsTheModuleArchitecture) {
  struct Case {
    const char *triple;
    llvm::Intrinsic::ID expected; // not_intrinsic: nothing emitted
    // The x86 pause takes no operand, while the two Arm hint intrinsics take a number that selects
    // the hint.
    bool hintOperand;
  };
  // Big-endian and Thumb variants are architectures of their own in an LLVM triple, so each is
  // listed to show that it is treated like its base form.
  const Case cases[] = {
      {"x86_64-pc-linux-gnu", llvm::Intrinsic::x86_sse2_pause, false},
      {"i686-pc-windows-msvc", llvm::Intrinsic::x86_sse2_pause, false},
      {"aarch64-unknown-linux-android", llvm::Intrinsic::aarch64_hint, true},
      {"aarch64_be-unknown-linux-gnu", llvm::Intrinsic::aarch64_hint, true},
      {"armv7a-unknown-linux-gnueabihf", llvm::Intrinsic::arm_hint, true},
      {"thumbv7a-unknown-linux-gnueabihf", llvm::Intrinsic::arm_hint, true},
      {"thumbebv7-unknown-linux-gnueabihf", llvm::Intrinsic::arm_hint, true},
      {"wasm32-unknown-unknown", llvm::Intrinsic::not_intrinsic, false},
      {"", llvm::Intrinsic::not_intrinsic, false},
  };
  for (const Case &c : cases) {
    // The triple is changed before each body is begun. All functions stay in the same module, so
    // the triple is part of the name to keep them distinct.
    M(module)->setTargetTriple(llvm::Triple(c.triple));
    Begin(Ty(0), {}, (std::string("f.") + c.triple).c_str());
    ZeltoValue pause = zelto_Intrinsic_pause(body);
    Return();
    if (c.expected == llvm::Intrinsic::not_intrinsic) {
      EXPECT_EQ(pause, nullptr) << c.triple;
      EXPECT_TRUE(InstructionsOf<llvm::CallInst>(F(function)).empty()) << c.triple;
      // There is no instruction to inspect, so the remaining checks apply only to rows that expect
      // an intrinsic.
      continue;
    }
    // The or_null form passes a null result on to the assertion, which then names the triple.
    auto *call = llvm::dyn_cast_or_null<llvm::IntrinsicInst>(V(pause));
    ASSERT_NE(call, nullptr) << c.triple;
    EXPECT_EQ(call->getIntrinsicID(), c.expected) << c.triple;
    if (c.hintOperand) {
      ASSERT_EQ(call->arg_size(), 1u);
      // Hint number 1 is the yield hint on both Arm architectures.
      EXPECT_EQ(llvm::cast<llvm::ConstantInt>(call->getArgOperand(0))->getZExtValue(), 1u);
    }
  }
  EXPECT_MODULE_VALID(module);
}

// Follows the hint down to the assembly text, which shows that the operand chosen for it selects
// the right instruction.
TEST_F(IntrinsicFunctions, PauseOnThumb2CompilesToTheYieldHint) {
  // Linux with the Thumb-2 CPU code: a thumbv7a triple.
  ZeltoTargetMachine machine = zelto_CreateTargetMachine(13, "", 10, false, 0, 0, 2, 0, 0, false);
  // Gives the module the machine's triple. It has to happen before the pause is requested, and the
  // assertion below confirms that the Thumb path is the one being tested.
  zelto_SetTargetMachineForModule(module, machine);
  ASSERT_EQ(M(module)->getTargetTriple().getArch(), llvm::Triple::thumb);
  Begin(Ty(0), {});
  ASSERT_NE(zelto_Intrinsic_pause(body), nullptr);
  Return();
  std::string assembly;
  // The callback receives a pointer and a length, and appending works for any number of chunks.
  // The string reaches it through the user pointer, since a lambda with captures could not be
  // passed as a plain function pointer.
  zelto_PrintModuleAssembly(
      machine, false, module, &assembly,
      [](void *user, const char *data, size_t size) {
        static_cast<std::string *>(user)->append(data, size);
      });
  // The machine is needed until printing has finished. The text lives in the test's own string and
  // can be searched afterwards.
  zelto_DestroyTargetMachine(machine);
  EXPECT_NE(assembly.find("yield"), std::string::npos) << assembly;
}

using IntrinsicFunctionsDeathTest = IntrinsicFunctions;

// The lookup goes by name, and the name encodes only f32. Calling the double version with a float
// would be invalid IR, so the mismatch ends the process with both types in the message.
TEST_F(IntrinsicFunctionsDeathTest, DeclarationOfAnotherTypeIsRefused) {
  // The front end declared the name itself, with a double parameter.
  ZeltoFunctionDeclBuilder decl =
      zelto_BeginFunction(module, F32(), 0, "zelto.intrinsic.sqrt.44.f32");
  zelto_AddFunctionParameter(decl, Ty(14), "x", false, 0, 0);
  zelto_EndFunction(decl);
  Begin(F32(), {F32()});
  // The expected text is a regular expression, so the parentheses of the function types are
  // escaped.
  EXPECT_DEATH(zelto_Intrinsic_sqrt(body, Arg(0)),
               "LLVM ERROR: Intrinsic function zelto.intrinsic.sqrt.44.f32 is already declared "
               "with type float \\(double\\), but this call needs float \\(float\\)");
  // The process that died was a child. In the parent the body is still open and needs a float to
  // return.
  Return(Arg(0));
}

// The same refusal holds for the access functions, whose names contain no types at all. Here the
// existing function takes an i32 while the read takes nothing.
TEST_F(IntrinsicFunctionsDeathTest, AccessFunctionOfAnotherTypeIsRefused) {
  ZeltoFunctionDeclBuilder decl = zelto_BeginFunction(module, I32(), 0, "zelto.x86_sse_stmxcsr");
  zelto_AddFunctionParameter(decl, I32(), "x", false, 0, 0);
  zelto_EndFunction(decl);
  Begin(Ty(0), {});
  EXPECT_DEATH(zelto_Intrinsic_x86getcsr(body),
               "LLVM ERROR: Intrinsic function zelto.x86_sse_stmxcsr is already declared with "
               "type i32 \\(i32\\), but this call needs i32 \\(\\)");
  Return();
}

// The condition is first turned into an i1. An i32 is compared with zero, so any nonzero value
// counts as true.
TEST_F(IntrinsicFunctions, LikelihoodAndAssumptionsTakeTheConditionAsBool) {
  Begin(Ty(0), {I32(), Ty(1), Ty(14)});
  for (bool likely : {true, false}) {
    auto *expect = llvm::cast<llvm::IntrinsicInst>(
        V((likely ? zelto_Intrinsic_likely : zelto_Intrinsic_unlikely)(body, Arg(0))));
    EXPECT_EQ(expect->getIntrinsicID(), llvm::Intrinsic::expect);
    EXPECT_TRUE(expect->getType()->isIntegerTy(1));
    auto *compare = llvm::cast<llvm::ICmpInst>(expect->getArgOperand(0));
    EXPECT_EQ(compare->getPredicate(), llvm::CmpInst::ICMP_NE);
    EXPECT_EQ(compare->getOperand(0), V(Arg(0)));
    EXPECT_TRUE(llvm::cast<llvm::Constant>(compare->getOperand(1))->isNullValue());
    // The second operand is the value expected of the condition: 1 for likely and 0 for unlikely.
    // The first operand is built the same way for both.
    EXPECT_EQ(llvm::cast<llvm::ConstantInt>(expect->getArgOperand(1))->isOne(), likely);
  }
  // A bool already has the required type and is passed on without a comparison.
  auto *assumeBool = llvm::cast<llvm::AssumeInst>(V(zelto_Intrinsic_assume(body, Arg(1))));
  EXPECT_EQ(assumeBool->getArgOperand(0), V(Arg(1)));
  // A double goes through an ordered comparison with zero, so the condition is false for NaN as
  // well as for zero.
  auto *assumeDouble = llvm::cast<llvm::AssumeInst>(V(zelto_Intrinsic_assume(body, Arg(2))));
  auto *fcmp = llvm::cast<llvm::FCmpInst>(assumeDouble->getArgOperand(0));
  EXPECT_EQ(fcmp->getPredicate(), llvm::CmpInst::FCMP_ONE);
  Return();
  EXPECT_MODULE_VALID(module);
}

// The caller supplies the address, the access kind and the locality. The last operand, which
// selects the data cache, is added by the function.
TEST_F(IntrinsicFunctions, PrefetchAndIsConstantAreOverloadedOnTheirOperand) {
  Begin(Ty(0), {Ptr(), Vec(13, 4)});
  auto *prefetch = llvm::cast<llvm::IntrinsicInst>(
      V(zelto_Intrinsic_prefetch(body, Arg(0), Int(I32(), 1), Int(I32(), 3))));
  EXPECT_EQ(prefetch->getIntrinsicID(), llvm::Intrinsic::prefetch);
  EXPECT_EQ(prefetch->getArgOperand(0), V(Arg(0)));
  const uint64_t operands[] = {1, 3, 1}; // read/write, locality, data cache
  // Operand 0 is the address, so the three constants are operands 1 to 3.
  for (unsigned i = 0; i < 3; ++i)
    EXPECT_EQ(llvm::cast<llvm::ConstantInt>(prefetch->getArgOperand(i + 1))->getZExtValue(),
              operands[i]);
  auto *isConstant =
      llvm::cast<llvm::IntrinsicInst>(V(zelto_Intrinsic_is_constant(body, Arg(1))));
  EXPECT_EQ(isConstant->getIntrinsicID(), llvm::Intrinsic::is_constant);
  // The parameter type is read from the declaration, which shows that the overload was made for
  // the whole vector and not for its element type.
  EXPECT_EQ(isConstant->getCalledFunction()->getFunctionType()->getParamType(0),
            T(Vec(13, 4)));
  Return();
  EXPECT_MODULE_VALID(module);
}

} // namespace
