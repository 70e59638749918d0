// Pure conversions of the picoammeter: the range table, register values,
// the source DAC code, the calibration line, readout and time texts and the
// resistance unit rule.  No state, no I/O.
#include <cmath>

#include "app/resources/text.h"
#include "picoammeter/meter/jot.h"

const JOT_RangeInfo JOT_RangeTable[9] = {
    {"", 0.0, "", 1.0, 3, 1},
    {"2mA", 0.002, "mA", 1e3, 0, 1},
    {"200uA", 0.0002, "uA", 1e6, 0, 8},
    {"20uA", 0.00002, "uA", 1e6, 1, 1},
    {"2uA", 0.000002, "uA", 1e6, 1, 8},
    {"200nA", 2e-7, "nA", 1e9, 2, 1},
    {"20nA", 2e-8, "nA", 1e9, 2, 8},
    {"2nA", 2e-9, "nA", 1e9, 3, 1},
    {"200pA", 2e-10, "pA", 1e12, 3, 8},
};

const char* const JOT_ResistanceUnitText[6] = {" R", " kR", " MR", " GR", " TR", " PR"};

int JOT_RangeRl(int range) { return (range >= 1 && range <= 8) ? JOT_RangeTable[range].Rl : 3; }
int JOT_RangePga(int range) { return (range >= 1 && range <= 8) ? JOT_RangeTable[range].Pga : 1; }

int JOT_SamplePeriodFor(int sampleRate) { return sampleRate == 10 ? 10000 : 50000; }
int JOT_ResolutionFor(int sampleRate) { return sampleRate == 10 ? 16 : 18; }

double JOT_RoundHalfEven(double x) {
  // nearbyint rounds in the current mode, which the program never changes
  // from round-to-nearest-even.
  return std::nearbyint(x);
}

int JOT_DacCodeFor(int dacPos40, int dacNeg40, float volts) {
  const float mid = static_cast<float>((static_cast<double>(dacPos40) + dacNeg40) / 2.0);
  const float slope = static_cast<float>((static_cast<double>(dacPos40) - dacNeg40) / 80.0);
  const double code =
      JOT_RoundHalfEven(static_cast<double>(volts) * static_cast<double>(slope) + static_cast<double>(mid));
  if (!(code > -2147483648.0 && code < 2147483647.0)) {
    return code > 0 ? 2147483647 : -2147483647 - 1;
  }
  return static_cast<int>(code);
}

int JOT_SourceDacCodeFor(int dacPos40, int dacNeg40, const std::string& polarity,
                         const std::string& output, float volts) {
  float sign = 0.0f;
  if (polarity == "Positive") {
    sign = 1.0f;
  } else if (polarity == "Negative") {
    sign = -1.0f;
  }
  // Exact in single precision: the sign only flips or zeroes the volts.
  return JOT_DacCodeFor(dacPos40, dacNeg40, output == "Off" ? 0.0f : volts * sign);
}

int32_t JOT_SignExtend24(uint32_t word) {
  int32_t v = static_cast<int32_t>(word & 0xFFFFFFu);
  if (v >= 0x800000) {
    v -= 0x1000000;
  }
  return v;
}

double JOT_CalibratedCurrent(int32_t adc, int32_t adcPos, int32_t adcNeg, double curPos,
                             double curNeg) {
  double a = adcPos;
  double b = adcNeg;
  if (a - b == 0.0) {
    a = 1.0;
    b = 0.0;
  }
  const double slope = (curPos - curNeg) / (a - b);
  const double offset = curNeg - b * slope;
  return adc * slope + offset;
}

std::string JOT_FormatReadout(double amperes, double factor, int decimals) {
  if (decimals < 0) {
    decimals = 0;
  }
  if (decimals > 9) {
    decimals = 9;
  }
  return FormatFixed(amperes * factor, decimals);
}

int JOT_ResistanceUnit(int previousUnit, double ohms) {
  int unit = (previousUnit >= 0 && previousUnit <= 5) ? previousUnit : 5;
  if (std::isnan(ohms)) {
    return unit;
  }
  // Plain decade of R: 0 below 1e3, 1 below 1e6, ..., 5 from 1e15 on.
  int decade = 0;
  for (double edge = 1e3; decade < 5 && ohms >= edge; edge *= 1e3) {
    ++decade;
  }
  if (decade >= unit + 2 || decade <= unit - 2) {
    return decade; // jumps over several units use the plain boundaries
  }
  if (decade == unit + 1) {
    // One unit up takes twice the boundary (" TR" to " PR": the boundary).
    const double boundary = std::pow(1e3, unit + 1);
    const double up = (unit == 4) ? boundary : 2.0 * boundary;
    return ohms >= up ? unit + 1 : unit;
  }
  if (decade == unit - 1) {
    // One unit down takes half of the boundary.
    const double down = 0.5 * std::pow(1e3, unit);
    return ohms < down ? unit - 1 : unit;
  }
  return unit;
}

std::string JOT_FormatMinSec(int64_t seconds) {
  if (seconds < 0) {
    seconds = 0;
  }
  const int64_t minutes = seconds / 60;
  const int64_t rest = seconds % 60;
  // At least three digits of minutes.
  std::string text = FormatInteger(minutes);
  if (text.size() < 3) {
    text.insert(text.begin(), 3 - text.size(), '0');
  }
  text += ':';
  if (rest < 10) {
    text += '0';
  }
  text += FormatInteger(rest);
  return text;
}

