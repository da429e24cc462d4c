// The compilation context: an LLVM context and the embedded bitcode modules loaded into it.
#pragma once

#include <llvm/IR/LLVMContext.h>
#include <llvm/IR/Module.h>

#include <memory>

namespace zelto {

struct CompilerContext {
  // First member: the record's address is its LLVM context's address, so code that holds
  // only a module or a function reaches the record through GetCompilerContext.
  llvm::LLVMContext llvmContext;
  std::unique_ptr<llvm::Module> sharedModule;
  std::unique_ptr<llvm::Module> armNeonModules[3];

  ~CompilerContext();
};

inline CompilerContext &GetCompilerContext(llvm::LLVMContext &context) {
  return *reinterpret_cast<CompilerContext *>(&context);
}

// Runs the process-wide start-up (once) and makes a new context.
CompilerContext *CreateCompilerContext();

// The embedded modules, read lazily on first request and owned by the context.
llvm::Module *LoadSharedModule(CompilerContext &context);
llvm::Module *GetArmNeonModule(CompilerContext &context, int type);

} // namespace zelto
