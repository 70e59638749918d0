// The wizard's loop: its start, one pass (the event, every handler, one
// UPLOAD chunk, one ring record), the live values of each record, the waits
// inside a pass, and the closing that leaves the instrument idle and the
// link down.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <deque>
#include <limits>

#include "app/app.h"
#include "app/messages/messages.h"
#include "app/resources/numbers.h"
#include "curve_tracer/calibration/drx_cal.h"
#include "link/frame_queue.h"
#include "link/link.h"
#include "platform/clock.h"
#include "platform/platform.h"

DRX_WizardState DRX_Wizard;
std::function<void(int ms)> DRX_WizardWaitHook;
int DRX_WizardIdleWaitMs = 1000;

namespace {

constexpr int kCloseSettleMs = 250, kStopSettleMs = 500;

// Events taken from the queue during a wait, handed to the following
// passes in order, one a pass.
std::deque<plat::Event> g_kept;

plat::Event nextEvent() {
  if (!g_kept.empty()) {
    const plat::Event e = g_kept.front();
    g_kept.pop_front();
    return e;
  }
  // No wait while a record, a chunk or a kept event is due; otherwise until
  // an event, a frame (the communication thread wakes the loop), a timed
  // step's requested pass, or the idle bound.
  int64_t waitMs = DRX_WizardIdleWaitMs;
  if (DRX_Wizard.UploadActive == 1 || Link_QueueWaiting(DRX_RxRing) > 0) {
    waitMs = 0;
  } else if (const int64_t at = RequestedPassAt(); at != std::numeric_limits<int64_t>::max()) {
    waitMs = std::clamp<int64_t>(at - plat::msNow(), 0, waitMs);
  }
  const plat::Event e = plat::waitEvent(static_cast<int>(waitMs));
  ClearRequestedPassesDue(plat::msNow());
  return e;
}

// Sums over their counts, integer division toward zero.
int64_t perSample(int64_t sum, int count) { return sum / (count < 1 ? 1 : count); }

std::string threeDecimals(double value) { return FormatFixed(static_cast<double>(static_cast<float>(value)), 3); }

void showLiveValues() {
  DRX_WizardState& W = DRX_Wizard;
  const DRX_WizardControlsType& C = DRX_WizardControls;
  const DRX_Record& r = DRX_CurrentRecord;
  W.AdcSample[kDrxAdcVc] = perSample(r.Vc, DRX_SampleCounts.Vc);
  W.AdcSample[kDrxAdcVr] = perSample(r.Vr, DRX_SampleCounts.Vr);
  W.AdcSample[kDrxAdcIc] = perSample(r.Ic, DRX_SampleCounts.Ic);
  W.AdcSample[kDrxAdcVb] = perSample(r.Vb, DRX_SampleCounts.Vb);
  for (int q = 0; q < 4; ++q) {
    W.AdcSums[q] += W.AdcSample[q];
  }
  if (++W.AdcCount >= kDrxAverageRecords) {
    for (int q = 0; q < 4; ++q) {
      W.AdcAverageText[q] = FormatInteger(W.AdcSums[q] / W.AdcCount);
      plat::setText(C.AverageAdc[q], W.AdcAverageText[q]);
      W.AdcSums[q] = 0;
    }
    W.AdcCount = 0;
  }
  static const char* const prefixes[4] = {"Vc=", "Vr=", "Ic=", "Vb="};
  for (int q = 0; q < 4; ++q) {
    plat::setText(C.RawAdc[q], prefixes[q] + FormatInteger(W.AdcSample[q]));
  }
  const DRX_Values& v = DRX_Readings.Latest;
  plat::setText(kDrxCalibratedFirst, "0 0 0 0 0");
  plat::setText(kDrxCalibratedFirst + 1, threeDecimals(v.Vc) + "V");
  plat::setText(kDrxCalibratedFirst + 2, threeDecimals(v.Vr) + "V");
  plat::setText(kDrxCalibratedFirst + 3, threeDecimals(v.Ic * 1000.0) + "mA");
  plat::setText(kDrxCalibratedFirst + 4, threeDecimals(v.Vb) + "V");
}

} // namespace

bool DRX_WizardActs(int control) { return DRX_Wizard.WizardControl > 0 && DRX_Wizard.WizardControl == control; }

bool DRX_WizardLinkUp() {
  if (LinkRunning.load() == 1) {
    return true;
  }
  DRX_WizardRefuse(kDrxNoUsbText);
  return false;
}

void DRX_WizardRefuse(const std::string& text) {
  DRX_AutocalStop();
  ShowMessage(text);
}

