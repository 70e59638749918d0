// CPU used by the power analyser's communication thread on the simulated
// WEL310, as a percentage of one core from the thread's own CPU clock
// ("comm_pct"; the whole process, simulator threads included, in
// "process_pct"):
//  - LinkOpenQuiet: connected, the instrument sending nothing, 10 s.  The
//    thread sleeps on the FTDI input wait; the silence check wakes it every
//    101 ms once the no-data flag is due (the handler would reconnect).
//  - StreamingFullRate: connected, the instrument streaming in real time
//    (4000 sample pairs a second, an update every 0.1 s), 10 s; every record
//    decoded, every update closed into the measurement table.
#include <benchmark/benchmark.h>

#include <pthread.h>
#include <time.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "link/link.h"
#include "platform/platform.h"
#include "platform/thread.h"
#include "power_analyser/application/wel.h"
#include "sim/ftdi_sim.h"
#include "sim/wel_sim.h"

namespace {

constexpr int kRunSeconds = 10;

std::atomic<bool> g_clockReady{false};
std::atomic<clockid_t> g_commClock{0};

double cpuSeconds(clockid_t clock) {
  timespec t{};
  clock_gettime(clock, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// The communication thread, with its CPU clock made known first.
void commThread(int64_t arg) {
  clockid_t clock{};
  pthread_getcpuclockid(pthread_self(), &clock);
  g_commClock = clock;
  g_clockReady = true;
  WEL_CommThread(arg);
}

struct Rig {
  std::unique_ptr<velk_sim::WelSim> sim;

  explicit Rig(bool streaming) {
    velk_sim::ftdisim::install();
    plat::setDialogHook([](const plat::DialogRequest&) { return plat::DialogAnswer{}; });
    WEL_ResetAcquisitionForTest();
    sim = std::make_unique<velk_sim::WelSim>();
    sim->setSilent(!streaming);
    g_clockReady = false;
    CommThreadQuit = 0;
    CommThreadHandle = plat::startThread(commThread);
    while (!g_clockReady.load()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    WEL_StartConnection();
    WEL_UpdatePeriod = 0.1f;
    WEL_ApplyCurrentRange();
    WEL_WriteAcquisitionRegisters();
    std::this_thread::sleep_for(std::chrono::milliseconds(500)); // settled
  }
  ~Rig() {
    CommThreadQuit = 1;
    Link_WakeCommThread();
    plat::joinThread(CommThreadHandle.load(), 5000);
    CommThreadHandle = 0;
    Link_CloseUsb();
    sim.reset();
    velk_sim::ftdisim::uninstall();
  }
};

void Measure(benchmark::State& state, bool streaming) {
  Rig rig(streaming);
  for (auto _ : state) {
    const uint64_t updates0 = WEL_MeasurementTableSequence();
    const uint64_t pairs0 = rig.sim->pairsSent();
    const auto start = std::chrono::steady_clock::now();
    const double comm0 = cpuSeconds(g_commClock.load());
    const double proc0 = cpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
    std::this_thread::sleep_for(std::chrono::seconds(kRunSeconds));
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.counters["comm_pct"] = 100.0 * (cpuSeconds(g_commClock.load()) - comm0) / wall;
    state.counters["process_pct"] = 100.0 * (cpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - proc0) / wall;
    state.counters["updates"] = static_cast<double>(WEL_MeasurementTableSequence() - updates0);
    state.counters["pairs"] = static_cast<double>(rig.sim->pairsSent() - pairs0);
    state.counters["link"] = LinkRunning.load();
  }
}

void BM_LinkOpenQuiet(benchmark::State& state) { Measure(state, false); }
void BM_StreamingFullRate(benchmark::State& state) { Measure(state, true); }

} // namespace

BENCHMARK(BM_LinkOpenQuiet)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_StreamingFullRate)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

int main(int argc, char** argv) {
  // The program works in its current directory (WEL_cal.txt, log.txt).
  char dir[] = "/tmp/velk-bench-XXXXXX";
  if (mkdtemp(dir) == nullptr || chdir(dir) != 0) {
    return 1;
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
