// The calibration window's numbers: the per-range set-up, the display
// formats, I = V/R and the stability class.  Pure functions; nothing here
// depends on the locale.
#include <charconv>
#include <cmath>

#include "app/resources/numbers.h"
#include "picoammeter/calibration/calibration.h"

const JOT_CalRangeRow JOT_CalSetupTable[9] = {
    {"", "", 0, "", "", "", 0, "", 0, 0},
    {"2mA", "2mA (RL0/PGA1), 2Hz, avrgr=10x", 20, "20", "10", " Kohms", 1e3, " mA", 1e3, 2153},
    {"200uA", "200uA (RL0/PGA8), 2Hz, avrgr=10x", 2, "2", "10", " Kohms", 1e3, " uA", 1e6, 0},
    {"20uA", "20uA (RL1/PGA1), 2Hz, avrgr=10x", 20, "20", "1000", " Kohms", 1e3, " uA", 1e6, 2154},
    {"2uA", "2uA (RL1/PGA8), 2Hz, avrgr=10x", 2, "2", "1000", " Kohms", 1e3, " uA", 1e6, 0},
    {"200nA", "200nA (RL2/PGA1), 2Hz, avrgr=10x", 0.2, "0.2", "1000", " Kohms", 1e3, " nA", 1e9, 0},
    {"20nA", "20nA (RL2/PGA8), 2Hz, avrgr=10x", 20, "20", "1000", " Mohms", 1e6, " nA", 1e9, 2155},
    {"2nA", "2nA (RL3/PGA1), 2Hz, avrgr=10x", 2, "2", "1000", " Mohms", 1e6, " nA", 1e9, 0},
    {"200pA", "200pA (RL3/PGA8), 2Hz, avrgr=10x", 0.2, "0.2", "1000", " Mohms", 1e6, " pA", 1e12, 0},
};

namespace {

// Fixed notation with `decimals` digits; big enough for any finite double.
std::string fixed(double value, int decimals) {
  char buf[400];
  const auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, decimals);
  return res.ec == std::errc() ? std::string(buf, res.ptr) : std::string();
}

} // namespace

std::string JOT_FormatCalValue(double value) {
  if (std::isnan(value)) {
    return "nan";
  }
  if (std::isinf(value)) {
    return value < 0 ? "-inf" : "inf";
  }
  return FormatFixedTrimmed(value, 10);
}

int JOT_CalStabilityClass(double pct, double mean) {
  return (pct > 0.05 || pct < -0.05 || mean > 8380000.0 || mean < -8380000.0) ? 0 : 1;
}

std::string JOT_CurrentText(double volts, double resistance, int range) {
  if (range < 1 || range > 8) {
    return "";
  }
  const JOT_CalRangeRow& row = JOT_CalSetupTable[range];
  const double current = volts / (resistance * row.resistanceFactor) * row.currentFactor;
  if (!std::isfinite(current)) {
    return ""; // R = 0: no number rather than one that is not finite
  }
  return fixed(current + 0.0, 5);
}
