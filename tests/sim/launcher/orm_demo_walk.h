// The signature analyser's demonstration probe: a bench operator who walks
// the probe over the pins of the demonstration board (data/testplans/
// demo1.qtp) as the program asks for them.  He keeps the probe on the pin of
// the record the program shows, lifts it whenever a sequence waits for a
// lift or has taken the pin, and puts it down on the next pin when the
// sequence waits for a signature.  While capturing (Capture ticked) he
// probes the known-good board; otherwise the board under test, on which the
// diode D1 is shorted (D1 pin 1 reads as a short).
//
// OrmDemoWalk_Pass runs on the GUI thread after each pass of the main loop
// (it reads the sequencer's state as the operator reads the screen) and
// moves the simulated probe through the thread-safe ormsim calls.
#pragma once

#include <string>

// One look at the screen; moves the probe when the program asks for it.
void OrmDemoWalk_Pass();

// The automatic demonstration run (--auto): once frames arrive, ticks
// Capture, goes to the first record and starts Auto Capture; when it ends,
// unticks Capture, goes back to the first record and starts Auto Test.  Returns true once Auto Test has ended, with `summary` (the
// verdicts) and `expected` (every pin Good but D1 pin 1 Bad).
bool OrmDemoWalk_AutoRunPass(std::string& summary, bool& expected);
