// Locale-independent number parsing and formatting, and the small text
// services (unit values, trailing zeros) of the families.
#include "app/resources/text.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t'; }
bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

int digitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return 99;
}

bool equalsIgnoreCase(const std::string& a, const char* b) {
  size_t i = 0;
  for (; i < a.size() && b[i] != '\0'; ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return i == a.size() && b[i] == '\0';
}

} // namespace

int64_t ParseInteger(const std::string& text) {
  size_t i = 0;
  const size_t n = text.size();
  while (i < n && isBlank(text[i])) ++i;
  bool negative = false;
  if (i < n && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  int base = 10;
  if (i < n && text[i] == '$') {
    base = 16;
    ++i;
  } else if (i < n && text[i] == '%') {
    base = 2;
    ++i;
  }
  // Accumulate the magnitude as unsigned, saturating at the largest value the
  // sign allows.
  const uint64_t limit = negative ? uint64_t(std::numeric_limits<int64_t>::max()) + 1
                                  : uint64_t(std::numeric_limits<int64_t>::max());
  uint64_t magnitude = 0;
  for (; i < n; ++i) {
    const int d = digitValue(text[i]);
    if (d >= base) break;
    if (magnitude > (limit - uint64_t(d)) / uint64_t(base))
      magnitude = limit;
    else
      magnitude = magnitude * uint64_t(base) + uint64_t(d);
  }
  if (!negative) return int64_t(magnitude);
  if (magnitude == limit) return std::numeric_limits<int64_t>::min();
  return -int64_t(magnitude);
}

double ParseDouble(const std::string& text) {
  if (equalsIgnoreCase(text, "+Infinity")) return std::numeric_limits<double>::infinity();
  if (equalsIgnoreCase(text, "-Infinity")) return -std::numeric_limits<double>::infinity();
  if (equalsIgnoreCase(text, "NaN")) return std::numeric_limits<double>::quiet_NaN();

  size_t i = 0;
  const size_t n = text.size();
  while (i < n && isSpace(text[i])) ++i;
  bool negative = false;
  if (i < n && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  std::string intDigits, fracDigits;
  while (i < n && text[i] >= '0' && text[i] <= '9') intDigits += text[i++];
  if (i < n && text[i] == '.') {
    ++i;
    while (i < n && text[i] >= '0' && text[i] <= '9') fracDigits += text[i++];
  }
  if (intDigits.empty() && fracDigits.empty()) return 0.0;
  // An exponent counts only when at least one digit follows its letter.
  int64_t exponent = 0;
  if (i < n && (text[i] == 'e' || text[i] == 'E')) {
    size_t j = i + 1;
    bool expNegative = false;
    if (j < n && (text[j] == '+' || text[j] == '-')) expNegative = text[j++] == '-';
    if (j < n && text[j] >= '0' && text[j] <= '9') {
      for (; j < n && text[j] >= '0' && text[j] <= '9'; ++j)
        exponent = std::min<int64_t>(exponent * 10 + (text[j] - '0'), 1000000);
      if (expNegative) exponent = -exponent;
    }
  }
  // The first significant digit's decimal magnitude decides overflow versus
  // underflow when the value is out of range.
  int64_t magnitude = 0;
  bool allZero = true;
  if (size_t p = intDigits.find_first_not_of('0'); p != std::string::npos) {
    allZero = false;
    magnitude = int64_t(intDigits.size() - p - 1) + exponent;
  } else if (size_t q = fracDigits.find_first_not_of('0'); q != std::string::npos) {
    allZero = false;
    magnitude = -int64_t(q + 1) + exponent;
  }
  double value = 0.0;
  if (!allZero) {
    if (magnitude > 400) {
      value = std::numeric_limits<double>::infinity();
    } else if (magnitude < -400) {
      value = 0.0;
    } else {
      std::string normal = (intDigits.empty() ? std::string("0") : intDigits) + "." +
                           (fracDigits.empty() ? std::string("0") : fracDigits) + "e" +
                           std::to_string(exponent);
      const auto r = std::from_chars(normal.data(), normal.data() + normal.size(), value,
                                     std::chars_format::general);
      if (r.ec == std::errc::result_out_of_range)
        value = magnitude > 0 ? std::numeric_limits<double>::infinity() : 0.0;
      else if (r.ec != std::errc())
        value = 0.0;
    }
  }
  return negative ? -value : value;
}

std::string FormatFixed(double value, int decimals) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "+Infinity" : "-Infinity";
  decimals = std::clamp(decimals, 0, 1000);
  std::string out(size_t(330 + decimals), '\0');
  const auto r = std::to_chars(out.data(), out.data() + out.size(), value,
                               std::chars_format::fixed, decimals);
  out.resize(size_t(r.ptr - out.data()));
  // A value that rounds to zero is written without a sign.
  if (!out.empty() && out[0] == '-' && out.find_first_not_of("-0.") == std::string::npos)
    out.erase(0, 1);
  return out;
}

std::string FormatInteger(int64_t value) {
  char buf[24];
  const auto r = std::to_chars(buf, buf + sizeof buf, value);
  return std::string(buf, r.ptr);
}

// ---------------------------------------------------------------- text files

bool ReadTextLines(const std::string& path, std::vector<std::string>& lines) {
  lines.clear();
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return false;
  std::string data;
  char buf[65536];
  size_t got;
  while ((got = std::fread(buf, 1, sizeof buf, f)) > 0) data.append(buf, got);
  std::fclose(f);
  size_t i = 0;
  if (data.compare(0, 3, "\xEF\xBB\xBF") == 0) i = 3;
  std::string line;
  bool open = false; // a line has started and not yet ended
  for (; i < data.size(); ++i) {
    const char c = data[i];
    if (c == '\r' || c == '\n') {
      if (c == '\r' && i + 1 < data.size() && data[i + 1] == '\n') ++i;
      lines.push_back(std::move(line));
      line.clear();
      open = false;
    } else {
      line += c;
      open = true;
    }
  }
  if (open) lines.push_back(std::move(line));
  return true;
}

// ---------------------------------------------------------------- unit values

double UnitValue = 0.0;
std::string UnitNumberText;
std::string UnitSuffix;
std::string UnitBase;
std::string TrimmedNumberText;
std::string& StrippedText = TrimmedNumberText;

namespace {

struct UnitRow {
  const char* suffix;
  double multiplier;
  const char* base;
};

// Tested in this order; a later row found in the text overrides an earlier.
constexpr UnitRow kUnits[] = {
    {"V", 1, "V"},      {"KV", 1000, "V"},   {"mV", 1e-3, "V"},  {"uV", 1e-6, "V"},
    {"nV", 1e-9, "V"},  {"pV", 1e-12, "V"},  {"fV", 1e-15, "V"}, {"A", 1, "A"},
    {"KA", 1000, "A"},  {"mA", 1e-3, "A"},   {"uA", 1e-6, "A"},  {"nA", 1e-9, "A"},
    {"pA", 1e-12, "A"}, {"fA", 1e-15, "A"},
};

bool containsIgnoreCase(const std::string& text, const std::string& part) {
  auto it = std::search(text.begin(), text.end(), part.begin(), part.end(), [](char a, char b) {
    return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
  });
  return it != text.end();
}

} // namespace

void ParseUnit(const std::string& text, int decimals) {
  UnitValue = 0.0;
  UnitNumberText.clear();
  UnitSuffix.clear();
  UnitBase.clear();
  double multiplier = 1.0;
  for (const UnitRow& u : kUnits) {
    if (containsIgnoreCase(text, u.suffix)) {
      multiplier = u.multiplier;
      UnitSuffix = u.suffix;
      UnitBase = u.base;
    }
  }
  // Only the leading decimal number counts; ParseDouble's whole-value
  // "Infinity"/"NaN" forms carry no unit and give 0 here.
  double number = ParseDouble(text);
  if (!std::isfinite(number)) number = 0.0;
  UnitValue = number * multiplier;
  UnitNumberText = FormatFixed(number, decimals);
}

void StripTrailingZeros(const std::string& text) {
  const size_t point = text.find('.');
  if (point == std::string::npos) {
    TrimmedNumberText = text;
    return;
  }
  size_t end = text.size();
  while (end > point + 1 && text[end - 1] == '0') --end;
  if (end == point + 1) end = point;
  TrimmedNumberText = text.substr(0, end);
}
