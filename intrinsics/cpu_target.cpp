/*
 * Records and reads the CPU code of a module, classifies codes by number range, and folds an i1
 * vector into one i1. The module flag and the function tag share one metadata name but live in
 * different places, so neither is visible to a reader of the other.
 */
#include "intrinsics/cpu_target.h"

#include "context/fatal_error.h"

#include <llvm/IR/Constants.h>
#include <llvm/IR/Function.h>
#include <llvm/IR/Metadata.h>
#include <llvm/IR/Module.h>

#include <iterator>

namespace zelto {

void TagFunctionWithTargetMeta(llvm::Function &function) {
  // The node is empty because only its presence counts. addMetadata appends, so tagging a function
  // twice leaves two attachments.
  function.addMetadata(kTargetMetaName, *llvm::MDTuple::get(function.getContext(), {}));
}

int32_t GetModuleTargetCpu(const llvm::Module &module) {
  auto *flag =
      llvm::mdconst::dyn_extract_or_null<llvm::ConstantInt>(module.getModuleFlag(kTargetMetaName));
  // An unbound module has no CPU to answer with; stop clearly rather than read through null.
  if (!flag)
    ReportFatalError("Module has no target CPU: bind it with zelto_SetTargetMachineForModule "
                     "first");
  return static_cast<int32_t>(flag->getValue().zextOrTrunc(32).getZExtValue());
}

llvm::StringRef GetTargetCpuName(uint32_t code) {
  static const char *const names[] = {"auto",   "x86_sse2",   "x86_sse4",      "x64_sse2",
                                      "x64_sse4", "avx",      "avx2",          "wasm32",
                                      "armv7a", "armv8a",     "arm_thumb2",    "armv8a_halffp",
                                      "armv9a", "wasm64"};
  // The code is unsigned, so a negative CPU code cast to it becomes a huge number and gets the
  // empty name.
  return code < std::size(names) ? names[code] : "";
}

bool IsX86TargetCpu(uint32_t code) { return code == 1 || code == 2; }
bool IsX64TargetCpu(uint32_t code) { return code >= 3 && code <= 6; }
// This range includes the AArch64 codes; 32-bit Arm is what passes here and fails
// IsAArch64TargetCpu, namely 8 and 10.
bool IsArmTargetCpu(uint32_t code) { return code >= 8 && code <= 12; }
bool IsAArch64TargetCpu(uint32_t code) { return code == 9 || code == 11 || code == 12; }

llvm::Value *OrReduceMask(llvm::IRBuilderBase &builder, llvm::Value *mask) {
  const unsigned lanes = llvm::cast<llvm::FixedVectorType>(mask->getType())->getNumElements();
  // Up to three lanes are joined by hand: three lanes give (m0 | m1) | m2, and a single lane is
  // returned as extracted.
  if (lanes > 3)
    return builder.CreateOrReduce(mask);
  llvm::Value *any = builder.CreateExtractElement(mask, uint64_t(0));
  for (unsigned lane = 1; lane < lanes; ++lane)
    any = builder.CreateOr(any, builder.CreateExtractElement(mask, uint64_t(lane)));
  return any;
}

} // namespace zelto
