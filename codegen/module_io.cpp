#include "codegen/module_io.h"

#include "codegen/callback_streams.h"
#include "codegen/target_machine.h"

#include <llvm/Bitcode/BitcodeWriter.h>
#include <llvm/IR/DebugInfo.h>
#include <llvm/IR/DiagnosticInfo.h>
#include <llvm/IR/DiagnosticPrinter.h>
#include <llvm/IR/LLVMContext.h>
#include <llvm/IR/LegacyPassManager.h>
#include <llvm/IR/Metadata.h>
#include <llvm/IR/Module.h>
#include <llvm/IR/Verifier.h>
#include <llvm/IRReader/IRReader.h>
#include <llvm/Support/MemoryBuffer.h>
#include <llvm/Support/SourceMgr.h>
#include <llvm/Target/TargetMachine.h>

#include <memory>
#include <string>

namespace zelto {
namespace {

struct ReadModuleErrorSink {
  void *user;
  ZeltoMessageCallback error;
};

void ReadModuleDiagnosticHandler(const llvm::DiagnosticInfo *info, void *context) {
  auto *sink = static_cast<ReadModuleErrorSink *>(context);
  std::string text;
  llvm::raw_string_ostream out(text);
  llvm::DiagnosticPrinterRawOStream printer(out);
  info->print(printer);
  if (sink->error)
    sink->error(sink->user, text.data(), text.size());
}

void EmitFile(llvm::TargetMachine &targetMachine, llvm::Module &module,
              llvm::raw_pwrite_stream &out, llvm::CodeGenFileType kind) {
  llvm::legacy::PassManager passes;
  // A target that cannot emit this kind leaves the pass manager empty: nothing is written.
  targetMachine.addPassesToEmitFile(passes, out, /*DwoOut=*/nullptr, kind,
                                    /*DisableVerify=*/true);
  passes.run(module);
  out.flush();
}

// The "Debug Info Version" module flag, read without trusting the module: it has not been
// verified yet, and llvm::Module::getModuleFlag assumes well-formed flags.
unsigned DebugInfoVersionOf(const llvm::Module &module) {
  const llvm::NamedMDNode *flags = module.getModuleFlagsMetadata();
  if (!flags)
    return 0;
  for (const llvm::MDNode *flag : flags->operands()) {
    if (flag->getNumOperands() < 3)
      continue;
    auto *key = llvm::dyn_cast_or_null<llvm::MDString>(flag->getOperand(1));
    if (!key || key->getString() != "Debug Info Version")
      continue;
    if (auto *value = llvm::mdconst::dyn_extract_or_null<llvm::ConstantInt>(flag->getOperand(2)))
      return value->getZExtValue();
    return 0;
  }
  return 0;
}

// The debug-information upgrade of LLVM's readers, which the start-up turns off there
// (theirs ends the process on a broken module), done here with a broken module reported
// and dropped: a module of the current debug metadata version must verify; debug
// information that is broken, or of another version, is stripped with a warning.
std::unique_ptr<llvm::Module> UpgradeDebugInfoOrReject(std::unique_ptr<llvm::Module> module,
                                                       void *user,
                                                       ZeltoMessageCallback error) {
  const unsigned version = DebugInfoVersionOf(*module);
  if (version == llvm::DEBUG_METADATA_VERSION) {
    std::string problems;
    llvm::raw_string_ostream out(problems);
    bool brokenDebugInfo = false; // only the debug information: stripped below
    if (llvm::verifyModule(*module, &out, &brokenDebugInfo)) {
      if (error)
        error(user, problems.data(), problems.size());
      return nullptr;
    }
    if (!brokenDebugInfo)
      return module;
    module->getContext().diagnose(llvm::DiagnosticInfoIgnoringInvalidDebugMetadata(*module));
  }
  if (llvm::StripDebugInfo(*module) && version != llvm::DEBUG_METADATA_VERSION)
    module->getContext().diagnose(llvm::DiagnosticInfoDebugMetadataVersion(*module, version));
  return module;
}

} // namespace

llvm::Module *ReadModule(llvm::LLVMContext &context, const char *data, size_t size, void *user,
                         ZeltoMessageCallback error) {
  ReadModuleErrorSink sink{user, error};
  context.setDiagnosticHandlerCallBack(ReadModuleDiagnosticHandler, &sink,
                                       /*RespectFilters=*/false);
  // The IR lexer reads up to a terminating zero, which the client's block need not have:
  // parse a terminated copy.
  std::unique_ptr<llvm::MemoryBuffer> buffer = llvm::MemoryBuffer::getMemBufferCopy(
      llvm::StringRef(data, data ? size : 0), "load_module_from_memory");
  llvm::SMDiagnostic diagnostic;
  std::unique_ptr<llvm::Module> module = llvm::parseIR(*buffer, diagnostic, context);
  if (!module) {
    if (error) {
      const std::string message = diagnostic.getMessage().str();
      error(user, message.data(), message.size());
    }
  } else {
    module = UpgradeDebugInfoOrReject(std::move(module), user, error);
  }
  context.setDiagnosticHandlerCallBack(nullptr, nullptr);
  return module.release();
}

void WriteModuleObject(const TargetMachineRecord &record, llvm::Module &module, void *user,
                       ZeltoWriteCallback write, ZeltoPositionedWriteCallback positionedWrite) {
  llvm::TargetMachine *targetMachine = record.targetMachine;
  if (!targetMachine)
    return;
  module.setTargetTriple(targetMachine->getTargetTriple());
  module.setDataLayout(targetMachine->createDataLayout());
  CallbackPwriteStream out(write, positionedWrite, user);
  out.SetBufferSize(16384);
  EmitFile(*targetMachine, module, out, llvm::CodeGenFileType::ObjectFile);
}

void PrintModuleAssembly(const TargetMachineRecord &record, bool verbose,
                         llvm::Module &module, void *user, ZeltoWriteCallback write) {
  llvm::TargetMachine *targetMachine = record.targetMachine;
  if (!targetMachine)
    return;
  CallbackAssemblyStream out(write, user);
  targetMachine->Options.MCOptions.AsmVerbose = verbose;
  EmitFile(*targetMachine, module, out, llvm::CodeGenFileType::AssemblyFile);
}

void WriteModuleBitcode(const llvm::Module &module, void *user, ZeltoWriteCallback write) {
  CallbackOutputStream out(write, user);
  llvm::WriteBitcodeToFile(module, out, /*ShouldPreserveUseListOrder=*/false,
                           /*Index=*/nullptr, /*GenerateHash=*/false);
  out.flush();
}

void PrintModuleText(const llvm::Module &module, void *user, ZeltoWriteCallback write) {
  CallbackOutputStream out(write, user);
  module.print(out, /*AAW=*/nullptr, /*ShouldPreserveUseListOrder=*/false,
               /*IsForDebug=*/false);
  out.flush();
}

} // namespace zelto
