// The locale-independent number parser and formatters.
#include "app/resources/numbers.h"

#include <algorithm>
#include <cctype>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

namespace {

// Line ends do not count as blanks, so ParseNumber refuses a number followed by one.
bool isBlank(char c) { return c == ' ' || c == '\t'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

std::size_t skipBlanks(std::string_view text, std::size_t i) {
  while (i < text.size() && isBlank(text[i])) {
    ++i;
  }
  return i;
}

// One number read from text[start..]: where it ends, its value, and whether
// it lies beyond the range of a double (value then 0).
struct Scan {
  bool found = false;
  // First character after the number; it has meaning when found is true.
  std::size_t end = 0;
  // Magnitude without the sign, which signedValue applies later.
  double value = 0;
  bool overflow = false;
  // Set as soon as a minus is read, so a lone "-" leaves it true with found false.
  bool negative = false;
};

// Works in three stages: it marks the digit ranges and the exponent, estimates the decimal order
// to settle extreme values early, then converts a rebuilt copy with from_chars. Blanks are the
// caller's job, before and after. Too large sets overflow; too small leaves value 0, still found.
Scan scanNumber(std::string_view text, std::size_t i) {
  Scan s;
  const std::size_t n = text.size();
  if (i < n && (text[i] == '+' || text[i] == '-')) {
    s.negative = text[i] == '-';
    ++i;
  }
  const std::size_t intStart = i;
  while (i < n && isDigit(text[i])) {
    ++i;
  }
  const std::size_t intEnd = i;
  std::size_t fracStart = i;
  std::size_t fracEnd = i;
  if (i < n && text[i] == '.') {
    fracStart = fracEnd = ++i;
    while (fracEnd < n && isDigit(text[fracEnd])) {
      ++fracEnd;
    }
    i = fracEnd;
  }
  if (intEnd == intStart && fracEnd == fracStart) {
    return s; // no digit: "", "-", ".", "inf", "nan"
  }
  s.found = true;
  // The exponent, held within bounds that no digit count can bring back
  // into range.
  int64_t exponent = 0;
  if (i < n && (text[i] == 'e' || text[i] == 'E')) {
    // j looks ahead while i stays before the letter, and i moves on when a digit turns up. "1e"
    // and "5e+V" therefore end before the "e", which ParseNumber then sees as leftover text and
    // refuses.
    std::size_t j = i + 1;
    bool expNegative = false;
    if (j < n && (text[j] == '+' || text[j] == '-')) {
      expNegative = text[j] == '-';
      ++j;
    }
    if (j < n && isDigit(text[j])) {
      for (; j < n && isDigit(text[j]); ++j) {
        // The cap also keeps the product from overflowing int64_t, however many exponent digits
        // follow.
        exponent = std::min<int64_t>(exponent * 10 + (text[j] - '0'), 100000000);
      }
      exponent = expNegative ? -exponent : exponent;
      i = j;
    }
  }
  s.end = i;
  // Decimal order of the first significant digit: far outside the range of
  // a double the answer is known without converting.
  const std::string_view intDigits = text.substr(intStart, intEnd - intStart);
  const std::string_view fracDigits = text.substr(fracStart, fracEnd - fracStart);
  int64_t order = 0;
  // The order is the power of ten of the first nonzero digit: "1234e5" gives 4 - 0 - 1 + 5 = 8,
  // and "0.00012" has q = 3 in its fraction, giving -4. Leading zeros thus do not inflate it.
  if (std::size_t p = intDigits.find_first_not_of('0'); p != std::string_view::npos) {
    order = static_cast<int64_t>(intDigits.size() - p - 1) + exponent;
  } else if (std::size_t q = fracDigits.find_first_not_of('0'); q != std::string_view::npos) {
    order = -static_cast<int64_t>(q + 1) + exponent;
  } else {
    return s; // all zeros
  }
  // Doubles reach from about 1e-324 to 1e308, so 400 leaves a margin on both sides; orders in
  // between are left to from_chars.
  if (order > 400) {
    s.overflow = true;
    return s;
  }
  if (order < -400) {
    return s;
  }
  // Rebuilt in one shape with digits on both sides of the point: ".5e3" becomes "0.5e3" and "5."
  // becomes "5.0e0". The sign is left out, since from_chars accepts no leading "+".
  std::string normal;
  normal.reserve(intDigits.size() + fracDigits.size() + 24);
  normal.append(intDigits.empty() ? std::string_view("0") : intDigits);
  normal += '.';
  normal.append(fracDigits.empty() ? std::string_view("0") : fracDigits);
  normal += 'e';
  normal += std::to_string(exponent);
  double value = 0;
  const auto r = std::from_chars(normal.data(), normal.data() + normal.size(), value,
                                 std::chars_format::general);
  // from_chars reports too large and too small with the same code, so the order tells them apart:
  // "1e309" has order 309 and overflows, "1e-330" has order -330 and stays 0.
  if (r.ec == std::errc::result_out_of_range) {
    s.overflow = order > 0;
    return s;
  }
  if (r.ec != std::errc() || !std::isfinite(value)) {
    s.overflow = r.ec == std::errc() && std::isinf(value);
    return s;
  }
  s.value = value;
  return s;
}

// The signed result of a scan; beyond range: `big` with the number's sign.
double signedValue(const Scan& s, double big) {
  const double magnitude = s.overflow ? big : s.value;
  if (magnitude == 0) {
    return 0.0; // no "-0"
  }
  return s.negative ? -magnitude : magnitude;
}

bool equalsIgnoreCase(std::string_view a, std::string_view b) {
  // The casts matter: tolower is undefined for negative char values other than EOF.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

int digitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  // Larger than any base used here, so readDigits stops at the character.
  return 99;
}

// Digits of `base` from text[i..], saturating at the limit of the sign.
std::optional<int64_t> readDigits(std::string_view text, std::size_t i, bool negative, int base) {
  // A negative number may reach 2^63, one more than the positive maximum.
  const uint64_t limit = negative ? uint64_t(std::numeric_limits<int64_t>::max()) + 1
                                  : uint64_t(std::numeric_limits<int64_t>::max());
  uint64_t magnitude = 0;
  const std::size_t first = i;
  for (; i < text.size(); ++i) {
    const int d = digitValue(text[i]);
    if (d >= base) {
      break;
    }
    // Tests before multiplying, so the sum cannot pass the limit. For positive decimals,
    // 922337203685477580 followed by 7 still fits, while 8 saturates. Once at the limit, further
    // digits keep it there but are still consumed.
    if (magnitude > (limit - uint64_t(d)) / uint64_t(base)) {
      magnitude = limit;
    } else {
      magnitude = magnitude * uint64_t(base) + uint64_t(d);
    }
  }
  if (i == first) {
    return std::nullopt;
  }
  if (!negative) {
    return int64_t(magnitude);
  }
  // 2^63 does not fit in int64_t as a positive number, so the minimum is returned directly instead
  // of being negated.
  return magnitude == limit ? std::numeric_limits<int64_t>::min() : -int64_t(magnitude);
}

} // namespace

std::optional<double> ParseNumber(std::string_view text) {
  const Scan s = scanNumber(text, skipBlanks(text, 0));
  // Overflow is refused but underflow is not: "1e999" gives no value, "1e-999" gives 0.
  if (!s.found || s.overflow || skipBlanks(text, s.end) != text.size()) {
    return std::nullopt;
  }
  return signedValue(s, 0);
}

std::optional<double> ParseLeadingNumber(std::string_view text) {
  const Scan s = scanNumber(text, skipBlanks(text, 0));
  if (!s.found) {
    return std::nullopt;
  }
  return signedValue(s, DBL_MAX);
}

std::optional<int64_t> ParseLeadingInteger(std::string_view text) {
  std::size_t i = skipBlanks(text, 0);
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i++] == '-';
  }
  return readDigits(text, i, negative, 10);
}

