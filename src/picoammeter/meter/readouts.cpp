// Conversion of a taken frame into the measurement (JOT_ProcessSample) and
// the readouts of a converted frame: zero correction and null, readout text,
// stability, overload, Max/Min, resistance and the calibration tag.
#include <cmath>
#include <cstdlib>

#include "app/resources/text.h"
#include "app/settings/settings_keys.h"
#include "link/link.h"
#include "picoammeter/calibration/calibration.h"
#include "picoammeter/meter/jot.h"
#include "platform/platform.h"

int JOT_CoefStrobe = 0;
int JOT_CoefFirst = 0;
int JOT_AdcRaw = 0;
double JOT_SampleCurrent = 0.0;
double JOT_AdcRing[kJotRingSize + 1] = {};
double JOT_CurrentRing[kJotRingSize + 1] = {};
int JOT_RingIndex = 0;
int JOT_AverageFill = 0;
double JOT_AdcMean = 0.0;
double JOT_Current = 0.0;
double JOT_StabilityPct = 0.0;
double JOT_PrevAdcMean = 0.0;
int JOT_SawtoothOn = 0;
double JOT_SawtoothValue = 0.0;

std::string JOT_StabilityText;
std::string JOT_OverloadText;
int64_t JOT_ReadoutPrev1 = 0;
int64_t JOT_ReadoutPrev2 = 0;
double JOT_DisplayedCurrent = 0.0;
double JOT_MaxCurrent = 0.0;
double JOT_MinCurrent = 0.0;
double JOT_MaxShown = 0.0;
double JOT_MinShown = 0.0;
double JOT_GraphMax = 0.0;
double JOT_GraphMin = 0.0;
double JOT_Resistance = 0.0;
int JOT_ResUnitIndex = 0;
std::string JOT_CalTagShown;

namespace {

constexpr int32_t kOverloadCounts = 8380000;
constexpr double kAdcFullScale = 8388608.0;
constexpr double kSawtoothAmplitude = 1e-8;

double rangeZero(int range) {
  switch (range) {
  case 1: return JOT_Cal_Range1_Zero;
  case 2: return JOT_Cal_Range2_Zero;
  case 3: return JOT_Cal_Range3_Zero;
  case 4: return JOT_Cal_Range4_Zero;
  case 5: return JOT_Cal_Range5_Zero;
  case 6: return JOT_Cal_Range6_Zero;
  case 7: return JOT_Cal_Range7_Zero;
  case 8: return JOT_Cal_Range8_Zero;
  default: return 0.0;
  }
}

const JOT_RangeInfo& rangeInfo() {
  return JOT_RangeTable[(JOT_Range >= 1 && JOT_Range <= 8) ? JOT_Range : 0];
}

// The readout digits as an integer (the text without its point); 0 for a
// text that is not a plain number.
int64_t readoutDigits(const std::string& text) {
  std::string digits;
  for (char c : text) {
    if (c != '.') {
      digits += c;
    }
  }
  return ParseLeadingInteger(digits).value_or(0);
}

} // namespace

int JOT_ProcessSample() {
  JOT_CoefStrobe = (JOT_StatusWord >> 12) & 1;
  JOT_CoefFirst = (JOT_StatusWord >> 13) & 1;
  JOT_AdcRaw = JOT_SignExtend24(static_cast<uint32_t>(JOT_AdcWord));

  const int range = (JOT_Range >= 1 && JOT_Range <= 8) ? JOT_Range : 0;
  const JOT_RangeCalRecord cal = range != 0 ? JOT_RangeCal[range] : JOT_RangeCalRecord{};
  JOT_SampleCurrent =
      JOT_CalibratedCurrent(JOT_AdcRaw, cal.AdcPos, cal.AdcNeg, cal.CurPos, cal.CurNeg);

  JOT_RingIndex = (JOT_RingIndex >= kJotRingSize - 1 || JOT_RingIndex < 0) ? 0 : JOT_RingIndex + 1;
  JOT_AdcRing[JOT_RingIndex] = JOT_AdcRaw;
  JOT_CurrentRing[JOT_RingIndex] = JOT_SampleCurrent;

  // The menu offers 1..64; anything else is clamped to the ring.
  const int length = JOT_Averager < 1 ? 1 : (JOT_Averager > kJotRingSize ? kJotRingSize : JOT_Averager);
  JOT_AverageFill = JOT_AverageFill + 1 > length ? length : JOT_AverageFill + 1;
  if (JOT_AverageFill < 1) {
    JOT_AverageFill = 1;
  }
  double adcSum = 0.0;
  double currentSum = 0.0;
  int at = JOT_RingIndex;
  for (int i = 0; i < JOT_AverageFill; ++i) {
    adcSum += JOT_AdcRing[at];
    currentSum += JOT_CurrentRing[at];
    at = at == 0 ? kJotRingSize - 1 : at - 1;
  }
  JOT_AdcMean = adcSum / JOT_AverageFill;
  JOT_Current = currentSum / JOT_AverageFill;

  JOT_StabilityPct = (JOT_AdcMean - JOT_PrevAdcMean) / kAdcFullScale * 100.0;
  JOT_PrevAdcMean = JOT_AdcMean;

  if (JOT_SawtoothOn == 1) {
    JOT_SawtoothValue += kSawtoothAmplitude / 50.0;
    if (JOT_SawtoothValue > 1.001 * kSawtoothAmplitude) {
      JOT_SawtoothValue = -kSawtoothAmplitude;
    }
    JOT_Current = JOT_SawtoothValue;
  }
  return 0;
}

