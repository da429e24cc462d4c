// Finalisation gives declarations with Arm Neon wrapper names their bodies from the embedded
// Neon modules: the module each CPU code consults, the copy's linkage and calling
// convention (the calls follow it), names that only contain a prefix, and the fatal errors
// for names no consulted module holds, declarations of another type and wrappers whose
// target features the CPU lacks. The declarations take their types from the Neon modules.
#include "codegen/target_machine.h"
#include "context/compiler_context.h"
#include "context/handles.h"
#include "intrinsics/arm_neon_lookup.h"
#include "intrinsics/cpu_target.h"
#include "intrinsics/intrinsic_provider.h"
#include "support/test_support.h"

#include <llvm/IR/Constants.h>
#include <llvm/IR/InstIterator.h>
#include <llvm/IR/Instructions.h>

#include <string>
#include <vector>

using namespace zelto_test;

namespace {

constexpr int32_t kLinux = 13, kX64Linux = 2;
constexpr int32_t kX64Sse4 = 4, kArmv7a = 8, kArmv8a = 9, kArmThumb2 = 10, kArmv8aHalfFp = 11,
                  kArmv9a = 12;

// A module bound to a Linux target of the CPU code, with declarations shaped like wrappers
// of the Neon modules and a function "user" calling each of them once.
class NeonModule {
public:
  explicit NeonModule(int32_t cpu, int32_t platform = kLinux) {
    context_ = zelto_CreateContext();
    module_ = zelto_BeginModule(context_, "neon");
    machine_ = zelto_CreateTargetMachine(platform, "", cpu, false, 0, 0, 2, 0, 0, false);
    zelto_SetTargetMachineForModule(module_, machine_);
  }
  ~NeonModule() {
    zelto_DestroyModule(module_);
    zelto_DestroyTargetMachine(machine_);
    zelto_DestroyContext(context_);
  }
  NeonModule(const NeonModule &) = delete;
  NeonModule &operator=(const NeonModule &) = delete;

  llvm::Module &module() { return *M(module_); }
  const zelto::TargetMachineRecord &record() { return *fromHandle(machine_); }

  // The wrapper as the Neon module of that type holds it, and its type.
  llvm::Function *Wrapper(int type, const std::string &wrapper) {
    llvm::Function *found =
        zelto::GetArmNeonModule(*fromHandle(context_), type)->getFunction(wrapper);
    EXPECT_NE(found, nullptr) << wrapper;
    return found;
  }
  llvm::FunctionType *WrapperType(int type, const std::string &wrapper) {
    llvm::Function *found = Wrapper(type, wrapper);
    return found ? found->getFunctionType() : nullptr;
  }

  // A declaration `name` of the wrapper's type, called from "user" with poison arguments.
  llvm::Function *Declare(const std::string &name, llvm::FunctionType *type) {
    llvm::Function *declaration =
        llvm::Function::Create(type, llvm::GlobalValue::ExternalLinkage, name, module());
    std::vector<llvm::Value *> arguments;
    for (llvm::Type *parameter : type->params())
      arguments.push_back(llvm::PoisonValue::get(parameter));
    llvm::Function *user = module().getFunction("user");
    if (!user) {
      user = llvm::Function::Create(
          llvm::FunctionType::get(llvm::Type::getVoidTy(module().getContext()), false),
          llvm::GlobalValue::ExternalLinkage, "user", module());
      llvm::ReturnInst::Create(module().getContext(),
                               llvm::BasicBlock::Create(module().getContext(), "entry", user));
    }
    llvm::CallInst::Create(type, declaration, arguments, "",
                           user->getEntryBlock().getTerminator()->getIterator());
    return declaration;
  }
  llvm::Function *DeclareWrapper(int type, const std::string &wrapper) {
    return Declare(wrapper, WrapperType(type, wrapper));
  }

