// Running one measurement in its own process, so that its peak resident size is its own.
#pragma once

#include <sys/types.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace zelto_bench {

struct ChildStatus {
  bool ok = false;
  double seconds = 0; // wall time from fork to exit
  long peakKiB = 0;   // the child's peak resident size
};

// Runs work() in a forked child and hands back the plain-data result it returns.
template <typename Result, typename Work>
Result RunInChild(Work work, ChildStatus *status = nullptr) {
  int channel[2];
  if (pipe(channel) != 0)
    std::exit(2);
  std::fflush(stdout);
  std::fflush(stderr);
  pid_t child = fork();
  if (child == 0) {
    close(channel[0]);
    Result result = work();
    ssize_t written = write(channel[1], &result, sizeof result);
    std::fflush(stdout);
    _exit(written == sizeof result ? 0 : 3);
  }
  close(channel[1]);
  Result result{};
  ssize_t got = read(channel[0], &result, sizeof result);
  close(channel[0]);
  int code = 0;
  struct rusage usage {};
  wait4(child, &code, 0, &usage);
  const bool ok = got == sizeof result && WIFEXITED(code) && WEXITSTATUS(code) == 0;
  if (status) {
    status->ok = ok;
    status->peakKiB = usage.ru_maxrss;
  }
  if (!ok) {
    std::fprintf(stderr, "benchmark child failed\n");
    std::exit(2);
  }
  return result;
}

// Runs a program (argv[0] is looked up on PATH); wall time and peak resident size of the
// program. Its standard output goes to *output when given, else to /dev/null.
ChildStatus RunProgram(const std::vector<std::string> &argv, std::string *output = nullptr);

} // namespace zelto_bench
