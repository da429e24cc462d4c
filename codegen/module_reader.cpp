// Reading modules from memory. LLVM's bitcode reader trusts its input: malformed bitcode can
// crash it, abort it or make it allocate without bound. The reader here screens the
// bitstream first, then parses the input (bitcode or text) in a private context with any
// failure contained; the module it gives is handed to the client's context as bitcode that
// LLVM's writer wrote, the reader's well-trodden path.
#include "codegen/module_io.h"

#include "codegen/bitcode_screening.h"
#include "context/contained_run.h"
#include "context/damaged_contexts.h"

#include <llvm/Bitcode/BitcodeReader.h>
#include <llvm/Bitcode/BitcodeWriter.h>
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
#include <llvm/Support/Error.h>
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

// The name the client's block has as a buffer, and its module as an identifier.
constexpr const char kReadBufferName[] = "load_module_from_memory";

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
// again. Kept here (a list never destroyed, not even at exit), they stay reachable.
std::mutex AbandonedContextsMutex;
std::vector<llvm::LLVMContext *> &AbandonedContexts = *new std::vector<llvm::LLVMContext *>;

void AbandonContext(llvm::LLVMContext *context) {
  std::lock_guard<std::mutex> lock(AbandonedContextsMutex);
  AbandonedContexts.push_back(context);
}

// What the read in the private context gives: the module as LLVM's writer writes it, or
// why there is none.
struct PrivateRead {
  llvm::SmallVector<char, 0> bitcode;
  bool read = false;   // a module came out (and went into the bitcode)
  std::string failure; // a failure inside LLVM, for the client
};

// Parses bitcode in a private context, reporting to the client what a read reports, and
// writes the module out. Every failure inside LLVM is contained; what the failed work built
// is released with the context, as after one of the reader's own errors, and should that
// fail too, it is abandoned.
PrivateRead ReadPrivately(const llvm::MemoryBuffer &buffer, ReadModuleErrorSink &sink) {
  PrivateRead result;
  auto *context = new llvm::LLVMContext;
  context->setDiagnosticHandlerCallBack(ReadModuleDiagnosticHandler, &sink,
                                        /*RespectFilters=*/false);
  ContainedOutcome outcome;
  {
    [[maybe_unused]] LeaksOfFailedWorkIgnored leaksIgnored;
    outcome = RunContained([&] {
      std::unique_ptr<llvm::Module> module =
          ParseModule(buffer, *context, sink.user, sink.error);
      if (!module)
        return;
      llvm::raw_svector_ostream out(result.bitcode);
      llvm::WriteBitcodeToFile(*module, out);
      result.read = true;
    });
  }
  if (outcome.completed()) {
    delete context;
    return result;
  }
  result.read = false;
  result.failure = outcome.describe("Reading the module");
  [[maybe_unused]] LeaksOfFailedWorkIgnored leaksIgnored;
  if (!RunContained([&] { delete context; }).completed())
    AbandonContext(context);
  return result;
}

// Runs a parse in the client's context, contained. Should it fail inside LLVM, what it built
// is there, and the context is then abandoned rather than destroyed.
template <typename Parse>
llvm::Module *ParseInClientContext(llvm::LLVMContext &context, ReadModuleErrorSink &sink,
                                   Parse parse) {
  std::unique_ptr<llvm::Module> module;
  ContainedOutcome outcome = RunContained([&] { module = parse(); });
  if (!outcome.completed()) {
    MarkContextDamaged(context);
    (void)module.release();
    Report(sink.user, sink.error, outcome.describe("Reading the module"));
    return nullptr;
  }
  return module.release();
}

// The text parser checks what it reads itself: text is parsed in the client's context.
llvm::Module *ReadText(const llvm::MemoryBuffer &buffer, llvm::LLVMContext &context,
                       ReadModuleErrorSink &sink) {
  context.setDiagnosticHandlerCallBack(ReadModuleDiagnosticHandler, &sink,
                                       /*RespectFilters=*/false);
  llvm::Module *module = ParseInClientContext(
      context, sink, [&] { return ParseModule(buffer, context, sink.user, sink.error); });
  context.setDiagnosticHandlerCallBack(nullptr, nullptr);
  return module;
}

// Bitcode is read in a private context; the client's context reads what LLVM's writer made
// of the module, which reports nothing the private read has not.
llvm::Module *ReadBitcode(const llvm::MemoryBuffer &buffer, llvm::LLVMContext &context,
                          ReadModuleErrorSink &sink) {
  const llvm::StringRef bytes = buffer.getBuffer();
  if (std::string problem = ScreenBitcode(bytes); !problem.empty()) {
    Report(sink.user, sink.error, problem);
    return nullptr;
  }
  PrivateRead privately = ReadPrivately(buffer, sink);
  if (!privately.failure.empty())
    Report(sink.user, sink.error, privately.failure);
  if (!privately.read)
    return nullptr;

  llvm::MemoryBufferRef written(
      llvm::StringRef(privately.bitcode.data(), privately.bitcode.size()), kReadBufferName);
  return ParseInClientContext(context, sink, [&]() -> std::unique_ptr<llvm::Module> {
    llvm::Expected<std::unique_ptr<llvm::Module>> parsed =
        llvm::parseBitcodeFile(written, context);
    if (parsed)
      return std::move(*parsed);
    Report(sink.user, sink.error, llvm::toString(parsed.takeError()));
    return nullptr;
  });
}

} // namespace

llvm::Module *ReadModule(llvm::LLVMContext &context, const char *data, size_t size, void *user,
                         ZeltoMessageCallback error) {
  ReadModuleErrorSink sink{user, error};
  // The IR lexer reads up to a terminating zero, which the client's block need not have:
  // parse a terminated copy.
  std::unique_ptr<llvm::MemoryBuffer> buffer = llvm::MemoryBuffer::getMemBufferCopy(
      llvm::StringRef(data, data ? size : 0), kReadBufferName);
  const llvm::StringRef bytes = buffer->getBuffer();
  return llvm::isBitcode(bytes.bytes_begin(), bytes.bytes_end())
             ? ReadBitcode(*buffer, context, sink)
             : ReadText(*buffer, context, sink);
}

} // namespace zelto
