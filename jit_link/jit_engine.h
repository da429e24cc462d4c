// The just-in-time engine: MCJIT over a target machine made for it, with the lazy symbol
// resolver and the listener of loaded functions.
#pragma once

#include "jit_link/jit_code_listing.h"
#include "jit_link/jit_event_listener.h"

#include <llvm/ExecutionEngine/ExecutionEngine.h>
#include <llvm/IR/Module.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace zelto {

struct CompilerContext;
struct TargetMachineRecord;

struct JitRecord {
  std::unique_ptr<llvm::ExecutionEngine> engine;
  std::unique_ptr<JitEventListener> listener;
  // The client's modules handed to the engine (which owns them), in order.
  std::vector<llvm::Module *> modules;

  // The engine goes first: it still reports freed objects to the listener.
  ~JitRecord() {
    engine.reset();
    listener.reset();
  }
};

// Takes the record's target machine over (the record keeps reading it). Fatal error when
// the engine cannot be created.
JitRecord *CreateJit(CompilerContext &context, TargetMachineRecord &record);
void DestroyJit(JitRecord *jit);

// Hands the module to the engine. Fatal error when the module is not bound to a target.
void RegisterJitModule(JitRecord &jit, llvm::Module *module);

// Stores address into the pointer global named name + "_Ptr"; nothing happens when no
// registered module defines that global.
void RegisterJitExternalFunction(JitRecord &jit, llvm::StringRef name, void *address);

// The machine-code address of the module's function, or 0 when it has none of that name.
// With a log callback, the code of the functions loaded so far is listed.
uint64_t CompileJitFunction(JitRecord &jit, const llvm::Module &module, llvm::StringRef name,
                            JitLogCallback log);

} // namespace zelto
