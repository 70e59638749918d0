// The launcher's table of simulated FTDI instruments (see sim_instruments.h).
#include "sim_instruments.h"

#include <cstdio>
#include <cstdlib>

#include "sim/ftdi_sim.h"
#include "sim/orm_sim.h"
#include "sim/wel_sim.h"

namespace {

// Reads "--name value" pairs; false (with a message) on anything else.
bool ReadNumbers(const std::vector<std::string>& options,
                 std::initializer_list<std::pair<const char*, double*>> known) {
  for (std::size_t i = 0; i < options.size(); ++i) {
    bool found = false;
    for (const auto& [name, into] : known) {
      if (options[i] == name && i + 1 < options.size()) {
        char* end = nullptr;
        *into = std::strtod(options[i + 1].c_str(), &end);
        found = end != options[i + 1].c_str() && *end == '\0';
        ++i;
        break;
      }
    }
    if (!found) {
      std::fprintf(stderr, "option not understood: %s\n", options[i].c_str());
      return false;
    }
  }
  return true;
}

// A device that opens, holds a blank EEPROM and sends nothing: enough to
// connect and disconnect, and to watch a family's watchdog close the link.
bool StartSilent(const std::vector<std::string>& options) { return ReadNumbers(options, {}); }

bool StartWel(const std::vector<std::string>& options) {
  velk_sim::WelSimWaveform w;
  w.lagDegrees = 30.0;
  w.currentHarmonics = {{3, 0.05}};
  if (!ReadNumbers(options, {{"--volts", &w.voltsRms}, {"--amps", &w.ampsRms}, {"--lag", &w.lagDegrees},
                             {"--hz", &w.frequency}})) {
    return false;
  }
  static velk_sim::WelSim* sim = new velk_sim::WelSim; // runs until the program ends
  sim->setWaveform(w);
  return true;
}

bool StartOrm(const std::vector<std::string>& options) {
  namespace orm = velk_sim::ormsim;
  std::string probe = "walk", part = "resistor";
  double ohms = 1000, fps = 0;
  std::vector<std::string> numbers;
  for (std::size_t i = 0; i < options.size(); ++i) {
    if (options[i] == "--probe" && i + 1 < options.size()) {
      probe = options[++i];
    } else if (options[i] == "--part" && i + 1 < options.size()) {
      part = options[++i];
    } else {
      numbers.push_back(options[i]);
    }
  }
  if (!ReadNumbers(numbers, {{"--ohms", &ohms}, {"--fps", &fps}})) {
    return false;
  }
  const orm::Part kind = part == "open"        ? orm::Part::Open
                         : part == "short"     ? orm::Part::Short
                         : part == "diode"     ? orm::Part::Diode
                         : part == "capacitor" ? orm::Part::Capacitor
                                               : orm::Part::Resistor;
  if (part != "open" && part != "short" && part != "diode" && part != "capacitor" && part != "resistor") {
    std::fprintf(stderr, "--part: open, short, resistor, diode or capacitor\n");
    return false;
  }
  const orm::Probe position = probe == "lifted"   ? orm::Probe::Lifted
                              : probe == "moving" ? orm::Probe::Moving
                                                  : orm::Probe::Settled;
  if (probe != "walk" && probe != "lifted" && probe != "moving" && probe != "settled") {
    std::fprintf(stderr, "--probe: walk, settled, lifted or moving\n");
    return false;
  }
  orm::startForLauncher(fps);
  orm::setPin({kind, ohms, 1e-6});
  orm::setProbe(position); // "walk": the launcher's demonstration operator moves it
  return true;
}

constexpr SimInstrument kInstruments[] = {
    {"silent", nullptr, "an FTDI device that opens, has a blank EEPROM and sends nothing", "", StartSilent},
    {"wel310", "WEL310", "WEL310 power analyser: 230 V 50 Hz, 5 A lagging 30 degrees",
     "--volts V --amps A --lag DEGREES --hz F", StartWel},
    {"orm", "ORM310", "signature analyser (descriptor follows --model) over the demonstration board",
     "--probe walk|settled|lifted|moving (walk: the demonstration board, settled with --part) "
     "--part resistor|diode|capacitor|short|open --ohms R --fps F (fixed frame rate)",
     StartOrm},
};

} // namespace

std::span<const SimInstrument> SimInstruments() { return kInstruments; }

const SimInstrument* FindSimInstrument(const std::string& name) {
  for (const SimInstrument& s : kInstruments) {
    if (name == s.name) {
      return &s;
    }
  }
  return nullptr;
}