void DRX_WizardWait(int ms) {
  if (DRX_WizardWaitHook) {
    DRX_WizardWaitHook(ms);
    return;
  }
  using Clock = std::chrono::steady_clock;
  const Clock::time_point end = Clock::now() + std::chrono::milliseconds(ms);
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
    if (left <= 0) {
      return;
    }
    plat::delayKeepingEvents(static_cast<int>(left));
    if (Clock::now() >= end) {
      return;
    }
    // The pause ended early for a close request: keep every queued event
    // (the close among them ends the wizard after this pass) and wait out
    // the rest, which the instrument may need.
    for (plat::Event e = plat::waitEvent(0); e.kind != plat::EventNone; e = plat::waitEvent(0)) {
      g_kept.push_back(e);
    }
  }
}

void DRX_WizardProcessRecord() {
  DRX_Wizard.NewRecord = 0;
  DRX_ConvertReadings();
  showLiveValues();
  DRX_IcRunCapture();
  DRX_UploadCheckRecord();
  FrameCount.fetch_add(1);
}

bool DRX_WizardStart() {
  DRX_Wizard = DRX_WizardState{};
  DRX_UploadReadBackRunning = 0;
  g_kept.clear();
  DRX_RunCommand = "Idle";
  DRX_StartStopCommand = "Start";
  DRX_HvCommand = "On";
  if (LinkRunning.load() == 0) {
    ShowMessage(kDrxNoUsbText);
    plat::closeWindow(kDrxWizardWindow);
    plat::useWindow(kMainWindow);
    DRX_StartCalDownload(); // as when the wizard closes
    return false;
  }
  return true;
}

bool DRX_WizardPass() {
  DRX_WizardState& W = DRX_Wizard;
  const plat::Event e = nextEvent();
  EventCode = e.kind;
  if (e.kind == plat::EventControl) {
    W.WizardControl = e.control;
  }
  DRX_AutocalSequencerStep();
  DRX_BenchEquipmentStep();
  DRX_CalValueHandlers();
  DRX_DacSubStepHandlers();
  DRX_AdcRunHandlers();
  DRX_DacAdjustment();
  DRX_StorageHandlers();
  W.WizardControl = 0;
  if (W.UploadActive == 1) {
    DRX_UploadChunk();
  }
  if (DRX_TakeRecord() == 1) {
    W.NewRecord = 1;
    W.RecordNumber = DRX_RxRing.Taken.load() - 1;
  }
  if (W.NewRecord == 1) {
    DRX_WizardProcessRecord();
  }
  DRX_UploadCheckLink();
  if (e.kind == plat::EventClose) {
    W.WizardQuit = 1;
  }
  return W.WizardQuit == 1;
}

void DRX_WizardClose() {
  // An UPLOAD left half done would leave a partial block in the instrument:
  // finish it while the link holds (a chunk the link cannot carry ends it,
  // reported).  Its read-back is left to the next connect, which compares
  // the block the instrument holds with the bytes the marker keeps; the
  // window and its link close first, and then the user is told.
  while (DRX_Wizard.UploadActive == 1) {
    DRX_UploadChunk();
  }
  const bool checkLeft = DRX_UploadCheckLeave();
  DRX_RunCommand = "Stop";
  DRX_StepMode = "Voltage";
  DRX_ClampCommand = "ClampOnIdle";
  DRX_StepOutputMode = "Pulsed";
  DRX_IbRange = 0;
  DRX_PulseWidth = 300;
  DRX_SampleRate = 50;
  DRX_WriteRegisters();
  DRX_WizardWait(kCloseSettleMs);
  DRX_StopConnection();
  // The calibration download starts over with the records the handler takes
  // next (those left in the ring, then the next connection's): a fresh run,
  // as a connect starts it, so that nothing of the run before the wizard
  // (a block kept in force unsaved, a failed write) decides what it does.
  // Not at the opening: the wizard works with what that run found (the
  // calibration in force, whether the file is the unit's own).
  DRX_StartCalDownload();
  DRX_WizardWait(kStopSettleMs);
  plat::closeWindow(kDrxWizardWindow);
  plat::useWindow(kMainWindow); // new controls go to the main window again
  g_kept.clear();
  if (checkLeft) {
    ShowMessage(StoreCheck_LeftText("DRX725", "calibration wizard"));
  }
}

void DRX_CalibrateWindow() {
  if (!DRX_BuildWizardWindow()) {
    ShowMessage(kDrxWizardWontStartText);
    return;
  }
  // Every step of the wizard waits on the instrument's records.
  DRX_WizardOpen = 1;
  DRX_PublishAwaitingReply();
  if (DRX_WizardStart()) {
    while (!DRX_WizardPass()) {
    }
    DRX_WizardClose();
  }
  DRX_WizardOpen = 0;
  DRX_PublishAwaitingReply();
}
