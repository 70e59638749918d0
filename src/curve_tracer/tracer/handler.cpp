// The curve tracer's per-pass handler: events, re-layout, one received record
// (converted, stored as a curve point, passed to the calibration download),
// clicks, the sweep state machine, the timed plot redraw, the panel refresh
// and the link indicator.
#include "app/app.h"
#include "app/instrument.h"
#include "curve_tracer/tracer/drx.h"
#include "link/link.h"
#include "platform/clock.h"
#include "platform/platform.h"

int DRX_LinkSeen = 1;
int DRX_StateSeen = -1;
int DRX_HvStateSeen = 0;
int DRX_Connected = 0;
int DRX_ShownConnected = 1;
std::string DRX_ShownStatusText = "x";
std::string DRX_ShownSweepStatus = "x";
std::string DRX_ShownEndReason = "x";

namespace {

constexpr int kHitConnection = 11, kHitHighVoltage = 12;

// Step 5: the oldest received record, if one waits.
void takeRecord() {
  if (DRX_TakeRecord() == 0) {
    return;
  }
  DRX_ConvertReadings();
  if (DRX_SweepState == 4) {
    DRX_StorePoint();
  }
  DRX_SweepStatusText = DRX_SweepStatusFor(DRX_SweepState);
  if (DRX_HvState != DRX_HvStateSeen) {
    DRX_HvStateSeen = DRX_HvState;
    PanelDirty = 1;
  }
  DRX_CalDownloadStep();
  FrameCount.fetch_add(1);
}

// Steps 6 and 7: a pending click on the connection or high-voltage image.
void handleClicks() {
  if (LeftClickPending == 1) {
    LeftClickPending = 0;
    switch (DRX_HitTest(MouseX(), MouseY())) {
    case kHitConnection:
      DRX_SweepState = 0;
      if (LinkRunning.load() == 1) {
        DRX_StopConnection();
      } else {
        DRX_StartConnection();
      }
      break;
    case kHitHighVoltage:
      DRX_StartStopCommand = DRX_Running == 0 ? "Start" : "Stop";
      DRX_WriteRegisters();
      break;
    default:
      break;
    }
  }
  if (RightClickPending == 1) {
    RightClickPending = 0;
    DRX_HitTest(MouseX(), MouseY()); // no hit does anything
  }
}

// Step 8: a sweep never waits on a link that is gone (disconnected from the
// menu, by the watchdog or with the adapter): it returns to idle.  Then one
// evaluation of the state machine; a state that goes on without waiting for
// the instrument asks for the next pass at once.
void advanceSweep() {
  if (LinkRunning.load() != 1 && DRX_SweepState != 0) {
    DRX_SweepState = 0;
  }
  DRX_SweepStepMachine();
  const int s = DRX_SweepState;
  if (s == 1 || s == 3 || s == 5 || s == 6 || (s == 0 && DRX_StartRequest == 1)) {
    RequestPassAt(plat::msNow());
  }
}

// Step 9: the plot, redrawn whole every 100 ms while a ramp records points
// and every 500 ms otherwise; a redraw that would give the same picture
// leaves the one shown.
void redrawOnTime() {
  const int64_t interval = DRX_SweepState == 4 ? kDrxRedrawRecordingMs : kDrxRedrawIdleMs;
  const int64_t now = plat::msNow();
  if (now > LastRedrawTime + interval) {
    LastRedrawTime = now;
    DRX_SetupAxes();
    if (DRX_RedrawResultPlotIfChanged()) {
      plat::setControlImage(kDrxScopeControl, kDrxPlotImage);
    }
  }
  RequestPassAt(LastRedrawTime + interval + 1);
}

} // namespace

void DRX_DetectPanelChanges() {
  const int running = LinkRunning.load();
  if (running != DRX_LinkSeen) {
    DRX_LinkSeen = running;
    PanelDirty = 1;
  }
  if (DRX_SweepState != DRX_StateSeen) {
    DRX_StateSeen = DRX_SweepState;
    PanelDirty = 1;
  }
  if (DRX_ShownConnected != DRX_Connected || DRX_StatusText != DRX_ShownStatusText ||
      DRX_SweepStatusText != DRX_ShownSweepStatus || DRX_EndReasonText != DRX_ShownEndReason) {
    PanelDirty = 1;
  }
}

int DRX_HandleEvent() {
  DRX_ShowLiveReadings();
  if (EventCode == plat::EventMenu) {
    DRX_HandleMenu();
    ChangeInstrument();
  }
  if (EventCode == plat::EventControl) {
    DRX_HandleGadget(plat::lastEvent().control);
  }
  if (LayoutDue()) {
    DRX_LayoutWindow();
  }
  takeRecord();
  handleClicks();
  advanceSweep();
  redrawOnTime();
  DRX_ShowStatusTexts();
  DRX_DetectPanelChanges();
  if (PanelDirty == 1) {
    PanelDirty = 0;
    DRX_RefreshPanel();
  }
  Link_UpdateIndicator();
  DRX_PublishAwaitingReply(); // a sweep begun or ended in this pass
  return 0;
}
