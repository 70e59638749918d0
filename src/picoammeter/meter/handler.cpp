// The picoammeter's per-pass handler and the operating settings it keeps in
// step with the instrument.
#include <cmath>

#include "app/app.h"
#include "app/instrument.h"
#include "link/link.h"
#include "picoammeter/calibration/calibration.h"
#include "picoammeter/meter/jot.h"
#include "platform/clock.h"
#include "platform/platform.h"

int JOT_RangeIndex = 0;
int JOT_Range = 1;
int JOT_SampleRate = 10;
int JOT_Averager = 2;
int JOT_ShortInput = 0;
std::string JOT_SourcePolarity = "Positive";
std::string JOT_SourceOutput = "Off";
float JOT_SourceVolts = 0.0f;
int JOT_StatusLedOption = 1;
int JOT_StableMarker = 5;
int JOT_DecimalPlaces = 3;
int JOT_MinMaxLinked = 1;
int JOT_NullOn = 0;
double JOT_NullValue = 0.0;

int JOT_LastRangeIndex = -1;
int JOT_SentShortInput = -1;
int JOT_SentSampleRate = -1;
int JOT_SentAverager = -1;
int JOT_SentStatusLed = -1;
std::string JOT_SentPolarity;
std::string JOT_SentOutput;
float JOT_SentSourceVolts = 0.0f;

int JOT_AverageRange = -1;
int JOT_AverageFillShown = -1;
int JOT_RibbonDirty = 1;

int JOT_XRolling = 1;
int JOT_XSpan = 60;
double JOT_XStart = 0.0;
int64_t JOT_XShift = 0;
double JOT_XStartShown = -1.0;
int64_t JOT_RecordCountShown = -1;
int64_t JOT_GraphTime = 0;

namespace {

constexpr int kGraphIntervalMs = 1000;

// LinkRunning as this handler last saw it, to rewrite text 247 when the
// link comes up again (the indicator leaves " USB disconnected" there).
int g_linkSeen = 0;

int samplesPerSecond() { return JOT_SampleRate > 0 ? JOT_SampleRate : 1; }

void positionTimeWindow() {
  if (JOT_XShift != 0) {
    JOT_XRolling = 0;
    JOT_RibbonDirty = 1;
  }
  const double newest = static_cast<double>(JOT_RecordCount) -
                        static_cast<double>(JOT_XSpan) * JOT_SampleRate;
  if (JOT_XRolling == 1) {
    JOT_XStart = newest < 0 ? 0.0 : newest;
  } else {
    double t = JOT_RoundHalfEven(JOT_XStart + static_cast<double>(JOT_XShift));
    if (t > newest) {
      t = newest;
    }
    if (t < 0) {
      t = 0;
    }
    JOT_XStart = t;
    JOT_XShift = 0;
  }
}

void showTimeTexts() {
  if (JOT_RecordCount != JOT_RecordCountShown) {
    JOT_RecordCountShown = JOT_RecordCount;
    plat::setText(kJotTextRecordLength, JOT_FormatMinSec(JOT_RecordCount / samplesPerSecond()));
  }
  if (JOT_XStart != JOT_XStartShown) {
    JOT_XStartShown = JOT_XStart;
    const double seconds = JOT_RoundHalfEven(JOT_XStart / samplesPerSecond());
    plat::setText(kJotTextGraphStart, JOT_FormatMinSec(static_cast<int64_t>(seconds)));
  }
}

void handleClicks() {
  if (LeftClickPending == 1) {
    LeftClickPending = 0;
    switch (JOT_HitTest(MouseX(), MouseY())) {
    case 3:
      JOT_ToggleNull();
      break;
    case 4:
      JOT_MaxCurrent = JOT_Current;
      if (JOT_MinMaxLinked == 1) {
        JOT_MinCurrent = JOT_Current;
      }
      JOT_RibbonDirty = 1;
      break;
    case 5:
      JOT_MinCurrent = JOT_Current;
      if (JOT_MinMaxLinked == 1) {
        JOT_MaxCurrent = JOT_Current;
      }
      JOT_RibbonDirty = 1;
      break;
    case 11:
      if (LinkRunning.load() == 1) {
        JOT_StopConnection();
      } else {
        JOT_StartConnection();
      }
      break;
    default:
      break;
    }
  }
  if (RightClickPending == 1) {
    RightClickPending = 0; // a right click does nothing here
  }
}

// Resends the register block when a setting it carries (or the averager)
// differs from the copy last sent.
void resendOnChange() {
  const bool changed = JOT_RangeIndex != JOT_LastRangeIndex ||
                       JOT_ShortInput != JOT_SentShortInput ||
                       JOT_SampleRate != JOT_SentSampleRate || JOT_Averager != JOT_SentAverager ||
                       JOT_SourcePolarity != JOT_SentPolarity ||
                       JOT_SourceOutput != JOT_SentOutput ||
                       JOT_SourceVolts != JOT_SentSourceVolts ||
                       JOT_StatusLedOption != JOT_SentStatusLed;
  if (!changed) {
    return;
  }
  JOT_LastRangeIndex = JOT_RangeIndex;
  if (JOT_RangeIndex >= 0 && JOT_RangeIndex <= 7) {
    JOT_Range = JOT_RangeIndex + 1;
  }
  JOT_SentShortInput = JOT_ShortInput;
  JOT_SentSampleRate = JOT_SampleRate;
  JOT_SentAverager = JOT_Averager;
  JOT_SentPolarity = JOT_SourcePolarity;
  JOT_SentOutput = JOT_SourceOutput;
  JOT_SentSourceVolts = JOT_SourceVolts;
  JOT_SentStatusLed = JOT_StatusLedOption;
  JOT_WriteRegisters();
  JOT_RibbonDirty = 1;
}

} // namespace

