// How long a seven-step curve-tracer sweep takes against the simulated
// DRX725 (steps 0-6, current steps of 10 uA, the panel's 50 Hz sample rate, a
// ramp of 30 frames), with the serial loop's gathering as shipped and with
// the gathering turned off, side by side.  Each step's ramp ends with the
// instrument's end code; the program then clears it (register 1 alone),
// waits for the record that shows it cleared and sends the next step's
// block, so a record held back by the loop lengthens every step.  The two
// figures should agree: the loop never gathers while a sweep waits on the
// instrument.
//
// Per row: the sweep's time (the iteration time, from the run start to the
// run's end), turnaround_ms (the mean time from a step's end-code record to
// the next step's first record) and points (records stored per sweep).
//
// Beside them the calibration download, from the record that opens its
// first pass to its end (file and instrument equal: two passes, the
// comparisons, 30 records), with the simulated instrument at 5 times its
// speed: the loop gathers its stream as shipped, which costs the download
// nothing, since it only takes what the instrument streams.
//
// The simulator runs in a child process (this program re-run with
// --drx-sweep-child), calibrated; the sweeps start with the download done.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "app/resources/files.h"
#include "app/settings/settings_keys.h"
#include "curve_tracer/tracer/drx.h"
#include "link/serial_loop.h"
#include "main_loop_cpu.h"
#include "platform/platform.h"
#include "sim/drx_sim.h"

namespace {

constexpr int kCom = 48;
constexpr const char* kChildFlag = "--drx-sweep-child";
constexpr int kRampFrames = 30;
constexpr int64_t kSweepTimeoutMs = 60000;

// The simulator child: prints its pty path, then serves until killed
// ("fast": device time 5 times real time).
void SimChild(const std::string& mode) {
  velk_sim::DrxSim sim(0);
  if (mode == "fast") {
    sim.setSpeed(5);
  }
  velk_sim::DrxRampModel ramp;
  ramp.rampFrames = kRampFrames;
  ramp.timeoutFrames = -1;
  sim.setRamp(ramp);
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
  g_family = &FamilyFor("DRX725");
  g_family->initWindow();
  DRX_ComPort = kCom;
  // The instrument's calibration, as a finished download leaves it.
  const std::vector<uint8_t> bytes = velk_sim::DrxCalFileBytes(velk_sim::DrxSimCalibration().lines);
  WriteFileAtomic(kDrxCalFileName, std::string(bytes.begin(), bytes.end()));
  DRX_LoadCalCoefficients();
  DRX_CalDownloadState = 14;
}

struct SweepTimes {
  double seconds = 0.0;
  double turnaroundMs = 0.0; // summed
  int turnarounds = 0;
  int64_t points = 0;
  bool completed = false;
};

// One run from RUN to its end, the main loop passing as in the program.
SweepTimes RunSweep() {
  SweepTimes t;
  DRX_BaseGate_ZeroStepOption = 1;
  const auto t0 = std::chrono::steady_clock::now();
  DRX_RunStart(DRX_RunTexts{"10uA", "6", "6.5V", "20mA", "0.000", "mA"});
  const int64_t deadline = plat::msNow() + kSweepTimeoutMs;
  bool started = false;
  int64_t endedAt = -1; // when the last step's end-code record was taken
  int endedStep = -1;
  while (plat::msNow() < deadline && LinkRunning.load() == 1) {
    MainLoopPass(*g_family);
    const int s = DRX_SweepState;
    started = started || s != 0;
    if (s == 5 && endedAt < 0) {
      endedAt = plat::msNow();
      endedStep = DRX_SweepStep;
    } else if (s == 4 && endedAt >= 0 && DRX_SweepStep != endedStep && DRX_PointIndex >= 1) {
      t.turnaroundMs += static_cast<double>(plat::msNow() - endedAt);
      ++t.turnarounds;
      endedAt = -1;
    }
    if (started && s == 0) {
      t.completed = true;
      break;
    }
  }
  t.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  for (int step = 0; step < kDrxSteps; ++step) {
    t.points += DRX_SweepPoints.Count[step];
  }
  return t;
}

void SevenStepSweep(benchmark::State& state, int gatherMs) {
  EnsureWindow();
  const pid_t child = bench::StartSimChild("drx_sweep_bench", kChildFlag, "stream", kCom);
  Link_SetSerialGatherMsForTest(gatherMs);
  DRX_StartConnection();
  // The link's first frames, and a run that leaves the instrument in its
  // sweep settings, before the measured ones.
  (void)RunSweep();
  double turnaround = 0.0;
  int turnarounds = 0;
  int64_t points = 0;
  for (auto _ : state) {
    const SweepTimes t = RunSweep();
    if (!t.completed) {
      state.SkipWithError("the sweep did not complete");
      break;
    }
    state.SetIterationTime(t.seconds);
    turnaround += t.turnaroundMs;
    turnarounds += t.turnarounds;
    points = t.points;
  }
  state.counters["turnaround_ms"] = turnarounds > 0 ? turnaround / turnarounds : 0.0;
  state.counters["points"] = static_cast<double>(points);
  if (LinkRunning.load() == 1) {
    DRX_StopConnection();
  }
  DRX_SweepState = 0;
  Link_SetSerialGatherMsForTest(-1);
  bench::StopSimChild(child);
}

void BM_SevenStepSweep_GatheringAsShipped(benchmark::State& state) { SevenStepSweep(state, -1); }
void BM_SevenStepSweep_GatheringOff(benchmark::State& state) { SevenStepSweep(state, 0); }

// The calibration download (file and instrument equal).
void Download(benchmark::State& state, int gatherMs) {
  EnsureWindow();
  const pid_t child = bench::StartSimChild("drx_sweep_bench", kChildFlag, "fast", kCom);
  Link_SetSerialGatherMsForTest(gatherMs);
  DRX_StartConnection();
  for (auto _ : state) {
    // Timed from the record that opens the first pass: the wait for it
    // depends only on where the instrument's walk stands.
    state.PauseTiming();
    DRX_CalDownloadState = 0;
    const int64_t deadline = plat::msNow() + kSweepTimeoutMs;
    while (DRX_CalDownloadState < 3 && plat::msNow() < deadline && LinkRunning.load() == 1) {
      MainLoopPass(*g_family);
    }
    state.ResumeTiming();
    const auto t0 = std::chrono::steady_clock::now();
    while (DRX_CalDownloadState != 14 && plat::msNow() < deadline && LinkRunning.load() == 1) {
      MainLoopPass(*g_family);
    }
    if (DRX_CalDownloadState != 14) {
      state.SkipWithError("the download did not end");
      break;
    }
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
  }
  if (LinkRunning.load() == 1) {
    DRX_StopConnection();
  }
  Link_SetSerialGatherMsForTest(-1);
  bench::StopSimChild(child);
}
void BM_Download_GatheringAsShipped(benchmark::State& state) { Download(state, -1); }
void BM_Download_GatheringOff(benchmark::State& state) { Download(state, 0); }

} // namespace

BENCHMARK(BM_SevenStepSweep_GatheringAsShipped)->Iterations(3)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_SevenStepSweep_GatheringOff)->Iterations(3)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_Download_GatheringAsShipped)->Iterations(3)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_Download_GatheringOff)->Iterations(3)->Unit(benchmark::kMillisecond)->UseManualTime();

int main(int argc, char** argv) { return bench::RunBenchmarks(argc, argv, kChildFlag, SimChild); }
