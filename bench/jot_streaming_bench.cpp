// CPU used by the program with the picoammeter's window up: idle with no
// link, connected with the instrument answering polls only, and streaming at
// 10 Hz.  The simulated instrument runs in a child process (this program
// re-run with --jot-sim-child), so that only the program's own threads (the
// GUI thread and the communication thread) count.  Figures as
// bench/main_loop_cpu.h reports them.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "app/settings/settings_keys.h"
#include "main_loop_cpu.h"
#include "picoammeter/meter/jot.h"
#include "platform/clock.h"
#include "platform/platform.h"
#include "sim/jot_sim.h"

namespace {

constexpr int kCom = 44;
constexpr const char* kChildFlag = "--jot-sim-child";

// The simulator child: prints its pty path, then serves until killed.
void SimChild(const std::string& mode) {
  velk_sim::JotSim sim(0);
  sim.setStreaming(mode == "stream");
  sim.setAnswerPolls(mode == "polls");
  sim.setCurrent(1.23456e-6);
  bench::ServeUntilKilled(sim.devicePath());
}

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

// Runs the main loop for a measured while and reports the CPU it took.
void RunLoop(benchmark::State& state) { bench::MeasureMainLoop(state, *g_family); }

void Connected(benchmark::State& state, const char* mode) {
  EnsureWindow();
  const pid_t child = bench::StartSimChild("jot_streaming_bench", kChildFlag, mode, kCom);
  JOT_StartConnection();
  for (auto _ : state) {
    RunLoop(state);
  }
  if (LinkRunning.load() == 1) {
    JOT_StopConnection();
  }
  bench::StopSimChild(child);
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

int main(int argc, char** argv) { return bench::RunBenchmarks(argc, argv, kChildFlag, SimChild); }
