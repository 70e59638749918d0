// The sub-step rows: a row's target button forces the step generator to the
// row's target with the code of its DAC field (the Vc rows: of the Vb1 / Vb3
// field), the DAC adjustment trims that code, and the row's Cal. button
// stores the code reached (Vb and Ib rows) and the ADC's average there (Vb5,
// Vb6: the Vb ADC; Vc rows: the Vc ADC).
#include "app/resources/numbers.h"
#include "curve_tracer/calibration/drx_cal.h"
#include "link/link.h"
#include "platform/platform.h"

namespace {

constexpr int64_t kDacMax = 65535;

int64_t clampCode(int64_t code) { return code < 0 ? 0 : (code > kDacMax ? kDacMax : code); }

void setStepCode(int64_t code) {
  DRX_StepDacCodes[0] = code;
  DRX_StepDacCodes[1] = code;
}

int adjustmentDelta(int control) {
  static const int deltas[] = {250, 25, 1, -1, -25, -250};
  return control >= kDrxAdjustFirst && control <= kDrxAdjustLast ? deltas[control - kDrxAdjustFirst] : 0;
}

} // namespace

void DRX_SubStepTarget(int index) {
  const DRX_SubStepRow& row = DRX_SubStepRows[index];
  const DRX_RowControls& k = DRX_WizardControls.Rows[index];
  if (!DRX_WizardLinkUp()) {
    return;
  }
  plat::hideControl(k.TargetTick, false);
  plat::hideControl(k.CalTick, true);
  DRX_StepMode = row.StepMode;
  DRX_CollectorPolarity = row.Polarity;
  DRX_IbRange = row.IbRange;
  DRX_IcRange = 0;
  const int codeRow = row.DacFromRow >= 0 ? row.DacFromRow : index;
  setStepCode(DRX_DacFieldCode(plat::getText(DRX_WizardControls.Rows[codeRow].Dac)));
  DRX_StepOutputMode = row.OutputMode;
  DRX_ClampCommand = "ForceOff";
  if (row.SetsTiming) {
    DRX_PulseWidth = 300;
    DRX_SampleRate = 50;
  }
  DRX_WriteRegisters();
  plat::setText(kDrxRawDacField, FormatInteger(DRX_StepDacCodes[1]));
}

void DRX_SubStepCal(int index) {
  const DRX_SubStepRow& row = DRX_SubStepRows[index];
  const DRX_RowControls& k = DRX_WizardControls.Rows[index];
  const int quantity = row.Kind == DRX_RowKind::Vc ? kDrxAdcVc : kDrxAdcVb;
  // An ADC point needs a complete average: "--" must never reach the file.
  if (row.AdcField && !DRX_AverageReady(quantity)) {
    DRX_WizardRefuse(kDrxAverageNotReadyText);
    return;
  }
  plat::hideControl(k.CalTick, false);
  if (row.Kind != DRX_RowKind::Vc) {
    plat::setText(k.Dac, FormatInteger(DRX_StepDacCodes[1]));
  }
  if (row.AdcField) {
    plat::setText(k.Adc, DRX_Wizard.AdcAverageText[quantity]);
  }
}

int64_t DRX_DacFieldCode(const std::string& text) { return clampCode(ParseLeadingInteger(text).value_or(0)); }

bool DRX_AverageReady(int quantity) { return ParseNumber(DRX_Wizard.AdcAverageText[quantity]).has_value(); }

void DRX_DacSubStepHandlers() {
  for (int i = kDrxRowVb1; i < kDrxRowVc1; ++i) {
    if (DRX_WizardActs(DRX_WizardControls.Rows[i].Target)) {
      DRX_SubStepTarget(i);
    }
    if (DRX_WizardActs(DRX_WizardControls.Rows[i].Cal)) {
      DRX_SubStepCal(i);
    }
  }
}

void DRX_DacAdjustment() {
  const int control = DRX_Wizard.WizardControl;
  const int delta = adjustmentDelta(control);
  const int64_t adjusted = clampCode(DRX_StepDacCodes[1] + delta);
  if (adjusted == DRX_StepDacCodes[1]) {
    return;
  }
  if (LinkRunning.load() != 1) {
    // Only a press is told: a code put out of range elsewhere waits quietly.
    if (delta != 0) {
      DRX_WizardRefuse(kDrxNoUsbText);
    }
    return;
  }
  setStepCode(adjusted);
  DRX_WriteRegisters();
  plat::setText(kDrxRawDacField, FormatInteger(adjusted));
}
