/*
 * Prepares a module for code generation by recording the CPU code and, on some platforms, a PIC
 * level as module flags, then copying triple and data layout from the LLVM target machine.
 */
#include "codegen/binding.h"

#include "intrinsics/cpu_target.h"
#include "codegen/target_machine.h"

#include <llvm/IR/Module.h>
#include <llvm/Target/TargetMachine.h>

namespace zelto {

void SetTargetMachineForModule(llvm::Module &module, const TargetMachineRecord &record) {
  // addModuleFlag appends without looking for the key, and LLVM's verifier rejects duplicate
  // flags.
  if (!module.getModuleFlag(kTargetMetaName))
    module.addModuleFlag(llvm::Module::Override, kTargetMetaName,
                         static_cast<uint32_t>(record.cpu));
  const bool needsPic = record.platform == 5 || record.platform == 16 ||
                        (record.platform == 3 && record.cpu == kCpuArmv7a);
  if (needsPic && !module.getModuleFlag("PIC Level"))
    module.setPICLevel(llvm::PICLevel::BigPIC);
  // Without a target machine, the module keeps its triple and layout.
  if (const llvm::TargetMachine *targetMachine = record.targetMachine) {
    module.setTargetTriple(targetMachine->getTargetTriple());
    module.setDataLayout(targetMachine->createDataLayout());
  }
}

} // namespace zelto
