// The panel refresh: the control panel and the menu's check marks show the
// curve tracer's globals.  Selections and refills made here come from code,
// so they raise no control events; the three status texts are written only
// when they differ from what was shown last.
#include "curve_tracer/tracer/window.h"

#include <iterator>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/instrument.h"
#include "app/settings/settings.h"
#include "link/link.h"
#include "platform/platform.h"

namespace {

// An item's position here is its position in list 1611, because DRX_MatchAmplitude returns the
// index and amplitudeLists selects it. Reordering rows therefore needs no other change, but adding
// or removing one means changing the count in kVoltageList.
constexpr DRX_AmplitudeItem kVoltageItems[] = {
    {"0mV", 0.0},   {"10mV", 0.01}, {"20mV", 0.02}, {"50mV", 0.05}, {"100mV", 0.1},
    {"200mV", 0.2}, {"500mV", 0.5}, {"1V", 1.0},    {"2V", 2.0},
};
constexpr DRX_AmplitudeItem kCurrentItems[] = {
    {"50nA", 50e-9}, {"100nA", 100e-9}, {"200nA", 200e-9}, {"500nA", 500e-9}, {"1uA", 1e-6},   {"2uA", 2e-6},
    {"5uA", 5e-6},   {"10uA", 10e-6},   {"20uA", 20e-6},   {"50uA", 50e-6},   {"100uA", 100e-6}, {"200uA", 200e-6},
    {"500uA", 500e-6}, {"1mA", 1e-3},   {"2mA", 2e-3},     {"5mA", 5e-3},
};
// The count is written by hand and must equal the rows of the item table, since both the fill and
// the match loop run up to it. The last number picks the unit selected after a fill: 0 gives "V"
// here, 1 gives "mA" for the current list.
constexpr DRX_AmplitudeList kVoltageList = {kVoltageItems, 9, {"V", "mV", "uV", "nV"}, 0};
constexpr DRX_AmplitudeList kCurrentList = {kCurrentItems, 16, {"A", "mA", "uA", "nA"}, 1};

// The first eleven items of the axis lists (the twelfth, "*StepGen", is
// never stored as an axis).
constexpr const char* kAxisItems[] = {"Vce", "Vds", "Vak", "Vbe", "Vgs*", "Ic", "Id", "Ia", "Ib*", "hFE", "Vramp"};
// The index is the item number in the rate list, so a rate of 50 selects item 4.
constexpr int kRates[] = {10, 20, 30, 40, 50, 80, 100};

void mark(int item, bool on) { plat::setMenuCheck(kMainMenu, item, on); }

// Returns null for an unknown polarity, which setButtonText takes as "leave the button's text
// alone".
const char* polarityText(const std::string& polarity) {
  if (polarity == "Positive") {
    return "Pos (+)";
  }
  return polarity == "Negative" ? "Neg (-)" : nullptr;
}

void setButtonText(int n, const char* text) {
  if (text != nullptr) {
    plat::setText(n, text);
  }
}

// Item of a mode list: 0 continuous, 1 pulsed 80 us, 2 pulsed 300 us.
int modeItem(const std::string& mode) {
  if (mode == "Continuous") {
    return 0;
  }
  if (mode == "Pulsed") {
    // A pulsed mode with a width other than 80 or 300 has no item. The -1 makes select keep what
    // the list shows.
    return DRX_PulseWidth == 80 ? 1 : (DRX_PulseWidth == 300 ? 2 : -1);
  }
  return -1;
}

// The lookups above and below report "no match" as -1. Dropping it here keeps the current
// selection instead of emptying the list.
void select(int n, int item) {
  if (item >= 0) {
    plat::setState(n, item);
  }
}

// The caller's copy of the shown text is updated together with the control. Writing the control
// elsewhere without updating that copy would make later comparisons wrong.
void showIfChanged(int n, std::string& shown, const std::string& text) {
  if (shown != text) {
    shown = text;
    plat::setText(n, text);
  }
}

void fill(int n, const std::vector<std::string>& items) {
  plat::clearItems(n);
  for (const std::string& item : items) {
    plat::addItem(n, -1, item);
  }
}

// Steps 17 and 18: lists 1611 and 1617 for the step mode, then the stored
// amplitude's item.
void amplitudeLists() {
  const DRX_AmplitudeList* list = DRX_AmplitudeListFor(DRX_StepMode);
  if (list == nullptr) {
    return;
  }
  // The lists are refilled only when the step mode differs from the one they were filled for. A
  // refill on each refresh would put the offset unit back to its default and lose the user's
  // choice.
  if (DRX_AmplitudeListMode != DRX_StepMode) {
    DRX_AmplitudeListMode = DRX_StepMode;
    std::vector<std::string> texts;
    for (int k = 0; k < list->Count; ++k) {
      texts.emplace_back(list->Items[k].Text);
    }
    fill(kDrxAmplitudeList, texts);
    fill(kDrxOffsetUnitList, {list->Units[0], list->Units[1], list->Units[2], list->Units[3]});
    plat::setState(kDrxOffsetUnitList, list->UnitSelected);
  }
  const float a = DRX_StepMode == "Voltage" ? DRX_StepAmplitudeV : DRX_StepAmplitudeA;
  // The selection is made on each refresh, even without a refill, so an amplitude changed in code
  // still reaches the list.
  select(kDrxAmplitudeList, DRX_MatchAmplitude(*list, static_cast<double>(a)));
}

int axisItem(const std::string& axis) {
  for (int k = 0; k < static_cast<int>(std::size(kAxisItems)); ++k) {
    if (axis == kAxisItems[k]) {
      return k;
    }
  }
  return -1;
}

} // namespace

