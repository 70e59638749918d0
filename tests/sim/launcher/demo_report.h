// What a demonstration run shows, as one line for the terminal: the running
// family's latest readings and how far its link and calibration have come.
// GUI thread (read after a pass of the main loop).
#pragma once

#include <string>

struct DemoReport {
  std::string line; // e.g. "JOT310: 1.234 uA Stable, coefficients loaded"
  bool readings = false; // live readings arrive (calibrated where the family calibrates)
};

// `model`: the running ActiveInstrument.
DemoReport DemoReportNow(const std::string& model);
// Opens the running family's link, as a click on its link indicator does.
void DemoConnect(const std::string& model);
