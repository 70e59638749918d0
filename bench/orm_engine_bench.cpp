// The signature analyser's link and engine:
//  - OrmFrameDecode: decoding one 520-byte frame ("bytes_per_second"; the
//    line carries 25,000 bytes a second at 250,000 baud).
//  - OrmReceiveFrames: the frame reader through the driver interface (the
//    simulated device): status, read, decode and hand-over of 16 frames.
//  - OrmCompare: one golden-versus-live comparison at its worst, a trace
//    that never matches (16 x 64 x 64 point/segment tests).
//  - OrmCpuIdleNoLink / OrmCpuLinkOpenSilent / OrmCpuStreaming: the program
//    with the station window up (the run-time files of data/, a three-record
//    plan, the default Advanced view) and the real main loop running, the
//    simulated analyser in the same process: CPU of the GUI thread and of
//    the communication thread over wall time, in percent of one core
//    ("gui_pct", "comm_pct"; the whole process, simulator included, in
//    "process_pct").  Compare with ftdi_wait_bench's FtdiCommIdle/2, what a
//    thread that only wakes costs on the machine.  Silent: the
//    link open and nothing arriving, measured in 1.8 s spells between
//    fresh opens (the watchdog ends a silent link after 2 s).  Streaming:
//    arg 0 the instrument's own rate (12.5 frames a second at 50 Hz), other
//    args that many frames a second (48: back to back at the line's full
//    rate); every frame redraws the big scope and the centre mini-scope.
//  - "window_ms": the station window's set-up, without the second it waits
//    at its end for the window to settle; "rss_mb": the process's resident
//    memory at the end.
#include <benchmark/benchmark.h>

#include <pthread.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "app/app.h"
#include "link/link.h"
#include "main/main.h"
#include "platform/clock.h"
#include "platform/platform.h"
#include "platform/thread.h"
#include "signature_analyser/plans/plans.h"
#include "signature_analyser/station/orm.h"
#include "signature_analyser/station/window.h"
#include "sim/ftdi_sim.h"
#include "sim/orm_sim.h"

