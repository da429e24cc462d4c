#include "codegen/finalize.h"

#include "intrinsics/exact_floating_point.h"
#include "intrinsics/intrinsic_provider.h"
#include "codegen/target_machine.h"

#include <llvm/IR/FMF.h>
#include <llvm/IR/Function.h>
#include <llvm/IR/InstIterator.h>
#include <llvm/IR/Instructions.h>
#include <llvm/IR/Module.h>

namespace zelto {
namespace {

constexpr int32_t kPlatformMacOS = 1;

bool TakesFloatModeFlags(const llvm::Instruction &instruction) {
  switch (instruction.getOpcode()) {
  case llvm::Instruction::FAdd:
  case llvm::Instruction::FSub:
  case llvm::Instruction::FMul:
  case llvm::Instruction::FDiv:
  case llvm::Instruction::FRem:
  case llvm::Instruction::FCmp:
    return true;
  case llvm::Instruction::Call:
    // Struct- and array-valued calls are left alone even where LLVM would take flags.
    return llvm::cast<llvm::CallInst>(instruction)
        .getFunctionType()
        ->getReturnType()
        ->getScalarType()
        ->isFloatingPointTy();
  default:
    return false;
  }
}

} // namespace

void SetFloatModeFastMathFlags(llvm::Module &module, int32_t floatMode) {
  if (static_cast<uint32_t>(floatMode) < 2)
    return;
  const bool fast = floatMode == 3;
  llvm::FastMathFlags flags;
  if (fast)
    flags.setFast();
  const unsigned exact = GetExactFloatingPointKind(module.getContext());
  for (llvm::Function &function : module) {
    // The system's exact math code is never relaxed; the other modes only clear flags.
    if (fast && IsMarkedExactFloatingPoint(function, exact))
      continue;
    for (llvm::Instruction &instruction : llvm::instructions(function))
      if (TakesFloatModeFlags(instruction) &&
          !(fast && IsMarkedExactFloatingPoint(instruction, exact)))
        instruction.copyFastMathFlags(flags);
  }
}

void FinalizeModule(llvm::Module &module, const TargetMachineRecord &record,
                    const IntrinsicProvider &provider) {
  // Appending to the function list keeps the iterator valid, so declarations the provider
  // adds on the way are reached too.
  for (auto it = module.begin(); it != module.end(); ++it) {
    if (it->isDeclaration())
      OfferToIntrinsicProvider(provider, *it, record, /*finalising=*/true);
  }

  SetFloatModeFastMathFlags(module, record.floatMode);

  for (llvm::Function &function : module) {
    if (function.isDeclaration())
      continue;
    if (record.platform == kPlatformMacOS)
      function.addFnAttr("no-jump-tables", "true");
    function.addFnAttr("frame-pointer", "all");
  }
}

void FinalizeModule(llvm::Module &module, const TargetMachineRecord &record) {
  FinalizeModule(module, record, kIntrinsicProvider);
}

} // namespace zelto