  void Finalize() { zelto_FinalizeModule(module_, machine_); }

private:
  ZeltoContext context_;
  ZeltoModule module_;
  ZeltoTargetMachine machine_;
};

bool CallsIntrinsicStartingWith(const llvm::Function &function, llvm::StringRef prefix) {
  for (const llvm::Instruction &instruction : llvm::instructions(function))
    if (auto *call = llvm::dyn_cast<llvm::CallBase>(&instruction))
      if (const llvm::Function *callee = call->getCalledFunction())
        if (callee->getName().starts_with(prefix))
          return true;
  return false;
}

// Which module each CPU code consults, told apart by the intrinsics the bodies call: the
// pairwise add is "llvm.arm.neon.vpadd" on 32-bit Arm and "llvm.aarch64.neon.addp" on
// AArch64. "zelto_arm64_" names come from the half-precision module.
TEST(ArmNeonLookup, EachCpuCodeConsultsItsModules) {
  struct Case {
    int32_t cpu;
    int type;
    const char *wrapper;
    const char *intrinsicPrefix; // empty: a body of plain IR
  };
  const Case cases[] = {
      {kArmv7a, 0, "zelto_armneon_vpadd_s8", "llvm.arm.neon.vpadd"},
      {kArmThumb2, 0, "zelto_armneon_vpadd_s8", "llvm.arm.neon.vpadd"},
      {kArmv8a, 1, "zelto_armneon_vpadd_s8", "llvm.aarch64.neon.addp"},
      {kArmv8aHalfFp, 1, "zelto_armneon_vpadd_s8", "llvm.aarch64.neon.addp"},
      {kArmv9a, 1, "zelto_armneon_vpadd_s8", "llvm.aarch64.neon.addp"},
      {kArmv8a, 1, "zelto_armneon_vaddd_s64", ""},
      {kArmv8aHalfFp, 2, "zelto_arm64_vaddh_f16", ""},
      {kArmv9a, 2, "zelto_arm64_vdotq_s32", "llvm.aarch64.neon.sdot"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.wrapper) + " for cpu " + std::to_string(c.cpu));
    NeonModule neon(c.cpu);
    llvm::Function *declaration = neon.DeclareWrapper(c.type, c.wrapper);
    neon.Finalize();
    EXPECT_FALSE(declaration->isDeclaration());
    if (*c.intrinsicPrefix)
      EXPECT_TRUE(CallsIntrinsicStartingWith(*declaration, c.intrinsicPrefix));
    EXPECT_EQ(llvm::verifyModule(neon.module(), &llvm::errs()), false);
  }
}

// Whatever the declaration was, the copy is internal, dso_local, without a COMDAT, always
// inlined and of the C convention, and so are the calls of it: a call whose convention
// differs from its callee's would be undefined behaviour that the optimiser deletes.
TEST(ArmNeonLookup, CopyIsInternalAlwaysInlineAndCalledWithTheCConvention) {
  NeonModule neon(kArmv8a);
  llvm::Function *declaration = neon.DeclareWrapper(1, "zelto_armneon_vqaddq_s16");
  declaration->setCallingConv(llvm::CallingConv::Fast);
  declaration->setDLLStorageClass(llvm::GlobalValue::DLLImportStorageClass);
  declaration->setVisibility(llvm::GlobalValue::HiddenVisibility);
  for (llvm::User *user : declaration->users())
    llvm::cast<llvm::CallBase>(user)->setCallingConv(llvm::CallingConv::Fast);
  neon.Finalize();

  EXPECT_FALSE(declaration->isDeclaration());
  EXPECT_TRUE(declaration->hasInternalLinkage());
  EXPECT_TRUE(declaration->hasDefaultVisibility());
  EXPECT_EQ(declaration->getDLLStorageClass(), llvm::GlobalValue::DefaultStorageClass);
  EXPECT_TRUE(declaration->isDSOLocal());
  EXPECT_EQ(declaration->getComdat(), nullptr);
  EXPECT_TRUE(declaration->hasFnAttribute(llvm::Attribute::AlwaysInline));
  EXPECT_EQ(declaration->getCallingConv(), llvm::CallingConv::C);
  ASSERT_FALSE(declaration->users().empty());
  for (llvm::User *user : declaration->users())
    EXPECT_EQ(llvm::cast<llvm::CallBase>(user)->getCallingConv(), llvm::CallingConv::C);
  EXPECT_EQ(declaration->getFnAttribute("target-features").getValueAsString(), "+neon");
  EXPECT_EQ(llvm::verifyModule(neon.module(), &llvm::errs()), false);
}

