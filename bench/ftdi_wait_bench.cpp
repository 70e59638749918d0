// An FTDI communication thread on the simulated device, with the link open:
//  - FtdiCommIdle: CPU of the thread while nothing arrives, for 10 s, as a
//    percentage of one core ("comm_pct", from the thread's own CPU clock; the
//    whole process in "process_pct").  Arg 0: the thread sleeps on the FTDI
//    input wait until the next 250 ms status poll; arg 1: for comparison, it
//    polls the queue every millisecond as the D2XX families once did; arg 2:
//    the floor on this machine, a thread that does nothing but sleep 250 ms
//    at a time (what waking itself costs here).
//  - FtdiWakeLatency: how long after bytes are queued the waiting thread
//    runs, over 300 arrivals at random moments ("median_us", "p90_us",
//    "p99_us", "max_us").  On a real chip add its latency timer (16 ms) for
//    a packet that is not full.
#include <benchmark/benchmark.h>

#include <pthread.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <random>
#include <thread>
#include <vector>

#include "link/link.h"
#include "platform/platform.h"
#include "platform/thread.h"
#include "sim/ftdi_sim.h"

namespace {

constexpr int kIdleSeconds = 10;
constexpr int kArrivals = 300;

enum Mode { WaitForInput = 0, PollEveryMs = 1, SleepOnly = 2 };
std::atomic<int> g_mode{WaitForInput};
std::atomic<bool> g_clockReady{false};
std::atomic<clockid_t> g_commClock{0};
std::atomic<int64_t> g_wakeNs{0};
std::atomic<int64_t> g_wakes{0};

int64_t steadyNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

double cpuSeconds(clockid_t clock) {
  timespec t{};
  clock_gettime(clock, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

void readEverything() {
  static std::vector<uint8_t> buf(16384);
  uint32_t rx = 0, got = 0;
  Link_FtGetStatus(&rx, nullptr, nullptr);
  while (rx > 0) {
    uint32_t n = std::min<uint32_t>(rx, static_cast<uint32_t>(buf.size()));
    Link_FtRead(buf.data(), n, &got);
    rx -= n;
  }
}

// A D2XX family's communication thread without its frame decoding: the
// 250 ms status poll, then every byte that is queued.
void commThread(int64_t) {
  clockid_t clock{};
  pthread_getcpuclockid(pthread_self(), &clock);
  g_commClock = clock;
  g_clockReady = true;
  while (CommThreadQuit.load() == 0) {
    if (g_mode.load() == SleepOnly) {
      plat::threadWaitWake(250);
      continue;
    }
    plat::threadSafePoint();
    Link_PollStatus(250, kTransportD2xx);
    if (g_mode.load() == PollEveryMs) {
      readEverything();
      plat::threadSleep(1);
      continue;
    }
    if (Link_FtWaitInput(LastPollTime.load() + 250) > 0) {
      g_wakeNs = steadyNs();
      readEverything();
      g_wakes.fetch_add(1);
    }
  }
}

void startLink(int mode) {
  velk_sim::ftdisim::install();
  plat::setDialogHook([](const plat::DialogRequest&) { return plat::DialogAnswer{}; });
  Link_OpenUsb(250000);
  g_mode = mode;
  g_clockReady = false;
  CommThreadQuit = 0;
  CommThreadHandle = plat::startThread(commThread);
  while (!g_clockReady.load()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(300)); // past its first poll
}

void stopLink() {
  CommThreadQuit = 1;
  Link_WakeCommThread();
  plat::joinThread(CommThreadHandle.load(), 5000);
  CommThreadHandle = 0;
  Link_CloseUsb();
  velk_sim::ftdisim::uninstall();
}

void FtdiCommIdle(benchmark::State& state) {
  startLink(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    const double comm0 = cpuSeconds(g_commClock.load());
    const double proc0 = cpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
    std::this_thread::sleep_for(std::chrono::seconds(kIdleSeconds));
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.counters["comm_pct"] = 100.0 * (cpuSeconds(g_commClock.load()) - comm0) / wall;
    state.counters["process_pct"] = 100.0 * (cpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - proc0) / wall;
    state.counters["polls"] = static_cast<double>(velk_sim::ftdisim::writes().size());
  }
  stopLink();
}

void FtdiWakeLatency(benchmark::State& state) {
  startLink(WaitForInput);
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> gapUs(2000, 20000);
  for (auto _ : state) {
    std::vector<double> us;
    for (int i = 0; i < kArrivals; ++i) {
      std::this_thread::sleep_for(std::chrono::microseconds(gapUs(rng)));
      const int64_t wakes = g_wakes.load();
      const uint8_t byte = 0x55;
      const int64_t fed = steadyNs();
      velk_sim::ftdisim::feed(&byte, 1);
      while (g_wakes.load() == wakes) {
        std::this_thread::yield();
      }
      us.push_back(static_cast<double>(g_wakeNs.load() - fed) / 1000.0);
    }
    std::sort(us.begin(), us.end());
    state.counters["median_us"] = us[us.size() / 2];
    state.counters["p90_us"] = us[us.size() * 9 / 10];
    state.counters["p99_us"] = us[us.size() * 99 / 100];
    state.counters["max_us"] = us.back();
  }
  stopLink();
}

BENCHMARK(FtdiCommIdle)->Arg(WaitForInput)->Arg(PollEveryMs)->Arg(SleepOnly)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);
BENCHMARK(FtdiWakeLatency)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

} // namespace

BENCHMARK_MAIN();
