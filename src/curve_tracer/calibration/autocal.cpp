// The factory autocal sequence: the wizard's 93 numbered instructions
// performed one by one by handing the loop the control (or action code) an
// operator would press, with the countdown to the next step, the Go / Stop
// button, and Prep, which fills the resistor fields from prep.txt.
#include <algorithm>

#include "app/app.h"
#include "app/resources/graphics.h"
#include "app/resources/numbers.h"
#include "app/resources/text.h"
#include "curve_tracer/calibration/drx_cal.h"
#include "platform/clock.h"
#include "platform/platform.h"

namespace {

// How often the countdown field is refreshed while a step waits.
constexpr int kCountdownRefreshMs = 100;
constexpr int kFirstStepDelayMs = 1000;
constexpr int kEndSound = 2304;

std::vector<DRX_AutocalStepEntry> buildTable() {
  using K = DRX_AutocalStepKind;
  std::vector<DRX_AutocalStepEntry> t;
  t.reserve(kDrxAutocalSteps);
  auto add = [&t](K kind, int arg, int waitMs, bool hold = false, double scale = 0, int decimals = 0) {
    t.push_back({kind, arg, waitMs, hold, scale, decimals});
  };
  // A DMM sub-step: target, measure on the range, Cal. with the reading.
  auto subStep = [&add](int row, int rangeCode, int targetWait, double scale, int decimals) {
    add(K::Target, row, targetWait);
    add(K::Code, rangeCode, 2000);
    add(K::Cal, row, 1000, false, scale, decimals);
  };
  add(K::DefaultValues, 0, 500);
  add(K::Code, 1714, 1000); // "BG to V"
  for (int row = kDrxRowVb1; row < kDrxRowIb1; ++row) {
    subStep(row, 1703, 10000, 1.0, 3); // "10V"
  }
  add(K::Code, 1716, 500); // "BG to I"
  struct IbGroup {
    int rangeCode;
    double scale;
    int decimals;
  };
  constexpr IbGroup groups[4] = {{1708, 1e3, 2}, {1709, 1e3, 3}, {1710, 1e6, 1}, {1711, 1e6, 2}};
  for (int i = 0; i < 16; ++i) {
    subStep(kDrxRowIb1 + i, groups[i / 4].rangeCode, 10000, groups[i / 4].scale, groups[i / 4].decimals);
  }
  add(K::Code, 1715, 500); // "BG&CE to V"
  subStep(kDrxRowVc1, 1703, 15000, 1.0, 3);
  subStep(kDrxRowVc1 + 1, 1703, 15000, 1.0, 3);
  add(K::Prep, 0, 200, true);
  for (int range = 0; range < 4; ++range) {
    add(K::Code, 1717 + range, 1000); // "CE Range n"
    add(K::IcRun, 2 * range, 1000, true);
    add(K::IcRun, 2 * range + 1, 1000, true);
  }
  add(K::Button, kDrxCreateButton, 1000, true);
  add(K::Button, kDrxEraseButton, 1000, true);
  add(K::Button, kDrxUploadButton, 1000, true);
  add(K::Code, 1721, 1000); // "All off"
  return t;
}

// The control a step hands the loop.
int stepControl(const DRX_AutocalStepEntry& s) {
  const DRX_WizardControlsType& C = DRX_WizardControls;
  switch (s.Kind) {
  case DRX_AutocalStepKind::DefaultValues: return C.DefaultValues;
  case DRX_AutocalStepKind::Target: return C.Rows[s.Arg].Target;
  case DRX_AutocalStepKind::Cal: return C.Rows[s.Arg].Cal;
  case DRX_AutocalStepKind::IcRun: return C.Runs[s.Arg].Cal;
  case DRX_AutocalStepKind::Prep: return C.Prep;
  case DRX_AutocalStepKind::Code:
  case DRX_AutocalStepKind::Button: return s.Arg;
  }
  return 0;
}

void hide(int n) { plat::hideControl(n, true); }

void hideRowTicks(int first, int end) {
  for (int r = first; r < end; ++r) {
    hide(DRX_WizardControls.Rows[r].TargetTick);
    hide(DRX_WizardControls.Rows[r].CalTick);
  }
}

void hideRunTicks() {
  for (const DRX_RunControls& k : DRX_WizardControls.Runs) {
    hide(k.CalTick);
    hide(k.Clock);
  }
}

// The ticks the chosen range hides at Go.
void hideRangeTicks(int item) {
  switch (item) {
  case 0:
  case 1:
    hideRowTicks(0, kDrxSubStepRows);
    hideRunTicks();
    if (item == 0) {
      for (int n : {kDrxEraseTick, kDrxUploadTick, kDrxCreateTick}) {
        hide(n);
      }
    }
    break;
  case 2: hideRowTicks(kDrxRowVb1, kDrxRowIb1); break;
  case 3: hideRowTicks(kDrxRowIb1, kDrxRowVc1); break;
  case 4: hideRowTicks(kDrxRowVc1, kDrxSubStepRows); break;
  case 5: hideRunTicks(); break;
  default: break;
  }
}

void goAction() {
  DRX_WizardState& W = DRX_Wizard;
  W.AutocalHold = 0;
  if (W.AutocalStep != 0) {
    DRX_AutocalStop();
    return;
  }
  if (DmmConnection == 0 || FixtureConnection == 0) {
    return;
  }
  const int item = plat::getState(DRX_WizardControls.AutocalRange);
  if (item < 0 || item >= 6) {
    return;
  }
  plat::setText(DRX_WizardControls.Go, "Stop!");
  W.AutocalDeadline = plat::msNow() + kFirstStepDelayMs;
  W.AutocalStep = DRX_AutocalRanges[item].First;
  W.AutocalLastStep = DRX_AutocalRanges[item].Last;
  hideRangeTicks(item);
}

void prepAction() {
  const DRX_WizardControlsType& C = DRX_WizardControls;
  std::vector<std::string> lines;
  if (ReadTextLines(kDrxPrepFileName, lines)) {
    lines.resize(5);
    plat::setText(C.Rpar, lines[0]);
    for (int r = 0; r < 4; ++r) {
      plat::setText(C.Resistor[r], lines[r + 1]);
    }
  } else {
    plat::messageBox("prep.txt is missing", kDrxPrepMissingText, plat::MsgOk);
  }
  DRX_Wizard.AutocalHold = 0;
}

} // namespace

