// drx_sim_main: runs the simulated curve tracer for manual runs and
// screenshots.  It prints the pty it listens on; start the program with
// VELK_COM<n> set to that path and the curve tracer's COM port set to n.
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>

#include "sim/drx_sim.h"
#include "sim/sim_options.h"

namespace {

// Runs one simulator behind a pseudo-terminal until a signal or the time limit ends it. main()
// reads the options first, then configures the simulator, loads or writes calibration files, and
// prints where to connect. From then on the simulator serves the host by itself, while the main
// loop just watches its counters and this flag. The flag is the one thing the signal handler
// shares with the loop.
std::atomic<bool> g_stop{false};

// Sets an atomic flag and nothing else, as little else is allowed in a signal handler. The loop
// sees it after its current sleep, and main() then returns normally, so the simulator is destroyed
// in order.
void onSignal(int) { g_stop = true; }

void usage() {
  std::cout
      << "usage: drx_sim_main [options]\n"
         "  --com N            COM number to print in the hint (default 1)\n"
         "  --speed F          device time runs F times faster (default 1), but at the\n"
         "                     real pace from an upload until the program connects again\n"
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

// Fails only when the file cannot be opened.
bool readFile(const std::string& path, velk_sim::DrxCalMemory& memory) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    return false;
  }
  // Zeros first, so a file shorter than the memory leaves zeros after its last byte. Reaching the
  // end early is therefore not an error, and bytes past the array's size are not read.
  memory.fill(0);
  in.read(reinterpret_cast<char*>(memory.data()), static_cast<std::streamsize>(memory.size()));
  return true;
}

bool writeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // A failed open ends up here as well: writing to a stream that did not open does nothing and
  // leaves it in the failed state.
  return static_cast<bool>(out);
}

} // namespace

