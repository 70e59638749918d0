// The simulated FTDI instruments that velk_sim_launcher can run the program
// against, chosen by name on its command line.
//
// Adding an instrument (the signature-analyser and power-analyser simulators
// do this):
//  1. In the family's simulator (tests/sim/<family>_sim.{h,cpp}, part of the
//     velk_sim library), write a start function that sets up the simulated
//     device (sim/ftdi_sim.h), which the launcher has already installed and
//     reset: the descriptor and user-area words (setDescriptor, setUserArea),
//     a write handler that answers the program's register packets
//     (setWriteHandler), and the instrument's frames (startStream, feed).
//     The function returns at once; the simulator runs on the device's
//     streaming thread and in the write handler while the program runs.
//  2. Add one line to the table in sim_instruments.cpp, with the name to
//     give after --instrument, the model the program runs as
//     (ActiveInstrument; nullptr keeps the one in settings.txt), a line for
//     --list, the options it takes (for the usage text) and a start
//     function that reads them (sim/sim_options.h).
#pragma once

#include <span>
#include <string>

#include "sim/sim_options.h"

struct SimInstrument {
  const char* name;    // the launcher's --instrument value
  const char* model;   // ActiveInstrument for the run; nullptr: as settings.txt says
  const char* summary; // shown by --list
  const char* options; // its options, shown by --list ("" none)
  // Reads the instrument's options (the launcher's arguments it does not
  // take itself) and sets up the installed simulated device; false, with
  // the complaint kept in `options`, when one is not understood.  With
  // options.checkOnly() it only reads them.
  bool (*start)(velk_sim::SimOptions& options);
};

std::span<const SimInstrument> SimInstruments();
// The entry of that name (nullptr when there is none).
const SimInstrument* FindSimInstrument(const std::string& name);
