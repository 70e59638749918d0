// CPU use of the main loop between events: idle with no link, and with a
// link open but no traffic.  Each iteration runs the real loop pass for two
// seconds of wall time and reports the process CPU time as a percentage of
// one core.  Also how late a pass asked for with RequestPassAt comes.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <ctime>

#include "app/app.h"
#include "main/main.h"
#include "link/link.h"
#include "platform/clock.h"
#include "platform/platform.h"

namespace {

double CpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

void NoInit() {}
// What every family does on a quiet pass at the least: the indicator update.
void QuietHandler() { Link_UpdateIndicator(); }
const FamilyEntry kQuiet{"BENCH", NoInit, QuietHandler};

void RunLoop(benchmark::State& state, int linkRunning) {
  plat::initGui();
  if (!plat::isWindow(1)) {
    plat::openWindow(1, 0, 0, 500, 500, "bench", plat::WinNormal);
  }
  // The window's first paint is not part of the steady state.
  plat::delayKeepingEvents(300);
  ResetAppState();
  LinkRunning = linkRunning;
  constexpr int64_t kWindowMs = 2000;
  double cpu = 0, wall = 0, passes = 0;
  for (auto _ : state) {
    double c0 = CpuSeconds();
    int64_t t0 = plat::msNow();
    while (plat::msNow() - t0 < kWindowMs) {
      MainLoopPass(kQuiet);
      passes += 1;
    }
    cpu += CpuSeconds() - c0;
    wall += double(plat::msNow() - t0) / 1000.0;
  }
  LinkRunning = 0;
  state.counters["cpu_pct_of_core"] = 100.0 * cpu / wall;
  state.counters["passes_per_s"] = passes / wall;
}

// Passes asked for 20 ms ahead, one after the other: how long after the
// requested time each pass ran (milliseconds, mean and worst).
void BM_RequestedPassLateness(benchmark::State& state) {
  plat::initGui();
  if (!plat::isWindow(1)) {
    plat::openWindow(1, 0, 0, 500, 500, "bench", plat::WinNormal);
  }
  ResetAppState();
  using Clock = std::chrono::steady_clock;
  double sum = 0, worst = 0, passes = 0;
  for (auto _ : state) {
    const int64_t due = plat::msNow() + 20;
    RequestPassAt(due);
    // msNow counts whole milliseconds of the steady clock.
    const double dueUs = double(due) * 1000.0;
    MainLoopPass(kQuiet);
    const double nowUs =
        double(std::chrono::duration_cast<std::chrono::microseconds>(Clock::now().time_since_epoch()).count());
    const double lateMs = std::max(0.0, (nowUs - dueUs) / 1000.0);
    sum += lateMs;
    worst = std::max(worst, lateMs);
    passes += 1;
  }
  state.counters["late_ms_mean"] = sum / passes;
  state.counters["late_ms_max"] = worst;
}

void BM_IdleMainLoop(benchmark::State& state) { RunLoop(state, 0); }
void BM_ConnectedQuietMainLoop(benchmark::State& state) { RunLoop(state, 1); }

BENCHMARK(BM_IdleMainLoop)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ConnectedQuietMainLoop)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RequestedPassLateness)->Iterations(100)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
