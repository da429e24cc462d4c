#include "intrinsics/arm_neon_lookup.h"

#include "codegen/target_machine.h"
#include "context/compiler_context.h"
#include "context/fatal_error.h"
#include "context/function_cloning.h"
#include "intrinsics/cpu_target.h"

#include <llvm/ADT/SmallVector.h>
#include <llvm/IR/Function.h>
#include <llvm/IR/InstrTypes.h>
#include <llvm/IR/Module.h>
#include <llvm/MC/MCSubtargetInfo.h>
#include <llvm/Support/raw_ostream.h>
#include <llvm/Target/TargetMachine.h>

#include <string>

namespace zelto {
namespace {

bool HasFeature(const llvm::MCSubtargetInfo &subtarget, llvm::StringRef feature) {
  for (const llvm::SubtargetFeatureKV &known : subtarget.getAllProcessorFeatures())
    if (feature == known.Key)
      return subtarget.getFeatureBits().test(known.Value);
  return false; // a feature of another architecture
}

std::string TypeText(const llvm::Type *type) {
  std::string text;
  llvm::raw_string_ostream out(text);
  type->print(out);
  return text;
}

// A call whose convention differs from its callee's is undefined behaviour, which the
// optimiser turns into unreachable code: the direct calls change with the function.
void SetCallingConvOfFunctionAndCalls(llvm::Function &function, llvm::CallingConv::ID convention) {
  function.setCallingConv(convention);
  for (llvm::User *user : function.users())
    if (auto *call = llvm::dyn_cast<llvm::CallBase>(user))
      if (call->getCalledOperand() == &function &&
          call->getFunctionType() == function.getFunctionType())
        call->setCallingConv(convention);
}

} // namespace

bool IsArmNeonWrapperName(llvm::StringRef name) {
  return name.starts_with(kArmNeonWrapperPrefix) || name.starts_with(kArm64WrapperPrefix);
}

std::string MissingArmNeonTargetFeatures(const llvm::Function &wrapper,
                                         const TargetMachineRecord &record) {
  if (!record.targetMachine || !record.targetMachine->getMCSubtargetInfo())
    return {};
  const llvm::MCSubtargetInfo &subtarget = *record.targetMachine->getMCSubtargetInfo();
  llvm::SmallVector<llvm::StringRef, 8> features;
  wrapper.getFnAttribute("target-features").getValueAsString().split(features, ',', -1, false);
  std::string missing;
  for (llvm::StringRef feature : features) {
    if (!feature.starts_with("+") || HasFeature(subtarget, feature.drop_front()))
      continue;
    if (!missing.empty())
      missing += ",";
    missing += feature.str();
  }
  return missing;
}

bool LookupArmNeonFunction(llvm::Function &declaration, const TargetMachineRecord &record,
                           bool /*finalising*/) {
  // A prefix test: a name that merely contains a prefix is an ordinary declaration.
  const std::string name = declaration.getName().str();
  if (!IsArmNeonWrapperName(name))
    return false;

  CompilerContext &context = GetCompilerContext(declaration.getContext());
  const bool aarch64 = IsAArch64TargetCpu(static_cast<uint32_t>(record.cpu));
  llvm::Function *wrapper = GetArmNeonModule(context, aarch64 ? 1 : 0)->getFunction(name);
  if ((!wrapper || wrapper->isDeclaration()) && aarch64)
    wrapper = GetArmNeonModule(context, 2)->getFunction(name);
  if (!wrapper || wrapper->isDeclaration())
    ReportFatalError("Unable to find Arm Neon function `" + name + "`");

  // Copying a body into a declaration of another type would build invalid IR.
  if (wrapper->getFunctionType() != declaration.getFunctionType())
    ReportFatalError("Arm Neon function `" + name + "` is declared as " +
                     TypeText(declaration.getFunctionType()) + " but the wrapper is " +
                     TypeText(wrapper->getFunctionType()));
  // Inlined into code for a CPU without them, the wrapper's instructions could not be
  // selected.
  const std::string missing = MissingArmNeonTargetFeatures(*wrapper, record);
  if (!missing.empty())
    ReportFatalError("Arm Neon function `" + name + "` needs the target features " + missing +
                     ", which CPU `" + GetTargetCpuName(static_cast<uint32_t>(record.cpu)) +
                     "` lacks");

  CloneFunctionInto(const_cast<TargetMachineRecord *>(&record), declaration, *wrapper,
                    /*markTargetMeta=*/false);
  declaration.setLinkage(llvm::GlobalValue::InternalLinkage);
  declaration.setVisibility(llvm::GlobalValue::DefaultVisibility);
  declaration.setDLLStorageClass(llvm::GlobalValue::DefaultStorageClass);
  declaration.setDSOLocal(true);
  // The copy is private to this object: a COMDAT group of its name could let the linker
  // drop it in favour of another object's.
  declaration.setComdat(nullptr);
  declaration.addFnAttr(llvm::Attribute::AlwaysInline);
  SetCallingConvOfFunctionAndCalls(declaration, llvm::CallingConv::C);
  return true;
}

} // namespace zelto