void JOT_UpdateReadouts() {
  const JOT_RangeInfo& info = rangeInfo();
  const std::string unit = std::string(" ") + info.Unit;

  // Zero correction of the range, then the null.
  JOT_Current -= rangeZero(JOT_Range);
  if (JOT_NullOn == 1) {
    JOT_Current -= JOT_NullValue;
  }
  if (JOT_Current > JOT_GraphMax) {
    JOT_GraphMax = JOT_Current;
  }
  if (JOT_Current < JOT_GraphMin) {
    JOT_GraphMin = JOT_Current;
  }

  // Readout text and the current it stands for.
  std::string readout;
  int64_t digits = 0;
  if (std::isfinite(JOT_Current * info.Factor)) {
    readout = JOT_FormatReadout(JOT_Current, info.Factor, JOT_DecimalPlaces);
    JOT_DisplayedCurrent = ParseLeadingNumber(readout).value_or(0) / info.Factor;
    digits = readoutDigits(readout);
  } else {
    // A damaged calibration: show no number rather than "inf".
    readout = "----";
    JOT_DisplayedCurrent = 0.0;
  }

  // Stability over this and the two previous readouts, in last digits.
  const double mean = (static_cast<double>(digits) + static_cast<double>(JOT_ReadoutPrev1) +
                       static_cast<double>(JOT_ReadoutPrev2)) / 3.0;
  JOT_StabilityText = "Stable";
  if (std::fabs(static_cast<double>(digits) - mean) > JOT_StableMarker) {
    JOT_StabilityText = "Unstable";
  }
  JOT_ReadoutPrev2 = JOT_ReadoutPrev1;
  JOT_ReadoutPrev1 = digits;

  // Overload from the newest raw value; a negative code is a positive current.
  JOT_OverloadText.clear();
  if (JOT_AdcRaw < -kOverloadCounts) {
    readout = "+ O/L ";
    JOT_StabilityText = "Unstable";
    JOT_OverloadText = "+Overload";
  } else if (JOT_AdcRaw > kOverloadCounts) {
    readout = "- O/L ";
    JOT_StabilityText = "Unstable";
    JOT_OverloadText = "-Overload";
  }
  if (JOT_StableMarker == 0) {
    JOT_StabilityText = "Off";
  }

  plat::setText(kJotTextReadout, readout);
  plat::setText(kJotTextReadoutUnit, unit);
  plat::setText(kJotTextStability, JOT_StabilityText == "Off"      ? ""
                                   : JOT_StabilityText == "Stable" ? "Stable "
                                                                   : "Unstable ");

  // Maximum and minimum, not from overloaded frames.
  if (JOT_OverloadText.empty()) {
    if (JOT_Current > JOT_MaxCurrent) {
      JOT_MaxCurrent = JOT_Current;
    }
    if (JOT_Current < JOT_MinCurrent) {
      JOT_MinCurrent = JOT_Current;
    }
  }
  if (JOT_MaxCurrent != JOT_MaxShown) {
    JOT_MaxShown = JOT_MaxCurrent;
    plat::setText(kJotTextMaxReset, " Reset");
    plat::setText(kJotTextMax, JOT_FormatReadout(JOT_MaxCurrent, info.Factor, JOT_DecimalPlaces));
    plat::setText(kJotTextMaxUnit, unit);
  }
  if (JOT_MinCurrent != JOT_MinShown) {
    JOT_MinShown = JOT_MinCurrent;
    plat::setText(kJotTextMinReset, " Reset");
    plat::setText(kJotTextMin, JOT_FormatReadout(JOT_MinCurrent, info.Factor, JOT_DecimalPlaces));
    plat::setText(kJotTextMinUnit, unit);
  }

  // Resistance from the entered source voltage and the displayed current.
  const double volts = static_cast<double>(JOT_SourceVolts);
  if ((volts > 0.1 || volts < -0.1) && JOT_StabilityText != "Unstable") {
    JOT_Resistance = std::fabs(volts / JOT_DisplayedCurrent);
  }
  JOT_ResUnitIndex = JOT_ResistanceUnit(JOT_ResUnitIndex, JOT_Resistance);
  if (std::isfinite(JOT_Resistance)) {
    plat::setText(kJotTextResistance,
                  FormatFixed(JOT_Resistance / std::pow(1000.0, JOT_ResUnitIndex), 3));
    plat::setText(kJotTextResistanceUnit, JOT_ResistanceUnitText[JOT_ResUnitIndex]);
  } else {
    // No current: the resistance is unbounded.
    plat::setText(kJotTextResistance, "----");
    plat::setText(kJotTextResistanceUnit, "");
  }

  // The calibration loader's tag in the link status text, while the link is
  // up: a frame that arrived before the link went down and is taken after
  // must not write over " USB disconnected".  The handler shows the tag again
  // when the link comes back.
  const std::string tag = " " + JOT_CalStatus;
  if (LinkRunning.load() == 1 && tag != JOT_CalTagShown) {
    JOT_CalTagShown = tag;
    plat::setText(kJotLinkText, tag);
  }
}