int64_t ParseInteger(const std::string& text) {
  std::size_t i = skipBlanks(text, 0);
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i++] == '-';
  }
  int base = 10;
  // The prefix comes after the sign, so "-$FF" gives -255. A prefix with no digit behind it ends
  // as 0.
  if (i < text.size() && text[i] == '$') {
    base = 16;
    ++i;
  } else if (i < text.size() && text[i] == '%') {
    base = 2;
    ++i;
  }
  return readDigits(text, i, negative, base).value_or(0);
}

double ParseDouble(const std::string& text) {
  // These are the words FormatFixed writes for such values, so they read back. The comparison
  // takes the whole text; with a blank in front, the word gives 0.
  if (equalsIgnoreCase(text, "+Infinity")) return std::numeric_limits<double>::infinity();
  if (equalsIgnoreCase(text, "-Infinity")) return -std::numeric_limits<double>::infinity();
  if (equalsIgnoreCase(text, "NaN")) return std::numeric_limits<double>::quiet_NaN();
  const Scan s = scanNumber(text, skipBlanks(text, 0));
  // The settings file keeps infinities: a stored value beyond range is one.
  return s.found ? signedValue(s, std::numeric_limits<double>::infinity()) : 0.0;
}

std::string FormatFixed(double value, int decimals) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "+Infinity" : "-Infinity";
  decimals = std::clamp(decimals, 0, 1000);
  // The largest double has 309 digits before the point, so 330 leaves space for them, the sign and
  // the point; decimals adds the rest.
  std::string out(std::size_t(330 + decimals), '\0');
  const auto r = std::to_chars(out.data(), out.data() + out.size(), value, std::chars_format::fixed, decimals);
  out.resize(std::size_t(r.ptr - out.data()));
  // A value that rounds to zero is written without a sign.
  if (!out.empty() && out[0] == '-' && out.find_first_not_of("-0.") == std::string::npos) out.erase(0, 1);
  return out;
}