namespace {

namespace sim = velk_sim::ftdisim;
namespace orm = velk_sim::ormsim;

std::vector<uint8_t> sampleFrame() {
  ORM_Frame f;
  f.Header[1] = 3101;
  for (int i = 0; i < kOrmFramePoints; ++i) {
    f.Adc0[i] = 800000 - 25000 * i;
    f.Adc1[i] = -400000 + 12345 * i;
  }
  std::vector<uint8_t> b(kOrmFrameBytes);
  ORM_EncodeFrame(f, b.data());
  return b;
}

void OrmFrameDecode(benchmark::State& state) {
  const std::vector<uint8_t> bytes = sampleFrame();
  ORM_Frame f;
  for (auto _ : state) {
    benchmark::DoNotOptimize(ORM_DecodeFrame(bytes.data(), f));
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kOrmFrameBytes);
}

void OrmReceiveFrames(benchmark::State& state) {
  sim::install();
  Link_OpenUsb(kOrmBaud);
  std::vector<uint8_t> sixteen;
  const std::vector<uint8_t> one = sampleFrame();
  for (int k = 0; k < 16; ++k) sixteen.insert(sixteen.end(), one.begin(), one.end());
  for (auto _ : state) {
    sim::feed(sixteen);
    ORM_ReceiveFrames();
    ORM_TakeFrame();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(sixteen.size()));
  Link_CloseUsb();
  sim::uninstall();
}

void OrmCompare(benchmark::State& state) {
  ORM_TestPlan = ORM_PlanTable(3, kOrmPlanStartFields);
  ORM_GenVoltage = 1000;
  ORM_GenResistance = 1000;
  ORM_GenFrequency = 50;
  for (int i = 1; i <= 64; ++i) {
    const float th = 6.2831853f * i / 64;
    ORM_LiveVoltage[i] = std::sin(th);
    ORM_LiveCurrent[i] = 0.0005f * std::cos(th);
    ORM_PlotTrace.Voltage[i] = ORM_LiveVoltage[i] + 0.5f; // never within 20 %
    ORM_PlotTrace.Current[i] = ORM_LiveCurrent[i];
  }
  ORM_StoreSignature(2, 0);
  ORM_CurrentRecord = 2;
  for (auto _ : state) {
    ORM_CompareGoldenLive();
    benchmark::DoNotOptimize(ORM_Difference);
  }
  state.counters["difference"] = ORM_Difference;
}

// ---------------------------------------------------------------- CPU of the running program
std::atomic<clockid_t> g_commClock{0};
std::atomic<bool> g_commClockReady{false};
const FamilyEntry* g_family = nullptr;
double g_windowMs = 0;

void measuredCommThread(int64_t arg) {
  clockid_t clock{};
  pthread_getcpuclockid(pthread_self(), &clock);
  g_commClock = clock;
  g_commClockReady = true;
  ORM_CommThread(arg);
}

double cpuSeconds(clockid_t clock) {
  timespec t{};
  clock_gettime(clock, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

void ensureWindow() {
  if (g_family != nullptr) return;
  sim::install();
  plat::initGui();
  plat::setDialogHook([](const plat::DialogRequest&) { return plat::DialogAnswer{}; });
  plat::openWindow(kMainWindow, 0, 0, 500, 500, "VELK", plat::WinNormal);
  // The run-time files beside the program, as it ships.
  const std::filesystem::path data = std::filesystem::path(__FILE__).parent_path().parent_path() / "data";
  std::error_code ec;
  std::filesystem::copy(data, ".", std::filesystem::copy_options::recursive, ec);
  g_family = &FamilyFor("ORM310");
  activeinstrument = "ORM310";
  ORM_InitSettleMs = 0;
  const auto t0 = std::chrono::steady_clock::now();
  g_family->initWindow();
  g_windowMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
  // A plan of three records with golden signatures, its first one current.
  ORM_TestPlan = ORM_PlanTable(4, kOrmPlanStartFields);
  for (int r = 2; r <= 4; ++r) {
    ORM_TestPlan.setField(r, kOrmFieldGenVoltage, "1000");
    ORM_TestPlan.setField(r, kOrmFieldGenResistance, "1000");
    ORM_TestPlan.setField(r, kOrmFieldGenFrequency, "50");
    ORM_TestPlan.setField(r, kOrmFieldComponent, "U1");
    ORM_TestPlan.setField(r, kOrmFieldPin, std::to_string(r - 1));
    ORM_TestPlan.setField(r, kOrmFieldStatus, "Untested");
    ORM_TestPlan.setField(r, kOrmFieldSignature, "Yes");
  }
  ORM_CurrentRecord = 2;
  ORM_LastShownRecord = 0;
  // The same communication thread, started so that its CPU clock is known.
  CommThreadQuit = 1;
  Link_WakeCommThread();
  plat::joinThread(CommThreadHandle.load(), 5000);
  CommThreadQuit = 0;
  CommThreadHandle = plat::startThread(measuredCommThread);
  while (!g_commClockReady.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

struct Spell {
  double wall = 0, gui = 0, comm = 0, process = 0;
  uint64_t frames = 0;
  int64_t passes = 0;
};

// Runs the main loop for ms and adds what it cost.
void runLoop(int ms, Spell& s) {
  const double gui0 = cpuSeconds(CLOCK_THREAD_CPUTIME_ID);
  const double comm0 = cpuSeconds(g_commClock.load());
  const double proc0 = cpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
  const uint64_t frames0 = ORM_FrameSequence();
  const int64_t start = plat::msNow();
  while (plat::msNow() - start < ms) {
    MainLoopPass(*g_family);
    ++s.passes;
  }
  s.wall += static_cast<double>(plat::msNow() - start) / 1000.0;
  s.gui += cpuSeconds(CLOCK_THREAD_CPUTIME_ID) - gui0;
  s.comm += cpuSeconds(g_commClock.load()) - comm0;
  s.process += cpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - proc0;
  s.frames += ORM_FrameSequence() - frames0;
}

void report(benchmark::State& state, const Spell& s) {
  state.counters["gui_pct"] = 100.0 * s.gui / s.wall;
  state.counters["comm_pct"] = 100.0 * s.comm / s.wall;
  state.counters["process_pct"] = 100.0 * s.process / s.wall;
  state.counters["frames_per_s"] = static_cast<double>(s.frames) / s.wall;
  state.counters["window_ms"] = g_windowMs;
  state.counters["passes_per_s"] = static_cast<double>(s.passes) / s.wall;
}

void OrmCpuIdleNoLink(benchmark::State& state) {
  ensureWindow();
  Spell ignored;
  runLoop(1500, ignored); // the window's first paints
  for (auto _ : state) {
    Spell s;
    runLoop(5000, s);
    report(state, s);
  }
}

void OrmCpuLinkOpenSilent(benchmark::State& state) {
  ensureWindow();
  orm::Options o;
  o.Mode = orm::Pacing::Step; // sends nothing
  orm::start(o);
  for (auto _ : state) {
    Spell s;
    for (int k = 0; k < 3; ++k) {
      Link_OpenUsb(kOrmBaud);
      Spell ignored;
      runLoop(100, ignored); // past the open's first poll
      runLoop(1800, s);
      if (LinkRunning.load() == 1) Link_CloseUsb();
    }
    report(state, s);
  }
  orm::stop();
}

void OrmCpuStreaming(benchmark::State& state) {
  ensureWindow();
  orm::Options o;
  o.UserArea = orm::CalFileFor(o.Truth, false);
  o.FixedFramesPerSecond = static_cast<double>(state.range(0));
  orm::start(o);
  orm::setPin({orm::Part::Diode});
  ORM_StartConnection();
  Spell ignored;
  runLoop(1000, ignored); // the requested settings, the first frames
  for (auto _ : state) {
    Spell s;
    runLoop(5000, s);
    report(state, s);
    state.counters["link"] = LinkRunning.load();
  }
  if (LinkRunning.load() == 1) ORM_StopConnection();
  orm::stop();
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmRSS:", 0) == 0) state.counters["rss_mb"] = std::stod(line.substr(6)) / 1024.0;
  }
}

} // namespace

BENCHMARK(OrmFrameDecode);
BENCHMARK(OrmReceiveFrames);
BENCHMARK(OrmCompare)->Unit(benchmark::kMicrosecond);
BENCHMARK(OrmCpuIdleNoLink)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(OrmCpuLinkOpenSilent)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(OrmCpuStreaming)->Arg(0)->Arg(25)->Arg(48)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

int main(int argc, char** argv) {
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
