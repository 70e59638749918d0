// The control panel's events: each control changes the curve tracer's
// globals and asks for a panel refresh; RUN/STOP hands over to the sweep
// engine.  Nothing here writes registers: the changes travel with the next
// register block.
#include "curve_tracer/tracer/window.h"

#include <iterator>

#include "app/app.h"
#include "app/messages/messages.h"
#include "app/resources/dates.h"
#include "app/resources/numbers.h"
#include "app/resources/plot_store.h"
#include "link/link.h"
#include "platform/clock.h"
#include "platform/platform.h"

int DRX_StepCount = 6;
std::string DRX_XAxis = "Vce";
std::string DRX_YAxis = "Ic";
std::string DRX_GraphTitle;
std::string DRX_RunTime = "23:59:59";
std::string DRX_RunDate = "31/12/2020";
std::string DRX_AmplitudeListMode;
float DRX_StepAmplitudeV = 0.1f;
float DRX_StepAmplitudeA = 0.00001f;
std::string DRX_MeasurementType;
std::string DRX_AppliedMeasurementType = "old";

namespace {

struct Preset {
  const char* type;
  const char* yAxis;
  const char* xAxis;
  const char* collectorPolarity;
  const char* stepPolarity;
  const char* stepMode;
  bool fixedVdsShown;
};
constexpr Preset kPresets[] = {
    {"BJT (NPN) - Vce/Ic", "Ic", "Vce", "Positive", "Positive", "Current", false},
    {"BJT (PNP) - Vce/Ic", "Ic", "Vce", "Negative", "Negative", "Current", false},
    {"FET (N-ch) - Vds/Id", "Id", "Vds", "Positive", "Positive", "Voltage", false},
    {"FET (P-ch) - Vds/Id", "Id", "Vds", "Negative", "Negative", "Voltage", false},
    {"FET (N-ch) - Id/Vgs", "Id", "Vgs*", "Positive", "Positive", "Voltage", true},
    {"FET (P-ch) - Id/Vgs", "Id", "Vgs*", "Negative", "Negative", "Voltage", true},
};

constexpr int kRates[] = {10, 20, 30, 40, 50, 80, 100};

void applyMeasurementType(const std::string& type) {
  for (const Preset& p : kPresets) {
    if (type == p.type) {
      DRX_YAxis = p.yAxis;
      DRX_XAxis = p.xAxis;
      DRX_CollectorPolarity = p.collectorPolarity;
      DRX_StepPolarity = p.stepPolarity;
      DRX_StepMode = p.stepMode;
      plat::hideControl(kDrxFixedVdsLabel, !p.fixedVdsShown);
      plat::hideControl(kDrxFixedVdsEdit, !p.fixedVdsShown);
      return;
    }
  }
}

std::string toggledPolarity(const std::string& p) { return p == "Positive" ? "Negative" : "Positive"; }

// Collector or step output mode from the mode list's item; the pulse width
// is shared, so the list set last decides it.
void setMode(int item, std::string& mode) {
  if (item == 0) {
    mode = "Continuous";
  } else if (item == 1 || item == 2) {
    mode = "Pulsed";
    DRX_PulseWidth = item == 1 ? 80 : 300;
  }
}

// An axis list's text; "*StepGen" names the step generator's quantity.
std::string axisChoice(const std::string& text) {
  if (text == "*StepGen") {
    if (DRX_StepMode == "Current") {
      return "Ib*";
    }
    if (DRX_StepMode == "Voltage") {
      return "Vgs*";
    }
  }
  return text;
}

// "500mV" -> 0.5 in Voltage mode, "5mA" -> 0.005 in Current mode: the
// leading number times the scale of the last unit found of n, u, m (in that
// order, case-sensitive).
void setAmplitude(const std::string& text) {
  const bool voltage = DRX_StepMode == "Voltage";
  const char unit = voltage ? 'V' : 'A';
  double scale = 1.0;
  if (text.find(std::string("n") + unit) != std::string::npos) {
    scale = 0.000000001;
  }
  if (text.find(std::string("u") + unit) != std::string::npos) {
    scale = 0.000001;
  }
  if (text.find(std::string("m") + unit) != std::string::npos) {
    scale = 0.001;
  }
  const float value = static_cast<float>(ParseLeadingNumber(text).value_or(0.0) * scale);
  if (voltage) {
    DRX_StepAmplitudeV = value;
  } else if (DRX_StepMode == "Current") {
    DRX_StepAmplitudeA = value;
  }
}

// RUN while idle: a new run from the step controls' texts; otherwise STOP.
// A run needs the instrument: with the link down RUN says so and changes
// nothing (the last run's curves stay).
void runOrStop() {
  if (DRX_SweepState != 0) {
    DRX_SweepStop();
    return;
  }
  if (LinkRunning.load() != 1) {
    ShowMessage(kDrxNoUsbText);
    return;
  }
  for (int t = 0; t < kPlotTraces; ++t) {
    PlotTraceLabel[t].clear();
    PlotPointCount[t] = 0;
  }
  DRX_ClearSweepPoints();
  const plat::LocalTime now = plat::localNow();
  DRX_RunTime = FormatTime(now);
  DRX_RunDate = FormatDateDigits(now);
  plat::setText(kDrxEndReasonText, "---");
  DRX_RunStart(DRX_RunTexts{plat::getText(kDrxAmplitudeList), plat::getText(kDrxStepsList),
                            plat::getText(kDrxMaxVoltageList), plat::getText(kDrxMaxCurrentList),
                            plat::getText(kDrxOffsetEdit), plat::getText(kDrxOffsetUnitList)});
}

} // namespace

