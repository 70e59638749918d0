// The launcher's table of simulated FTDI instruments (see sim_instruments.h).
#include "sim_instruments.h"

#include "sim/ftdi_sim.h"
#include "sim/orm_sim.h"
#include "sim/wel_sim.h"

namespace {

// A device that opens, holds a blank EEPROM and sends nothing: enough to
// connect and disconnect, and to watch a family's watchdog close the link.
bool StartSilent(velk_sim::SimOptions& options) {
  // This device takes no options, so whatever is given is reported as unknown and makes the start
  // fail.
  while (options.next()) {
    options.unknown();
  }
  return !options.failed(); // nothing to start
}

bool StartWel(velk_sim::SimOptions& options) {
  velk_sim::WelSimWaveform w;
  // Defaults set before parsing, so --lag replaces the angle; the harmonic has no option and is
  // present in every run.
  w.lagDegrees = 30.0;
  w.currentHarmonics = {{3, 0.05}};
  while (options.next()) {
    if (options.is("--volts")) {
      options.number(w.voltsRms, "a voltage in volts RMS from 0 to 1000 such as 230", 0, 1000);
    } else if (options.is("--amps")) {
      options.number(w.ampsRms, "a current in amperes RMS from 0 to 50 such as 5", 0, 50);
    } else if (options.is("--lag")) {
      options.number(w.lagDegrees, "an angle in degrees from -180 to 180 such as 30", -180, 180);
    } else if (options.is("--hz")) {
      options.number(w.frequency, "a frequency in hertz from 1 to 1000 such as 50", 1, 1000);
    } else {
      options.unknown();
    }
  }
  // Nothing has been started yet: a bad option returns false, and a check-only run with good
  // options returns true without creating the simulator.
  if (options.failed() || options.checkOnly()) {
    return !options.failed();
  }
  // Created on the first call that gets this far and never deleted, so no destructor runs at exit.
  // A further call would keep the same simulator and only change its waveform.
  static velk_sim::WelSim* sim = new velk_sim::WelSim; // runs until the program ends
  sim->setWaveform(w);
  return true;
}

bool StartOrm(velk_sim::SimOptions& options) {
  namespace orm = velk_sim::ormsim;
  std::string probe = "walk", part = "resistor";
  double ohms = 1000, fps = 0;
  while (options.next()) {
    if (options.is("--probe")) {
      options.choice(probe, {"walk", "settled", "lifted", "moving"});
    } else if (options.is("--part")) {
      options.choice(part, {"resistor", "diode", "capacitor", "short", "open"});
    } else if (options.is("--ohms")) {
      options.number(ohms, "a resistance in ohms above 0 such as 1000", 1e-3);
    } else if (options.is("--fps")) {
      options.number(fps, "a frame rate from 1 to 1000 such as 40 (0: the instrument's own)", 0, 1000);
    } else {
      options.unknown();
    }
  }
  if (options.failed() || options.checkOnly()) {
    return !options.failed();
  }
  // The option accepts just five words, so the last arm stands for "resistor". A word added to
  // that list without an arm here would silently become a resistor too.
  const orm::Part kind = part == "open"        ? orm::Part::Open
                         : part == "short"     ? orm::Part::Short
                         : part == "diode"     ? orm::Part::Diode
                         : part == "capacitor" ? orm::Part::Capacitor
                                               : orm::Part::Resistor;
  // Both "settled" and "walk" end up as Settled, so a walk begins with the probe resting on the
  // --part pin until the demonstration operator first moves it.
  const orm::Probe position = probe == "lifted"   ? orm::Probe::Lifted
                              : probe == "moving" ? orm::Probe::Moving
                                                  : orm::Probe::Settled;
  orm::startForLauncher(fps);
  // The pin is set before the probe is placed, so a settled probe finds the chosen part.
  // Resistance and capacitance are passed whatever the part; the capacitance has no option, so
  // --part capacitor means 1 uF.
  orm::setPin({kind, ohms, 1e-6});
  orm::setProbe(position); // "walk": the launcher's demonstration operator moves it
  return true;
}

// The second column is null for "silent", so code that reads it must test for null before using it
// as a string.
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

// The span refers to a constant table with static lifetime, so it and the pointers returned by
// FindSimInstrument stay valid until the program ends.
std::span<const SimInstrument> SimInstruments() { return kInstruments; }

// The name must match exactly, including case: "orm" is found, "ORM" and "ORM310" are not. An
// unknown name gives null, which the caller has to check.
const SimInstrument* FindSimInstrument(const std::string& name) {
  for (const SimInstrument& s : kInstruments) {
    if (name == s.name) {
      return &s;
    }
  }
  return nullptr;
}
