// Runs the real program (the velk_main library's entry, as the velk
// executable does) against a simulated FTDI instrument, for manual runs and
// screenshots, e.g. under Xvfb:
//
//   velk_sim_launcher --list
//   velk_sim_launcher --instrument NAME [--model MODEL]
//
// The program works in the current directory, as velk does: start it in a
// directory seeded from data/ (cp -rn data/. DIR).  --model sets the
// ActiveInstrument the program starts as (the instrument's own model when
// not given; settings.txt's when the instrument names none).  The simulated
// device replaces the FTDI driver for the whole run; COM-port instruments are
// reached as ever through VELK_COM<n>.  Instruments are listed in
// sim_instruments.cpp.
#include <cstdio>
#include <cstring>
#include <string>

#include "app/settings/settings.h"
#include "main/main.h"
#include "sim/ftdi_sim.h"
#include "sim_instruments.h"

namespace {

int Usage(const char* self) {
  std::fprintf(stderr, "usage: %s --instrument NAME [--model MODEL]\n       %s --list\n", self, self);
  return 2;
}

void List() {
  for (const SimInstrument& s : SimInstruments()) {
    std::printf("%-12s %-8s %s\n", s.name, s.model != nullptr ? s.model : "-", s.summary);
  }
}

} // namespace

int main(int argc, char** argv) {
  std::string name, model;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--list") == 0) {
      List();
      return 0;
    }
    if (std::strcmp(argv[i], "--instrument") == 0 && i + 1 < argc) {
      name = argv[++i];
    } else if (std::strcmp(argv[i], "--model") == 0 && i + 1 < argc) {
      model = argv[++i];
    } else {
      return Usage(argv[0]);
    }
  }
  const SimInstrument* instrument = FindSimInstrument(name);
  if (instrument == nullptr) {
    if (!name.empty()) {
      std::fprintf(stderr, "no simulated instrument '%s'; these are:\n", name.c_str());
      List();
    }
    return Usage(argv[0]);
  }
  velk_sim::ftdisim::install();
  instrument->start();
  if (model.empty() && instrument->model != nullptr) {
    model = instrument->model;
  }
  if (!model.empty()) {
    // A first start has no settings.txt yet: reading the key writes it.
    Settings_ReadString("settings.txt", "ActiveInstrument", model);
    Settings_Write("settings.txt", "ActiveInstrument", model);
  }
  char* programArgs[] = {argv[0], nullptr};
  RunProcessAndExit(1, programArgs);
}
