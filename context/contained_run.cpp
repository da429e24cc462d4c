#include "context/contained_run.h"

#include "context/error_handler.h"

#include <llvm/Support/CrashRecoveryContext.h>

#include <csignal>
#include <cstring>
#include <mutex>
#include <new>

namespace zelto {
namespace {

// LLVM's crash recovery installs process-wide signal handlers when enabled and restores the
// previous ones when disabled; they stay enabled while any thread runs contained work.
std::mutex EnableMutex;
int ContainedRunsActive = 0;

void EnterContainedRun() {
  std::lock_guard<std::mutex> lock(EnableMutex);
  if (ContainedRunsActive++ == 0)
    llvm::CrashRecoveryContext::Enable();
}

void LeaveContainedRun() {
  std::lock_guard<std::mutex> lock(EnableMutex);
  if (--ContainedRunsActive == 0)
    llvm::CrashRecoveryContext::Disable();
}

// The innermost contained run of this thread. The fatal-error message is copied into a
// fixed buffer: the error may be a failed allocation.
struct ContainedRunState {
  char fatalMessage[1024] = {0};
  bool fatal = false;
  ContainedRunState *outer = nullptr;
};
thread_local ContainedRunState *InnermostRun = nullptr;

// Not strsignal: after a crash the C library's locale state is not to be trusted.
const char *SignalName(int signal) {
  switch (signal) {
  case SIGSEGV:
    return " (segmentation fault)";
  case SIGBUS:
    return " (bus error)";
  case SIGILL:
    return " (illegal instruction)";
  case SIGFPE:
    return " (arithmetic exception)";
  case SIGABRT:
    return " (abort)";
  case SIGTRAP:
    return " (trap)";
  default:
    return "";
  }
}

} // namespace

std::string ContainedOutcome::describe(const char *what) const {
  std::string text = what;
  text += kind == Crashed ? " crashed inside LLVM: " : " failed inside LLVM: ";
  text += message;
  return text;
}

ContainedOutcome RunContained(llvm::function_ref<void()> work) {
  InstallLibraryErrorHandlers();
  ContainedRunState state;
  state.outer = InnermostRun;
  InnermostRun = &state;
  EnterContainedRun();

  bool outOfMemory = false;
  llvm::CrashRecoveryContext recovery;
  const bool returned = recovery.RunSafely([&] {
    // operator new reports a failed allocation by throwing; it must not unwind through
    // the recovery context's frames.
    try {
      work();
    } catch (const std::bad_alloc &) {
      outOfMemory = true;
    }
  });

  LeaveContainedRun();
  InnermostRun = state.outer;

  ContainedOutcome outcome;
  outcome.exitCode = recovery.RetCode;
  if (outOfMemory) {
    outcome.kind = ContainedOutcome::FatalError;
    outcome.message = "out of memory";
  } else if (returned) {
    outcome.kind = ContainedOutcome::Completed;
  } else if (state.fatal) {
    outcome.kind = ContainedOutcome::FatalError;
    outcome.message = state.fatalMessage;
  } else if (llvm::CrashRecoveryContext::isCrash(recovery.RetCode)) {
    outcome.kind = ContainedOutcome::Crashed;
    const int signal = recovery.RetCode - 128;
    outcome.message = std::string("signal ") + std::to_string(signal) + SignalName(signal);
  } else {
    outcome.kind = ContainedOutcome::Exited;
    outcome.message = "exit code " + std::to_string(recovery.RetCode);
  }
  return outcome;
}

void EndContainedRunWithFatalError(const char *message) {
  ContainedRunState *state = InnermostRun;
  llvm::CrashRecoveryContext *recovery = llvm::CrashRecoveryContext::GetCurrent();
  if (!state || !recovery)
    return;
  std::strncpy(state->fatalMessage, message ? message : "", sizeof(state->fatalMessage) - 1);
  state->fatal = true;
  recovery->HandleExit(1);
}

} // namespace zelto