std::string FormatFixedTrimmed(double value, int maxDecimals) {
  std::string out = FormatFixed(value, maxDecimals);
  // Without a point the zeros are part of the integer: "100" must not become "1". With one, the
  // point itself stops the loop.
  if (!std::isfinite(value) || out.find('.') == std::string::npos) return out;
  while (out.back() == '0') out.pop_back();
  if (out.back() == '.') out.pop_back();
  return out;
}

std::string FormatShortestFixed(double value) {
  if (!std::isfinite(value)) return FormatFixed(value, 0);
  char buf[400];
  // Negative zero is replaced by plain zero, which keeps "-0" out of the result.
  const auto r = std::to_chars(buf, buf + sizeof buf, value == 0.0 ? 0.0 : value, std::chars_format::fixed);
  return std::string(buf, r.ptr);
}

std::string FormatInteger(int64_t value) {
  char buf[24];
  const auto r = std::to_chars(buf, buf + sizeof buf, value);
  return std::string(buf, r.ptr);
}

std::string FormatHexBytes(std::string_view bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (char c : bytes) {
    // Where char is signed, a byte such as 0xAB would be negative and index outside kDigits; as
    // unsigned it gives 10 and 11, "ab".
    const auto u = static_cast<unsigned char>(c);
    out += kDigits[u >> 4];
    out += kDigits[u & 15];
  }
  return out;
}

std::optional<std::string> ParseHexBytes(std::string_view text) {
  if (text.size() % 2 != 0) return std::nullopt;
  std::string out;
  out.reserve(text.size() / 2);
  for (std::size_t i = 0; i < text.size(); i += 2) {
    unsigned byte = 0;
    const char* end = text.data() + i + 2;
    // Both characters must be consumed. from_chars takes no sign, blank or "0x" for an unsigned
    // value, so each of them stops it short of end.
    if (std::from_chars(text.data() + i, end, byte, 16).ptr != end) return std::nullopt;
    out += static_cast<char>(byte);
  }
  return out;
}
