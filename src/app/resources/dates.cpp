// Date and time texts with English month names.
#include "app/resources/dates.h"

namespace {

constexpr const char* kMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                     "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// `value` with at least `width` digits, leading zeros added; a negative
// value counts as 0.
void appendPadded(std::string& out, int64_t value, int width) {
  if (value < 0) {
    value = 0;
  }
  // The largest int64_t has 19 digits, so 24 places are enough.
  char digits[24];
  int n = 0;
  // The digits arrive lowest first and are copied out backwards below. The do-while gives 0 its
  // one digit; 7 at width 2 becomes "07", while 2026 at width 2 keeps all four digits.
  do {
    digits[n++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value > 0);
  for (int i = n; i < width; ++i) {
    out += '0';
  }
  while (n > 0) {
    out += digits[--n];
  }
}

} // namespace

// The range test comes before the index, so month 0 or 13 never reaches outside the array.
const char* MonthName(int month) { return month >= 1 && month <= 12 ? kMonths[month - 1] : "???"; }

std::string FormatDateWithMonthName(const plat::LocalTime& t, char separator) {
  std::string s;
  appendPadded(s, t.day, 2);
  s += separator;
  s += MonthName(t.month);
  s += separator;
  appendPadded(s, t.year, 4);
  return s;
}

std::string FormatDateDigits(const plat::LocalTime& t) {
  std::string s;
  appendPadded(s, t.day, 2);
  s += '/';
  appendPadded(s, t.month, 2);
  s += '/';
  appendPadded(s, t.year, 4);
  return s;
}

std::string FormatTime(const plat::LocalTime& t) {
  std::string s;
  appendPadded(s, t.hour, 2);
  s += ':';
  appendPadded(s, t.minute, 2);
  s += ':';
  appendPadded(s, t.second, 2);
  return s;
}

std::string FormatTimeOfDay(int64_t secondsOfDay) {
  if (secondsOfDay < 0) {
    secondsOfDay = 0;
  }
  plat::LocalTime t;
  // The modulus is 100 rather than 24, so times past midnight keep counting: 90061 seconds gives
  // "25:01:01", and 100 hours shows as "00".
  t.hour = static_cast<int>((secondsOfDay / 3600) % 100);
  t.minute = static_cast<int>((secondsOfDay / 60) % 60);
  t.second = static_cast<int>(secondsOfDay % 60);
  return FormatTime(t);
}
