// CPU used by the program with the curve tracer's family running: idle with
// no link, connected with the instrument answering polls only, and
// streaming a sweep at the fastest sample rate (100 Hz: a frame every
// 10 ms, each stored as a curve point and passed to the calibration
// download; the result plot redrawn every 100 ms at 1106 x 680).  The
// simulated instrument runs in a child process (this program re-run with
// --drx-sim-child), so that only the program's own threads count.  Figures
// as bench/main_loop_cpu.h reports them, with the sweep state at the end and
// the time the family's window set-up took.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "app/resources/layout.h"
#include "app/settings/settings_keys.h"
#include "curve_tracer/tracer/drx.h"
#include "main_loop_cpu.h"
#include "platform/platform.h"
#include "sim/drx_sim.h"

namespace {

constexpr int kCom = 46;
constexpr const char* kChildFlag = "--drx-sim-child";

// The simulator child: prints its pty path, then serves until killed.
void SimChild(const std::string& mode) {
  velk_sim::DrxSim sim(0);
  if (mode == "polls") {
    sim.setFrameMode(velk_sim::DrxSim::FrameMode::AnswerPolls);
  }
  velk_sim::DrxRampModel ramp; // a ramp that outlasts the measurement
  ramp.rampFrames = 1000000;
  ramp.timeoutFrames = -1;
  sim.setRamp(ramp);
  bench::ServeUntilKilled(sim.devicePath());
}

const FamilyEntry* g_family = nullptr;
double g_initMs = 0.0;

void EnsureWindow() {
  if (g_family != nullptr) {
    return;
  }
  plat::initGui();
  plat::setDialogHook([](const plat::DialogRequest&) { return plat::DialogAnswer{}; });
  const int64_t t0 = plat::msNow();
  plat::openWindow(1, 0, 0, 500, 500, "VELK", plat::WinNormal);
  g_family = &FamilyFor("DRX725");
  g_family->initWindow();
  g_initMs = static_cast<double>(plat::msNow() - t0);
  DRX_ComPort = kCom;
}

void RunLoop(benchmark::State& state) {
  bench::MeasureMainLoop(state, *g_family);
  state.counters["sweep_state"] = DRX_SweepState;
  state.counters["init_ms"] = g_initMs;
}

void Connected(benchmark::State& state, const char* mode, bool sweep) {
  EnsureWindow();
  const pid_t child = bench::StartSimChild("drx_streaming_bench", kChildFlag, mode, kCom);
  DRX_StartConnection();
  if (sweep) {
    // The plot redraws at the canvas size of the full window, every 100 ms.
    ScopeAreaRect = {292, 2, 1106, 680};
    DRX_SampleRate = 100;
    DRX_RunStart(DRX_RunTexts{"10uA", "12", "100V", "3A", "0.000", "mA"});
  }
  for (auto _ : state) {
    RunLoop(state);
  }
  if (LinkRunning.load() == 1) {
    DRX_StopConnection();
  }
  DRX_SweepState = 0;
  bench::StopSimChild(child);
}

void BM_IdleNoLink(benchmark::State& state) {
  EnsureWindow();
  for (auto _ : state) {
    RunLoop(state);
  }
}
void BM_ConnectedQuiet(benchmark::State& state) { Connected(state, "polls", false); }
void BM_SweepStreaming100Hz(benchmark::State& state) { Connected(state, "stream", true); }

} // namespace

BENCHMARK(BM_IdleNoLink)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_ConnectedQuiet)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_SweepStreaming100Hz)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

int main(int argc, char** argv) { return bench::RunBenchmarks(argc, argv, kChildFlag, SimChild); }