// The result points to a constant table that lives as long as the program, so callers must not
// free it.
const DRX_AmplitudeList* DRX_AmplitudeListFor(const std::string& stepMode) {
  if (stepMode == "Voltage") {
    return &kVoltageList;
  }
  return stepMode == "Current" ? &kCurrentList : nullptr;
}

int DRX_MatchAmplitude(const DRX_AmplitudeList& list, double a) {
  for (int k = 0; k < list.Count; ++k) {
    const double v = list.Items[k].Value;
    // The 1% margin absorbs single-precision storage: 0.02 held as a float is about 0.0199999996
    // and still falls between 0.0198 and 0.0202. Neighbouring non-zero values are at least a
    // factor of 2 apart, so two items cannot both match. Zero needs its own test because the
    // strict inequalities fail for it, and a negative amplitude matches nothing.
    if ((v == 0.0 && a == 0.0) || (v / 1.01 < a && a < v * 1.01)) {
      return k;
    }
  }
  return -1;
}

void DRX_ShowStatusTexts() {
  showIfChanged(kDrxStatusText, DRX_ShownStatusText, DRX_StatusText);
  showIfChanged(kDrxSweepStatusText, DRX_ShownSweepStatus, DRX_SweepStatusText);
  showIfChanged(kDrxEndReasonText, DRX_ShownEndReason, DRX_EndReasonText);
}

void DRX_RefreshPanel() {
  MarkInstrumentMenu();
  DRX_Connected = LinkRunning.load() == 1 ? 1 : 0;
  // The connection marks, the image and the "Disconnected" text change only when the link state
  // does. A status text set later while the link is down is therefore not overwritten by each
  // refresh.
  if (DRX_ShownConnected != DRX_Connected) {
    DRX_ShownConnected = DRX_Connected;
    const bool up = DRX_Connected == 1;
    if (plat::isMenu(kMainMenu)) {
      mark(1569, up);
      mark(1570, !up);
    }
    if (plat::isControl(kDrxConnectionImage)) {
      plat::setControlImage(kDrxConnectionImage, up ? kDrxImageConnected : kDrxImageNotConnected);
    }
    if (!up) {
      DRX_StatusText = "Disconnected";
    }
  }
  if (plat::isMenu(kMainMenu)) {
    mark(228, CheckWebsiteForUpdate == 1);
    // An unrecognised setting leaves both marks as they were rather than clearing the pair. The
    // guide and live-reading marks below follow the same rule.
    if (DRX_Scope1GraticuleMode == "On" || DRX_Scope1GraticuleMode == "Off") {
      mark(1574, DRX_Scope1GraticuleMode == "On");
      mark(1575, DRX_Scope1GraticuleMode == "Off");
    }
  }
  mark(1572, DRX_BaseGate_ClampMenuOption == 1);
  mark(1573, DRX_BaseGate_ZeroStepOption == 1);
  if (DRX_ConnectionGuide == "On" || DRX_ConnectionGuide == "Off") {
    mark(1577, DRX_ConnectionGuide == "On");
    mark(1578, DRX_ConnectionGuide == "Off");
  }
  if (DRX_LiveReadings == "Smoothed" || DRX_LiveReadings == "Realtime" || DRX_LiveReadings == "Raw") {
    mark(1581, DRX_LiveReadings == "Smoothed");
    mark(1582, DRX_LiveReadings == "Realtime");
    mark(1583, DRX_LiveReadings == "Raw");
  }

  // A sample rate missing from kRates leaves the list's selection unchanged.
  for (int k = 0; k < static_cast<int>(std::size(kRates)); ++k) {
    if (kRates[k] == DRX_SampleRate) {
      plat::setState(kDrxRateList, k);
    }
  }
  setButtonText(kDrxCollectorPolarityButton, polarityText(DRX_CollectorPolarity));
  setButtonText(kDrxStepPolarityButton, polarityText(DRX_StepPolarity));
  select(kDrxCollectorModeList, modeItem(DRX_CollectorMode));
  select(kDrxStepOutputModeList, modeItem(DRX_StepOutputMode));
  if (DRX_IcRange >= 0 && DRX_IcRange <= 3) {
    // The resistance list runs opposite to the range number: range 0 is item 3 and range 3 is item
    // 0.
    plat::setState(kDrxResistanceList, 3 - DRX_IcRange);
  }
  // Items count from 0 and steps from 1, so 5 steps is item 4. The state is read first so that an
  // unchanged selection is not set again.
  if (plat::getState(kDrxStepsList) != DRX_StepCount - 1) {
    plat::setState(kDrxStepsList, DRX_StepCount - 1);
  }
  // This has to follow the link check above, so that "Disconnected" appears in the same refresh.
  DRX_ShowStatusTexts();
  if (DRX_StepMode == "Voltage" || DRX_StepMode == "Current") {
    plat::setText(kDrxStepModeButton, DRX_StepMode);
  }
  amplitudeLists();

  const bool linkUp = LinkRunning.load() == 1;
  // A lost link shows the enable image whatever the last high-voltage state was. With the link up,
  // states other than 0 and 3 keep the image already shown.
  if (DRX_HvState == 0 || !linkUp) {
    plat::setControlImage(kDrxHighVoltageImage, kDrxImageHvEnable);
  } else if (DRX_HvState == 3) {
    plat::setControlImage(kDrxHighVoltageImage, kDrxImageHvOn);
  }
  // State 6, the completed run, still counts as running here. The button returns to "RUN" once the
  // state machine's next pass sets state 0.
  plat::setText(kDrxRunButton, DRX_SweepState == 0 ? "RUN" : "STOP");
  select(kDrxXAxisList, axisItem(DRX_XAxis));
  select(kDrxYAxisList, axisItem(DRX_YAxis));
}
