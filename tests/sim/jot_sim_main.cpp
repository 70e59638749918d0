// jot_sim_main: the simulated JOT310 picoammeter as a program of its own, for
// demonstrations and manual runs.  It prints the pty the program should open
// as COM<n>, and carries a coefficient memory with a calibration that matches
// its ADC, so that once the program's loader has read the block (and written
// JOT_cal.txt from it) the readings are calibrated.
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>

#include "picoammeter/calibration/calibration.h"
#include "sim/jot_sim.h"
#include "sim/jot_sim_coefficients.h"
#include "sim/jot_sim_factory.h"

namespace {

std::atomic<bool> g_stop{false};

void onSignal(int) { g_stop = true; }

const char kUsage[] =
    "usage: jot_sim_main [options]\n"
    "  --com N          COM number the program opens (default 1)\n"
    "  --leak A         current into the input with the source off (default 123.45e-6)\n"
    "  --ohms R         resistance from the source to the input (default 10e6; 0: none)\n"
    "  --current A      a fixed input current instead of the load above\n"
    "  --noise A        uniform noise, +- this much (default 2e-10)\n"
    "  --fast           frames every 3 ms: the coefficient block loads in seconds, not\n"
    "                   minutes (a recording's time then runs 33 times faster than at 10 Hz)\n"
    "  --frame-ms MS    frames every MS ms, whatever the program asks for\n"
    "                   (without these: at the sample rate the program sets, 10 or 2 Hz)\n"
    "  --blank          an erased coefficient memory (the meter then reads 0)\n"
    "  --path-file FILE also write the pty's path to FILE\n"
    "  --seconds S      stop after S seconds (default: until Ctrl-C)\n";

bool parseDouble(const char* text, double& out) {
  char* end = nullptr;
  out = std::strtod(text, &end);
  return end != text && *end == '\0';
}

bool parseInt(const char* text, int& out) {
  const char* end = text + std::strlen(text);
  const auto r = std::from_chars(text, end, out);
  return r.ec == std::errc() && r.ptr == end;
}

} // namespace

int main(int argc, char** argv) {
  int com = 1, frameMs = 0;
  double seconds = 0, current = 0;
  bool fixedCurrent = false, blank = false;
  velk_sim::JotLoad load;
  load.leakageAmps = 123.45e-6;
  load.noiseAmps = 2e-10;
  std::string pathFile;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    const bool hasValue = i + 1 < argc;
    bool good = true;
    if (a == "--help" || a == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    } else if (a == "--fast") {
      frameMs = 3;
    } else if (a == "--blank") {
      blank = true;
    } else if (!hasValue) {
      good = false;
    } else if (a == "--com") {
      good = parseInt(argv[++i], com) && com > 0;
    } else if (a == "--frame-ms") {
      good = parseInt(argv[++i], frameMs) && frameMs >= 0;
    } else if (a == "--leak") {
      good = parseDouble(argv[++i], load.leakageAmps);
    } else if (a == "--ohms") {
      good = parseDouble(argv[++i], load.resistanceOhms);
    } else if (a == "--noise") {
      good = parseDouble(argv[++i], load.noiseAmps);
    } else if (a == "--current") {
      good = parseDouble(argv[++i], current);
      fixedCurrent = true;
    } else if (a == "--path-file") {
      pathFile = argv[++i];
    } else if (a == "--seconds") {
      good = parseDouble(argv[++i], seconds);
    } else {
      good = false;
    }
    if (!good) {
      std::fputs(kUsage, stderr);
      return 2;
    }
  }

  struct sigaction sa {};
  sa.sa_handler = onSignal;
  ::sigaction(SIGINT, &sa, nullptr);
  ::sigaction(SIGTERM, &sa, nullptr);

  velk_sim::JotSim sim(com);
  if (!sim.ok()) {
    std::fprintf(stderr, "jot_sim_main: cannot open a pseudo-terminal: %s\n", std::strerror(errno));
    return 1;
  }
  velk_sim::JotCoefMemory memory(sim);
  if (blank) {
    velk_sim::JotCoefWords erased;
    erased.fill(velk_sim::JotCoefMemory::kErased);
    memory.setWords(erased);
  } else {
    memory.setWords(velk_sim::JotSimFactoryBlock());
  }
  sim.setLoad(load);
  if (fixedCurrent) {
    sim.setCurrent(current);
  }
  sim.setFramePeriodMs(frameMs);
  if (!pathFile.empty()) {
    std::ofstream(pathFile) << sim.devicePath() << "\n";
  }
  std::printf("JOT310 simulator: VELK_COM%d=%s\n", com, sim.devicePath().c_str());
  std::fflush(stdout);

  const auto start = std::chrono::steady_clock::now();
  bool streaming = false;
  while (!g_stop) {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    if (sim.streamingActive() != streaming) {
      streaming = !streaming;
      std::printf(streaming ? "the program connected: streaming frames\n" : "stream stopped\n");
      std::fflush(stdout);
    }
    if (seconds > 0 && std::chrono::steady_clock::now() - start >= std::chrono::duration<double>(seconds)) {
      break;
    }
  }
  return 0;
}
