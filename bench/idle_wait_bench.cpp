// CPU cost of an idle main loop: 10 s of passes that each wait for an event
// (1 ms, as the main loop does, and 1000 ms), with one window open and no
// events coming.  Reports the process CPU time as a percentage of one core.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <ctime>

#include "platform/platform.h"

namespace {

double cpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

void IdleWait(benchmark::State& state) {
  const int waitMs = static_cast<int>(state.range(0));
  plat::initGui();
  if (!plat::isWindow(1)) {
    plat::openWindow(1, 0, 0, 500, 500, "Idle", plat::WinNormal);
    plat::createMenuBar(30, 1);
    plat::menuTitle("File");
    plat::menuItem(146, "About");
    plat::createText(10, 10, 10, 200, 20, "idle");
  }
  // Let the window settle before measuring.
  for (int i = 0; i < 50; ++i) {
    plat::waitEvent(1);
  }
  for (auto _ : state) {
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    const double cpu0 = cpuSeconds();
    long passes = 0;
    while (Clock::now() - start < std::chrono::seconds(10)) {
      benchmark::DoNotOptimize(plat::waitEvent(waitMs));
      ++passes;
    }
    const double wall = std::chrono::duration<double>(Clock::now() - start).count();
    const double cpu = cpuSeconds() - cpu0;
    state.counters["cpu_percent"] = 100.0 * cpu / wall;
    state.counters["passes"] = static_cast<double>(passes);
  }
}

BENCHMARK(IdleWait)->Arg(1)->Arg(1000)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

} // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
