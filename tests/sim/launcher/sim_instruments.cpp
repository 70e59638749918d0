// The launcher's table of simulated FTDI instruments (see sim_instruments.h).
#include "sim_instruments.h"

#include "sim/ftdi_sim.h"
#include "sim/wel_sim.h"
#include "sim/orm_sim.h"

namespace {

// A device that opens, holds a blank EEPROM and sends nothing: enough to
// connect and disconnect, and to watch a family's watchdog close the link.
void StartSilent() {}

constexpr SimInstrument kInstruments[] = {
    {"silent", nullptr, "an FTDI device that opens, has a blank EEPROM and sends nothing", StartSilent},
    {"wel310", "WEL310", "WEL310 power analyser: 230 V 50 Hz, 5 A lagging 30 degrees", velk_sim::WelSim_StartForLauncher},
    {"orm", "ORM310", "signature analyser (descriptor follows --model), 1 kohm on every pin", velk_sim::ormsim::startForLauncher},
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
