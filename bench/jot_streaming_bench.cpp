// CPU used by the program with the picoammeter's window up: idle with no
// link, connected with the instrument answering polls only, and streaming at
// 10 Hz.  The simulated instrument runs in a child process (this program
// re-run with --jot-sim-child), so that only the program's own threads (the
// GUI thread and the communication thread) count.  Each benchmark runs the
// real main loop for a warm-up of 1.5 s, then measures a few seconds of it
// and reports "cpu_pct": CPU time over wall time, in percent of one core;
// "gui_pct" is the GUI thread's share and "others_pct" that of every other
// thread (the communication thread, the toolkit's own).
#include <benchmark/benchmark.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <thread>

#include "main/main.h"
#include "app/settings/settings_keys.h"
#include "link/link.h"
#include "picoammeter/meter/jot.h"
#include "platform/clock.h"
#include "platform/platform.h"
#include "sim/jot_sim.h"
#include "sim_child.h"

namespace {

constexpr int kCom = 44;
constexpr int kRunSeconds = 5;
// Passes run before the measurement starts, so that what the set-up left
// behind (the window's first paints, the connection's start, the first
// frames and re-layout) does not count as the steady state's cost.
constexpr int kWarmUpMs = 1500;

// The simulator child: prints its pty path, then serves until killed.
[[noreturn]] void SimChild(const std::string& mode) {
  velk_sim::JotSim sim(0);
  sim.setStreaming(mode == "stream");
  sim.setAnswerPolls(mode == "polls");
  sim.setCurrent(1.23456e-6);
  std::printf("%s\n", sim.devicePath().c_str());
  std::fflush(stdout);
  for (;;) {
    std::this_thread::sleep_for(std::chrono::seconds(1));
  }
}

using bench_support::CpuSeconds;

// CPU time of the whole process and of the calling thread (the GUI thread).
double CpuSeconds() { return CpuSeconds(CLOCK_PROCESS_CPUTIME_ID); }
double ThreadCpuSeconds() { return CpuSeconds(CLOCK_THREAD_CPUTIME_ID); }

const FamilyEntry* g_family = nullptr;

void EnsureWindow() {
  if (g_family != nullptr) {
    return;
  }
  plat::initGui();
  plat::setDialogHook([](const plat::DialogRequest&) { return plat::DialogAnswer{}; });
  plat::openWindow(1, 0, 0, 500, 500, "VELK", plat::WinNormal);
  g_family = &FamilyFor("JOT310");
  g_family->initWindow();
  JOT_ComPort = kCom;
}

// Runs the main loop for kRunSeconds and reports the CPU it took.
void RunLoop(benchmark::State& state) {
  const int64_t warmUp = plat::msNow();
  while (plat::msNow() - warmUp < kWarmUpMs) {
    MainLoopPass(*g_family);
  }
  const double cpu0 = CpuSeconds();
  const double gui0 = ThreadCpuSeconds();
  const int64_t start = plat::msNow();
  const int64_t frames0 = FrameCount.load();
  int64_t passes = 0;
  while (plat::msNow() - start < kRunSeconds * 1000) {
    MainLoopPass(*g_family);
    ++passes;
  }
  state.counters["passes"] = static_cast<double>(passes);
  const double wall = static_cast<double>(plat::msNow() - start) / 1000.0;
  const double gui = ThreadCpuSeconds() - gui0;
  state.counters["cpu_pct"] = (CpuSeconds() - cpu0) / wall * 100.0;
  state.counters["gui_pct"] = gui / wall * 100.0;
  state.counters["others_pct"] = (CpuSeconds() - cpu0 - gui) / wall * 100.0;
  state.counters["frames"] = static_cast<double>(FrameCount.load() - frames0);
  state.counters["link"] = LinkRunning.load();
}

void Connected(benchmark::State& state, const char* mode) {
  EnsureWindow();
  const bench_support::SimChild child = bench_support::StartSimChild("--jot-sim-child", mode, kCom);
  JOT_StartConnection();
  for (auto _ : state) {
    RunLoop(state);
  }
  if (LinkRunning.load() == 1) {
    JOT_StopConnection();
  }
  bench_support::StopSimChild(child);
}

// One graph refresh (data, drawing, hand-over to the canvas) at the
// window's size: the biggest single cost of a streaming second.
void BM_GraphRefresh(benchmark::State& state) {
  EnsureWindow();
  for (auto _ : state) {
    JOT_RefreshGraph();
  }
}

void BM_IdleNoLink(benchmark::State& state) {
  EnsureWindow();
  for (auto _ : state) {
    RunLoop(state);
  }
}
void BM_ConnectedQuiet(benchmark::State& state) { Connected(state, "polls"); }
void BM_Streaming10Hz(benchmark::State& state) { Connected(state, "stream"); }

} // namespace

BENCHMARK(BM_GraphRefresh)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IdleNoLink)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_ConnectedQuiet)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_Streaming10Hz)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

int main(int argc, char** argv) {
  if (argc >= 3 && std::strcmp(argv[1], "--jot-sim-child") == 0) {
    SimChild(argv[2]);
  }
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  setenv("SDL_AUDIODRIVER", "dummy", 0);
  // The program works in its current directory: keep its files out of the tree.
  char dir[] = "/tmp/velk-bench-XXXXXX";
  if (mkdtemp(dir) == nullptr || chdir(dir) != 0) {
    return 1;
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
