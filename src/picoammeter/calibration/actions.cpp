// The calibration window's event loop, its control handlers and readouts,
// and its closing.
#include <cmath>
#include <cstdint>
#include <string>

#include "app/app.h"
#include "app/messages/messages.h"
#include "app/resources/text.h"
#include "link/link.h"
#include "picoammeter/calibration/calibration.h"
#include "picoammeter/meter/jot.h"
#include "platform/clock.h"
#include "platform/platform.h"

std::function<void(int ms)> JOT_CalWaitHook;
std::function<void()> JOT_CalPassHook;

namespace {

constexpr int kWindow = 1816;
// Frames wake the loop as they are handed over, so a longer wait costs no
// latency and keeps an idle window from spinning.
constexpr int kLoopWaitMs = 20;
constexpr int kCloseSettleMs = 500;

bool g_closeRequested = false; // a close request seen during a wait (GUI thread)

void showTick(int n, bool shown) { plat::hideControl(n, !shown); }

void send() { JOT_WriteRegisters(); }

int adjustStepOf(int control) {
  switch (control) {
  case 554: return 250;
  case 555: return 25;
  case 556: return 1;
  case 557: return -1;
  case 558: return -25;
  case 559: return -250;
  default: return 0;
  }
}

JOT_CalWriter windowWriter() {
  JOT_CalWriter io;
  io.linkUp = [] { return LinkRunning.load() == 1; };
  io.send = send;
  io.wait = JOT_CalWait;
  io.showTick = showTick;
  io.showProgress = [](bool shown) { plat::hideControl(JOT_CalProgressBar, !shown); };
  io.setProgress = [](int v) { plat::setState(JOT_CalProgressBar, v); };
  io.message = [](const std::string& text) { ShowMessage(text); };
  io.framesPublished = JOT_FrameSequence;
  io.showCheck = [](const std::string& text) {
    if (!text.empty()) {
      plat::setText(JOT_CalCheckText, text);
    }
    plat::hideControl(JOT_CalCheckText, text.empty());
  };
  io.askYesNo = [](const std::string& title, const std::string& text) {
    return plat::messageBox(title, text, plat::MsgYesNo | plat::MsgIconWarning) == plat::ResultYes;
  };
  return io;
}

// The window's writer, built once.
const JOT_CalWriter& writer() {
  static const JOT_CalWriter io = windowWriter();
  return io;
}

int32_t toInt32(double v) {
  if (!(v > INT32_MIN)) {
    return INT32_MIN; // also NaN
  }
  return v < INT32_MAX ? static_cast<int32_t>(v) : INT32_MAX;
}

int32_t clampInt32(int64_t v) {
  return static_cast<int32_t>(v < INT32_MIN ? INT32_MIN : (v > INT32_MAX ? INT32_MAX : v));
}

// Stores a capture of row (r, positive) and shows it.
void storeCapture(int r, bool positive, int32_t adc, double current, bool tickShown) {
  const int m = JOT_CalRowBase(r);
  const int off = positive ? 0 : 9;
  plat::setText(m + 9 + off, std::to_string(adc));
  JOT_RangeCalRecord& cal = JOT_RangeCal[r];
  (positive ? cal.AdcPos : cal.AdcNeg) = adc;
  (positive ? cal.CurPos : cal.CurNeg) = current;
  showTick(m + 7 + off, tickShown);
}

double currentEditAmperes(int r, bool positive) {
  const int m = JOT_CalRowBase(r);
  return ParseLeadingNumber(plat::getText(m + 4 + (positive ? 0 : 9))).value_or(0) /
         JOT_CalSetupTable[r].currentFactor;
}

void copyText(int from, std::initializer_list<int> to) {
  const std::string text = plat::getText(from);
  for (int n : to) {
    plat::setText(n, text);
  }
}

// The handlers of the range rows; false when the control is not one of them.
bool rangeControl(int control) {
  if (control < JOT_CalRowBase(1) || control >= JOT_CalRowBase(9)) {
    return false;
  }
  const int r = (control - JOT_CalRowBase(1)) / 19 + 1;
  const int m = JOT_CalRowBase(r);
  const int k = control - m;
  const bool positive = k < 9;
  const int off = positive ? 0 : 9;
  const JOT_CalRangeRow& row = JOT_CalSetupTable[r];
  if (k == 0) { // mode button
    if (JOT_Range != r) {
      JOT_CalStable = 0; // the next tick needs a frame of this range
    }
    JOT_Range = r;
    JOT_SampleRate = 2;
    JOT_Averager = 10;
    plat::setText(2161, row.statusText);
    send();
  } else if (k == 8 + off) { // Set
    // The register block's rule on the working codes, with the row's
    // voltage held as the source holds volts.
    JOT_DacRaw = JOT_DacCodeFor(JOT_CalDacPos, JOT_CalDacNeg,
                                static_cast<float>(positive ? row.volts : -row.volts));
    send();
  } else if (k == 3 + off) { // I=V/R
    const double v = ParseLeadingNumber(plat::getText(m + 1 + off)).value_or(0);
    const double res = ParseLeadingNumber(plat::getText(m + 2 + off)).value_or(0);
    plat::setText(m + 4 + off, JOT_CurrentText(v, res, r));
  } else if (k == 6 + off) { // Cal.
    const bool stable = JOT_CalStable == 1;
    storeCapture(r, positive, toInt32(std::nearbyint(JOT_AdcMean)),
                 currentEditAmperes(r, positive), stable);
  }
  return true;
}

void handleControl(int control) {
  switch (control) {
  case 295:
    showTick(350, true);
    showTick(351, false);
    showTick(352, false);
    showTick(353, false);
    JOT_DacOverride = 1;
    JOT_DacRaw = JOT_CalDacPos;
    send();
    break;
  case 296:
    showTick(351, true);
    JOT_CalDacPos = JOT_DacRaw;
    break;
  case 297:
    showTick(352, true);
    JOT_DacOverride = 1;
    JOT_DacRaw = JOT_CalDacNeg;
    send();
    break;
  case 298:
    showTick(353, true);
    JOT_CalDacNeg = JOT_DacRaw;
    JOT_DacRaw = JOT_DacCodeFor(JOT_CalDacPos, JOT_CalDacNeg, 0.0f);
    send();
    break;
  case 2152:
    for (int r = 1; r <= 8; ++r) {
      showTick(JOT_CalRowBase(r) + 7, false);
      showTick(JOT_CalRowBase(r) + 16, false);
    }
    break;
  case 2153: copyText(1966, {1975, 1985, 1994}); break;
  case 2154: copyText(2004, {2013, 2023, 2032, 2042, 2051}); break;
  case 2155: copyText(2061, {2070, 2080, 2089, 2099, 2108}); break;
  case 2156:
    for (int i = 0; i < 16; ++i) {
      const int r = i / 2 + 1;
      plat::setText(JOT_CalRowBase(r) + 4 + (i % 2 == 0 ? 0 : 9), plat::getText(2116 + i));
    }
    break;
  case 2157:
    for (int i = 0; i < 16; ++i) {
      const int r = i / 2 + 1;
      const bool positive = i % 2 == 0;
      const int32_t adc = clampInt32(ParseLeadingInteger(plat::getText(2132 + i)).value_or(0));
      storeCapture(r, positive, adc, currentEditAmperes(r, positive), true);
    }
    break;
  case 324: JOT_EraseCoefficients(writer()); break;
  case 325: JOT_StoreCoefficients(writer(), JOT_CalDacPos, JOT_CalDacNeg); break;
  default: rangeControl(control); break;
  }
}

void showIfChanged(int control, int value, int& shown) {
  if (value != shown) {
    plat::setText(control, std::to_string(value));
    shown = value;
  }
}

} // namespace

