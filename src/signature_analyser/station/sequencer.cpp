// The test sequencer: auto freeze, auto test and auto capture, one step per
// pass, acting on the detections of earlier passes; and the front-panel
// button indicators that turn the instrument's button bits into presses.
#include <algorithm>

#include "app/app.h"
#include "app/resources/graphics.h"
#include "app/settings/settings_keys.h"
#include "platform/platform.h"
#include "signature_analyser/plans/plans.h"
#include "signature_analyser/station/window.h"

int ORM_RunState = 1;
int ORM_LastRunState = -1;
int ORM_AutoFreeze = 0;
int ORM_AutoFreezeStep = 0;
int ORM_AutoTestStep = 0;
int ORM_AutoCaptureStep = 0;
int ORM_ButtonAPressed = 0, ORM_ButtonBPressed = 0;
int ORM_CaptureFlashCount = 0;
int ORM_ButtonAImage = 2223, ORM_ButtonBImage = 2225;
int ORM_AwaitFreshSignature = 0;
ORM_TraceArrays ORM_FrozenGolden, ORM_FrozenDut;

namespace {

constexpr int kImageAGrey = 2223, kImageAYellow = 2224, kImageBGrey = 2225, kImageBYellow = 2226;
constexpr int kFlashTraceBands = 3;

bool stable() {
  return ORM_SignatureState == 1 && ORM_StableCount >= ORM_CaptureDelay(ORM_SignatureCaptureDelay);
}
bool lifted() { return ORM_SignatureState == 0; }
bool scanner() { return ORM_ScanSig != 0 || ORM_ScanCom != 0; }

void freezeLive(ORM_TraceArrays& into) {
  std::copy(std::begin(ORM_LiveVoltage), std::end(ORM_LiveVoltage), std::begin(into.Voltage));
  std::copy(std::begin(ORM_LiveCurrent), std::end(ORM_LiveCurrent), std::begin(into.Current));
  ORM_UpdateMenuState();
  ORM_CaptureFlashCount = kFlashTraceBands;
  RedrawPending = 1;
}

void autoFreeze() {
  switch (ORM_AutoFreezeStep) {
    case 0:
      if (stable()) {
        freezeLive(ORM_FrozenGolden);
        PlaySoundNumber(kOrmSoundCapture);
        ORM_AutoFreezeStep = 1;
      }
      break;
    case 1:
      if (lifted()) ORM_AutoFreezeStep = 2;
      break;
    case 2:
      if (stable()) {
        freezeLive(ORM_FrozenDut);
        ORM_AutoFreezeStep = 3;
      }
      break;
    case 3:
      if (lifted()) ORM_AutoFreezeStep = 4;
      break;
    case 4:
      if (!lifted()) {
        for (ORM_TraceArrays* t : {&ORM_FrozenGolden, &ORM_FrozenDut}) {
          std::fill(std::begin(t->Voltage) + 1, std::end(t->Voltage), 0.0f);
          std::fill(std::begin(t->Current) + 1, std::end(t->Current), 0.0f);
        }
        ORM_AutoFreezeStep = 0;
      }
      break;
    default:
      ORM_AutoFreezeStep = 0;
      break;
  }
}

// The run ends: the sound of a finished plan and the state it started from.
void finish(int endState) {
  PlaySoundNumber(kOrmSoundComplete);
  ORM_RunState = endState;
}

// Step 0: the first row from the current record on that the sequence takes;
// none (a current record past the last row included) ends the run.  The
// row's settings go out in this pass: its first step waits for a detection
// made from a frame that shows them.
void findNext(int& step, bool capture) {
  const int last = ORM_TestPlan.lastRow();
  for (int r = std::max(ORM_CurrentRecord, 1); r <= last; ++r) {
    if (ORM_TestPlan.field(r, kOrmFieldStatus) != "Untested") continue;
    const std::string signature = ORM_TestPlan.field(r, kOrmFieldSignature);
    const bool wanted = capture ? (ORM_AllowSignatureOverwrite == 1 || signature == "No") : signature == "Yes";
    if (wanted) {
      ORM_CurrentRecord = r;
      ORM_AwaitFreshSignature = 1;
      step = 1;
      return;
    }
  }
  finish(capture ? 2 : 1);
}

// Step 1: wait for the probe to lift; with the scanner no lift is needed.
// After a scanner step only a detection from a frame of the new channels
// counts.
void waitForLift(int& step) {
  if (ORM_AwaitFreshSignature == 1) return;
  if (lifted()) ++step;
  if (scanner()) ++step;
}

// Step 3: on to the next record once the probe is lifted, or at once with
// the scanner (which then waits for a new stable signature).
void nextRecord(int& step, int endState) {
  const bool lift = lifted() && !scanner();
  if (!lift && !scanner()) return;
  if (!lift) {
    ORM_StableCount = 0;
    ORM_SignatureState = 2;
    ORM_AwaitFreshSignature = 1;
  }
  step = 0;
  ++ORM_CurrentRecord;
  if (ORM_CurrentRecord > ORM_TestPlan.lastRow()) finish(endState);
}

void autoTest() {
  int& step = ORM_AutoTestStep;
  switch (step) {
    case 0: findNext(step, false); break;
    case 1: waitForLift(step); break;
    case 2:
      if (stable()) {
        ORM_StoreSignature(ORM_CurrentRecord, 1);
        ORM_CompareGoldenLive();
        const bool good = ORM_Difference <= ORM_GoldenThreshold(ORM_GoldenVsLiveThreshold);
        ORM_TestPlan.setField(ORM_CurrentRecord, kOrmFieldStatus, good ? "Good" : "Bad");
        PlaySoundNumber(good ? kOrmSoundGood : kOrmSoundBad);
        RedrawPending = 1;
        step = 3;
      }
      break;
    case 3: nextRecord(step, 1); break;
    default: step = 0; break;
  }
}

void autoCapture() {
  int& step = ORM_AutoCaptureStep;
  switch (step) {
    case 0: findNext(step, true); break;
    case 1: waitForLift(step); break;
    case 2:
      if (stable()) {
        ORM_StoreSignature(ORM_CurrentRecord, 0);
        ORM_TestPlan.setField(ORM_CurrentRecord, kOrmFieldSignature, "Yes");
        ORM_UpdateMenuState();
        ORM_CaptureFlashCount = kFlashTraceBands;
        RedrawPending = 1;
        PlaySoundNumber(kOrmSoundCapture);
        step = 3;
      }
      break;
    case 3: nextRecord(step, 2); break;
    default: step = 0; break;
  }
}

void indicator(int control, bool held, int& shown, int on, int off, int& pressed) {
  if (!plat::isControl(control)) return;
  if (held) {
    if (shown != on) {
      plat::setControlImage(control, on);
      shown = on;
      pressed = 1;
    }
  } else if (shown != off) {
    plat::setControlImage(control, off);
    shown = off;
  }
}

} // namespace

