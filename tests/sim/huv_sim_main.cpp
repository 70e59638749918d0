// The simulated HUV72Z voltage reference as a program of its own, for manual
// runs and screenshots: it prints the pty the program should open as
// COM<n>, streams frames, logs every register packet it receives, and takes
// fault commands on its standard input.
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "sim/huv_sim.h"
#include "sim/sim_options.h"

namespace {

// Runs the simulator from the command line: options are parsed first, then the simulator is
// created and set up, and a loop prints received packets and runs commands from standard input.
// The loop polls with a 100 ms limit, so packets are logged and a stop request is noticed even
// when nothing is typed. A signal or "quit" sets this flag, and main then returns normally so that
// the simulator's destructor runs.
std::atomic<bool> g_stop{false};

// Does no more than set the flag, as little else may be done inside a signal handler.
void onSignal(int) { g_stop = true; }

const char kUsage[] =
    "usage: huv_sim_main [options]\n"
    "  --com N               COM number the program opens (default 3)\n"
    "  --period MS           frame period in ms (default 20; 0: no frames)\n"
    "  --mode M              mode byte (default 1)\n"
    "  --adc V|FROM:TO:STEP  ADC reading, fixed or a sawtooth ramp per frame (default 512)\n"
    "  --pwm V|FROM:TO:STEP  PWM value, likewise (default 32768)\n"
    "  --wide                report EEPROM addresses 0-255, not 0-127\n"
    "  --echo                control-word bits 0/1 replace bits 0/1 of the mode byte\n"
    "  --demo-table          start with a correction table in the EEPROM\n"
    "  --path-file FILE      also write the pty's path to FILE\n"
    "commands on standard input, one per line:\n"
    "  drop | insert | corrupt [N] | silent | resume | slow MS | hangup | replug\n"
    "  eeprom (print the 64 locations) | quit\n";

bool parseInt(const std::string& text, int& out) {
  const char* end = text.data() + text.size();
  const auto r = std::from_chars(text.data(), end, out);
  // The whole text must be used up, so "12x" and an empty string fail. After "12x" out already
  // holds 12, so callers use it only on true.
  return r.ec == std::errc() && r.ptr == end;
}

// "V" or "FROM:TO:STEP", each a 16-bit word.
bool parseRamp(const std::string& text, velk_sim::HuvRamp& out) {
  std::vector<int> parts;
  std::stringstream in(text);
  for (std::string part; std::getline(in, part, ':');) {
    int v = 0;
    // Signs are refused for the step too; a falling ramp is written with the larger value first,
    // as in 600:400:1.
    if (!parseInt(part, v) || v < 0 || v > 65535) {
      return false;
    }
    parts.push_back(v);
  }
  if (parts.size() == 1) {
    out = velk_sim::HuvRamp::Fixed(parts[0]);
    return true;
  }
  if (parts.size() == 3) {
    out = velk_sim::HuvRamp{parts[0], parts[1], parts[2]};
    return true;
  }
  // Two parts, more than three or none at all are refused, and out keeps its former value.
  return false;
}

void printLocations(const velk_sim::HuvSim& sim) {
  for (int n = 0; n < velk_sim::kHuvLocations; ++n) {
    // Eight locations to a row: the line ends after n = 7, 15 and so on up to 63. Each value is
    // read under its own lock, so a store may land between two of them.
    std::printf("%2d:%5u%s", n, static_cast<unsigned>(sim.location(n)), n % 8 == 7 ? "\n" : "  ");
  }
}

void printPackets(const velk_sim::HuvSim& sim, std::size_t& shown, int64_t startMs) {
  const auto packets = sim.packets();
  // shown is an index into the full list and lives in main, so each packet is printed once. This
  // relies on the list only growing: calling clearObservations() here would make the index point
  // past new packets.
  for (; shown < packets.size(); ++shown) {
    const auto& p = packets[shown];
    // The sign is printed because the simulator starts before startMs is taken, so a very early
    // packet can have a negative time.
    std::printf("%+8lld ms  %s reg %d = 0x%08X", static_cast<long long>(p.timeMs - startMs),
                p.write ? "write" : "read ", p.address, static_cast<unsigned>(p.value));
    if (p.stored) {
      std::printf("  stored location %d = %u", p.store.location, static_cast<unsigned>(p.store.data));
    }
    std::printf("\n");
  }
  std::fflush(stdout);
}

// One command line; false on "quit".
bool runCommand(velk_sim::HuvSim& sim, const std::string& line) {
  std::stringstream in(line);
  // A missing argument leaves arg empty, which parseInt() refuses.
  std::string cmd, arg;
  in >> cmd >> arg;
  int n = 0;
  if (cmd == "quit") {
    return false;
  } else if (cmd == "drop") {
    sim.dropByteOfNextFrame();
  } else if (cmd == "insert") {
    sim.insertByteBeforeNextFrame();
  } else if (cmd == "corrupt") {
    // Without a usable number one frame is corrupted.
    sim.corruptNextFrames(parseInt(arg, n) ? n : 1);
  } else if (cmd == "silent") {
    sim.setSilent(true);
  } else if (cmd == "resume") {
    sim.setSilent(false);
  } else if (cmd == "slow" && parseInt(arg, n)) {
    sim.slowStart(n);
  } else if (cmd == "hangup") {
    sim.hangUp();
  } else if (cmd == "replug") {
    if (sim.replug()) {
      // A replug makes a new pty whose path may differ, so the path is printed again.
      std::printf("VELK_COM%d=%s\n", sim.comNumber(), sim.devicePath().c_str());
    }
  } else if (cmd == "eeprom") {
    // Shows the simulator's own cells, not what the host has gathered from the frames.
    printLocations(sim);
  } else if (!cmd.empty()) {
    std::printf("unknown command: %s\n", line.c_str());
  }
  std::fflush(stdout);
  return true;
}

} // namespace

