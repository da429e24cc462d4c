#include "context/damaged_contexts.h"

#include "context/compiler_context.h"

#include <llvm/IR/Module.h>
#include <llvm/Target/TargetMachine.h>

#include <mutex>
#include <set>
#include <vector>

namespace zelto {
namespace {

std::mutex DamagedMutex;
// Contexts and target machines. These lists are never destroyed, not even at exit: what was
// abandoned stays reachable from them, not lost, only never released.
std::set<const void *> &DamagedContexts = *new std::set<const void *>;
std::vector<const void *> &Abandoned = *new std::vector<const void *>;

bool IsDamaged(const void *object) { return DamagedContexts.count(object) != 0; }

} // namespace

void MarkContextDamaged(const llvm::LLVMContext &context) {
  std::lock_guard<std::mutex> lock(DamagedMutex);
  DamagedContexts.insert(&context);
}

void MarkTargetMachineDamaged(const llvm::TargetMachine &targetMachine) {
  std::lock_guard<std::mutex> lock(DamagedMutex);
  DamagedContexts.insert(&targetMachine);
}

void DestroyModuleUnlessDamaged(llvm::Module *module) {
  if (!module)
    return;
  {
    std::lock_guard<std::mutex> lock(DamagedMutex);
    if (IsDamaged(&module->getContext())) {
      Abandoned.push_back(module);
      return;
    }
  }
  delete module;
}

void DestroyCompilerContextUnlessDamaged(CompilerContext *context) {
  if (!context)
    return;
  {
    std::lock_guard<std::mutex> lock(DamagedMutex);
    if (IsDamaged(&context->llvmContext)) {
      // Never released, so its address stays taken and the mark stays true of it alone.
      Abandoned.push_back(context);
      return;
    }
  }
  delete context;
}

void DestroyTargetMachineUnlessDamaged(llvm::TargetMachine *targetMachine) {
  if (!targetMachine)
    return;
  {
    std::lock_guard<std::mutex> lock(DamagedMutex);
    if (IsDamaged(targetMachine)) {
      Abandoned.push_back(targetMachine);
      return;
    }
  }
  delete targetMachine;
}

} // namespace zelto
