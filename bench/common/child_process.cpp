/*
 * Runs a program as a child, reads its output through a pipe until the pipe closes, then collects
 * its exit status, wall time and peak size.
 */
#include "child_process.h"

#include <fcntl.h>

#include <chrono>

namespace zelto_bench {

ChildStatus RunProgram(const std::vector<std::string> &argv, std::string *output) {
  std::vector<char *> arguments;
  for (const std::string &argument : argv)
    arguments.push_back(const_cast<char *>(argument.c_str()));
  arguments.push_back(nullptr);
  std::fflush(stdout);
  const auto start = std::chrono::steady_clock::now();
  int channel[2];
  if (pipe(channel) != 0)
    std::exit(2);
  pid_t child = fork();
  if (child == 0) {
    close(channel[0]);
    dup2(output ? channel[1] : open("/dev/null", O_WRONLY), 1);
    execvp(arguments[0], arguments.data());
    // Reached only when exec fails; the parent then reports ok as false.
    _exit(127);
  }
  // While the parent held this end, read would never see the end of the output.
  close(channel[1]);
  char buffer[4096];
  for (ssize_t got; (got = read(channel[0], buffer, sizeof buffer)) > 0;)
    if (output)
      output->append(buffer, static_cast<size_t>(got));
  close(channel[0]);
  int code = 0;
  struct rusage usage {};
  wait4(child, &code, 0, &usage);
  ChildStatus status;
  status.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  status.peakKiB = usage.ru_maxrss;
  status.ok = WIFEXITED(code) && WEXITSTATUS(code) == 0;
  return status;
}

} // namespace zelto_bench