const DRX_AutocalRange DRX_AutocalRanges[6] = {{1, 93}, {2, 89}, {2, 20}, {21, 69}, {70, 76}, {77, 89}};

const std::vector<DRX_AutocalStepEntry>& DRX_AutocalTable() {
  static const std::vector<DRX_AutocalStepEntry> table = buildTable();
  return table;
}

void DRX_AutocalStop() {
  if (DRX_Wizard.AutocalStep != 0) {
    DRX_Wizard.AutocalStep = 0;
    plat::setText(DRX_WizardControls.Go, "Go!");
  }
}

void DRX_AutocalSequencerStep() {
  DRX_WizardState& W = DRX_Wizard;
  const DRX_WizardControlsType& C = DRX_WizardControls;
  const int64_t now = plat::msNow();
  const int64_t remaining = W.AutocalDeadline - now;
  if (remaining > 0 && W.AutocalStep != 0) {
    plat::setText(C.Countdown, FormatFixed(static_cast<double>(remaining) / 1000.0, 2));
  }
  if (now > W.AutocalDeadline && W.AutocalHold == 0) {
    plat::setText(C.AutocalStepField, FormatInteger(W.AutocalStep));
    if (W.AutocalStep > W.AutocalLastStep) {
      W.AutocalStep = 0;
      plat::setText(C.Go, "Go!");
      PlaySoundNumber(kEndSound);
    }
    if (W.AutocalStep >= 1 && W.AutocalStep <= kDrxAutocalSteps) {
      const DRX_AutocalStepEntry& s = DRX_AutocalTable()[static_cast<std::size_t>(W.AutocalStep - 1)];
      W.WizardControl = stepControl(s);
      W.AutocalDeadline = now + s.WaitMs;
      ++W.AutocalStep;
      if (s.Hold) {
        W.AutocalHold = 1;
      }
      if (s.Kind == DRX_AutocalStepKind::Cal) {
        plat::setText(C.Rows[s.Arg].Dmm, FormatFixed(DRX_DmmReading * s.Scale, s.Decimals));
      }
    }
  }
  if (DRX_WizardActs(C.Prep)) {
    prepAction();
  }
  if (DRX_WizardActs(C.Go)) {
    goAction();
  }
  // The loop sleeps between events: ask for the pass that issues the next
  // step (strictly after its deadline) and for the countdown's refreshes.
  if (W.AutocalStep != 0) {
    RequestPassAt(std::min(W.AutocalDeadline + 1, plat::msNow() + kCountdownRefreshMs));
  }
}