void JOT_CalWait(int ms) {
  if (JOT_CalWaitHook) {
    JOT_CalWaitHook(ms);
    return;
  }
  const int64_t deadline = plat::msNow() + ms;
  // The pass count bounds the wait even under a clock that tests hold still.
  int passes = 0;
  for (int64_t left = ms; left > 0 && passes <= ms; left = deadline - plat::msNow(), ++passes) {
    const plat::Event e = plat::waitEvent(static_cast<int>(left));
    if (e.kind == plat::EventClose) {
      g_closeRequested = true;
    }
  }
}

void JOT_CalControlEvent(int control) {
  handleControl(control);
  // The adjust step runs after every control event.
  const int64_t x0 = static_cast<int64_t>(JOT_DacRaw) + adjustStepOf(control);
  const int x = static_cast<int>(x0 < 0 ? 0 : (x0 > 65535 ? 65535 : x0));
  if (x != JOT_DacRaw) {
    JOT_DacRaw = x;
    send();
  }
}

void JOT_CalDacReadouts() {
  showIfChanged(2148, JOT_DacRaw, JOT_ShownDacRaw);
  showIfChanged(2149, JOT_CalDacPos, JOT_ShownCalDacPos);
  showIfChanged(2150, JOT_CalDacNeg, JOT_ShownCalDacNeg);
}

void JOT_CalFrameReadouts() {
  JOT_CalStable = JOT_CalStabilityClass(JOT_StabilityPct, JOT_AdcMean);
  plat::setColor(2160, plat::ColorBack, JOT_CalStable == 1 ? ColourGreen : ColourYellow);
  plat::setText(2160, FormatFixed(std::fabs(JOT_StabilityPct), 4) + "%");
  plat::setText(2158, std::to_string(JOT_AdcRaw));
  plat::setText(2159, FormatFixed(JOT_AdcMean, 0));
}

void JOT_CalibrationLoop() {
  g_closeRequested = false;
  bool quit = false;
  while (!quit) {
    if (JOT_CalPassHook) {
      JOT_CalPassHook();
    }
    // No wait while frames are queued: one is taken per pass.
    const plat::Event e = plat::waitEvent(FrameValid.load() == 1 ? 0 : kLoopWaitMs);
    EventCode = e.kind;
    if (e.kind == plat::EventControl) {
      JOT_CalControlEvent(e.control);
    }
    JOT_CalDacReadouts();
    if (JOT_TakeFrame()) {
      JOT_ProcessSample();
      JOT_CalFrameReadouts();
      FrameCount.fetch_add(1);
      // Its number in the queue's count: the frame just taken is the last one.
      JOT_StoreCheckFrame(writer(), {JOT_CoefStrobe, JOT_CoefFirst, JOT_CoefWord}, JOT_FrameQueue.Taken.load() - 1);
    }
    JOT_StoreCheckLink(writer());
    if (e.kind == plat::EventClose || g_closeRequested) {
      quit = true;
    }
  }
  // A read-back still running is left to the next connect, which compares
  // the block the instrument holds with the bytes the marker keeps; the
  // window and its link close first, and then the user is told.
  const bool checkLeft = JOT_StoreCheckLeave(writer());
  JOT_DacOverride = 0;
  JOT_StopConnection();
  JOT_CalWait(kCloseSettleMs);
  plat::closeWindow(kWindow);
  if (checkLeft) {
    ShowMessage(StoreCheck_LeftText("JOT310", "calibration window"));
  }
}
