// The simulated instrument of a CPU benchmark runs in a child process (the
// benchmark program itself, re-run with a flag), so that only the program's
// own threads count in the figures.  The child prints the path of its
// pseudo-terminal on its first line of output and then serves until killed.
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <string>

namespace bench_support {

struct SimChild {
  pid_t pid = -1;
};

// Starts "<this program> <flag> <mode>" and points VELK_COM<com> at the pty
// the child reports.
inline SimChild StartSimChild(const char* flag, const char* mode, int com) {
  int fds[2];
  if (pipe(fds) != 0) {
    return {};
  }
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(fds[1], 1);
    close(fds[0]);
    execl("/proc/self/exe", "bench-sim-child", flag, mode, static_cast<char*>(nullptr));
    _exit(127);
  }
  close(fds[1]);
  std::string path;
  char c;
  while (read(fds[0], &c, 1) == 1 && c != '\n') {
    path += c;
  }
  close(fds[0]);
  setenv(("VELK_COM" + std::to_string(com)).c_str(), path.c_str(), 1);
  return {pid};
}

inline void StopSimChild(SimChild child) {
  if (child.pid > 0) {
    kill(child.pid, SIGTERM);
    waitpid(child.pid, nullptr, 0);
  }
}

// CPU seconds on a clock (CLOCK_PROCESS_CPUTIME_ID, CLOCK_THREAD_CPUTIME_ID):
// both figures come from the same scheduler clock, so that their difference
// (the other threads) is not skewed by two clocks of different grain.
inline double CpuSeconds(clockid_t clock) {
  timespec t{};
  clock_gettime(clock, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

} // namespace bench_support