int main(int argc, char** argv) {
  int com = 3, period = 20, mode = 1;
  velk_sim::HuvRamp adc = velk_sim::HuvRamp::Fixed(512), pwm = velk_sim::HuvRamp::Fixed(32768);
  bool wide = false, echo = false, demo = false;
  std::string pathFile, text;
  const char* kRampText = "a value from 0 to 65535 such as 512, or a ramp FROM:TO:STEP such as 400:600:1";
  velk_sim::SimOptions o(argc, argv);
  while (o.next()) {
    if (o.is("--help") || o.is("-h")) {
      std::fputs(kUsage, stdout);
      return 0;
    } else if (o.is("--com")) {
      o.whole(com, "a COM number from 1 to 255", 1, 255);
    } else if (o.is("--period")) {
      o.whole(period, "a frame period in ms from 0 to 60000 such as 20 (0: no frames)", 0, 60000);
    } else if (o.is("--mode")) {
      o.whole(mode, "a mode byte from 0 to 255", 0, 255);
    } else if (o.is("--adc") || o.is("--pwm")) {
      // A malformed ramp is reported here; the option's variable then still holds its default.
      if (o.text(text, kRampText) && !parseRamp(text, o.is("--adc") ? adc : pwm)) {
        o.fail(o.current() + " needs " + kRampText + ", not '" + text + "'");
      }
    } else if (o.is("--path-file")) {
      o.text(pathFile, "a file name");
    } else if (o.is("--wide")) {
      wide = true;
    } else if (o.is("--echo")) {
      echo = true;
    } else if (o.is("--demo-table")) {
      demo = true;
    } else {
      o.unknown();
    }
  }
  // Checked before any pty is opened, so bad options or a check-only run leave nothing to undo.
  if (o.failed()) {
    return o.report();
  }
  if (o.checkOnly()) {
    return 0;
  }

  // The empty braces leave all flags clear, so a signal makes a waiting poll or read return early.
  struct sigaction sa {};
  sa.sa_handler = onSignal;
  ::sigaction(SIGINT, &sa, nullptr);
  ::sigaction(SIGTERM, &sa, nullptr);

  // Streaming starts here with the class defaults, so the first frames may go out before the
  // settings below are applied.
  velk_sim::HuvSim sim(com, period);
  if (!sim.ok()) {
    std::fprintf(stderr, "%s: cannot open a pseudo-terminal: %s\n", o.name().c_str(), std::strerror(errno));
    return 1;
  }
  sim.setMode(static_cast<uint8_t>(mode));
  sim.setAdc(adc);
  sim.setPwm(pwm);
  sim.setReportedBytes(wide ? 256 : 128);
  sim.setEchoControlBits(echo);
  if (demo) {
    // Lowest and highest calibration ADC at 0 and 63, a straight table between.
    sim.setLocation(0, 100);
    for (int n = 1; n < 63; ++n) {
      // Each location adds 160: location 1 holds 30160 and location 62 holds 39920. Ends 0 and 63
      // are set apart from this loop.
      sim.setLocation(n, static_cast<uint16_t>(30000 + 10 * 16 * n));
    }
    sim.setLocation(63, 900);
  }
  if (!pathFile.empty()) {
    // Written once, after the setup above, so whoever reads the path finds the simulator
    // configured. A later replug prints its path on standard output only.
    std::ofstream(pathFile) << sim.devicePath() << "\n";
  }
  std::printf("VELK_COM%d=%s\n(9600 baud 8N1; a pty ignores the rate.  Commands: drop, insert, corrupt [n], "
              "silent, resume, slow ms, hangup, replug, eeprom, quit)\n",
              com, sim.devicePath().c_str());
  std::fflush(stdout);

  const int64_t startMs = velk_sim::SteadyMs();
  std::size_t shown = 0;
  bool input = true;
  std::string pending;
  while (!g_stop) {
    pollfd pfd{STDIN_FILENO, POLLIN, 0};
    // With input closed the count is 0, and poll serves as a plain 100 ms pause.
    const int rc = ::poll(&pfd, input ? 1 : 0, 100);
    printPackets(sim, shown, startMs);
    // A timeout or a signal's interruption both end up here, and the loop condition then checks
    // g_stop.
    if (rc <= 0 || !input) {
      continue;
    }
    char buf[256];
    const ssize_t r = ::read(STDIN_FILENO, buf, sizeof buf);
    if (r <= 0) {
      // At end of input poll would report the descriptor ready at once every time, so without this
      // the loop would spin.
      input = false; // no terminal (run in the background): stream until a signal
      continue;
    }
    // A read may end in the middle of a line. After "silent\nres" the first command runs and "res"
    // waits here for the rest.
    pending.append(buf, static_cast<std::size_t>(r));
    for (std::size_t nl; (nl = pending.find('\n')) != std::string::npos;) {
      const std::string line = pending.substr(0, nl);
      pending.erase(0, nl + 1);
      if (!runCommand(sim, line)) {
        // The break leaves only the inner loop, so the flag is needed to end the outer one. Lines
        // after "quit" are not run.
        g_stop = true;
        break;
      }
    }
  }
  // Logs packets that came in after the last pass.
  printPackets(sim, shown, startMs);
  return 0;
}