void DRX_HandleGadget(int control) {
  const int item = plat::getState(control);
  switch (control) {
  case kDrxPartList:
    // The item carries its table row; with nothing selected, row 0 (empty).
    DRX_ShowPartPicture(item >= 0 ? plat::itemData(control, item) : 0);
    break;
  case kDrxRateList:
    if (item >= 0 && item < static_cast<int>(std::size(kRates))) {
      DRX_SampleRate = kRates[item];
    }
    PanelDirty = 1;
    break;
  case kDrxCollectorPolarityButton:
    DRX_CollectorPolarity = toggledPolarity(DRX_CollectorPolarity);
    PanelDirty = 1;
    break;
  case kDrxStepPolarityButton:
    DRX_StepPolarity = toggledPolarity(DRX_StepPolarity);
    PanelDirty = 1;
    break;
  case kDrxStepsList:
    DRX_StepCount = item + 1;
    PanelDirty = 1;
    break;
  case kDrxResistanceList:
    if (item >= 0 && item <= 3) {
      DRX_IcRange = 3 - item;
    }
    PanelDirty = 1;
    break;
  case kDrxCollectorModeList:
    setMode(item, DRX_CollectorMode);
    PanelDirty = 1;
    break;
  case kDrxStepOutputModeList:
    setMode(item, DRX_StepOutputMode);
    PanelDirty = 1;
    break;
  case kDrxXAxisList:
    DRX_XAxis = axisChoice(plat::getText(control));
    PanelDirty = 1;
    break;
  case kDrxYAxisList:
    DRX_YAxis = axisChoice(plat::getText(control));
    PanelDirty = 1;
    break;
  case kDrxTitleEdit:
    if (plat::getText(control) != DRX_GraphTitle) {
      DRX_GraphTitle = plat::getText(control);
      PanelDirty = 1;
    }
    break;
  case kDrxRunButton:
    runOrStop();
    break;
  case kDrxStepModeButton:
    DRX_StepMode = DRX_StepMode == "Voltage" ? "Current" : "Voltage";
    DRX_AmplitudeListMode.clear(); // the refresh refills the lists
    PanelDirty = 1;
    break;
  case kDrxAmplitudeList:
    setAmplitude(plat::getText(control));
    break;
  case kDrxMaxVoltageList:
    PanelDirty = 1;
    break;
  case kDrxMeasurementList:
    DRX_MeasurementType = plat::getText(control);
    if (DRX_MeasurementType != DRX_AppliedMeasurementType) {
      DRX_AppliedMeasurementType = DRX_MeasurementType;
      applyMeasurementType(DRX_MeasurementType);
      PanelDirty = 1;
    }
    break;
  default:
    break; // read when a run starts, or not at all
  }
}
