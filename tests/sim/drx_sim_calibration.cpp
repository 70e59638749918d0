// The simulated curve tracer's calibration (see drx_sim_calibration.h).
#include "sim/drx_sim_calibration.h"

#include <charconv>
#include <cmath>

namespace velk_sim {

namespace {

// Round pairs (see the header), written as the calibration steps would
// record them.  The Ic lines were computed from the Vc pair, Rpar, the
// range resistors and the round Ic pairs, codes rounded to integers.
const DrxCalLineTexts kSimLines = {
    "10.000", "5810", "10.000", "5800", "-10.000", "650", "-10.000", "600",   // 1-8
    "1.250", "3553", "-2496", "-1.250", "2908", "2504",                       // 9-14
    "20.00", "4640", "20.00", "4650", "-20.00", "1840", "-20.00", "1850",     // 15-22
    "2.000", "4630", "2.000", "4645", "-2.000", "1830", "-2.000", "1845",     // 23-30
    "200.0", "4635", "200.0", "4655", "-200.0", "1835", "-200.0", "1855",     // 31-38
    "20.00", "4625", "20.00", "4660", "-20.00", "1825", "-20.00", "1860",     // 39-46
    "10.000", "999000", "-10.000", "-1001000",                               // 47-50
    "650000",                                                                // 51
    "26000", "800300", "2000000", "-799700", "-2000000",                     // 52-56
    "2600", "772714", "2000000", "-771902", "-2000000",                      // 57-61
    "150", "1334268", "2000000", "-1333014", "-2000000",                     // 62-66
    "33", "606414", "2000000", "-605768", "-2000000",                        // 67-71
};

// Leading decimal number of a line ("-", digits, "." and decimals); 0 when
// the line does not start with one.
double leadingNumber(const std::string& text) {
  double v = 0.0;
  const auto r = std::from_chars(text.data(), text.data() + text.size(), v, std::chars_format::fixed);
  return r.ec == std::errc() ? v : 0.0;
}

// A pair through two points (x+, y+) and (x-, y-): y = x x gain + offset.
DrxPair through(double xp, double yp, double xm, double ym) {
  DrxPair p;
  p.gain = (yp - ym) / (xp - xm);
  p.offset = yp - xp * p.gain;
  return p;
}

} // namespace

const DrxCalibration& DrxSimCalibration() {
  static const DrxCalibration cal = DrxCalibrationFromLines(kSimLines);
  return cal;
}

DrxCalibration DrxCalibrationFromLines(const DrxCalLineTexts& lines) {
  DrxCalibration cal;
  cal.lines = lines;
  double L[kDrxCalLines + 1] = {0};
  for (int i = 1; i <= kDrxCalLines; ++i) {
    L[i] = leadingNumber(lines[static_cast<std::size_t>(i - 1)]);
  }
  for (int i = 15; i <= 29; i += 2) {
    L[i] /= 1000.0; // mA
  }
  for (int i = 31; i <= 45; i += 2) {
    L[i] /= 1000000.0; // uA
  }
  DrxPairs& p = cal.pairs;
  // DAC pairs: x = reading, y = code.
  p.vbActiveDac = through(L[1], L[2], L[5], L[6]);
  p.vbOffsetDac = through(L[3], L[4], L[7], L[8]);
  for (int range = 3; range >= 0; --range) {
    const int b = 15 + (3 - range) * 8; // range 3 at line 15, range 0 at 39
    p.ibActiveDac[range] = through(L[b], L[b + 1], L[b + 4], L[b + 5]);
    p.ibOffsetDac[range] = through(L[b + 2], L[b + 3], L[b + 6], L[b + 7]);
  }
  // ADC pairs: x = code, y = reading.
  p.vc = through(L[48], L[47], L[50], L[49]);
  p.vb = through(L[11], L[9], L[14], L[12]);
  const double rpar = L[51] == 0.0 ? 1.0 : L[51];
  for (int range = 0; range < 4; ++range) {
    const int r = 52 + range * 5;
    const double resistor = L[r] == 0.0 ? 1.0 : L[r];
    double icPlus = L[r + 1], icMinus = L[r + 3];
    if (icPlus == icMinus) {
      icPlus = 1.0;
      icMinus = 0.0;
    }
    const double rEff = 1.0 / (1.0 / rpar + 1.0 / resistor);
    const double iPlus = (L[r + 2] * p.vc.gain + p.vc.offset) / rEff;
    const double iMinus = (L[r + 4] * p.vc.gain + p.vc.offset) / rEff;
    p.ic[range] = through(icPlus, iPlus, icMinus, iMinus);
  }
  return cal;
}

std::vector<uint8_t> DrxCalFileBytes(const DrxCalLineTexts& lines) {
  std::vector<uint8_t> out;
  for (const std::string& line : lines) {
    out.insert(out.end(), line.begin(), line.end());
    out.push_back('\r');
    out.push_back('\n');
  }
  out.resize(kDrxCalBytes, 0);
  return out;
}

int32_t DrxAdcCode(const DrxPair& adc, double quantity) {
  const double code = std::nearbyint((quantity - adc.offset) / adc.gain);
  if (std::isnan(code)) {
    return 0;
  }
  if (code >= 8388607.0) {
    return 8388607;
  }
  if (code <= -8388607.0) {
    return -8388607;
  }
  return static_cast<int32_t>(code);
}

double DrxDacQuantity(const DrxPair& dac, double code) {
  return dac.gain == 0.0 ? 0.0 : (code - dac.offset) / dac.gain;
}

int64_t DrxDecodeLimitCode(int64_t reg) {
  const int64_t v = reg & 0xFFFFFFFF;
  return v >= 0x80000000LL ? v - 0xFFFFFFFFLL : v;
}

} // namespace velk_sim
