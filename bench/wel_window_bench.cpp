// The power analyser's window (offscreen) against the simulated WEL310:
//  - WindowUp: window 1 opened, WEL_InitWindow and the first pass (the first
//    layout), until the toolkit has painted it;
//  - ComposePicture/<width>/<height>: one scope picture (background copy,
//    926 or more interpolated columns, overlay texts) on this thread;
//  - IdleNoLink, LinkOpenQuiet (connected, the instrument silent: the handler
//    restarts it every time the no-data flag rises, as it should) and
//    StreamingScopeLive (4000 sample pairs a second, an update every 0.1 s,
//    about four scope pictures a second, the window shown), 10 s each after
//    1.5 s: CPU of the GUI thread (gui_pct, the main loop), of the
//    communication thread (comm_pct), and of the rest of the process
//    (rest_pct: the simulator's stream thread, the toolkit's own), with the
//    peak RSS.
// The simulated device lives in this process (it replaces the FTDI driver).
#include <benchmark/benchmark.h>

#include <pthread.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <memory>
#include <numbers>
#include <thread>

#include "app/app.h"
#include "main/main.h"
#include "main_loop_cpu.h"
#include "platform/clock.h"
#include "platform/gui_testing.h"
#include "platform/platform.h"
#include "platform/thread.h"
#include "power_analyser/application/wel.h"
#include "sim/ftdi_sim.h"
#include "sim/wel_sim.h"

