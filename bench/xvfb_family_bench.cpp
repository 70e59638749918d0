// The whole program as a user runs it, one family per run, under a real X
// server (bench/xvfb_families.sh starts Xvfb and runs this once per family):
//
//   xvfb_family_bench FAMILY SECONDS      FAMILY: JOT ORM WEL DRX HUV
//
// The program starts as velk does (RunProcessAndExit in a scratch folder
// seeded from data/), and a pass hook drives it through three states, each
// warmed up for a while and then measured for SECONDS:
//   idle       the window up, no link;
//   connected  the instrument's normal stream (picoammeter 10 Hz, signature
//              analyser 12.5 frames/s, power analyser at its default update,
//              curve tracer streaming without a sweep, voltage reference
//              125 frames/s);
//   busy       curve-tracer sweep at 100 Hz, signature analyser at the
//              line's full rate, power analyser at its full update rate (the
//              picoammeter and the voltage reference have no busier state).
// Per state: CPU of the program's threads (percent of one core, from
// /proc/self/task/*/schedstat) and their voluntary wake-ups a second; the X
// server's CPU (VELK_XVFB_PID) and the simulator's (a child process for the
// COM-port families, the "sim-stream" thread for the FTDI ones) apart; the
// frames taken a second; the resident memory; the load average.  Also the
// time from the process's start to the end of the first pass (the complete
// first picture), less the bench's own set-up (scratch folder, simulator).
#include <dirent.h>
#include <sys/wait.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/app.h"
#include "app/settings/settings_keys.h"
#include "curve_tracer/tracer/drx.h"
#include "link/link.h"
#include "main/main.h"
#include "picoammeter/meter/jot.h"
#include "platform/clock.h"
#include "platform/platform.h"
#include "power_analyser/application/wel.h"
#include "signature_analyser/plans/plans.h"
#include "signature_analyser/station/orm.h"
#include "sim/drx_sim.h"
#include "sim/ftdi_sim.h"
#include "sim/huv_sim.h"
#include "sim/jot_sim.h"
#include "sim/orm_sim.h"
#include "sim/wel_sim.h"
#include "voltage_reference/huv.h"

