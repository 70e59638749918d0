// What the benchmarks of a family's CPU use share: the simulated instrument
// in a child process (this program run again with a flag), the main loop run
// for a measured while with its CPU figures, and a main that works in a
// scratch folder.  Header only: every bench/*.cpp is a program of its own.
#pragma once

#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "link/link.h"
#include "main/main.h"
#include "platform/clock.h"

namespace bench {

// Runs this program again as `program flag mode`; the child prints its pty
// path on its first line, which becomes VELK_COM<com>.  Returns the child.
inline pid_t StartSimChild(const char* program, const char* flag, const char* mode, int com) {
  int fds[2];
  if (pipe(fds) != 0) {
    return -1;
  }
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(fds[1], 1);
    close(fds[0]);
    execl("/proc/self/exe", program, flag, mode, static_cast<char*>(nullptr));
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
  return pid;
}

// The simulator child's part once its instrument runs: tells the parent the
// pty path on its first line, then serves until the parent kills it.
[[noreturn]] inline void ServeUntilKilled(const std::string& devicePath) {
  std::printf("%s\n", devicePath.c_str());
  std::fflush(stdout);
  for (;;) {
    pause();
  }
}

inline void StopSimChild(pid_t pid) {
  if (pid > 0) {
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
  }
}

// CPU seconds of the process or of the calling thread, on the same
// scheduler clock, so that "others" (the difference) is not skewed by two
// clocks of different grain.
inline double CpuSeconds(clockid_t clock) {
  timespec t{};
  clock_gettime(clock, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// Runs the main loop for a warm-up (what the set-up left behind, the
// connection's start and the first frames do not count), then for
// runSeconds, and reports: passes, cpu_pct (CPU over wall time, percent of
// one core), gui_pct (the GUI thread's share), others_pct (every other
// thread), frames taken, the link state and the process's peak RSS.
inline void MeasureMainLoop(benchmark::State& state, const FamilyEntry& family, int warmUpMs = 1500,
                            int runSeconds = 5) {
  const int64_t warmUp = plat::msNow();
  while (plat::msNow() - warmUp < warmUpMs) {
    MainLoopPass(family);
  }
  const double cpu0 = CpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
  const double gui0 = CpuSeconds(CLOCK_THREAD_CPUTIME_ID);
  const int64_t start = plat::msNow();
  const int64_t frames0 = FrameCount.load();
  int64_t passes = 0;
  while (plat::msNow() - start < runSeconds * 1000) {
    MainLoopPass(family);
    ++passes;
  }
  const double wall = static_cast<double>(plat::msNow() - start) / 1000.0;
  const double cpu = CpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - cpu0;
  const double gui = CpuSeconds(CLOCK_THREAD_CPUTIME_ID) - gui0;
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  state.counters["passes"] = static_cast<double>(passes);
  state.counters["cpu_pct"] = cpu / wall * 100.0;
  state.counters["gui_pct"] = gui / wall * 100.0;
  state.counters["others_pct"] = (cpu - gui) / wall * 100.0;
  state.counters["frames"] = static_cast<double>(FrameCount.load() - frames0);
  state.counters["link"] = LinkRunning.load();
  state.counters["rss_mb"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// The benchmarks' main: the simulator child when asked for (childFlag and a
// mode), otherwise the benchmarks, offscreen, in a scratch folder (the
// program works in its current directory).
inline int RunBenchmarks(int argc, char** argv, const char* childFlag, void (*simChild)(const std::string&)) {
  if (argc >= 3 && std::strcmp(argv[1], childFlag) == 0) {
    simChild(argv[2]);
    return 0;
  }
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  setenv("SDL_AUDIODRIVER", "dummy", 0);
  char dir[] = "/tmp/velk-bench-XXXXXX";
  if (mkdtemp(dir) == nullptr || chdir(dir) != 0) {
    return 1;
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

} // namespace bench