namespace {

std::atomic<clockid_t> g_commClock{0};
std::atomic<bool> g_commClockSet{false};
std::unique_ptr<velk_sim::WelSim> g_sim;
const FamilyEntry* g_family = nullptr;

// The communication thread with its CPU clock made known.
void CommThread(int64_t arg) {
  clockid_t clock{};
  pthread_getcpuclockid(pthread_self(), &clock);
  g_commClock = clock;
  g_commClockSet = true;
  WEL_CommThread(arg);
}

void StopCommThread() {
  if (CommThreadHandle.load() != 0) {
    CommThreadQuit = 1;
    Link_WakeCommThread();
    plat::joinThread(CommThreadHandle.load(), 5000);
    CommThreadHandle = 0;
  }
}

// (Re)starts the communication thread through the wrapper that knows its
// clock, once that clock is known.
void StartCommThread() {
  StopCommThread();
  CommThreadQuit = 0;
  g_commClockSet = false;
  CommThreadHandle = plat::startThread(CommThread);
  while (!g_commClockSet.load()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

void Pass() {
  RequestPassAt(plat::msNow());
  MainLoopPass(*g_family);
}

// Window 1 and the power analyser's window in it, laid out.
void BuildWindow() {
  plat::testing::closeAllWindows();
  plat::openWindow(kMainWindow, 0, 0, 500, 500, "VELK", plat::WinNormal);
  g_family->initWindow();
  Pass();
  plat::testing::settle();
}

void EnsureWindow() {
  if (g_family != nullptr) {
    return;
  }
  plat::initGui();
  plat::setDialogHook([](const plat::DialogRequest&) { return plat::DialogAnswer{}; });
  velk_sim::ftdisim::install();
  g_sim = std::make_unique<velk_sim::WelSim>();
  velk_sim::WelSimWaveform w;
  w.lagDegrees = 30;
  w.voltageHarmonics = {{3, 0.05}};
  w.currentHarmonics = {{3, 0.3}, {5, 0.1}};
  g_sim->setWaveform(w);
  g_family = &FamilyFor("WEL310");
  BuildWindow();
  // The same thread, started again through the wrapper that knows its clock.
  StartCommThread();
}

void Connect(bool streaming) {
  g_sim->setSilent(!streaming);
  if (LinkRunning.load() != 1) {
    WEL_MenuAction(225);
  }
  WEL_Scope1UpdateRate = "0.1s"; // the instrument's full rate
  Pass();
}

void Disconnect() {
  if (LinkRunning.load() == 1) {
    WEL_StopConnection();
  }
  Pass();
}

// The main loop for a measured while (bench/main_loop_cpu.h), with the
// communication thread's share and the scope pictures made.
void Measure(benchmark::State& state) {
  const int64_t warmUp = plat::msNow();
  while (plat::msNow() - warmUp < 1500) {
    MainLoopPass(*g_family);
  }
  const double comm0 = bench::CpuSeconds(g_commClock.load());
  const uint64_t pictures0 = WEL_ScopePictures.load();
  const uint64_t tables0 = WEL_MeasurementTableSequence();
  const auto start = std::chrono::steady_clock::now();
  bench::MeasureMainLoop(state, *g_family, 0, 10);
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const double comm = bench::CpuSeconds(g_commClock.load()) - comm0;
  state.counters["comm_pct"] = comm / wall * 100.0;
  // The rest: the simulator's stream thread and the toolkit's own threads.
  state.counters["rest_pct"] = state.counters["others_pct"] - state.counters["comm_pct"];
  state.counters["pictures_per_s"] = static_cast<double>(WEL_ScopePictures.load() - pictures0) / wall;
  state.counters["updates_per_s"] = static_cast<double>(WEL_MeasurementTableSequence() - tables0) / wall;
}

void BM_WindowUp(benchmark::State& state) {
  EnsureWindow();
  StopCommThread();
  for (auto _ : state) {
    state.PauseTiming();
    StopCommThread();
    plat::testing::closeAllWindows();
    state.ResumeTiming();
    plat::openWindow(kMainWindow, 0, 0, 500, 500, "VELK", plat::WinNormal);
    g_family->initWindow();
    Pass();
    plat::testing::settle();
  }
  StartCommThread();
}

void BM_ComposePicture(benchmark::State& state) {
  EnsureWindow();
  StopCommThread(); // the picture is drawn here
  const WEL_Layout l = WEL_ComputeLayout(state.range(0), state.range(1), "Scope+18");
  {
    std::lock_guard<std::recursive_mutex> lock(ScopeFrameMutex());
    ScopeFrame.Width = l.Canvas.width;
    ScopeFrame.Height = l.Canvas.height;
    ScopeBackgroundDirty = 1;
  }
  for (int64_t row = 1; row <= kWelRingRows; ++row) {
    const double t = static_cast<double>(row) / 4000.0;
    WEL_WaveRing[row][1] = static_cast<float>(7.07 * std::sin(2 * std::numbers::pi * 50 * t - 0.5));
    WEL_WaveRing[row][2] = static_cast<float>(325.0 * std::sin(2 * std::numbers::pi * 50 * t));
  }
  WEL_TriggerRow = 8000;
  for (auto _ : state) {
    WEL_DrawScope();
  }
  state.counters["width"] = static_cast<double>(l.Canvas.width);
  state.counters["height"] = static_cast<double>(l.Canvas.height);
  // The scope back at the window's own size, so that later pictures show.
  WEL_LayoutView();
  ScopeBackgroundDirty = 1;
  StartCommThread();
}

void BM_IdleNoLink(benchmark::State& state) {
  EnsureWindow();
  Disconnect();
  for (auto _ : state) {
    Measure(state);
  }
}

void BM_LinkOpenQuiet(benchmark::State& state) {
  EnsureWindow();
  Connect(false);
  for (auto _ : state) {
    Measure(state);
  }
  Disconnect();
}

void BM_StreamingScopeLive(benchmark::State& state) {
  EnsureWindow();
  Connect(true);
  for (auto _ : state) {
    Measure(state);
  }
  Disconnect();
}

} // namespace

BENCHMARK(BM_WindowUp)->Unit(benchmark::kMillisecond)->Iterations(10);
// A canvas of the worked example (1402 x 700) and of a full-screen window.
BENCHMARK(BM_ComposePicture)->Args({1402, 700})->Args({1920, 1050})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IdleNoLink)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_LinkOpenQuiet)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_StreamingScopeLive)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

int main(int argc, char** argv) { return bench::RunBenchmarks(argc, argv, "--unused", nullptr); }
