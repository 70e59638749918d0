// The calibration wizard's window 1354: its controls for both model groups,
// built from the step table (cal_wizard.h) in rows 25 pixels apart.
#include <string>

#include "app/app.h"
#include "platform/platform.h"
#include "signature_analyser/station/cal_wizard.h"
#include "signature_analyser/station/orm.h"

namespace {

// Lays the window out on a grid of rows: each step takes three, and the store buttons and readouts
// follow the last step. Button and field numbers come from the step table or are fixed here, and
// the wizard's handlers find the controls by those numbers, so both sides must agree. Row 2 puts a
// button at y 60 and its label at 63.
constexpr int kRowHeight = 25;
constexpr int kControlHeight = 20;

int textY(int row) { return kRowHeight * row + 13; }
int controlY(int row) { return kRowHeight * row + 10; }

void text(int row, int x, int w, const std::string& t) { plat::createText(plat::Any, x, textY(row), w, kControlHeight, t); }

// The starting "--" is what the wizard stores for a point not calibrated, and the calibration
// check accepts it.
void field(int n, int row, int x, int w) {
  plat::createEdit(n, x, controlY(row), w, kControlHeight, "--", plat::EditReadOnly);
}

// The three rows of one step from `row` on.
void buildStep(const OrmWizardStep& s, int row) {
  text(row, 10, 100, s.stepText);
  plat::createButton(s.setButton, 110, controlY(row), 100, kControlHeight, s.setText);
  text(row, 220, 300, std::string("Adjust to ") + s.voltsText + " using controls below:");
  for (int k = 0; k < 6; ++k) {
    // Only the position is mirrored, not the number: with firstAdjust 572, button 572 sits at x
    // 510 and 577 at x 10, so each button keeps its text and its delta.
    const int slot = s.reversedLayout ? 5 - k : k;
    plat::createButton(s.firstAdjust + k, 10 + 100 * slot, controlY(row + 1), 100, kControlHeight,
                       kOrmAdjustText[k]);
  }
  text(row + 2, 10, 400, s.calibrateText);
  plat::createButton(s.calButton, 410, controlY(row + 2), 100, kControlHeight,
                     std::string("Calibrate ") + s.voltsText);
}

void buildReadouts(int row, bool dcBias) {
  text(row, 10, 100, "DAC:");
  // 591 shows the value being adjusted; 596 down to 592 hold the calibrated points from +10 V to
  // -10 V.
  const int dacFields[] = {591, 596, 595, 594, 593, 592};
  for (int k = 0; k < 6; ++k) {
    field(dacFields[k], row, 110 + 50 * k, 50);
  }
  if (dcBias) {
    ++row;
    text(row, 10, 100, "DCBIAS DAC:");
    // x 160 and 360 line these up under the +10 V and -10 V columns of the DAC row.
    field(1563, row, 160, 50);
    field(1564, row, 360, 50);
  }
  for (int ch = 0; ch < 2; ++ch) {
    ++row;
    text(row, 10, 100, ch == 0 ? "ADC ch0:" : "ADC ch1:");
    const int first = ch == 0 ? 597 : 601;
    for (int k = 0; k < 4; ++k) {
      field(first + k, row, 110 + 75 * k, 75);
    }
  }
}

} // namespace

bool ORM_BuildCalibrationWindow() {
  const std::string& model = activeinstrument;
  const bool dcBias = ORM_HasDcBias(model);
  // The extra 175 pixels are the seven rows DC bias adds above the store buttons: one instruction
  // and two steps of three.
  if (plat::openWindow(kOrmCalWindow, 300, 0, 630, dcBias ? 765 : 590, "Calibrate " + model + " ADC/DAC",
                       plat::WinTitleBar | plat::WinSystemMenu) == 0) {
    return false;
  }
  plat::useWindow(kOrmCalWindow);
  if (model == "ORM311B") {
    text(0, 10, 600, "1. Connect ORM311B probe tip to DVM(+) and ORM311B ground lead to DVM(-)");
  } else {
    text(0, 10, 600, "1. Connect " + model + " RED socket to DVM(+) and " + model + " BLACK socket to DVM(-)");
  }
  for (int s = 0; s < kOrmOutputSteps; ++s) {
    buildStep(kOrmWizardSteps[s], 1 + 3 * s);
  }
  int row = 16;
  if (dcBias) {
    text(row, 10, 600, "12. Connect " + model + " BLUE socket to DVM(+) and " + model + " BLACK socket to DVM(-)");
    // Building these steps also enables their handlers, since the wizard skips a step whose Set
    // output button does not exist.
    buildStep(kOrmWizardSteps[kOrmOutputSteps], 17);
    buildStep(kOrmWizardSteps[kOrmOutputSteps + 1], 20);
    row = 23;
  }
  text(row, 10, 600,
       std::string(dcBias ? "17." : "12.") + " Press button below to store calibration values in " + model +
           ". Calibration now completed.");
  plat::createButton(kOrmStoreButton, 10, controlY(row + 1), 200, kControlHeight, "Store Calibration Values");
  text(row + 2, 10, 200, "FACTORY/DEBUG only.");
  plat::createButton(kOrmDefaultsButton, 210, controlY(row + 2), 200, kControlHeight, "Load Defaults");
  buildReadouts(row + 3, dcBias);
  return true;
}
