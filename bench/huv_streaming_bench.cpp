// The voltage reference's budgets: the window's set-up time and the memory
// it holds, the frame decoder's rate, one drawing of the graph, and the CPU
// used by the program with its window up: with the graph drawn every 100 ms
// as a free-running timer would, idle with no link (the graph drawn only
// when it changed), connected to a silent instrument, and streaming at the
// instrument's full wire rate (one 8-byte frame per 8 ms at 9600 baud).  The simulated instrument runs in a child process (this
// program re-run with --huv-sim-child), so that only the program's own
// threads count.  "cpu_pct" is CPU time over wall time in percent of one
// core; "gui_pct" the GUI thread's share, "others_pct" every other thread's.
#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

#include "app/app.h"
#include "app/settings/settings_keys.h"
#include "link/link.h"
#include "main/main.h"
#include "platform/clock.h"
#include "platform/platform.h"
#include "sim/huv_sim.h"
#include "main_loop_cpu.h"
#include "voltage_reference/huv.h"

namespace {

constexpr int kCom = 45;
constexpr int kRunSeconds = 5;
constexpr int kWarmUpMs = 1500;
constexpr int kFullRatePeriodMs = 8;

[[noreturn]] void SimChild(const std::string& mode) {
  velk_sim::HuvSim sim(0, mode == "stream" ? kFullRatePeriodMs : 0);
  sim.setAdc(velk_sim::HuvRamp{400, 700, 1});
  sim.setPwm(velk_sim::HuvRamp::Fixed(30000));
  bench::ServeUntilKilled(sim.devicePath());
}

using bench::CpuSeconds;

const FamilyEntry* g_family = nullptr;
double g_initMs = 0;

void EnsureWindow() {
  if (g_family != nullptr) {
    return;
  }
  plat::initGui();
  plat::setDialogHook([](const plat::DialogRequest&) { return plat::DialogAnswer{}; });
  plat::openWindow(1, 0, 0, 500, 500, "VELK", plat::WinNormal);
  g_family = &FamilyFor("HUV72Z");
  HUV_InitSettleMs = 0;
  const auto t0 = std::chrono::steady_clock::now();
  g_family->initWindow();
  MainLoopPass(*g_family); // the first pass lays out and draws
  g_initMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
  HUV_ComPortNumber = kCom;
}

// The table of two points, graphed as the Graph button does it.
void GraphATable() {
  plat::setText(HUV_RowControl(1, 1), "400");
  plat::setText(HUV_RowControl(1, 2), "28000");
  plat::setText(HUV_RowControl(2, 1), "700");
  plat::setText(HUV_RowControl(2, 2), "34000");
  HUV_HandleGadget(kHuvGenerateButton);
  HUV_HandleGadget(kHuvGraphButton);
}

// Passes of the main loop.  forceGraph: the graph counts as changed on every
// pass, so that it is drawn every 100 ms as a free-running timer would.
void RunLoop(benchmark::State& state, bool forceGraph = false) {
  auto pass = [forceGraph] {
    if (forceGraph) {
      HUV_GraphDirty = 1;
      RequestPassAt(HUV_GraphTime + kHuvGraphIntervalMs + 1);
    }
    MainLoopPass(*g_family);
  };
  const int64_t warmUp = plat::msNow();
  while (plat::msNow() - warmUp < kWarmUpMs) {
    pass();
  }
  const double cpu0 = CpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
  const double gui0 = CpuSeconds(CLOCK_THREAD_CPUTIME_ID);
  const int64_t start = plat::msNow();
  const int64_t frames0 = FrameCount.load();
  int64_t passes = 0;
  const int64_t drawn0 = HUV_GraphTime;
  int64_t drawings = 0;
  int64_t lastDrawn = drawn0;
  while (plat::msNow() - start < kRunSeconds * 1000) {
    pass();
    ++passes;
    if (HUV_GraphTime != lastDrawn) {
      lastDrawn = HUV_GraphTime;
      ++drawings;
    }
  }
  state.counters["graph_drawings"] = static_cast<double>(drawings);
  const double wall = static_cast<double>(plat::msNow() - start) / 1000.0;
  const double cpu = CpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - cpu0;
  const double gui = CpuSeconds(CLOCK_THREAD_CPUTIME_ID) - gui0;
  state.counters["passes"] = static_cast<double>(passes);
  state.counters["cpu_pct"] = cpu / wall * 100.0;
  state.counters["gui_pct"] = gui / wall * 100.0;
  state.counters["others_pct"] = (cpu - gui) / wall * 100.0;
  state.counters["frames_per_s"] = static_cast<double>(FrameCount.load() - frames0) / wall;
  state.counters["link"] = LinkRunning.load();
}

void Connected(benchmark::State& state, const char* mode) {
  EnsureWindow();
  const pid_t child = bench::StartSimChild("huv_streaming_bench", "--huv-sim-child", mode, kCom);
  HUV_StartConnection();
  for (auto _ : state) {
    RunLoop(state);
  }
  if (LinkRunning.load() == 1) {
    HUV_StopConnection();
  }
  bench::StopSimChild(child);
}

void BM_WindowUp(benchmark::State& state) {
  EnsureWindow();
  for (auto _ : state) {
    benchmark::DoNotOptimize(g_initMs);
  }
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  state.counters["init_ms"] = g_initMs;
  state.counters["max_rss_mb"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// Frames through the finder and the decoder, as the communication thread
// and the handler take them; bytes_per_second against the wire's 960.
void BM_DecodeFrames(benchmark::State& state) {
  std::vector<uint8_t> stream;
  for (int i = 0; i < 4096; ++i) {
    HUV_FrameBytes f = {1, static_cast<uint8_t>(i), static_cast<uint8_t>(i >> 8), static_cast<uint8_t>(i & 127),
                        static_cast<uint8_t>(i * 7), 0x30, 0x75, 0};
    f[7] = HUV_FrameChecksum(f.data());
    stream.insert(stream.end(), f.begin(), f.end());
  }
  HUV_RxStream rx;
  int64_t sum = 0;
  for (auto _ : state) {
    HUV_RxReset(rx);
    HUV_RxAppend(rx, stream.data(), stream.size());
    HUV_FrameBytes frame;
    HUV_FrameFields fields;
    while (HUV_RxNextFrame(rx, frame) > 0) {
      HUV_DecodeFrame(frame.data(), fields);
      sum += fields.Adc();
    }
  }
  benchmark::DoNotOptimize(sum);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(stream.size()));
  state.counters["x_wire_rate"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * static_cast<double>(stream.size()) / 960.0, benchmark::Counter::kIsRate);
}

// One drawing of the graph at the window's size (1402 x 800: a graph area of
// 962 x 778 below the menu bar) with a table on it, shown in its control.
void BM_GraphDrawing(benchmark::State& state) {
  EnsureWindow();
  GraphATable();
  for (auto _ : state) {
    HUV_DrawScope();
    plat::setControlImage(kHuvGraphControl, kHuvGraphImage);
  }
  state.counters["w"] = static_cast<double>(plat::imageWidth(kHuvGraphImage));
  state.counters["h"] = static_cast<double>(plat::imageHeight(kHuvGraphImage));
}

// The main loop with the graph drawn every 100 ms whether or not it changed.
void BM_GraphTimerRunning(benchmark::State& state) {
  EnsureWindow();
  for (auto _ : state) {
    RunLoop(state, true);
  }
}

void BM_IdleNoLink(benchmark::State& state) {
  EnsureWindow();
  for (auto _ : state) {
    RunLoop(state);
  }
}
void BM_ConnectedQuiet(benchmark::State& state) { Connected(state, "silent"); }
void BM_StreamingFullRate(benchmark::State& state) { Connected(state, "stream"); }

} // namespace

BENCHMARK(BM_WindowUp)->Iterations(1);
BENCHMARK(BM_DecodeFrames);
BENCHMARK(BM_GraphDrawing)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GraphTimerRunning)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_IdleNoLink)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_ConnectedQuiet)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_StreamingFullRate)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

int main(int argc, char** argv) {
  if (argc >= 3 && std::strcmp(argv[1], "--huv-sim-child") == 0) {
    SimChild(argv[2]);
  }
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  setenv("SDL_AUDIODRIVER", "dummy", 0);
  char dir[] = "/tmp/velk-bench-XXXXXX";
  if (mkdtemp(dir) == nullptr || chdir(dir) != 0) {
    return 1;
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
