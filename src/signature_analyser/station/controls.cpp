// What the station's controls do: the run state, moving through the plan,
// GOOD/CAPTURE and BAD, resetting the results, the frozen traces, the
// generator steps, the DC generator and the scanner.  The per-pass handler
// calls ORM_HandleGadget for every control event and for the functions of
// the front-panel buttons.
#include <algorithm>
#include <string>

#include "app/app.h"
#include "app/messages/messages.h"
#include "app/settings/settings_keys.h"
#include "link/link.h"
#include "platform/platform.h"
#include "signature_analyser/plans/plans.h"
#include "signature_analyser/station/window.h"

std::string ORM_ResistanceCycleDirection = "Down";
void (*ORM_Pause)(int ms) = plat::delayKeepingEvents;

namespace {

constexpr int kCapturePauseMs = 250;
constexpr int kResultPauseMs = 150;

constexpr ORM_GeneratorStep kVoltageSteps[] = {
    {200, 400, 400, 200},      {400, 600, 600, 200},      {600, 800, 800, 400},     {800, 1000, 1000, 600},
    {1000, 2000, 2000, 800},   {2000, 3000, 3000, 1000},  {3000, 4000, 4000, 2000}, {4000, 5000, 5000, 3000},
    {5000, 10000, 10000, 4000}, {10000, 200, 10000, 5000},
};
constexpr ORM_GeneratorStep kResistanceSteps3[] = {
    {100, 1000, 1000, 100},
    {1000, 10000, 10000, 100},
    {10000, 100, 10000, 1000},
};
// The cycle of the eight-step models turns at each end (ORM_ResistanceCycleDirection):
// `cycle` is the step while "Down", `cycleUp` while "Up".
constexpr ORM_GeneratorStep kResistanceSteps8[] = {
    {50, 100, 100, 50, 100},         {100, 50, 200, 50, 200},        {200, 100, 500, 100, 500},
    {500, 200, 1000, 200, 1000},     {1000, 500, 2000, 500, 2000},   {2000, 1000, 5000, 1000, 5000},
    {5000, 2000, 10000, 2000, 10000}, {10000, 5000, 10000, 5000, 5000},
};
constexpr ORM_GeneratorStep kFrequencySteps[] = {
    {10, 20, 20, 10},     {20, 50, 50, 10},     {50, 100, 100, 20},  {100, 200, 200, 50},
    {200, 500, 500, 100}, {500, 1000, 1000, 200}, {1000, 10, 1000, 500},
};

constexpr float kVoltageList[] = {200, 400, 600, 800, 1000, 2000, 3000, 4000, 5000, 10000};
constexpr float kResistanceList3[] = {10000, 1000, 100};
constexpr float kResistanceList8[] = {10000, 5000, 2000, 1000, 500, 200, 100, 50};
constexpr float kFrequencyList[] = {10, 20, 50, 100, 200, 500, 1000};

bool eightResistances() { return activeinstrument == "ORM420" || activeinstrument == "ORM460"; }

// The entry selected in a list, as a value of `values`; false when none.
template <std::size_t N>
bool listValue(int list, const float (&values)[N], float& out) {
  const int index = plat::getState(list);
  if (index < 0 || index >= static_cast<int>(N)) {
    return false;
  }
  out = values[index];
  return true;
}

void refreshAndRedraw() {
  ORM_UpdateMenuState();
  RedrawPending = 1;
}

int lastRow() { return ORM_TestPlan.lastRow(); }

// A record row: the only rows a signature or a verdict may be written to.
bool onARecord() { return ORM_CurrentRecord >= 2 && ORM_CurrentRecord <= lastRow(); }

bool captureTicked() { return plat::getState(kOrmCaptureCheckBox) == 1; }

std::string componentOf(int row) { return ORM_TestPlan.field(row, kOrmFieldComponent); }

// The first row of the next component, or the last row.
void nextComponent() {
  const std::string c = componentOf(ORM_CurrentRecord);
  while (ORM_CurrentRecord < lastRow()) {
    ++ORM_CurrentRecord;
    if (componentOf(ORM_CurrentRecord) != c) {
      return;
    }
  }
}

// The first row of the component before the current one, or row 2; from row
// 1 or 2 nothing moves.
void previousComponent() {
  const std::string c = componentOf(ORM_CurrentRecord);
  while (ORM_CurrentRecord > 2) {
    --ORM_CurrentRecord;
    if (componentOf(ORM_CurrentRecord) != c) {
      break;
    }
  }
  const std::string c2 = componentOf(ORM_CurrentRecord);
  while (ORM_CurrentRecord > 2) {
    --ORM_CurrentRecord;
    if (componentOf(ORM_CurrentRecord) != c2) {
      ++ORM_CurrentRecord;
      return;
    }
  }
}

void selectTreeItem(int tree) {
  const int index = plat::getState(tree);
  if (index < 0) {
    return;
  }
  // An item left from an older fill can name a row the plan no longer has.
  ORM_CurrentRecord = std::clamp(plat::itemData(tree, index), 1, std::max(1, lastRow()));
  refreshAndRedraw();
}

// The board-under-test signature and the verdict into the current record,
// which must be a record (never the header, never past the end), then on
// to the next.
void verdict(const char* status) {
  if (!onARecord()) {
    return;
  }
  ORM_StoreSignature(ORM_CurrentRecord, 1);
  ORM_TestPlan.setField(ORM_CurrentRecord, kOrmFieldStatus, status);
  ORM_NextRecord();
  ORM_Pause(kResultPauseMs);
  refreshAndRedraw();
}

void goodOrCapture() {
  if (ORM_Mode != "Advanced") {
    return;
  }
  if (captureTicked()) {
    if (LinkRunning.load() != 1) {
      ShowMessage("Info #0054 Instrument not connected, cannot capture signature - no ORM connected");
      return;
    }
    if (!onARecord()) {
      return;
    }
    ORM_StoreSignature(ORM_CurrentRecord, 0);
    ORM_TestPlan.setField(ORM_CurrentRecord, kOrmFieldSignature, "Yes");
    ORM_NextRecord();
    ORM_Pause(kCapturePauseMs);
    ORM_UpdateMenuState();
    ORM_CaptureFlashCount = 3;
    RedrawPending = 1;
    return;
  }
  verdict("Good");
}

void bad() {
  if (!captureTicked()) {
    verdict("Bad");
  }
}

void resetTest() {
  if (plat::messageBox("RESET ALL TEST RESULTS", "Do you want to reset all test results?",
                       plat::MsgYesNo | plat::MsgIconWarning) != plat::ResultYes) {
    return;
  }
  for (int r = 2; r <= lastRow(); ++r) {
    ORM_TestPlan.setField(r, kOrmFieldStatus, "Untested");
  }
  ORM_CurrentRecord = 2;
  plat::clearItems(kOrmTestTree);
  refreshAndRedraw();
}

void freeze(int toggle, const char* up, const char* down, ORM_TraceArrays& frozen) {
  if (plat::getState(toggle) == 1) {
    plat::setText(toggle, down);
    std::copy(std::begin(ORM_LiveVoltage), std::end(ORM_LiveVoltage), std::begin(frozen.Voltage));
    std::copy(std::begin(ORM_LiveCurrent), std::end(ORM_LiveCurrent), std::begin(frozen.Current));
    return;
  }
  plat::setText(toggle, up);
  frozen = {};
}

void autoStart() {
  static constexpr int kNext[5] = {0, 3, 4, 1, 2};
  if (ORM_RunState >= 1 && ORM_RunState <= 4) {
    ORM_RunState = kNext[ORM_RunState];
    ORM_AutoTestStep = 0;
    ORM_AutoCaptureStep = 0;
  }
  ORM_UpdateMenuState();
}

template <std::size_t N>
void step(const ORM_GeneratorStep (&table)[N], float from, ORM_StepKind kind, float& into) {
  int64_t to = 0;
  if (ORM_NextGeneratorStep(table, static_cast<int>(N), from, kind, ORM_ResistanceCycleDirection, to)) {
    into = static_cast<float>(to);
  }
}

void resistanceStep(ORM_StepKind kind) {
  if (eightResistances()) {
    step(kResistanceSteps8, ORM_GenResistance, kind, ORM_ReqGenResistance);
  } else {
    step(kResistanceSteps3, ORM_GenResistance, kind, ORM_ReqGenResistance); // its cycle only wraps
  }
}

// Image controls also report right clicks, double clicks and drags; only a
// left click acts on them.
bool imageGestureOtherThanClick(int control) {
  const plat::Event& ev = plat::lastEvent();
  return EventCode == plat::EventControl && ev.control == control && plat::controlType(control) == plat::CtlImage &&
         ev.subtype != plat::ChangeClick;
}

} // namespace

