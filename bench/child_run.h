// Runs a piece of a benchmark in a child process, so that its peak resident memory is its
// own, and brings back a plain result through a pipe.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <type_traits>

namespace vatcore::bench {

// The peak resident memory of this process so far, in MiB.
inline double PeakResidentMiB() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
  }
  return 0;
}

// Calls work() in a forked child and returns what it returned (a default Result when the
// child fails).
template <typename Result, typename Work>
Result RunInChild(Work work) {
  static_assert(std::is_trivially_copyable_v<Result>);
  int fds[2];
  if (pipe(fds) != 0) return {};
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    const Result result = work();
    if (write(fds[1], &result, sizeof result) != static_cast<ssize_t>(sizeof result)) _exit(1);
    _exit(0);
  }
  close(fds[1]);
  Result result{};
  if (pid < 0 || read(fds[0], &result, sizeof result) != static_cast<ssize_t>(sizeof result)) result = {};
  close(fds[0]);
  int status = 0;
  if (pid > 0) waitpid(pid, &status, 0);
  return result;
}

}  // namespace vatcore::bench
