// Copying a function's signature and stripping a function's body.
#include "context/function_settings.h"

#include <llvm/ADT/SmallVector.h>
#include <llvm/IR/Function.h>
#include <llvm/IR/LLVMContext.h>
#include <llvm/IR/Module.h>
#include <llvm/Support/raw_ostream.h>

#include <utility>

namespace zelto {

void DumpFunction(const llvm::Function &function) { function.print(llvm::errs()); }

void DeleteFunctionBody(llvm::Function &function) {
  // LLVM drops every attachment with the body; the system's own ("zelto.index.meta", the
  // per-CPU tag, ...) describe the function and are read by later passes. A subprogram
  // describes a definition, so it goes.
  llvm::SmallVector<std::pair<unsigned, llvm::MDNode *>, 8> attachments;
  function.getAllMetadata(attachments);
  function.deleteBody();
  for (const auto &[kind, node] : attachments)
    if (kind != llvm::LLVMContext::MD_dbg)
      function.addMetadata(kind, *node);
  // A declaration may not be in a COMDAT (link-once definitions get one).
  function.setComdat(nullptr);
}

llvm::Function *CopyFunctionSignature(const llvm::Function &function, llvm::StringRef newName) {
  llvm::Module &module = *const_cast<llvm::Module *>(function.getParent());
  auto *copy = llvm::Function::Create(function.getFunctionType(), function.getLinkage(),
                                      module.getDataLayout().getProgramAddressSpace(), newName,
                                      &module);
  copy->setAttributes(function.getAttributes());
  llvm::SmallVector<std::pair<unsigned, llvm::MDNode *>, 8> attachments;
  function.getAllMetadata(attachments);
  for (const auto &[kind, node] : attachments)
    copy->addMetadata(kind, *node);
  for (auto [from, to] : llvm::zip(function.args(), copy->args()))
    to.setName(from.getName());
  copy->setCallingConv(llvm::CallingConv::C);
  return copy;
}

} // namespace zelto
