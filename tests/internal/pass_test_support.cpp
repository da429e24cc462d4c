/*
 * Parses IR text, prints it back, compiles it in process and calls the result in a forked child,
 * so that a test can compare code before and after a pass. Most steps exchange text: a module is
 * printed to compare it with an expected string, and JitProgram prints and parses again to get a
 * copy in a context of its own. Failures of setup are reported through ADD_FAILURE and then show
 * as a null module, a null function pointer or a crashed outcome, so callers check for null before
 * going on.
 */
#include "pass_test_support.h"

#include "intrinsics/zelto_diagnostic.h"

#include <llvm/AsmParser/Parser.h>
#include <llvm/ExecutionEngine/Orc/LLJIT.h>
#include <llvm/ExecutionEngine/Orc/ThreadSafeModule.h>
#include <llvm/IR/InstIterator.h>
#include <llvm/IR/Verifier.h>
#include <llvm/Support/SourceMgr.h>
#include <llvm/Support/TargetSelect.h>
#include <llvm/Support/raw_ostream.h>
#include <llvm/TargetParser/Host.h>

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <ostream>

namespace zelto_pass_test {

std::unique_ptr<llvm::Module> ParseIR(llvm::LLVMContext &context, const std::string &text) {
  llvm::SMDiagnostic error;
  std::unique_ptr<llvm::Module> module = llvm::parseAssemblyString(text, error, context);
  if (!module) {
    std::string message;
    llvm::raw_string_ostream out(message);
    error.print("test", out);
    ADD_FAILURE() << message;
  }
  return module;
}

std::string VerifierErrors(const llvm::Module &module) {
  std::string errors;
  llvm::raw_string_ostream out(errors);
  // The returned flag is not needed, because a broken module also leaves text in the stream.
  llvm::verifyModule(module, &out);
  return errors;
}

std::string PrintIR(const llvm::Module &module) {
  std::string text;
  llvm::raw_string_ostream out(text);
  module.print(out, nullptr);
  return text;
}

std::string PrintIR(const llvm::Function &function) {
  std::string text;
  llvm::raw_string_ostream out(text);
  function.print(out);
  return text;
}

std::string PrintBlocks(const llvm::Function &function) {
  std::string text;
  llvm::raw_string_ostream out(text);
  for (const llvm::BasicBlock &block : function)
    block.print(out);
  return text;
}

// CallBase covers invokes as well as plain calls, and calls of intrinsics are listed too. A callee
// called twice appears twice.
std::vector<std::string> CalleeNames(const llvm::Function &function) {
  std::vector<std::string> names;
  for (const llvm::Instruction &instruction : llvm::instructions(function))
    if (auto *call = llvm::dyn_cast<llvm::CallBase>(&instruction))
      names.push_back(call->getCalledFunction() ? call->getCalledFunction()->getName().str()
                                                : "(indirect)");
  return names;
}

PassRunner::PassRunner() {
  builder.registerModuleAnalyses(modules);
  builder.registerCGSCCAnalyses(callGraph);
  builder.registerFunctionAnalyses(functions);
  builder.registerLoopAnalyses(loops);
  // The proxies let a pass at one level reach the analyses of another, so all four managers have
  // to be passed here. The module manager is declared last in the class and so is destroyed first,
  // while the managers its proxies refer to still exist.
  builder.crossRegisterProxies(loops, functions, callGraph, modules);
}

bool operator==(const ReportedDiagnostic &a, const ReportedDiagnostic &b) {
  return a.code == b.code && a.location == b.location && a.message == b.message;
}

std::ostream &operator<<(std::ostream &out, const ReportedDiagnostic &diagnostic) {
  return out << diagnostic.code << " at \"" << diagnostic.location << "\": " << diagnostic.message;
}

// The context keeps a raw pointer to the diagnostics vector, so the collector must stay at its
// address and the context must outlive it. Diagnostics of other kinds also reach the callback and
// are dropped there.
DiagnosticCollector::DiagnosticCollector(llvm::LLVMContext &context) : context(context) {
  context.setDiagnosticHandlerCallBack(
      [](const llvm::DiagnosticInfo *info, void *user) {
        if (const auto *diagnostic = llvm::dyn_cast<zelto::ZeltoDiagnostic>(info))
          static_cast<std::vector<ReportedDiagnostic> *>(user)->push_back(
              {diagnostic->getCode(), diagnostic->getLocation().str(),
               diagnostic->getMessage().str()});
      },
      &diagnostics, /*RespectFilters=*/false);
}

// Without this the context would go on calling back with a pointer to a destroyed vector.
DiagnosticCollector::~DiagnosticCollector() {
  context.setDiagnosticHandlerCallBack(nullptr, nullptr);
}

JitProgram::JitProgram(const llvm::Module &module) {
  llvm::InitializeNativeTarget();
  llvm::InitializeNativeTargetAsmPrinter();
  // The JIT takes ownership of a module together with its context, so the copy cannot share the
  // caller's context. Going through text is what carries it across.
  auto context = std::make_unique<llvm::LLVMContext>();
  std::unique_ptr<llvm::Module> copy = ParseIR(*context, PrintIR(module));
  if (!copy)
    return;
  copy->setTargetTriple(llvm::Triple(llvm::sys::getProcessTriple()));
  // An empty layout lets the JIT fill in its own; a different one left from the text would be
  // refused.
  copy->setDataLayout("");
  auto created = llvm::orc::LLJITBuilder().create();
  if (!created) {
    ADD_FAILURE() << llvm::toString(created.takeError());
    return;
  }
  jit = std::move(*created);
  if (llvm::Error error =
          jit->addIRModule(llvm::orc::ThreadSafeModule(std::move(copy), std::move(context)))) {
    ADD_FAILURE() << llvm::toString(std::move(error));
    // With no JIT left, later lookups return 0 quietly instead of reporting the same failure
    // again.
    jit.reset();
  }
}

JitProgram::~JitProgram() = default;

uint64_t JitProgram::address(const char *name) {
  if (!jit)
    return 0;
  auto symbol = jit->lookup(name);
  if (!symbol) {
    ADD_FAILURE() << llvm::toString(symbol.takeError());
    return 0;
  }
  return symbol->getValue();
}

std::ostream &operator<<(std::ostream &out, const ChildOutcome &outcome) {
  switch (outcome.kind) {
  case ChildOutcome::Returned:
    return out << "returned " << outcome.value;
  case ChildOutcome::Crashed:
    return out << "crashed";
  case ChildOutcome::StillRunning:
    return out << "still running";
  }
  return out;
}

// The value counts only for a call that returned, so two crashes are equal whatever their values
// hold.
bool operator==(const ChildOutcome &a, const ChildOutcome &b) {
  return a.kind == b.kind && (a.kind != ChildOutcome::Returned || a.value == b.value);
}

ChildOutcome RunInChild(const std::function<int64_t()> &call, int timeLimitMs) {
  int channel[2];
  if (pipe(channel) != 0) {
    ADD_FAILURE() << "pipe failed";
    return {ChildOutcome::Crashed, 0};
  }
  const pid_t child = fork();
  if (child == 0) {
    close(channel[0]);
    const int64_t value = call();
    ssize_t written = write(channel[1], &value, sizeof value);
    // _exit skips exit handlers and the flushing of stdio buffers inherited from the parent, so
    // test output is not written twice.
    _exit(written == sizeof value ? 0 : 1);
  }
  // The parent has to drop its write end, or a child that dies without writing would never cause
  // end of file. With it closed, such a death wakes poll, read gives 0 bytes instead of 8, and the
  // outcome is Crashed.
  close(channel[1]);
  pollfd wait{channel[0], POLLIN, 0};
  const bool answered = poll(&wait, 1, timeLimitMs) > 0;
  int64_t value = 0;
  const bool returned = answered && read(channel[0], &value, sizeof value) == sizeof value;
  close(channel[0]);
  // The kill must come before waitpid, which would otherwise block for as long as the call runs.
  if (!answered)
    kill(child, SIGKILL);
  int status = 0;
  waitpid(child, &status, 0);
  if (returned)
    return {ChildOutcome::Returned, value};
  return answered ? ChildOutcome{ChildOutcome::Crashed, 0} : kStillRunning;
}

} // namespace zelto_pass_test
