// The curve tracer's window: how long the program takes from its start to
// the end of the main loop's first pass with DRX725 chosen (the whole process,
// started afresh each time, in a working directory seeded from data/), how
// long the window's set-up takes within a running program, and the main
// loop's CPU with the window up: idle with no link, and connected to a
// simulated instrument that answers polls only.  The simulator and the
// started programs run as child processes (this program re-run with a flag),
// so that only the measured program's threads count.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "app/app.h"
#include "app/settings/settings_keys.h"
#include "curve_tracer/tracer/drx.h"
#include "curve_tracer/tracer/window.h"
#include "main_loop_cpu.h"
#include "platform/clock.h"
#include "platform/gui_testing.h"
#include "platform/platform.h"
#include "sim/drx_sim.h"

namespace {

namespace fs = std::filesystem;

constexpr int kCom = 49;
constexpr const char* kChildFlag = "--drx-window-child";

int64_t MonotonicMs() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<int64_t>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

// The run-time tree beside the program, from the source tree's data/.
void SeedFrom(const fs::path& dir, const char* model = "DRX725") {
  const fs::path data = fs::path(__FILE__).parent_path().parent_path() / "data";
  fs::create_directories(dir);
  fs::copy(data, dir, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
  std::ofstream(dir / "settings.txt", std::ios::binary) << "ActiveInstrument=" << model << "\r\n";
}

// Children: "polls" serves a simulated curve tracer (prints its pty path);
// "start:<dir>" runs the program in <dir> and prints the monotonic time of
// its first pass, then ends it.
void Child(const std::string& mode) {
  if (mode == "polls") {
    velk_sim::DrxSim sim(0);
    sim.setFrameMode(velk_sim::DrxSim::FrameMode::AnswerPolls);
    bench::ServeUntilKilled(sim.devicePath());
  }
  if (mode.rfind("start:", 0) == 0) {
    fs::current_path(mode.substr(6));
    plat::setDialogHook([](const plat::DialogRequest&) { return plat::DialogAnswer{}; });
    SetCheckForUpdateSeam([] {});
    SetPassHookForTest([] {
      std::printf("%lld\n", static_cast<long long>(MonotonicMs()));
      std::fflush(stdout);
      std::_Exit(0);
    });
    char arg0[] = "velk";
    char* argv[] = {arg0, nullptr};
    RunProcessAndExit(1, argv);
  }
}

// Start-up of the whole program to its first pass, a fresh process each
// iteration (the first start of a new working directory: settings.txt is
// written with every default).
void StartUpToFirstPass(benchmark::State& state, const char* model) {
  double total = 0;
  int runs = 0;
  for (auto _ : state) {
    const fs::path dir = fs::current_path() / (std::string(model) + std::to_string(runs));
    SeedFrom(dir, model);
    const int64_t t0 = MonotonicMs();
    const std::string mode = "start:" + dir.string();
    int fds[2];
    if (pipe(fds) != 0) {
      state.SkipWithError("pipe");
      return;
    }
    const pid_t pid = fork();
    if (pid == 0) {
      dup2(fds[1], 1);
      close(fds[0]);
      execl("/proc/self/exe", "drx_window_bench", kChildFlag, mode.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    close(fds[1]);
    std::string line;
    char c;
    while (read(fds[0], &c, 1) == 1 && c != '\n') {
      line += c;
    }
    close(fds[0]);
    waitpid(pid, nullptr, 0);
    const int64_t t1 = line.empty() ? t0 : std::stoll(line);
    state.SetIterationTime(static_cast<double>(t1 - t0) / 1000.0);
    total += static_cast<double>(t1 - t0);
    ++runs;
  }
  state.counters["startup_ms"] = total / runs;
}
void BM_StartUpToFirstPass(benchmark::State& state) { StartUpToFirstPass(state, "DRX725"); }

const FamilyEntry* g_family = nullptr;
double g_initMs = 0.0;
double g_firstPassMs = 0.0;

void EnsureWindow() {
  if (g_family != nullptr) {
    return;
  }
  SeedFrom(fs::current_path());
  plat::initGui();
  plat::setDialogHook([](const plat::DialogRequest&) { return plat::DialogAnswer{}; });
  plat::openWindow(kMainWindow, 0, 0, 500, 500, "VELK", plat::WinNormal);
  const int64_t t0 = MonotonicMs();
  g_family = &FamilyFor("DRX725");
  g_family->initWindow();
  const int64_t t1 = MonotonicMs();
  MainLoopPass(*g_family);
  g_initMs = static_cast<double>(t1 - t0);
  g_firstPassMs = static_cast<double>(MonotonicMs() - t1);
  DRX_ComPort = kCom;
}

void RunLoop(benchmark::State& state) {
  bench::MeasureMainLoop(state, *g_family);
  state.counters["init_ms"] = g_initMs;
  state.counters["first_pass_ms"] = g_firstPassMs;
}

void BM_WindowIdleNoLink(benchmark::State& state) {
  EnsureWindow();
  for (auto _ : state) {
    RunLoop(state);
  }
}

void BM_WindowConnectedQuiet(benchmark::State& state) {
  EnsureWindow();
  const pid_t child = bench::StartSimChild("drx_window_bench", kChildFlag, "polls", kCom);
  DRX_StartConnection();
  for (auto _ : state) {
    RunLoop(state);
  }
  if (LinkRunning.load() == 1) {
    DRX_StopConnection();
  }
  bench::StopSimChild(child);
}

} // namespace

BENCHMARK(BM_StartUpToFirstPass)->Iterations(5)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_WindowIdleNoLink)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_WindowConnectedQuiet)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

int main(int argc, char** argv) { return bench::RunBenchmarks(argc, argv, kChildFlag, Child); }