int ORM_ButtonFunctionControl(int entry) {
  constexpr int kControls[] = {0,    1376, 1377, 1378, 1380, 1381, 1382, 1372,
                               1373, 1374, 1414, 1415, 1406, 1407};
  return entry >= 1 && entry <= 13 ? kControls[entry] : 0;
}

int ORM_CaptureDelay(const std::string& setting) {
  for (int d : {2, 5, 10, 15, 20}) {
    if (setting == std::to_string(d) + " cycles") return d;
  }
  return 5;
}

float ORM_GoldenThreshold(const std::string& setting) {
  const struct {
    const char* text;
    float percent;
  } kThresholds[] = {{"0.50%", 0.5f}, {"0.75%", 0.75f}, {"1.00%", 1.0f}, {"1.50%", 1.5f},
                     {"2.00%", 2.0f}, {"3.00%", 3.0f},  {"4.00%", 4.0f}, {"5.00%", 5.0f}};
  for (const auto& t : kThresholds) {
    if (setting == t.text) return t.percent;
  }
  return 0;
}

void ORM_SequencerBand() {
  switch (ORM_RunState) {
    case 1:
      if (ORM_AutoFreeze == 1) autoFreeze();
      break;
    case 2: break;
    case 3: autoTest(); break;
    case 4: autoCapture(); break;
    default: ORM_RunState = 1; break;
  }
}

int ORM_UpdateButtonIndicators() {
  const int status = ORM_FrameHeader[2];
  indicator(kOrmButtonAIndicator, (status & 1) != 0, ORM_ButtonAImage, kImageAYellow, kImageAGrey,
            ORM_ButtonAPressed);
  indicator(kOrmButtonBIndicator, (status & 2) != 0, ORM_ButtonBImage, kImageBYellow, kImageBGrey,
            ORM_ButtonBPressed);
  return 0;
}
