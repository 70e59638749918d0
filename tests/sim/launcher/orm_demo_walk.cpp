// The signature analyser's demonstration probe (see orm_demo_walk.h).
#include "orm_demo_walk.h"

#include <algorithm>
#include <cstdio>

#include "link/link.h"
#include "platform/clock.h"
#include "platform/gui_testing.h"
#include "signature_analyser/plans/plans.h"
#include "signature_analyser/station/orm.h"
#include "signature_analyser/station/window.h"
#include "sim/orm_sim.h"

namespace {

using velk_sim::ormsim::Part;
using velk_sim::ormsim::Pin;
using velk_sim::ormsim::Probe;
using velk_sim::ormsim::ProbeStep;

// Rows 2..21 of demo1.qtp: what hangs on each pin of the good board.
const Pin kBoard[] = {
    {Part::ResistorDiode, 4700, 0}, // U1 pin 1, OUT A
    {Part::Diode, 0, 0},            // U1 pin 2, IN- A
    {Part::Diode, 0, 0},            // U1 pin 3, IN+ A
    {Part::Short, 0, 0},            // U1 pin 4, GND
    {Part::Diode, 0, 0},            // U1 pin 5, IN+ B
    {Part::Diode, 0, 0},            // U1 pin 6, IN- B
    {Part::ResistorDiode, 4700, 0}, // U1 pin 7, OUT B
    {Part::Capacitor, 0, 10e-6},    // U1 pin 8, VCC
    {Part::Resistor, 10000, 0},     // R1 pin 1
    {Part::Resistor, 10000, 0},     // R1 pin 2
    {Part::Resistor, 1000, 0},      // R2 pin 1
    {Part::Resistor, 1000, 0},      // R2 pin 2
    {Part::Capacitor, 0, 1e-6},     // C1 pin 1
    {Part::Short, 0, 0},            // C1 pin 2
    {Part::Diode, 0, 0},            // D1 pin 1, anode
    {Part::ResistorDiode, 10000, 0},// D1 pin 2, cathode
    {Part::ResistorDiode, 4700, 0}, // J1 pin 1, OUT
    {Part::Capacitor, 0, 1e-6},     // J1 pin 2, IN
    {Part::Capacitor, 0, 100e-9},   // J1 pin 3, spare (decoupled)
    {Part::Short, 0, 0},            // J1 pin 4, GND sense
};
constexpr int kFirstRow = 2;
constexpr int kFaultyRow = 16; // D1 pin 1: the diode is shorted on the board under test
constexpr int kRows = static_cast<int>(sizeof kBoard / sizeof kBoard[0]);

Pin PinOf(int row, bool goodBoard) {
  if (!goodBoard && row == kFaultyRow) {
    return {Part::Short, 0, 0};
  }
  if (row >= kFirstRow && row < kFirstRow + kRows) {
    return kBoard[row - kFirstRow];
  }
  return {Part::Resistor, 1000, 0}; // a row added to the plan
}

struct Target {
  int row = -1;
  bool lifted = true;
  bool goodBoard = true;
  bool operator==(const Target&) const = default;
};
Target g_last;

} // namespace

void OrmDemoWalk_Pass() {
  const int state = ORM_RunState;
  Target t;
  t.goodBoard = state == 2 || state == 4; // Capture ticked: the reference board
  t.row = ORM_CurrentRecord;
  if (state == 3 || state == 4) {
    const int step = state == 3 ? ORM_AutoTestStep : ORM_AutoCaptureStep;
    if (step == 0) {
      return; // the sequence picks its record in this pass
    }
    t.lifted = step != 2; // 1: waits for a lift; 3: has taken this pin
  } else {
    t.lifted = false;
    t.row = std::max(t.row, kFirstRow); // before the first record: on its pin
  }
  if (t == g_last) {
    return;
  }
  const bool wasLifted = g_last.lifted;
  g_last = t;
  namespace sim = velk_sim::ormsim;
  if (t.lifted) {
    sim::runProbeScript({sim::Lift(1)});
    return;
  }
  const Pin pin = PinOf(t.row, t.goodBoard);
  std::vector<ProbeStep> steps;
  if (!wasLifted) {
    steps.push_back(sim::Lift(3)); // off the last pin first
  }
  steps.push_back({Probe::Settling, 4, true, pin});
  steps.push_back(sim::Touch(pin, 1));
  sim::runProbeScript(steps);
}

bool OrmDemoWalk_AutoRunPass(std::string& summary, bool& expected) {
  // Phases: 0 waits for frames, 1 for Auto Capture to start (run state 4),
  // 2 for it to end (2), 3 for Auto Test to start (3), 4 for it to end (1).
  static int phase = 0;
  static int64_t since = 0;
  const int64_t now = plat::msNow();
  switch (phase) {
    case 0: // frames for a second and a half after the link came up
      if (LinkRunning.load() != 1) {
        since = 0;
      } else if (since == 0) {
        since = now;
      } else if (now - since > 1500) {
        plat::testing::clickControl(kOrmCaptureCheckBox);
        plat::testing::clickControl(kOrmFirstButton);
        plat::testing::clickControl(kOrmAutoStart);
        phase = 1;
      }
      break;
    case 1:
      if (ORM_RunState == 4) {
        std::printf("demo: Capture ticked, Auto Capture started\n");
        phase = 2;
      }
      break;
    case 2:
      if (ORM_RunState == 2) {
        plat::testing::clickControl(kOrmCaptureCheckBox);
        plat::testing::clickControl(kOrmFirstButton); // back to the first pin
        plat::testing::clickControl(kOrmAutoStart);
        phase = 3;
      }
      break;
    case 3:
      if (ORM_RunState == 3) {
        std::printf("demo: Auto Capture ended; Capture unticked, Auto Test started\n");
        phase = 4;
      }
      break;
    case 4:
      if (ORM_RunState == 1) {
        int good = 0, bad = 0, other = 0;
        std::string bads;
        expected = true;
        for (int r = kFirstRow; r <= ORM_TestPlan.lastRow(); ++r) {
          const std::string status = ORM_TestPlan.field(r, kOrmFieldStatus);
          if (status == "Good") {
            ++good;
          } else if (status == "Bad") {
            ++bad;
            bads += bads.empty() ? "" : ", ";
            bads += ORM_TestPlan.field(r, kOrmFieldComponent);
            bads += " pin ";
            bads += ORM_TestPlan.field(r, kOrmFieldPin);
          } else {
            ++other;
          }
          expected = expected && (status == (r == kFaultyRow ? "Bad" : "Good"));
        }
        summary = "Auto Test: ";
        summary += std::to_string(good);
        summary += " Good, ";
        summary += std::to_string(bad);
        summary += " Bad";
        if (!bads.empty()) {
          summary += " (";
          summary += bads;
          summary += ")";
        }
        if (other > 0) {
          summary += ", ";
          summary += std::to_string(other);
          summary += " without a verdict";
        }
        phase = 5;
        return true;
      }
      break;
    default: return true;
  }
  return false;
}