namespace {

namespace fs = std::filesystem;
constexpr int kCom = 47;
constexpr int kWarmUpMs = 3000;
constexpr const char* kSimFlag = "--xvfb-sim-child";

// ---------------------------------------------------------------- /proc figures

struct ThreadFigures {
  std::string name;
  int64_t cpuNs = 0;
  int64_t wakes = 0;
};

std::string ReadFile(const std::string& path) {
  std::ifstream f(path);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

int64_t StatusField(const std::string& status, const char* key) {
  const size_t at = status.find(key);
  return at == std::string::npos ? 0 : std::atoll(status.c_str() + at + std::strlen(key));
}

// Every thread of a process: name, CPU (schedstat's exact run time) and
// voluntary context switches (the wake-ups of a thread that sleeps).
std::map<int, ThreadFigures> Threads(int pid) {
  std::map<int, ThreadFigures> out;
  const std::string dir = "/proc/" + std::to_string(pid) + "/task";
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) return out;
  while (dirent* e = readdir(d)) {
    if (e->d_name[0] == '.') continue;
    const std::string t = dir + "/" + e->d_name;
    ThreadFigures f;
    f.name = ReadFile(t + "/comm");
    while (!f.name.empty() && f.name.back() == '\n') f.name.pop_back();
    f.cpuNs = std::atoll(ReadFile(t + "/schedstat").c_str());
    f.wakes = StatusField(ReadFile(t + "/status"), "voluntary_ctxt_switches:");
    out[std::atoi(e->d_name)] = f;
  }
  closedir(d);
  return out;
}

int64_t ProcessCpuNs(int pid) {
  int64_t ns = 0;
  if (pid <= 0) return 0;
  for (const auto& [tid, f] : Threads(pid)) ns += f.cpuNs;
  return ns;
}

int64_t MonotonicMs() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<int64_t>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

// Milliseconds since this process started (its start time in /proc is in
// clock ticks since boot).
double MsSinceProcessStart() {
  const std::string stat = ReadFile("/proc/self/stat");
  std::istringstream s(stat.substr(stat.rfind(')') + 2));
  std::string field;
  for (int i = 3; i <= 22 && (s >> field); ++i) {
  }
  const double startMs = std::atof(field.c_str()) * 1000.0 / static_cast<double>(sysconf(_SC_CLK_TCK));
  timespec t{};
  clock_gettime(CLOCK_BOOTTIME, &t);
  return static_cast<double>(t.tv_sec) * 1000.0 + static_cast<double>(t.tv_nsec) / 1e6 - startMs;
}

struct Snapshot {
  int64_t atMs = 0;
  std::map<int, ThreadFigures> threads;
  int64_t xNs = 0, simNs = 0, frames = 0;
};

double g_benchSetupMs = 0; // main's own work before the program starts
std::string g_family;
int g_xPid = 0;
pid_t g_simPid = 0;
int g_seconds = 10;

// Frames taken (the power analyser counts none: its figure reads 0).
int64_t FramesTaken() {
  if (g_family == "ORM") return static_cast<int64_t>(ORM_FrameSequence());
  return FrameCount.load();
}

Snapshot Take() {
  Snapshot s;
  s.atMs = MonotonicMs();
  s.threads = Threads(getpid());
  s.xNs = ProcessCpuNs(g_xPid);
  s.simNs = ProcessCpuNs(g_simPid);
  s.frames = FramesTaken();
  return s;
}

bool IsSimThread(const std::string& name) { return name.rfind("sim-", 0) == 0; }

void Report(const char* state, const Snapshot& a, const Snapshot& b) {
  const double secs = static_cast<double>(b.atMs - a.atMs) / 1000.0;
  double program = 0, wakes = 0, sim = static_cast<double>(b.simNs - a.simNs);
  std::string detail;
  for (const auto& [tid, f] : b.threads) {
    auto was = a.threads.find(tid);
    const int64_t cpu0 = was == a.threads.end() ? 0 : was->second.cpuNs;
    const int64_t w0 = was == a.threads.end() ? 0 : was->second.wakes;
    const double cpu = static_cast<double>(f.cpuNs - cpu0);
    if (IsSimThread(f.name)) {
      sim += cpu;
      continue;
    }
    const double pct = cpu / 1e9 / secs * 100.0;
    program += pct;
    wakes += static_cast<double>(f.wakes - w0) / secs;
    if (pct >= 0.01) {
      // The GUI thread carries the program's name; the others their own.
      const std::string name = tid == getpid() ? "gui" : f.name + "#" + std::to_string(tid);
      char buf[96];
      std::snprintf(buf, sizeof buf, " %s=%.2f%%/%.0fw", name.c_str(), pct,
                    static_cast<double>(f.wakes - w0) / secs);
      detail += buf;
    }
  }
  const std::string status = ReadFile("/proc/self/status");
  const std::string load = ReadFile("/proc/loadavg");
  std::printf("%-4s %-10s program %6.2f %%  wakes/s %6.1f  X %6.2f %%  sim %6.2f %%  frames/s %6.1f  "
              "rss %5.1f MB  load %.14s  over %.1f s\n",
              g_family.c_str(), state, program, wakes, static_cast<double>(b.xNs - a.xNs) / 1e9 / secs * 100.0,
              sim / 1e9 / secs * 100.0, static_cast<double>(b.frames - a.frames) / secs,
              static_cast<double>(StatusField(status, "VmRSS:")) / 1024.0, load.c_str(), secs);
  std::printf("     threads:%s\n", detail.c_str());
  std::fflush(stdout);
}

// ---------------------------------------------------------------- the simulators

// The serial families' simulator, in a child process: prints its pty path,
// then serves until killed.
[[noreturn]] void SimChild(const std::string& family) {
  std::unique_ptr<velk_sim::JotSim> jot;
  std::unique_ptr<velk_sim::DrxSim> drx;
  std::unique_ptr<velk_sim::HuvSim> huv;
  std::string path;
  if (family == "JOT") {
    jot = std::make_unique<velk_sim::JotSim>(0);
    jot->setStreaming(true);
    jot->setCurrent(1.23456e-6);
    path = jot->devicePath();
  } else if (family == "DRX") {
    drx = std::make_unique<velk_sim::DrxSim>(0);
    velk_sim::DrxRampModel ramp; // a ramp that outlasts the measurement
    ramp.rampFrames = 1000000;
    ramp.timeoutFrames = -1;
    drx->setRamp(ramp);
    path = drx->devicePath();
  } else {
    huv = std::make_unique<velk_sim::HuvSim>(0, 8); // 125 frames a second
    huv->setAdc(velk_sim::HuvRamp{400, 700, 1});
    huv->setPwm(velk_sim::HuvRamp::Fixed(30000));
    path = huv->devicePath();
  }
  std::printf("%s\n", path.c_str());
  std::fflush(stdout);
  for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
}

pid_t StartSimChild(const std::string& family) {
  int fds[2];
  if (pipe(fds) != 0) return -1;
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(fds[1], 1);
    close(fds[0]);
    execl("/proc/self/exe", "xvfb_family_bench", kSimFlag, family.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  close(fds[1]);
  std::string path;
  char c;
  while (read(fds[0], &c, 1) == 1 && c != '\n') path += c;
  close(fds[0]);
  setenv(("VELK_COM" + std::to_string(kCom)).c_str(), path.c_str(), 1);
  return pid;
}

std::unique_ptr<velk_sim::WelSim> g_wel;

void StartOrmSim(double framesPerSecond) {
  namespace orm = velk_sim::ormsim;
  orm::stop();
  orm::Options o;
  o.UserArea = orm::CalFileFor(o.Truth, false);
  o.FixedFramesPerSecond = framesPerSecond; // 0: the instrument's own rate
  orm::start(o);
  orm::setPin({orm::Part::Diode});
}

// A plan of three records with golden signatures, its first one current,
// so that the scopes show a golden trace beside the live one.
void OrmPlanWithSignatures() {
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
}

// ---------------------------------------------------------------- the states

void Connect() {
  if (g_family == "JOT") {
    JOT_ComPort = kCom;
    JOT_StartConnection();
  } else if (g_family == "DRX") {
    DRX_ComPort = kCom;
    DRX_StartConnection();
  } else if (g_family == "HUV") {
    HUV_ComPort = kCom;
    HUV_StartConnection();
  } else if (g_family == "WEL") {
    WEL_MenuAction(225);
  } else if (g_family == "ORM") {
    OrmPlanWithSignatures();
    StartOrmSim(0);
    ORM_StartConnection();
  }
}

// False when the family has no busier state than its normal stream.
bool Busy() {
  if (g_family == "DRX") {
    DRX_SampleRate = 100;
    DRX_RunStart(DRX_RunTexts{"10uA", "12", "100V", "3A", "0.000", "mA"});
    return true;
  }
  if (g_family == "WEL") {
    WEL_Scope1UpdateRate = "0.1s";
    return true;
  }
  if (g_family == "ORM") {
    // Back to back at the line's full rate: the simulator restarted under a
    // closed link, then connected again.
    ORM_StopConnection();
    StartOrmSim(48);
    ORM_StartConnection();
    return true;
  }
  return false;
}

enum class Phase { First, IdleWarm, Idle, ConnectedWarm, Connected, BusyWarm, Busy };
Phase g_phase = Phase::First;
int64_t g_phaseAt = 0;
Snapshot g_start;

void Enter(Phase p) {
  g_phase = p;
  g_phaseAt = MonotonicMs();
  if (p == Phase::Idle || p == Phase::Connected || p == Phase::Busy) g_start = Take();
}

[[noreturn]] void Finish() {
  if (g_simPid > 0) {
    kill(g_simPid, SIGTERM);
    waitpid(g_simPid, nullptr, 0);
  }
  std::fflush(stdout);
  std::_Exit(0);
}

// After every pass of the main loop.  The loop may sleep up to a second
// between passes, so every state is measured between two passes and over
// the time that really passed.
void PassHook() {
  const int64_t now = MonotonicMs();
  const int64_t in = now - g_phaseAt;
  switch (g_phase) {
    case Phase::First: {
      const std::string status = ReadFile("/proc/self/status");
      std::printf("%-4s first picture %.0f ms after the process started, not counting the bench's own set-up "
                  "of %.0f ms (rss %.1f MB, load %.14s)\n",
                  g_family.c_str(), MsSinceProcessStart() - g_benchSetupMs, g_benchSetupMs,
                  static_cast<double>(StatusField(status, "VmRSS:")) / 1024.0, ReadFile("/proc/loadavg").c_str());
      std::fflush(stdout);
      Enter(Phase::IdleWarm);
      break;
    }
    case Phase::IdleWarm:
      if (in >= kWarmUpMs) Enter(Phase::Idle);
      break;
    case Phase::Idle:
      if (in >= g_seconds * 1000) {
        Report("idle", g_start, Take());
        Connect();
        Enter(Phase::ConnectedWarm);
      }
      break;
    case Phase::ConnectedWarm:
      if (in >= kWarmUpMs) Enter(Phase::Connected);
      break;
    case Phase::Connected:
      if (in >= g_seconds * 1000) {
        Report("connected", g_start, Take());
        if (!Busy()) Finish();
        Enter(Phase::BusyWarm);
      }
      break;
    case Phase::BusyWarm:
      if (in >= kWarmUpMs) Enter(Phase::Busy);
      break;
    case Phase::Busy:
      if (in >= g_seconds * 1000) {
        Report("busy", g_start, Take());
        Finish();
      }
      break;
  }
}

const char* Model(const std::string& family) {
  if (family == "ORM") return "ORM310";
  if (family == "WEL") return "WEL310";
  if (family == "DRX") return "DRX725";
  if (family == "HUV") return "HUV72Z";
  return "JOT310";
}

} // namespace

int main(int argc, char** argv) {
  if (argc >= 3 && std::strcmp(argv[1], kSimFlag) == 0) SimChild(argv[2]);
  const double benchFrom = MsSinceProcessStart();
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s JOT|ORM|WEL|DRX|HUV [SECONDS]\n", argv[0]);
    return 2;
  }
  g_family = argv[1];
  g_seconds = argc >= 3 ? std::atoi(argv[2]) : 10;
  g_xPid = std::getenv("VELK_XVFB_PID") != nullptr ? std::atoi(std::getenv("VELK_XVFB_PID")) : 0;

