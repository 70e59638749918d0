// The picoammeter's control panel events: each control changes the
// settings variables; the per-pass handler then resends the registers, moves
// the graph window and refreshes the ribbon in the same pass.
#include "picoammeter/meter/jot.h"
#include "picoammeter/meter/window.h"

#include "app/resources/plot_store.h"
#include "app/resources/text.h"
#include "platform/platform.h"

int JOT_YPolarity = 0;
int JOT_YScale = 0;

namespace {

// Records per division step: the span / divisions (whole seconds) x rate.
int64_t divisionShift() {
  const int64_t divisions = PlotXDivisions > 0 ? PlotXDivisions : 6;
  return (JOT_XSpan / divisions) * JOT_SampleRate;
}

} // namespace

void JOT_ToggleNull() {
  if (JOT_NullOn == 1) {
    JOT_NullOn = 0;
    JOT_NullValue = 0.0;
  } else {
    JOT_NullOn = 1;
    JOT_NullValue = JOT_Current;
  }
  JOT_RibbonDirty = 1;
}

int JOT_HandleGadget(int control) {
  const int selected = plat::getState(control);
  switch (control) {
  case kJotRangeList:
    // No selection (-1) is ignored, so that a forced resend (the last sent
    // index set to -1) can never be defeated by the stored index.
    if (selected >= 0 && selected <= 7) {
      JOT_RangeIndex = selected;
    }
    JOT_RibbonDirty = 1;
    break;
  case kJotRateList:
    if (selected == 0) {
      JOT_SampleRate = 2;
    } else if (selected == 1) {
      JOT_SampleRate = 10;
    }
    JOT_RibbonDirty = 1;
    break;
  case kJotPolarityButton:
    JOT_SourcePolarity = JOT_SourcePolarity == "Positive" ? "Negative" : "Positive";
    JOT_RibbonDirty = 1;
    break;
  case kJotOutputButton:
    JOT_SourceOutput = JOT_SourceOutput == "On" ? "Off" : "On";
    JOT_RibbonDirty = 1;
    break;
  case kJotVoltsList:
    if (selected >= 0) {
      const int64_t volts = ParseLeadingInteger(plat::itemText(control, selected)).value_or(0);
      if (volts >= 0 && volts <= 40) {
        JOT_SourceVolts = static_cast<float>(volts);
      }
    }
    JOT_RibbonDirty = 1;
    break;
  case kJotNullButton:
    JOT_ToggleNull();
    break;
  case kJotRecordButton:
    JOT_RecordOn = JOT_RecordOn == 1 ? 0 : 1;
    JOT_RibbonDirty = 1;
    break;
  case kJotClearButton:
    if (JOT_RecordOn == 0) {
      JOT_ClearRecording();
      JOT_GraphMax = JOT_Current;
      JOT_GraphMin = JOT_Current;
    }
    break;
  case kJotSpanList:
    if (selected >= 0 && selected < kJotSpanCount) {
      JOT_XSpan = JOT_SpanSeconds[selected];
    }
    break;
  case kJotGotoButton:
    JOT_XStart = 0.0;
    JOT_XRolling = 0;
    JOT_RibbonDirty = 1;
    break;
  case kJotRollingButton:
    JOT_XRolling = JOT_XRolling == 1 ? 0 : 1;
    JOT_RibbonDirty = 1;
    break;
  case kJotShiftWindowFwd:
    JOT_XShift = static_cast<int64_t>(JOT_XSpan) * JOT_SampleRate;
    break;
  case kJotShiftDivFwd:
    JOT_XShift = divisionShift();
    break;
  case kJotShiftDivBack:
    JOT_XShift = -divisionShift();
    break;
  case kJotShiftWindowBack:
    JOT_XShift = -static_cast<int64_t>(JOT_XSpan) * JOT_SampleRate;
    break;
  case kJotYPolarityList:
    if (selected >= 0 && selected <= 2) {
      JOT_YPolarity = selected;
    }
    JOT_RibbonDirty = 1;
    break;
  case kJotBlankButton:
    JOT_RibbonDirty = 1;
    break;
  case kJotYScaleList:
    if (selected >= 0 && selected <= 2) {
      JOT_YScale = selected;
    }
    JOT_RibbonDirty = 1;
    break;
  default:
    break;
  }
  return 0;
}