int main(int argc, char** argv) {
  int com = 1;
  // Zero seconds means no time limit.
  double speed = 1.0, seconds = 0.0;
  bool poll = false;
  velk_sim::DrxDut dut;
  velk_sim::DrxRampModel ramp;
  std::string writeCal, loadCal, pathFile, kind;
  velk_sim::SimOptions o(argc, argv);
  while (o.next()) {
    if (o.is("--help") || o.is("-h")) {
      usage();
      return 0;
    } else if (o.is("--poll")) {
      poll = true;
    } else if (o.is("--com")) {
      o.whole(com, "a COM number from 1 to 255", 1, 255);
    } else if (o.is("--speed")) {
      o.number(speed, "a factor from 0.001 to 1000 such as 20", 0.001, 1000);
    } else if (o.is("--dut")) {
      // The kind is mapped only when choice() accepts the word; otherwise the part keeps its
      // default, and the check after the loop decides whether to go on.
      if (o.choice(kind, {"transistor", "resistor", "open", "link"})) {
        dut.kind = kind == "resistor" ? velk_sim::DrxDutKind::Resistor
                   : kind == "open"   ? velk_sim::DrxDutKind::Open
                   : kind == "link"   ? velk_sim::DrxDutKind::BaseToCollector
                                      : velk_sim::DrxDutKind::Transistor;
      }
    } else if (o.is("--beta")) {
      o.number(dut.beta, "a gain above 0 such as 100", 1e-9);
    } else if (o.is("--ohms")) {
      o.number(dut.ohms, "a resistance in ohms above 0 such as 1000", 1e-9);
    } else if (o.is("--rpar")) {
      o.number(dut.parasiticOhms, "a resistance in ohms such as 10e6 (0: none)", 0);
    } else if (o.is("--noise")) {
      o.whole(dut.noiseCodes, "a number of codes from 0 to 1000 such as 3", 0, 1000);
    } else if (o.is("--ramp-frames")) {
      o.whole(ramp.rampFrames, "a number of frames from 1 to 100000 such as 100", 1, 100000);
    } else if (o.is("--write-cal")) {
      o.text(writeCal, "a file name");
    } else if (o.is("--cal")) {
      o.text(loadCal, "a file name");
    } else if (o.is("--path-file")) {
      o.text(pathFile, "a file name");
    } else if (o.is("--seconds")) {
      o.number(seconds, "a number of seconds such as 30", 0);
    } else {
      o.unknown();
    }
  }
  // Both exits come before the simulator exists, so a bad command line or a mere check opens no
  // pseudo-terminal and writes no file.
  if (o.failed()) {
    return o.report();
  }
  if (o.checkOnly()) {
    return 0;
  }

  velk_sim::DrxSim sim(0);
  if (!sim.ok()) {
    std::cerr << o.name() << ": cannot open a pseudo-terminal\n";
    return 1;
  }
  // Part, ramp and speed are set before the path is printed, so a host that follows the hint meets
  // the configured instrument.
  sim.setDut(dut);
  sim.setRamp(ramp);
  sim.setSpeed(speed);
  if (speed > 1.0) {
    // The calibration wizard takes one record a pass and waits after each
    // UPLOAD chunk, then reads the upload back from the records that follow:
    // from the first chunk it gets the real instrument's pace, which it
    // keeps up with, until the program connects again (closing the wizard
    // closes the link).  Faster, the records would only overrun its
    // receive ring.  The hook is copied for each call, so what it keeps
    // lives here (only the simulator's thread touches it).
    static bool slowed = false;
    // sim is captured by reference and must outlive the hook; both end with main(). speed is
    // copied and stays the pace to return to.
    sim.setBlockHook([&sim, speed](const velk_sim::DrxRegisters& regs) {
      const auto control = static_cast<uint32_t>(regs[1]);
      // Slow mode latches: an upload bit switches it on, and later blocks with neither bit keep it
      // on. With --speed 20 the pace goes from 20 to 1 at the first chunk and back to 20 at a
      // block with the after-connect bit and no upload bit.
      const bool slow = (control & velk_sim::kDrxUpload) != 0 || (slowed && !(control & velk_sim::kDrxAfterConnect));
      // The speed is set on a change alone, not again for each block.
      if (slow != slowed) {
        slowed = slow;
        sim.setSpeed(slow ? 1.0 : speed);
      }
    });
  }
  sim.setFrameMode(poll ? velk_sim::DrxSim::FrameMode::AnswerPolls : velk_sim::DrxSim::FrameMode::Stream);
  // Only the memory image is replaced here; the line texts and pairs are not passed along.
  if (!loadCal.empty()) {
    velk_sim::DrxCalMemory memory{};
    if (!readFile(loadCal, memory)) {
      std::cerr << o.name() << ": cannot read " << loadCal << "\n";
      return 1;
    }
    sim.setCalMemory(memory);
  }
  if (!writeCal.empty()) {
    // Built from the calibration's line texts, not from the array that --cal filled.
    if (!writeFile(writeCal, velk_sim::DrxCalFileBytes(sim.calibration().lines))) {
      std::cerr << o.name() << ": cannot write " << writeCal << "\n";
      return 1;
    }
    std::cout << "calibration file written to " << writeCal << "\n";
  }

  // Comes after both calibration options have succeeded, so a script that waits for this file
  // finds the setup done.
  if (!pathFile.empty()) {
    std::ofstream(pathFile) << sim.devicePath() << "\n";
  }
  // The same number goes into the variable's name and the setting, as the program finds the path
  // through it. The flush matters when the output is a pipe, since the process keeps running.
  std::cout << "DRX725 simulator on " << sim.devicePath() << "\n"
            << "run the program with VELK_COM" << com << "=" << sim.devicePath() << " and DRX_ComPort=" << com
            << " in settings.txt\n"
            << std::flush;

  // Installed after the setup; until here Ctrl-C simply ends the process.
  std::signal(SIGINT, onSignal);
  std::signal(SIGTERM, onSignal);
  const auto start = std::chrono::steady_clock::now();
  // No block count is negative, so the first pass prints a line even before the host has written
  // anything.
  int lastBlocks = -1;
  while (!g_stop) {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    // The state and the counters are fetched by separate calls while the simulator runs, so one
    // printed line can mix values from slightly different moments.
    const velk_sim::DrxDeviceState s = sim.state();
    const int blocks = sim.blockCount();
    // New blocks trigger a line; polls or frames alone do not, which keeps a streaming run quiet.
    if (blocks != lastBlocks) {
      lastBlocks = blocks;
      std::printf("blocks %d  polls %d  control 0x%05X  ramps %d  phase %d  end code %d  frames %d\n", blocks,
                  sim.pollCount(), static_cast<unsigned>(sim.lastControl()), s.rampsStarted, s.phase, s.endCode,
                  sim.framesSent());
      std::fflush(stdout);
    }
    // Tested once per pass, so the run can last about 200 ms longer than asked. The steady clock
    // keeps changes of the system time out of it.
    if (seconds > 0 && std::chrono::steady_clock::now() - start >= std::chrono::duration<double>(seconds)) {
      break;
    }
  }
  return 0;
}
