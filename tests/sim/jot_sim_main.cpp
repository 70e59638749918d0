// jot_sim_main: the simulated JOT310 picoammeter as a program of its own, for
// demonstrations and manual runs.  It prints the pty the program should open
// as COM<n>, and carries a coefficient memory with a calibration that matches
// its ADC, so that once the program's loader has read the block (and written
// JOT_cal.txt from it) the readings are calibrated.
#include <signal.h>
#include <unistd.h>

#include <atomic>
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
#include "sim/sim_options.h"

namespace {

// Carries the stop request from the signal handler to the main loop, which tests it before each
// sleep. The handler does nothing but this store, because little else may be done inside a signal
// handler.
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

} // namespace

int main(int argc, char** argv) {
  // A frameMs of 0 leaves the frame rate to the program that connects. --fast and --frame-ms both
  // write it, so the later one on the command line wins.
  int com = 1, frameMs = 0;
  double seconds = 0, current = 0;
  bool fixedCurrent = false, blank = false;
  velk_sim::JotLoad load;
  load.leakageAmps = 123.45e-6;
  load.noiseAmps = 2e-10;
  std::string pathFile;
  velk_sim::SimOptions o(argc, argv);
  while (o.next()) {
    if (o.is("--help") || o.is("-h")) {
      std::fputs(kUsage, stdout);
      return 0;
    } else if (o.is("--fast")) {
      // One pass of the coefficient memory is 256 word frames and a gap frame: 257 frames at 3 ms
      // take about 0.8 s, against 25.7 s at 10 Hz.
      frameMs = 3;
    } else if (o.is("--blank")) {
      blank = true;
    } else if (o.is("--com")) {
      o.whole(com, "a COM number from 1 to 255", 1, 255);
    } else if (o.is("--frame-ms")) {
      o.whole(frameMs, "a frame period in ms from 0 to 60000 such as 100 (0: as the program sets)", 0, 60000);
    } else if (o.is("--leak")) {
      o.number(load.leakageAmps, "a current in amperes such as 123.45e-6");
    } else if (o.is("--ohms")) {
      o.number(load.resistanceOhms, "a resistance in ohms such as 10e6 (0: none)", 0);
    } else if (o.is("--noise")) {
      o.number(load.noiseAmps, "a current in amperes such as 2e-10 (0: none)", 0);
    } else if (o.is("--current")) {
      // A flag of its own records that a fixed current was given, since 0 A is a valid value and
      // could not stand for "not given".
      fixedCurrent = o.number(current, "a current in amperes such as 1e-9");
    } else if (o.is("--path-file")) {
      o.text(pathFile, "a file name");
    } else if (o.is("--seconds")) {
      o.number(seconds, "a number of seconds such as 30", 0);
    } else {
      o.unknown();
    }
  }
  if (o.failed()) {
    return o.report();
  }
  // A check-only run ends here, after bad options have been reported but before a pty is opened or
  // a signal handler installed.
  if (o.checkOnly()) {
    return 0;
  }

  struct sigaction sa {};
  sa.sa_handler = onSignal;
  ::sigaction(SIGINT, &sa, nullptr);
  ::sigaction(SIGTERM, &sa, nullptr);

  velk_sim::JotSim sim(com);
  if (!sim.ok()) {
    std::fprintf(stderr, "%s: cannot open a pseudo-terminal: %s\n", o.name().c_str(), std::strerror(errno));
    return 1;
  }
  // Must be declared after sim: it keeps a reference to sim and removes its hooks on destruction,
  // so it has to be destroyed first, which reverse order of declaration ensures.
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
  // Printed only once the memory, load and frame period are set, so whoever opens the pty on
  // seeing this line meets a fully configured meter. The flush matters when stdout is a pipe or a
  // file, where the line would otherwise stay in the buffer.
  std::printf("JOT310 simulator: VELK_COM%d=%s\n", com, sim.devicePath().c_str());
  std::fflush(stdout);

  const auto start = std::chrono::steady_clock::now();
  bool streaming = false;
  while (!g_stop) {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    if (sim.streamingActive() != streaming) {
      // Reached only when the two states differ, so flipping gives the new one. A connection that
      // comes and goes within one 200 ms sleep is not reported.
      streaming = !streaming;
      std::printf(streaming ? "the program connected: streaming frames\n" : "stream stopped\n");
      std::fflush(stdout);
    }
    // Tested once per 200 ms sleep, so the run ends at the first wake at or after the limit:
    // --seconds 1 stops after the fifth sleep at the latest. 0 means no limit.
    if (seconds > 0 && std::chrono::steady_clock::now() - start >= std::chrono::duration<double>(seconds)) {
      break;
    }
  }
  return 0;
}