// The prefixes are tested at the start of the name: a declaration that merely contains one
// is not a wrapper and stays a declaration.
TEST(ArmNeonLookup, NameThatOnlyContainsAPrefixIsNoWrapper) {
  NeonModule neon(kArmv8a);
  llvm::FunctionType *type = neon.WrapperType(1, "zelto_armneon_vadd_s8");
  for (const char *name : {"my_zelto_armneon_vadd_s8", "_zelto_arm64_vaddh_f16", "zelto_arm"}) {
    llvm::Function *declaration = neon.Declare(name, type);
    EXPECT_FALSE(zelto::LookupArmNeonFunction(*declaration, neon.record(), true)) << name;
    EXPECT_TRUE(declaration->isDeclaration()) << name;
  }
  neon.Finalize();
  for (const char *name : {"my_zelto_armneon_vadd_s8", "_zelto_arm64_vaddh_f16", "zelto_arm"})
    EXPECT_TRUE(neon.module().getFunction(name)->isDeclaration()) << name;
}

// Slot 3 of the provider is the lookup.
TEST(ArmNeonLookup, IsTheProvidersFourthOperation) {
  EXPECT_EQ(zelto::kIntrinsicProvider.operations[zelto::kLookupArmNeonFunctionSlot],
            &zelto::LookupArmNeonFunction);
}

// Finalises a declaration of the wrapper's type named `name` (the wrapper's own by default).
void FinalizeDeclaration(int32_t cpu, int type, const std::string &wrapper,
                         const std::string &name = "", int32_t platform = kLinux) {
  NeonModule neon(cpu, platform);
  neon.Declare(name.empty() ? wrapper : name, neon.WrapperType(type, wrapper));
  neon.Finalize();
}

TEST(ArmNeonLookupDeathTest, NameNoConsultedModuleHolds) {
  for (int32_t cpu : {kArmv7a, kArmThumb2, kArmv8a, kArmv9a})
    EXPECT_DEATH(FinalizeDeclaration(cpu, 1, "zelto_armneon_vadd_s8", "zelto_armneon_vnope_s8"),
                 "LLVM ERROR: Unable to find Arm Neon function `zelto_armneon_vnope_s8`")
        << "cpu " << cpu;
  // AArch64 wrappers of type 1 and the half-precision module are not consulted for 32-bit
  // CPU codes.
  EXPECT_DEATH(FinalizeDeclaration(kArmv7a, 1, "zelto_armneon_vaddd_s64"),
               "LLVM ERROR: Unable to find Arm Neon function `zelto_armneon_vaddd_s64`");
  EXPECT_DEATH(FinalizeDeclaration(kArmThumb2, 2, "zelto_arm64_vaddh_f16"),
               "LLVM ERROR: Unable to find Arm Neon function `zelto_arm64_vaddh_f16`");
}

// Copying the body into a declaration of another type would build invalid IR.
TEST(ArmNeonLookupDeathTest, DeclarationOfAnotherType) {
  EXPECT_DEATH(FinalizeDeclaration(kArmv8a, 1, "zelto_armneon_vadd_s16", "zelto_armneon_vadd_s8"),
               "LLVM ERROR: Arm Neon function `zelto_armneon_vadd_s8` is declared as <4 x i16> "
               "\\(<4 x i16>, <4 x i16>\\) but the wrapper is <8 x i8> \\(<8 x i8>, <8 x i8>\\)");
}

