// drx_sim_main: runs the simulated curve tracer for manual runs and
// screenshots.  It prints the pty it listens on; start the program with
// VELK_COM<n> set to that path and the curve tracer's COM port set to n.
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>

#include "sim/drx_sim.h"

namespace {

std::atomic<bool> g_stop{false};

void onSignal(int) { g_stop = true; }

void usage() {
  std::cerr
      << "usage: drx_sim_main [options]\n"
         "  --com N            COM number to print in the hint (default 1)\n"
         "  --speed F          device time runs F times faster (default 1)\n"
         "  --poll             answer each register-0 poll instead of streaming\n"
         "  --dut KIND         transistor (default), resistor, open, or link (base joined to\n"
         "                     collector: the Vc ADC reads the step generator, for the Vc rows\n"
         "                     of the calibration wizard)\n"
         "  --beta B           transistor gain (default 100)\n"
         "  --ohms R           resistor value (default 1000)\n"
         "  --rpar R           parasitic resistance across the collector input (default none)\n"
         "  --noise N          +- N codes of noise on Ic and Vc\n"
         "  --ramp-frames N    frames from 0 V to the Vc limit (default 100)\n"
         "  --write-cal FILE   write the calibration file that matches the memory\n"
         "  --cal FILE         load the calibration memory from FILE (first 1024 bytes)\n"
         "  --path-file FILE   also write the pty's path to FILE\n"
         "  --seconds S        stop after S seconds (default: until Ctrl-C)\n";
}

bool readFile(const std::string& path, velk_sim::DrxCalMemory& memory) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    return false;
  }
  memory.fill(0);
  in.read(reinterpret_cast<char*>(memory.data()), static_cast<std::streamsize>(memory.size()));
  return true;
}

bool writeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

} // namespace

int main(int argc, char** argv) {
  int com = 1;
  double speed = 1.0, seconds = 0.0;
  bool poll = false;
  velk_sim::DrxDut dut;
  velk_sim::DrxRampModel ramp;
  std::string writeCal, loadCal, pathFile;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--help" || a == "-h") {
      usage();
      return 0;
    }
    const bool hasValue = i + 1 < argc;
    const std::string v = hasValue ? argv[i + 1] : "";
    if (a == "--poll") {
      poll = true;
      continue;
    }
    if (!hasValue) {
      usage();
      return 2;
    }
    ++i;
    if (a == "--com") {
      com = std::atoi(v.c_str());
    } else if (a == "--speed") {
      speed = std::atof(v.c_str());
    } else if (a == "--dut") {
      dut.kind = v == "resistor" ? velk_sim::DrxDutKind::Resistor
                 : v == "open"   ? velk_sim::DrxDutKind::Open
                 : v == "link"   ? velk_sim::DrxDutKind::BaseToCollector
                                 : velk_sim::DrxDutKind::Transistor;
    } else if (a == "--beta") {
      dut.beta = std::atof(v.c_str());
    } else if (a == "--ohms") {
      dut.ohms = std::atof(v.c_str());
    } else if (a == "--rpar") {
      dut.parasiticOhms = std::atof(v.c_str());
    } else if (a == "--noise") {
      dut.noiseCodes = std::atoi(v.c_str());
    } else if (a == "--ramp-frames") {
      ramp.rampFrames = std::atoi(v.c_str());
    } else if (a == "--write-cal") {
      writeCal = v;
    } else if (a == "--cal") {
      loadCal = v;
    } else if (a == "--path-file") {
      pathFile = v;
    } else if (a == "--seconds") {
      seconds = std::atof(v.c_str());
    } else {
      usage();
      return 2;
    }
  }

  velk_sim::DrxSim sim(0);
  if (!sim.ok()) {
    std::cerr << "cannot open a pseudo-terminal\n";
    return 1;
  }
  sim.setDut(dut);
  sim.setRamp(ramp);
  sim.setSpeed(speed);
  sim.setFrameMode(poll ? velk_sim::DrxSim::FrameMode::AnswerPolls : velk_sim::DrxSim::FrameMode::Stream);
  if (!loadCal.empty()) {
    velk_sim::DrxCalMemory memory{};
    if (!readFile(loadCal, memory)) {
      std::cerr << "cannot read " << loadCal << "\n";
      return 1;
    }
    sim.setCalMemory(memory);
  }
  if (!writeCal.empty()) {
    if (!writeFile(writeCal, velk_sim::DrxCalFileBytes(sim.calibration().lines))) {
      std::cerr << "cannot write " << writeCal << "\n";
      return 1;
    }
    std::cout << "calibration file written to " << writeCal << "\n";
  }

  if (!pathFile.empty()) {
    std::ofstream(pathFile) << sim.devicePath() << "\n";
  }
  std::cout << "DRX725 simulator on " << sim.devicePath() << "\n"
            << "run the program with VELK_COM" << com << "=" << sim.devicePath() << " and DRX_ComPort=" << com
            << " in settings.txt\n"
            << std::flush;

  std::signal(SIGINT, onSignal);
  std::signal(SIGTERM, onSignal);
  const auto start = std::chrono::steady_clock::now();
  int lastBlocks = -1;
  while (!g_stop) {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const velk_sim::DrxDeviceState s = sim.state();
    const int blocks = sim.blockCount();
    if (blocks != lastBlocks) {
      lastBlocks = blocks;
      std::printf("blocks %d  polls %d  control 0x%05X  ramps %d  phase %d  end code %d  frames %d\n", blocks,
                  sim.pollCount(), static_cast<unsigned>(sim.lastControl()), s.rampsStarted, s.phase, s.endCode,
                  sim.framesSent());
      std::fflush(stdout);
    }
    if (seconds > 0 && std::chrono::steady_clock::now() - start >= std::chrono::duration<double>(seconds)) {
      break;
    }
  }
  return 0;
}
