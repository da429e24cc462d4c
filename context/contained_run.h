// Running LLVM code that malformed input can make fail in ways LLVM does not report
// (a crash, an abort, a fatal error, a failed allocation), so that the failure ends only
// that work and the client's process goes on.
#pragma once

#include <llvm/ADT/STLFunctionalExtras.h>

#include <string>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZELTO_LEAK_CHECKER 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define ZELTO_LEAK_CHECKER 1
#endif
#ifdef ZELTO_LEAK_CHECKER
#include <sanitizer/lsan_interface.h>
#endif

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

// While it lives, the leak checker of a sanitizer build does not report what this thread
// allocates: for contained work whose failure abandons memory on purpose (what the frames
// of the failed work owned is never released).
class LeaksOfFailedWorkIgnored {
public:
#ifdef ZELTO_LEAK_CHECKER
  LeaksOfFailedWorkIgnored() { __lsan_disable(); }
  ~LeaksOfFailedWorkIgnored() { __lsan_enable(); }
#endif
};

// Called by the library's fatal-error handlers: inside contained work on this thread, records
// the message and ends the work; elsewhere returns.
void EndContainedRunWithFatalError(const char *message);

} // namespace zelto