bool ORM_NextGeneratorStep(const ORM_GeneratorStep* table, int count, float from, ORM_StepKind kind,
                           std::string& direction, int64_t& to) {
  const int64_t start = ORM_RoundHalfAway(from);
  for (int i = 0; i < count; ++i) {
    const ORM_GeneratorStep& s = table[i];
    if (s.from != start) {
      continue;
    }
    switch (kind) {
      case ORM_StepKind::Up: to = s.up; return true;
      case ORM_StepKind::Down: to = s.down; return true;
      case ORM_StepKind::Cycle:
        if (s.cycleUp == 0) {
          to = s.cycle; // a cycle that only wraps
          return true;
        }
        to = direction == "Up" ? s.cycleUp : s.cycle;
        // The cycle turns at its ends: "Down" from the lowest value goes up,
        // "Up" from the highest comes down.
        if (direction != "Up" && to > start) {
          direction = "Up";
        } else if (direction == "Up" && to < start) {
          direction = "Down";
        }
        return true;
    }
  }
  return false;
}

float ORM_DcLevelOfText(const std::string& text) { return ORM_FloatValue(text); }

void ORM_HandleGadget(int control) {
  if (imageGestureOtherThanClick(control)) {
    return;
  }
  float value = 0;
  switch (control) {
    // Run state.
    case kOrmCaptureCheckBox:
      ORM_RunState = captureTicked() ? 2 : 1;
      ORM_UpdateMenuState();
      break;
    case kOrmAutoFreezeToggle:
      ORM_AutoFreeze = plat::getState(kOrmAutoFreezeToggle) == 1 ? 1 : 0;
      ORM_AutoFreezeStep = 0;
      ORM_UpdateMenuState();
      break;
    case kOrmAutoStart: autoStart(); break;
    // Moving through the plan.
    case kOrmTestTree:
    case kOrmBadTree: selectTreeItem(control); break;
    case kOrmFirstButton:
      ORM_CurrentRecord = 2;
      refreshAndRedraw();
      break;
    case kOrmLastButton:
      ORM_CurrentRecord = lastRow();
      refreshAndRedraw();
      break;
    case kOrmNextButton:
      ORM_NextRecord();
      refreshAndRedraw();
      break;
    case kOrmPreviousButton:
      ORM_PreviousRecord();
      refreshAndRedraw();
      break;
    case kOrmNextComponent:
      nextComponent();
      refreshAndRedraw();
      break;
    case kOrmPreviousComponent:
      previousComponent();
      refreshAndRedraw();
      break;
    case kOrmEditRecords:
      if (captureTicked()) {
        ORM_RecordEditorWindow();
        RedrawPending = 1;
      }
      break;
    // Results and frozen traces.
    case kOrmGoodImage: goodOrCapture(); break;
    case kOrmBadImage: bad(); break;
    case kOrmResetTest: resetTest(); break;
    case kOrmFreezeGolden: freeze(control, "Freeze Golden", "Golden Frozen", ORM_FrozenGolden); break;
    case kOrmFreezeDut: freeze(control, " Freeze   DUT ", "  DUT   Frozen", ORM_FrozenDut); break;
    // Generator: voltage steps from the requested value, resistance and
    // frequency steps from the applied one.
    case kOrmListVoltage:
      if (listValue(control, kVoltageList, value)) ORM_ReqGenVoltage = value;
      break;
    case kOrmCycleVoltage: step(kVoltageSteps, ORM_ReqGenVoltage, ORM_StepKind::Cycle, ORM_ReqGenVoltage); break;
    case kOrmVoltageUp: step(kVoltageSteps, ORM_ReqGenVoltage, ORM_StepKind::Up, ORM_ReqGenVoltage); break;
    case kOrmVoltageDown: step(kVoltageSteps, ORM_ReqGenVoltage, ORM_StepKind::Down, ORM_ReqGenVoltage); break;
    case kOrmListResistance:
      if (eightResistances() ? listValue(control, kResistanceList8, value)
                             : listValue(control, kResistanceList3, value)) {
        ORM_ReqGenResistance = value;
      }
      break;
    case kOrmCycleResistance: resistanceStep(ORM_StepKind::Cycle); break;
    case kOrmResistanceUp: resistanceStep(ORM_StepKind::Up); break;
    case kOrmResistanceDown: resistanceStep(ORM_StepKind::Down); break;
    case kOrmListFrequency:
      if (listValue(control, kFrequencyList, value)) ORM_ReqGenFrequency = value;
      break;
    case kOrmCycleFrequency: step(kFrequencySteps, ORM_GenFrequency, ORM_StepKind::Cycle, ORM_ReqGenFrequency); break;
    case kOrmFrequencyUp: step(kFrequencySteps, ORM_GenFrequency, ORM_StepKind::Up, ORM_ReqGenFrequency); break;
    case kOrmFrequencyDown: step(kFrequencySteps, ORM_GenFrequency, ORM_StepKind::Down, ORM_ReqGenFrequency); break;
    // DC generator and scanner.
    case kOrmListDcMode:
      if (plat::getState(control) >= 0) ORM_DcGenMode = plat::getState(control);
      break;
    case kOrmListDcLevel:
      if (plat::getState(control) >= 0) ORM_DcGenVoltage = ORM_DcLevelOfText(plat::itemText(control, plat::getState(control)));
      break;
    case kOrmListScanSig:
      if (plat::getState(control) >= 0) ORM_ScanSig = plat::getState(control);
      ORM_UpdateMenuState();
      break;
    case kOrmListScanCom:
      if (plat::getState(control) >= 0) ORM_ScanCom = plat::getState(control);
      ORM_UpdateMenuState();
      break;
    // The button indicators run the button's function in this pass.
    case kOrmButtonAIndicator: ORM_ButtonAPressed = 1; break;
    case kOrmButtonBIndicator: ORM_ButtonBPressed = 1; break;
    default: break;
  }
}