  // The program works in its current folder: a scratch one seeded with the
  // run-time tree, as it ships.
  char dir[] = "/tmp/velk-xvfb-XXXXXX";
  if (mkdtemp(dir) == nullptr) return 1;
  const fs::path data = fs::path(__FILE__).parent_path().parent_path() / "data";
  fs::copy(data, dir, fs::copy_options::recursive);
  std::ofstream(fs::path(dir) / "settings.txt", std::ios::binary)
      << "ActiveInstrument=" << Model(g_family) << "\r\nCheckWebsiteForUpdate=0\r\n";
  if (chdir(dir) != 0) return 1;

  if (g_family == "JOT" || g_family == "DRX" || g_family == "HUV") {
    g_simPid = StartSimChild(g_family);
  } else {
    velk_sim::ftdisim::install();
    if (g_family == "WEL") g_wel = std::make_unique<velk_sim::WelSim>();
  }
  plat::setDialogHook([](const plat::DialogRequest&) { return plat::DialogAnswer{}; });
  SetCheckForUpdateSeam([] {});
  SetPassHookForTest(PassHook);
  // The scratch folder and the simulator are the bench's, not the program's:
  // the time they took is left out of the first picture.
  g_benchSetupMs = MsSinceProcessStart() - benchFrom;
  char arg0[] = "velk";
  char* args[] = {arg0, nullptr};
  RunProcessAndExit(1, args);
}