// Every wrapper feature a CPU code lacks is reported by name before any code is generated;
// so is Neon itself for a CPU code of another architecture.
TEST(ArmNeonLookupDeathTest, WrapperNeedsFeaturesTheCpuLacks) {
  struct Case {
    int32_t cpu;
    int type;
    const char *wrapper;
    const char *missing;
  };
  const Case cases[] = {
      {kArmv7a, 0, "zelto_armneon_vfma_f32", "+vfp4"},
      {kArmThumb2, 0, "zelto_armneon_vfmsq_f32", "+vfp4"},
      {kArmv7a, 0, "zelto_armneon_vld1_f16", "+fp16"},
      {kArmThumb2, 0, "zelto_armneon_vst1q_f16", "+fp16"},
      {kArmv8a, 2, "zelto_arm64_vaddh_f16", "+fullfp16"},
      {kArmv8a, 2, "zelto_arm64_vmul_n_f16", "+fullfp16"},
      {kArmv8a, 2, "zelto_arm64_vdot_u32", "+dotprod"},
      {kArmv8a, 2, "zelto_arm64_vaeseq_u8", "+aes"},
      {kArmv8a, 2, "zelto_arm64_vsha256hq_u32", "+sha2"},
      {kArmv8a, 2, "zelto_arm64___crc32cd", "+crc"},
      {kArmv8a, 2, "zelto_arm64_vqrdmlahh_s16", "+rdm"},
      {kArmv9a, 2, "zelto_arm64_vaesmcq_u8", "+aes"},
      {kArmv9a, 2, "zelto_arm64_vsha1h_u32", "+sha2"},
  };
  for (const Case &c : cases)
    EXPECT_DEATH(FinalizeDeclaration(c.cpu, c.type, c.wrapper),
                 "LLVM ERROR: Arm Neon function `" + std::string(c.wrapper) +
                     "` needs the target features \\" + c.missing + ", which CPU `" +
                     zelto::GetTargetCpuName(static_cast<uint32_t>(c.cpu)).str() + "` lacks")
        << c.wrapper << " for cpu " << c.cpu;
  EXPECT_DEATH(FinalizeDeclaration(kX64Sse4, 0, "zelto_armneon_vadd_s8", "", kX64Linux),
               "LLVM ERROR: Arm Neon function `zelto_armneon_vadd_s8` needs the target features "
               "\\+neon, which CPU `x64_sse4` lacks");
}

// The CPU codes that have a feature take its wrappers.
TEST(ArmNeonLookup, CpuCodesWithTheFeaturesTakeTheWrappers) {
  struct Case {
    int32_t cpu;
    const char *wrapper;
  };
  const Case cases[] = {
      {kArmv8aHalfFp, "zelto_arm64_vaddh_f16"}, {kArmv8aHalfFp, "zelto_arm64_vaeseq_u8"},
      {kArmv8aHalfFp, "zelto_arm64_vsha1h_u32"}, {kArmv8aHalfFp, "zelto_arm64_vqrdmlahh_s16"},
      {kArmv9a, "zelto_arm64_vaddh_f16"},        {kArmv9a, "zelto_arm64_vdot_u32"},
      {kArmv9a, "zelto_arm64___crc32cd"},        {kArmv9a, "zelto_arm64_vqrdmlahh_s16"},
      {kArmv8a, "zelto_arm64_vcvt_f16_f32"},     {kArmv8a, "zelto_arm64_vrndns_f32"},
  };
  for (const Case &c : cases) {
    NeonModule neon(c.cpu);
    llvm::Function *declaration = neon.DeclareWrapper(2, c.wrapper);
    EXPECT_EQ(zelto::MissingArmNeonTargetFeatures(*neon.Wrapper(2, c.wrapper), neon.record()), "")
        << c.wrapper << " for cpu " << c.cpu;
    neon.Finalize();
    EXPECT_FALSE(declaration->isDeclaration()) << c.wrapper << " for cpu " << c.cpu;
  }
}

} // namespace
