// The launcher's table of simulated FTDI instruments (see sim_instruments.h).
#include "sim_instruments.h"

#include "sim/ftdi_sim.h"
#include "sim/orm_sim.h"

namespace {

// A device that opens, holds a blank EEPROM and sends nothing: enough to
// connect and disconnect, and to watch a family's watchdog close the link.
void StartSilent() {}

constexpr SimInstrument kInstruments[] = {
    {"silent", nullptr, "an FTDI device that opens, has a blank EEPROM and sends nothing", StartSilent},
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
