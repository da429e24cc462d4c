// Reading modules from memory. LLVM's bitcode reader trusts its input: malformed bitcode can
// crash it, abort it or make it allocate without bound. The reader here screens the
// bitstream first, then parses bitcode once in a private context with any failure
// contained, and only a parse that completed there is repeated in the client's context.
#include "codegen/module_io.h"

#include "codegen/bitcode_screening.h"
#include "context/contained_run.h"
#include "context/damaged_contexts.h"

#include <llvm/Bitcode/BitcodeReader.h>
#include <llvm/IR/DebugInfo.h>
#include <llvm/IR/DiagnosticInfo.h>
#include <llvm/IR/DiagnosticPrinter.h>
#include <llvm/IR/LLVMContext.h>
#include <llvm/IR/Metadata.h>
#include <llvm/IR/Module.h>
#include <llvm/IR/Verifier.h>
#include <llvm/IRReader/IRReader.h>
#include <llvm/Support/MemoryBuffer.h>
#include <llvm/Support/SourceMgr.h>
#include <llvm/Support/raw_ostream.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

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

void Report(void *user, ZeltoMessageCallback error, const std::string &message) {
  if (error)
    error(user, message.data(), message.size());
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
      Report(user, error, problems);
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

// Parse, report and upgrade: what one read does in a context whose diagnostics go to the
// error callback.
std::unique_ptr<llvm::Module> ParseModule(const llvm::MemoryBuffer &buffer,
                                          llvm::LLVMContext &context, void *user,
                                          ZeltoMessageCallback error) {
  llvm::SMDiagnostic diagnostic;
  std::unique_ptr<llvm::Module> module = llvm::parseIR(buffer.getMemBufferRef(), diagnostic,
                                                       context);
  if (!module) {
    // The message alone, without the buffer name, line or column.
    Report(user, error, diagnostic.getMessage().str());
    return nullptr;
  }
  return UpgradeDebugInfoOrReject(std::move(module), user, error);
}

// Contexts that could not be destroyed after their parse failed inside LLVM: never touched
// again. Kept here, they stay reachable.
std::mutex AbandonedContextsMutex;
std::vector<llvm::LLVMContext *> AbandonedContexts;

void AbandonContext(llvm::LLVMContext *context) {
  std::lock_guard<std::mutex> lock(AbandonedContextsMutex);
  AbandonedContexts.push_back(context);
}

// Parses bitcode in a private context, with every failure inside LLVM contained. Empty when
// the parse ran to its end (whether or not it gave a module); else what went wrong.
std::string TrialParse(const llvm::MemoryBuffer &buffer) {
  auto *context = new llvm::LLVMContext;
  context->setDiagnosticHandlerCallBack([](const llvm::DiagnosticInfo *, void *) {}, nullptr);
  ContainedOutcome outcome;
  {
    [[maybe_unused]] LeaksOfFailedWorkIgnored leaksIgnored;
    outcome = RunContained([&] { ParseModule(buffer, *context, nullptr, nullptr); });
  }
  if (!outcome.completed()) {
    // What the failed parse built is released with the context, as after one of the
    // reader's own errors; should that fail too, the rest is abandoned.
    [[maybe_unused]] LeaksOfFailedWorkIgnored leaksIgnored;
    if (!RunContained([&] { delete context; }).completed())
      AbandonContext(context);
    return outcome.describe("Reading the bitcode");
  }
  delete context;
  return "";
}

} // namespace

llvm::Module *ReadModule(llvm::LLVMContext &context, const char *data, size_t size, void *user,
                         ZeltoMessageCallback error) {
  // The IR lexer reads up to a terminating zero, which the client's block need not have:
  // parse a terminated copy.
  std::unique_ptr<llvm::MemoryBuffer> buffer = llvm::MemoryBuffer::getMemBufferCopy(
      llvm::StringRef(data, data ? size : 0), "load_module_from_memory");
  const llvm::StringRef bytes = buffer->getBuffer();
  if (llvm::isBitcode(bytes.bytes_begin(), bytes.bytes_end())) {
    std::string problem = ScreenBitcode(bytes);
    if (problem.empty())
      problem = TrialParse(*buffer);
    if (!problem.empty()) {
      Report(user, error, problem);
      return nullptr;
    }
  }

  ReadModuleErrorSink sink{user, error};
  context.setDiagnosticHandlerCallBack(ReadModuleDiagnosticHandler, &sink,
                                       /*RespectFilters=*/false);
  std::unique_ptr<llvm::Module> module;
  // Bitcode that got here parses to the end; text has its own, careful parser. Should either
  // fail inside LLVM all the same, what it built is in the client's context, which is then
  // abandoned rather than destroyed.
  ContainedOutcome outcome =
      RunContained([&] { module = ParseModule(*buffer, context, user, error); });
  context.setDiagnosticHandlerCallBack(nullptr, nullptr);
  if (!outcome.completed()) {
    MarkContextDamaged(context);
    (void)module.release();
    Report(user, error, outcome.describe("Reading the module"));
    return nullptr;
  }
  return module.release();
}

} // namespace zelto
