// The signature analyser's per-pass handler: its bands in their fixed
// order, from the pass's event to the link indicator.
#include <algorithm>

#include "app/app.h"
#include "app/instrument.h"
#include "app/resources/numbers.h"
#include "link/link.h"
#include "platform/platform.h"
#include "signature_analyser/plans/plans.h"
#include "signature_analyser/station/window.h"

// Runs one pass of the signature analyser as a fixed chain of steps that talk through shared
// globals and pending flags. Events, buttons and a newly selected record change the requested
// settings; a later step copies these to the applied ones and marks them for sending, and the next
// sends them once the link runs. Only then is a waiting frame taken and scaled, so that the
// drawing and trace steps work on current data.
float UsbRailVolts = 0, UsbRailShown = 0;

namespace {

constexpr float kRailVoltsPerCount = 0.0016121271f;
constexpr float kRailShownStep = 0.01f;

void dispatchBand() {
  if (EventCode == plat::EventMenu) {
    ORM_HandleMenu(plat::lastEvent().item);
    ChangeInstrument();
  } else if (EventCode == plat::EventControl) {
    ORM_HandleGadget(plat::lastEvent().control);
  }
}

// Acts only on a change of run state. Entering state 3 or 4 restarts the stable count, so passes
// counted earlier do not make a signature look settled.
void runStateBand() {
  if (ORM_RunState == ORM_LastRunState) return;
  if (ORM_RunState == 3 || ORM_RunState == 4) ORM_StableCount = 0;
  ORM_LastRunState = ORM_RunState;
  ORM_UpdateMenuState();
}

void relayoutBand() {
  if (!LayoutDue()) return;
  ORM_LayoutView();
  RedrawPending = 1;
  ScopeBackgroundDirty = 1;
}

void buttonBand() {
  if (ORM_ButtonAPressed == 1) {
    // Cleared before the action runs, so one press gives one action. The list's choice is mapped
    // to a control, which is then handled as if it had been used on screen; 0 means nothing to do.
    ORM_ButtonAPressed = 0;
    const int control = ORM_ButtonFunctionControl(plat::getState(kOrmListButtonA));
    if (control != 0) ORM_HandleGadget(control);
  }
  if (ORM_ButtonBPressed == 1) {
    ORM_ButtonBPressed = 0;
    const int control = ORM_ButtonFunctionControl(plat::getState(kOrmListButtonB));
    if (control != 0) ORM_HandleGadget(control);
  }
}

// Limits a 64-bit plan value to the int range instead of wrapping it: 5000000000 becomes
// 2147483647.
int channel(int64_t v) { return static_cast<int>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

// The generator settings of a newly current record, when V/R/Hz is ticked.
// A plan value of 0 or below keeps the settings in use.
void recordBand() {
  if (ORM_CurrentRecord == ORM_LastShownRecord) return;
  ORM_LastShownRecord = ORM_CurrentRecord;
  if (plat::isControl(kOrmUsePlanSettings) && plat::getState(kOrmUsePlanSettings) == 1) {
    // With a last row of 10, record 12 becomes 10. Since 12 was noted as shown, the next pass runs
    // this band once more and then rests.
    ORM_CurrentRecord = std::min(ORM_CurrentRecord, ORM_TestPlan.lastRow());
    const int r = ORM_CurrentRecord;
    const int64_t mv = ORM_TestPlan.integerField(r, kOrmFieldGenVoltage);
    const int64_t ohms = ORM_TestPlan.integerField(r, kOrmFieldGenResistance);
    const int64_t hz = ORM_TestPlan.integerField(r, kOrmFieldGenFrequency);
    // The scan channels are taken over even when the check below keeps the generator settings.
    ORM_ScanSig = channel(ORM_TestPlan.integerField(r, kOrmFieldScanSig));
    ORM_ScanCom = channel(ORM_TestPlan.integerField(r, kOrmFieldScanCom));
    // All three or none: 1000 mV and 50 Hz with 0 ohms change nothing, so settings of two records
    // are not mixed.
    if (mv > 0 && ohms > 0 && hz > 0) {
      ORM_ReqGenVoltage = static_cast<float>(mv);
      ORM_ReqGenResistance = static_cast<float>(ohms);
      ORM_ReqGenFrequency = static_cast<float>(hz);
    }
  }
  RedrawPending = 1;
  ORM_FillTestTree();
  ORM_FillBadTree();
}

void applyBand() {
  // Exact float comparison works here because the applied values are plain copies of the requested
  // ones.
  const bool changed = ORM_ReqGenVoltage != ORM_GenVoltage || ORM_ReqGenResistance != ORM_GenResistance ||
                       ORM_ReqGenFrequency != ORM_GenFrequency || ORM_ScanSig != ORM_AppliedScanSig ||
                       ORM_ScanCom != ORM_AppliedScanCom || ORM_DcGenMode != ORM_AppliedDcGenMode ||
                       ORM_DcGenVoltage != ORM_AppliedDcGenVoltage;
  if (!changed) return;
  ORM_GenVoltage = ORM_ReqGenVoltage;
  ORM_GenResistance = ORM_ReqGenResistance;
  ORM_GenFrequency = ORM_ReqGenFrequency;
  ORM_AppliedScanSig = ORM_ScanSig;
  ORM_AppliedScanCom = ORM_ScanCom;
  ORM_AppliedDcGenMode = ORM_DcGenMode;
  ORM_AppliedDcGenVoltage = ORM_DcGenVoltage;
  RedrawPending = 1;
  SettingsSendPending = 1;
  ORM_UpdateMenuState();
}

// Frames made before the new settings reached the instrument show the old
// ones: they are dropped, so that the next frame taken shows the new.
void sendBand() {
  // While the link is down the flag stays set, so the latest settings go out in the first pass
  // that finds it running.
  if (LinkRunning.load() != 1 || SettingsSendPending != 1) return;
  SettingsSendPending = 0;
  ORM_SendGeneratorSettings();
  ORM_DropWaitingFrames();
}

bool frameBand() {
  if (!ORM_TakeFrame()) return false;
  // Needs the raw arrays that ORM_TakeFrame has just filled, as the rail reading below needs its
  // header.
  ORM_ScaleSamples();
  ScopeBackgroundDirty = 1;
  ORM_UpdateButtonIndicators();
  // A header word of 3100 gives about 5.00 V.
  UsbRailVolts = static_cast<float>(ORM_FrameHeader[1]) * kRailVoltsPerCount;
  // The shown value follows only when the reading is more than 0.01 V away, which keeps the text
  // steady: from 5.00 V, 5.006 is ignored and 5.02 is taken.
  if (UsbRailVolts > UsbRailShown + kRailShownStep || UsbRailVolts < UsbRailShown - kRailShownStep) {
    UsbRailShown = UsbRailVolts;
  }
  if (plat::isControl(kOrmLinkText)) {
    const std::string text = "USB rail: " + FormatFixed(UsbRailShown, 2) + "V";
    if (plat::getText(kOrmLinkText) != text) plat::setText(kOrmLinkText, text);
  }
  return true;
}

} // namespace

int ORM_HandleEvent() {
  dispatchBand();
  ORM_SequencerBand();
  runStateBand();
  relayoutBand();
  buttonBand();
  // Record, apply and send run in this order so that a new record's settings can reach the
  // instrument within one pass.
  recordBand();
  applyBand();
  sendBand();
  ORM_ShowLinkNotices();
  // Must follow sendBand, which drops the frames made under the old settings; the result tells the
  // trace step whether the live arrays are new.
  const bool frameTaken = frameBand();
  ORM_RedrawBand();
  ORM_TraceBand(frameTaken);
  ORM_ClickBand();
  Link_UpdateIndicator();
  return 0;
}
