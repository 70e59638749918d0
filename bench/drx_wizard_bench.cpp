// The curve tracer's calibration wizard: how long its window of some 390
// controls takes to build, and the CPU its loop uses with the instrument
// connected: quiet (answering the 250 ms polls only), and streaming at 50 Hz
// (the rate the wizard's sub-steps set) and at 100 Hz, each record's live
// values shown.  The simulated instrument
// runs in a child process (this program re-run with --drx-wizard-child), so
// that only the program's own threads count.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "app/settings/settings_keys.h"
#include "curve_tracer/calibration/drx_cal.h"
#include "main_loop_cpu.h"
#include "platform/platform.h"
#include "sim/drx_sim.h"

namespace {

constexpr int kCom = 47;
constexpr const char* kChildFlag = "--drx-wizard-child";

void SimChild(const std::string& mode) {
  velk_sim::DrxSim sim(0);
  if (mode == "polls") {
    sim.setFrameMode(velk_sim::DrxSim::FrameMode::AnswerPolls);
  }
  bench::ServeUntilKilled(sim.devicePath());
}

void BM_WizardWindowBuild(benchmark::State& state) {
  plat::initGui();
  for (auto _ : state) {
    DRX_BuildWizardWindow();
    plat::closeWindow(kDrxWizardWindow);
  }
  state.counters["controls"] = DRX_WizardControls.Created;
}

// The wizard's own passes for a warm-up, then for five seconds.
void Connected(benchmark::State& state, const char* mode, int rate) {
  plat::initGui();
  plat::setDialogHook([](const plat::DialogRequest&) { return plat::DialogAnswer{}; });
  const pid_t child = bench::StartSimChild("drx_wizard_bench", kChildFlag, mode, kCom);
  DRX_ComPort = kCom;
  DRX_StartConnection();
  DRX_BuildWizardWindow();
  DRX_WizardStart();
  DRX_SampleRate = rate;
  DRX_WriteRegisters();
  for (auto _ : state) {
    const int64_t warmUp = plat::msNow();
    while (plat::msNow() - warmUp < 1500) {
      DRX_WizardPass();
    }
    const double cpu0 = bench::CpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
    const double gui0 = bench::CpuSeconds(CLOCK_THREAD_CPUTIME_ID);
    const int64_t frames0 = FrameCount.load();
    const int64_t start = plat::msNow();
    int64_t passes = 0;
    while (plat::msNow() - start < 5000) {
      DRX_WizardPass();
      ++passes;
    }
    const double wall = static_cast<double>(plat::msNow() - start) / 1000.0;
    const double cpu = bench::CpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - cpu0;
    const double gui = bench::CpuSeconds(CLOCK_THREAD_CPUTIME_ID) - gui0;
    const double frames = static_cast<double>(FrameCount.load() - frames0);
    state.counters["passes"] = static_cast<double>(passes);
    state.counters["frames"] = frames;
    state.counters["cpu_pct"] = cpu / wall * 100.0;
    state.counters["gui_pct"] = gui / wall * 100.0;
    state.counters["gui_us_per_frame"] = frames > 0 ? gui / frames * 1e6 : 0.0;
    state.counters["overflows"] = static_cast<double>(DRX_RxRing.Overflows.load());
  }
  DRX_WizardClose();
  bench::StopSimChild(child);
}

void BM_WizardConnectedQuiet(benchmark::State& state) { Connected(state, "polls", 50); }
void BM_WizardStreaming50Hz(benchmark::State& state) { Connected(state, "stream", 50); }
void BM_WizardStreaming100Hz(benchmark::State& state) { Connected(state, "stream", 100); }

} // namespace

BENCHMARK(BM_WizardWindowBuild)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WizardConnectedQuiet)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_WizardStreaming50Hz)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_WizardStreaming100Hz)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

int main(int argc, char** argv) { return bench::RunBenchmarks(argc, argv, kChildFlag, SimChild); }
