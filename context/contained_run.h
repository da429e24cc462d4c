// Running LLVM code that malformed input can make fail in ways LLVM does not report
// (a crash, an abort, a fatal error, a failed allocation), so that the failure ends only
// that work and the client's process goes on.
#pragma once

#include <llvm/ADT/STLFunctionalExtras.h>

#include <string>

namespace zelto {

struct ContainedOutcome {
  enum Kind { Completed, FatalError, Crashed };
  Kind kind = Completed;
  // For FatalError the message LLVM raised (or the exit code of an exit); for Crashed the
  // signal.
  std::string message;
  int exitCode = 0; // LLVM's crash-recovery code: 128 + the signal for a crash

  bool completed() const { return kind == Completed; }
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
