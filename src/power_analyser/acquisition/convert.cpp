// Pure conversions of the measurement table: the adaptive decimals rule and
// the value and elapsed-time texts.  No globals, no locale.
#include "power_analyser/acquisition/acquisition.h"

#include <algorithm>
#include <cmath>

#include "app/resources/numbers.h"

std::string WEL_AdaptDecimals(const std::string& previous, double v) {
  const double magnitude = std::fabs(v);
  if (!(magnitude <= 1000000.5)) {
    return previous; // not a number, infinite, or rounds above 1,000,000
  }
  const auto n = static_cast<int64_t>(std::nearbyint(magnitude)); // halves to even
  auto keepEither = [&](const char* a, const char* b, const char* otherwise) {
    return previous == a || previous == b ? previous : std::string(otherwise);
  };
  if (n <= 9) return "3";
  if (n == 10) return keepEither("3", "2", "2");
  if (n <= 99) return "2";
  if (n == 100) return keepEither("2", "1", "1");
  if (n <= 999) return "1";
  if (n == 1000) return keepEither("1", "0", "0");
  return "0";
}

std::string WEL_FormatValue(double v, const std::string& decimals) {
  const int64_t d = std::clamp<int64_t>(ParseLeadingInteger(decimals).value_or(0), 0, 9);
  return FormatFixed(v, static_cast<int>(d));
}

std::string WEL_FormatElapsed(int64_t seconds) {
  seconds = std::max<int64_t>(seconds, 0);
  const int64_t hours = seconds / 3600;
  const int64_t minutes = (seconds - 3600 * hours) / 60;
  const int64_t secs = seconds - 3600 * hours - 60 * minutes;
  std::string text;
  for (int64_t part : {hours, minutes, secs}) {
    if (!text.empty()) {
      text += ':';
    }
    if (part < 10) {
      text += '0';
    }
    text += FormatInteger(part);
  }
  return text;
}
