// The voltage reference's panel controls: manual Send, the location and PWM
// steppers, the read-location edit, Set and Clear of the point rows, and
// Generate, Graph and Program.
#include <algorithm>

#include "app/messages/messages.h"
#include "app/resources/numbers.h"
#include "app/resources/plot_store.h"
#include "link/link.h"
#include "platform/platform.h"
#include "voltage_reference/huv.h"

namespace {

int64_t editValue(int control) { return HUV_TextValue(plat::getText(control)); }

// Steps edit `control` by delta within 0..top and shows the result.
int64_t stepEdit(int control, int delta, int64_t top) {
  // Held before the step too, so that a saturated text cannot overflow.
  const int64_t typed = std::clamp<int64_t>(editValue(control), -2, top + 2);
  const int64_t v = std::clamp<int64_t>(typed + delta, 0, top);
  plat::setText(control, FormatInteger(v));
  return v;
}

void stepLocation(int delta) {
  const int64_t v = stepEdit(kHuvLocationEdit, delta, kHuvLastLocation);
  plat::setText(kHuvReadLocationEdit, FormatInteger(v));
  HUV_ReadLocation = static_cast<int>(v);
}

void chooseReadLocation() {
  const int64_t v = std::clamp<int64_t>(editValue(kHuvReadLocationEdit), 0, kHuvLastLocation);
  HUV_ReadLocation = static_cast<int>(v);
  const std::string clean = FormatInteger(v);
  if (plat::getText(kHuvReadLocationEdit) != clean) {
    plat::setText(kHuvReadLocationEdit, clean);
  }
}

void manualSend() {
  HUV_ControlWord = HUV_BuildControlWord(plat::getState(kHuvCommsBox) == 1, plat::getState(kHuvManualBox) == 1,
                                         plat::getState(kHuvProgramBox) == 1, editValue(kHuvLocationEdit),
                                         editValue(kHuvPwmEdit));
  plat::setState(kHuvProgramBox, 0); // the write flag goes with one Send only
  RegisterImage[kHuvControlRegister] = HUV_ControlWord;
  Link_WriteRegisters(kHuvControlRegister, 1, kTransportSerial);
}

void showTable() {
  TraceLength[0] = kHuvTableLast;
  for (int i = 0; i <= kHuvTableLast; ++i) {
    SetPlotPoint(i, 0, i, HUV_CalTable[i]);
  }
  HUV_GraphTablePending = 1;
  HUV_GraphDirty = 1;
  HUV_PointRows rows = HUV_ReadPointRows();
  HUV_PointRange(rows, HUV_PointAdcMin, HUV_PointAdcMax);
  HUV_OrderAllRows(rows);
  HUV_WritePointRows(rows);
}

} // namespace

HUV_PointRows HUV_ReadPointRows() {
  HUV_PointRows rows;
  for (int n = 1; n <= kHuvPointRows; ++n) {
    HUV_PointRow& r = rows[static_cast<std::size_t>(n - 1)];
    r.Adc = plat::getText(HUV_RowControl(n, 1));
    r.Pwm = plat::getText(HUV_RowControl(n, 2));
    r.Voltage = plat::getText(HUV_RowControl(n, 3));
    r.Temp = plat::getText(HUV_RowControl(n, 4));
  }
  return rows;
}

void HUV_WritePointRows(const HUV_PointRows& rows) {
  for (int n = 1; n <= kHuvPointRows; ++n) {
    const HUV_PointRow& r = rows[static_cast<std::size_t>(n - 1)];
    plat::setText(HUV_RowControl(n, 1), r.Adc);
    plat::setText(HUV_RowControl(n, 2), r.Pwm);
    plat::setText(HUV_RowControl(n, 3), r.Voltage);
    plat::setText(HUV_RowControl(n, 4), r.Temp);
  }
}

void HUV_StartProgramming() {
  if (LinkRunning.load() != 1) {
    ShowMessage(kHuvNoUsbMessage); // nothing would reach the instrument
    return;
  }
  plat::setText(kHuvStatusText, "programming");
  // A fresh run: location 0 next, nothing sent or read back yet.
  const int64_t lastStep = HUV_ProgramStep.LastStepMs;
  HUV_ProgramStep = HUV_ProgramStepState{};
  HUV_ProgramStep.LastStepMs = lastStep;
  HUV_ProgramStep.Active = 1;
  HUV_BuildProgramImage(HUV_ReadPointRows(), HUV_CalTable, HUV_ProgramImage);
}

int HUV_HandleGadget(int control) {
  switch (control) {
  case kHuvSendButton: manualSend(); return 0;
  case kHuvReadLocationEdit: chooseReadLocation(); return 0;
  case kHuvLocationDown: stepLocation(-1); return 0;
  case kHuvLocationUp: stepLocation(1); return 0;
  case kHuvPwmDown: stepEdit(kHuvPwmEdit, -1, kHuvMaxData); return 0;
  case kHuvPwmUp: stepEdit(kHuvPwmEdit, 1, kHuvMaxData); return 0;
  case kHuvGenerateButton: HUV_GenerateTable(HUV_ReadPointRows(), HUV_CalTable); return 0;
  case kHuvGraphButton: showTable(); return 0;
  case kHuvProgramButton: HUV_StartProgramming(); return 0;
  default: break;
  }
  const int offset = control - kHuvFirstRowControl;
  if (offset < 0 || offset >= kHuvPointRows * kHuvRowControls) {
    return 0;
  }
  const int n = offset / kHuvRowControls + 1;
  switch (offset % kHuvRowControls) {
  case 0: // Set n: the last frame's ADC and PWM as shown
    plat::setText(HUV_RowControl(n, 1), plat::getText(kHuvAdcText));
    plat::setText(HUV_RowControl(n, 2), plat::getText(kHuvPwmText));
    break;
  case 5: // Clear n: voltage and temperature stay
    plat::setText(HUV_RowControl(n, 1), "");
    plat::setText(HUV_RowControl(n, 2), "");
    break;
  default: break; // the row's edits
  }
  return 0;
}
