// Running LLVM code that malformed input can make fail in ways LLVM does not report
// (a crash, an abort, a fatal error, a failed allocation), so that the failure ends only
// that work and the client's process goes on.
#pragma once

#include <llvm/ADT/STLFunctionalExtras.h>

#include <string>

namespace zelto {

struct ContainedOutcome {
  enum Kind {
    Completed,
    FatalError, // LLVM's fatal-error path, or a failed allocation
    Exited,     // LLVM's process exit path (LLD's fatal errors take it)
    Crashed,    // a signal
  };
  Kind kind = Completed;
  // The fatal error's message, the exit code or the signal.
  std::string message;
  int exitCode = 0; // LLVM's crash-recovery code: the exit code, or 128 + the signal

  bool completed() const { return kind == Completed; }
  // Ended through an error path of LLVM's own rather than a signal: what the work built is
  // as consistent as after any of LLVM's errors, and may be released.
  bool orderly() const { return kind == FatalError || kind == Exited; }
  // "<what> failed: <message>" for the client.
  std::string describe(const char *what) const;
};

// Runs work on this thread inside LLVM's crash recovery. When work fails, control comes back
// here at once: nothing that was on the stack of the failed work is destroyed, so whatever
// LLVM had built by then is left as it stood, to be abandoned or, after an orderly fatal
// error, released by the caller. A stack overflow is not contained (the signal has no stack
// to run on). Several threads may run contained work at the same time.
ContainedOutcome RunContained(llvm::function_ref<void()> work);

// Called by the library's fatal-error handlers: inside contained work on this thread, records
// the message and ends the work; elsewhere returns.
void EndContainedRunWithFatalError(const char *message);

} // namespace zelto
