// The calibration window's numbers: the per-range set-up, the strict reading
// of typed numbers, the display formats, the Set rule, I = V/R and the
// stability class.  Pure functions; nothing here depends on the locale.
#include <charconv>
#include <cfloat>
#include <climits>
#include <cmath>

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

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Fixed notation with `decimals` digits; big enough for any finite double.
std::string fixed(double value, int decimals) {
  char buf[400];
  const auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, decimals);
  return res.ec == std::errc() ? std::string(buf, res.ptr) : std::string();
}

} // namespace

double JOT_ParseEditNumber(const std::string& text) {
  std::size_t i = 0;
  const std::size_t n = text.size();
  while (i < n && (text[i] == ' ' || text[i] == '\t')) {
    ++i;
  }
  bool negative = false;
  if (i < n && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  const std::size_t start = i;
  // Decimal order of magnitude of the mantissa, for the out-of-range case.
  long order = 0;
  bool seenNonZero = false;
  std::size_t digits = 0;
  for (; i < n && isDigit(text[i]); ++i, ++digits) {
    seenNonZero = seenNonZero || text[i] != '0';
    if (seenNonZero) {
      ++order;
    }
  }
  if (i < n && text[i] == '.') {
    ++i;
    for (; i < n && isDigit(text[i]); ++i, ++digits) {
      if (!seenNonZero) {
        if (text[i] == '0') {
          --order;
        } else {
          seenNonZero = true;
        }
      }
    }
  }
  if (digits == 0) {
    return 0; // "inf", "nan", ".", "" and anything else that is not a number
  }
  // Optional exponent, only when digits follow it.
  long exponent = 0;
  if (i < n && (text[i] == 'e' || text[i] == 'E')) {
    std::size_t j = i + 1;
    bool expNegative = false;
    if (j < n && (text[j] == '+' || text[j] == '-')) {
      expNegative = text[j] == '-';
      ++j;
    }
    if (j < n && isDigit(text[j])) {
      for (; j < n && isDigit(text[j]); ++j) {
        exponent = exponent < 100000 ? exponent * 10 + (text[j] - '0') : exponent;
      }
      exponent = expNegative ? -exponent : exponent;
      i = j;
    }
  }
  double value = 0;
  const auto res = std::from_chars(text.data() + start, text.data() + i, value,
                                   std::chars_format::general);
  if (res.ec == std::errc::result_out_of_range) {
    value = (order + exponent > 0) ? DBL_MAX : 0.0;
  } else if (res.ec != std::errc() || !std::isfinite(value)) {
    value = 0;
  }
  return negative ? -value : value;
}

std::string JOT_FormatCalValue(double value) {
  if (std::isnan(value)) {
    return "nan";
  }
  if (std::isinf(value)) {
    return value < 0 ? "-inf" : "inf";
  }
  std::string s = fixed(value, 10);
  const auto point = s.find('.');
  if (point != std::string::npos) {
    while (!s.empty() && s.back() == '0') {
      s.pop_back();
    }
    if (!s.empty() && s.back() == '.') {
      s.pop_back();
    }
  }
  if (s == "-0") {
    s = "0";
  }
  return s;
}

int JOT_CalSetCode(int calDacPos, int calDacNeg, double volts) {
  const float mid = static_cast<float>((static_cast<double>(calDacPos) + calDacNeg) / 2.0);
  const float slope = static_cast<float>((static_cast<double>(calDacPos) - calDacNeg) / 80.0);
  const float code = std::nearbyint(static_cast<float>(volts) * slope + mid);
  if (!(code > static_cast<float>(INT_MIN))) {
    return INT_MIN;
  }
  if (!(code < static_cast<float>(INT_MAX))) {
    return INT_MAX;
  }
  return static_cast<int>(code);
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
