#include "jit_link/jit_engine.h"

#include "context/compiler_context.h"
#include "context/fatal_error.h"
#include "jit_link/jit_symbol_resolver.h"
#include "codegen/target_machine.h"

#include <llvm/ExecutionEngine/MCJIT.h>
#include <llvm/IR/GlobalVariable.h>
#include <llvm/Target/TargetMachine.h>

#include <string>

namespace zelto {

JitRecord *CreateJit(CompilerContext &context, TargetMachineRecord &record) {
  llvm::TargetMachine *targetMachine = HandTargetMachineToEngine(record);
  if (!targetMachine)
    ReportFatalError("Unable to create the just-in-time engine: the target machine record "
                     "holds no target machine");
  auto root = std::make_unique<llvm::Module>("RootModule", context.llvmContext);
  root->setTargetTriple(targetMachine->getTargetTriple());
  root->setDataLayout(targetMachine->createDataLayout());

  std::string error;
  llvm::EngineBuilder builder(std::move(root));
  builder.setEngineKind(llvm::EngineKind::JIT).setErrorStr(&error);
  // The engine owns the target machine from here on, also when it cannot be created.
  llvm::ExecutionEngine *engine = builder.create(targetMachine);
  if (!engine) {
    record.targetMachine = nullptr;
    ReportFatalError("Unable to create the just-in-time engine: " + error);
  }

  auto *jit = new JitRecord;
  jit->engine.reset(engine);
  jit->engine->InstallLazyFunctionCreator(ResolveMissingJitSymbol);
  jit->listener = std::make_unique<JitEventListener>();
  jit->engine->RegisterJITEventListener(jit->listener.get());
  return jit;
}

void DestroyJit(JitRecord *jit) { delete jit; }

void RegisterJitModule(JitRecord &jit, llvm::Module *module) {
  if (module->getTargetTriple().empty())
    ReportFatalError("The specified module must be attached to a TargetMachine via "
                     "zelto_SetTargetMachineForModule");
  // Each registered module keeps its own copy of a link-once function, so two modules that
  // define the same one do not clash in the engine.
  for (llvm::Function &function : *module)
    if (function.hasLinkOnceODRLinkage())
      function.setLinkage(llvm::GlobalValue::InternalLinkage);
  jit.engine->addModule(std::unique_ptr<llvm::Module>(module));
  jit.modules.push_back(module);
  llvm::TargetMachine *targetMachine = jit.engine->getTargetMachine();
  module->setTargetTriple(targetMachine->getTargetTriple());
  module->setDataLayout(targetMachine->createDataLayout());
}

void RegisterJitExternalFunction(JitRecord &jit, llvm::StringRef name, void *address) {
  const std::string pointerName = (name + "_Ptr").str();
  // Asking the engine for a name that no module defines ends in the unresolved-symbol
  // path, which is fatal: an unknown name must change nothing instead.
  bool defined = false;
  for (llvm::Module *module : jit.modules)
    if (llvm::GlobalValue *global = module->getNamedValue(pointerName))
      defined |= !global->isDeclaration();
  if (!defined)
    return;
  uint64_t slot = jit.engine->getGlobalValueAddress(pointerName);
  if (slot)
    *reinterpret_cast<void **>(static_cast<uintptr_t>(slot)) = address;
}

uint64_t CompileJitFunction(JitRecord &jit, const llvm::Module &module, llvm::StringRef name,
                            JitLogCallback log) {
  if (!module.getFunction(name))
    return 0;
  uint64_t address = jit.engine->getFunctionAddress(name.str());
  if (log)
    ListJitCode(jit.listener->functions(), address, log);
  return address;
}

} // namespace zelto
