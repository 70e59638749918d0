// What a demonstration run shows, as one line for the terminal: the running
// family's latest readings and how far its link and calibration have come.
// GUI thread: read whenever the program takes its next event, in the main
// loop or in a child window's (a calibration window holds the loop for
// minutes).
#pragma once

#include <string>

struct DemoReport {
  // What a user reads in the window and that changes only when it does:
  // link, calibration stage, readings at the window's precision, e.g.
  // "JOT310: link open, calibrated reading 0.123 mA Stable".
  std::string line;
  // The part of the line that names how far link and calibration have come
  // ("JOT310: link open, loading the coefficients (CAL#5-0)", a calibration
  // window's STORE under way): a change of it is shown at once, however
  // short the stage, where the rest of the line waits its second.
  std::string stage;
  // What moves on its own ("1234 frames, record length 12"): shown only
  // with the repeated line.
  std::string counters;
  bool readings = false; // live readings arrive (calibrated where the family calibrates)
  // A family that calibrates its readings (the picoammeter, the curve
  // tracer) has had frames from the instrument, but not yet the calibration
  // that makes readings of them: "no calibrated readings", not "no readings".
  bool uncalibratedFrames = false;
};

// `model`: the running ActiveInstrument.  While the program shows a message
// box (in its own loop, which holds every window, or for a worker thread)
// the line and the stage end with it, named by its title and first words:
// ', box "Warning #0071 JOT310 holds no calibration and there is no JOT_cal.txt: ..."'.
DemoReport DemoReportNow(const std::string& model);
// The box as the line names it ('"Warning #0071 JOT310 holds ..."'); "" when
// none is open.
std::string DemoOpenBox();
// Opens the running family's link, as a click on its link indicator does.
void DemoConnect(const std::string& model);