void JOT_RefreshGraph() {
  JOT_UpdateGraphData();
  JOT_DrawScope();
  plat::setControlImage(kJotScopeControl, kJotPlotImage);
}

int JOT_HandleEvent() {
  // 1. The pass's menu or control event.
  if (EventCode == plat::EventMenu) {
    JOT_HandleMenu();
    ChangeInstrument();
  } else if (EventCode == plat::EventControl) {
    JOT_HandleGadget(plat::lastEvent().control);
  }

  // 2. Deferred re-layout, at most once a second.
  if (LayoutDue()) {
    JOT_LayoutView();
    JOT_RefreshGraph(); // the layout dropped the old picture
  }

  // 3. The oldest frame the communication thread handed over, one per pass
  //    (JOT_TakeFrame asks for another pass while more wait).  The queue
  //    itself says whether one waits: FrameValid is raised just after it.
  bool converted = false;
  if (JOT_TakeFrame()) {
    JOT_ProcessSample();
    JOT_UpdateReadouts();
    JOT_RecordAppend();
    converted = true;
    FrameCount.fetch_add(1);
  }

  // 4. Rolling-mean restart after a range change.
  if (JOT_Range != JOT_AverageRange) {
    JOT_AverageRange = JOT_Range;
    JOT_AverageFill = 0;
  }

  // 5-6. Graph time window and the time texts.
  positionTimeWindow();
  showTimeTexts();

  // 7. Clicks in the window.
  handleClicks();

  // 8. Register block when a setting changed.
  resendOnChange();

  // 9. The ribbon shows how far the mean has filled.
  if (JOT_AverageFill != JOT_AverageFillShown) {
    JOT_AverageFillShown = JOT_AverageFill;
    JOT_RibbonDirty = 1;
  }

  // 10. Graph, at most once a second, in a pass that took a frame.
  if (converted && plat::msNow() > JOT_GraphTime + kGraphIntervalMs) {
    JOT_GraphTime = plat::msNow();
    JOT_RefreshGraph();
  }

  // 11-13. Ribbon, calibration loader, link indicator.
  if (JOT_RibbonDirty == 1) {
    JOT_RibbonDirty = 0;
    JOT_UpdateRibbon();
  }
  JOT_LoadCalibration();
  JOT_PublishAwaitingReply(); // the loader may have begun or ended a read
  Link_UpdateIndicator();

  // After a reconnect the status text still says " USB disconnected":
  // show the calibration tag again at once.
  const int running = LinkRunning.load();
  if (running == 1 && g_linkSeen != 1) {
    JOT_CalTagShown = " " + JOT_CalStatus;
    plat::setText(kJotLinkText, JOT_CalTagShown);
  }
  g_linkSeen = running;
  return 0;
}
