// The locale-independent number parser and formatters.
#include <gtest/gtest.h>

#include <cfloat>
#include <clocale>
#include <cmath>
#include <limits>
#include <locale>
#include <optional>

#include "app/resources/numbers.h"
#include "app/resources/text.h"

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr std::nullopt_t kNone = std::nullopt;

// The three readings of one text: the whole text strictly, the number at its
// start, and the whole number at its start.
TEST(NumberParser, StrictLeadingAndIntegerReadings) {
  // An empty optional means that no number was read, which is different from reading 0. The
  // integer reading stops at the first character that is not a digit, so "1e3" gives 1000, 1000
  // and 1, while ".5" has no integer at all. Out of range, the strict reading refuses, the leading
  // one stops at DBL_MAX and the integer one at the int64 limits.
  const struct {
    std::string text;
    std::optional<double> whole;
    std::optional<double> leading;
    std::optional<int64_t> integer;
  } cases[] = {
      {"1e3", 1000, 1000, 1},
      {" 12abc", kNone, 12, 12},
      {"-0", 0, 0, 0},
      {"inf", kNone, kNone, kNone},
      {"-Infinity", kNone, kNone, kNone},
      {"nan", kNone, kNone, kNone},
      {"0x10", kNone, 0, 0},
      {"0x1p3", kNone, 0, 0},
      {"$FF", kNone, kNone, kNone},
      {"%101", kNone, kNone, kNone},
      {"1,5", kNone, 1, 1},
      {"", kNone, kNone, kNone},
      {" \t", kNone, kNone, kNone},
      {"99999999999999999999", 1e20, 1e20, INT64_MAX},
      {"-99999999999999999999", -1e20, -1e20, INT64_MIN},
      {"-9223372036854775808", -9223372036854775808.0, -9223372036854775808.0, INT64_MIN},
      {"\t+2.5V", kNone, 2.5, 2},
      {" -0.25 ", -0.25, -0.25, 0},
      {".5", 0.5, 0.5, kNone},
      {"5.", 5, 5, 5},
      {".", kNone, kNone, kNone},
      {"-", kNone, kNone, kNone},
      {"1e", kNone, 1, 1},
      {"1e+", kNone, 1, 1},
      {"2.5E-3", 0.0025, 0.0025, 2},
      {"1e999", kNone, DBL_MAX, 1},
      {"-1e999", kNone, -DBL_MAX, -1},
      {"1e-999", 0, 0, 1},
      {"0e99999999999999999999", 0, 0, 0},
      {"1 2", kNone, 1, 1},
      {"\n5", kNone, kNone, kNone}, // only blanks and tabs lead
      {std::string(400, '9'), kNone, DBL_MAX, INT64_MAX},
      {"0." + std::string(400, '9'), 1.0, 1.0, 0},
      {"0." + std::string(5000, '0') + "1", 0, 0, 0},
  };
  for (const auto& c : cases) {
    // Some texts run to thousands of digits, so the trace shows the first 40 characters.
    SCOPED_TRACE('"' + c.text.substr(0, 40) + '"');
    EXPECT_EQ(ParseNumber(c.text), c.whole);
    EXPECT_EQ(ParseLeadingNumber(c.text), c.leading);
    EXPECT_EQ(ParseLeadingInteger(c.text), c.integer);
  }
  // A zero has no sign: "-0" never comes back as "-0".
  EXPECT_FALSE(std::signbit(*ParseNumber("-0")));
  EXPECT_FALSE(std::signbit(*ParseLeadingNumber("-0.0e5")));
}

// Unlike ParseLeadingInteger this returns a plain number, so "abc" and "0" both give 0 and a
// caller cannot tell them apart. The sign comes before the base prefix: "-$10" is hexadecimal 10,
// 16, negated to -16. Values beyond int64 stop at its limits in each base.
TEST(ParseIntegerTest, LeadingIntegerInEveryBaseSaturating) {
  const struct {
    const char* text;
    int64_t value;
  } cases[] = {
      {"$FF", 255},
      {"$ff", 255},
      {"%101", 5},
      {" -7x", -7},
      {"\t+12", 12},
      {"-$10", -16},
      {"12.7", 12},
      {"1531", 1531},
      {"abc", 0},
      {"", 0},
      {"-", 0},
      {"$", 0},
      {"%2", 0},
      {"- 5", 0},
      {"9223372036854775807", INT64_MAX},
      {"9223372036854775808", INT64_MAX},
      {"99999999999999999999999999999999", INT64_MAX},
      {"-9223372036854775808", INT64_MIN},
      {"-99999999999999999999999999999999", INT64_MIN},
      {"$FFFFFFFFFFFFFFFFFFFF", INT64_MAX},
      {"%11111111111111111111111111111111111111111111111111111111111111111111", INT64_MAX},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseInteger(c.text), c.value) << '"' << c.text << '"';
}

// Differs from ParseLeadingNumber at the edges: text without a number gives 0, and overflow gives
// an infinity instead of DBL_MAX. The infinity words need their sign and must be the whole text,
// in upper or lower case.
TEST(ParseDoubleTest, LeadingDecimalAndWholeSpecialValues) {
  const struct {
    const char* text;
    double value;
  } cases[] = {
      {" -0.25V", -0.25},
      {"0.1", 0.1},
      {"0.100000000000000006", 0.1},
      {"1e3", 1000},
      {"2.5E-3x", 0.0025},
      {"1e", 1},
      {"1e+", 1},
      {".5", 0.5},
      {"5.", 5},
      {"+7", 7},
      {"\t 3", 3},
      {"1,5", 1},
      {"abc", 0},
      {"", 0},
      {".", 0},
      {"-", 0},
      {"+Infinity", kInf},
      {"-INFINITY", -kInf},
      {"+infinity", kInf},
      {"Infinity", 0},   // not one of the whole values: no number
      {"+Infinity x", 0}, // only the whole value counts
      {"1e999", kInf},
      {"-1e999", -kInf},
      {"1e-999", 0},
      {"1e99999999999999999999", kInf},
      {"0e99999999999999999999", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseDouble(c.text), c.value) << '"' << c.text << '"';
  // NaN is unequal even to itself, so it cannot be a row of the table.
  EXPECT_TRUE(std::isnan(ParseDouble("NaN")));
  EXPECT_TRUE(std::isnan(ParseDouble("nan")));
  // 17 digits and 292 zeros make the 309 digits of the largest double, which must still read as
  // finite. The next line, with 9 as the 17th digit, lies past the halfway point to 2^1024 and so
  // rounds to infinity.
  EXPECT_EQ(ParseDouble("17976931348623157" + std::string(292, '0') + ".0"), 1.7976931348623157e308);
  EXPECT_EQ(ParseDouble("17976931348623159" + std::string(292, '0')), kInf);
  EXPECT_EQ(ParseDouble(std::string(5000, '9')), kInf);
  // Far below the smallest double, so the result is 0 even though a digit other than zero is
  // present.
  EXPECT_EQ(ParseDouble("0." + std::string(5000, '0') + "1"), 0.0);
}

TEST(FormatFixedTest, ExactBinaryValueRounded) {
  const struct {
    double value;
    int decimals;
    const char* text;
  } cases[] = {
      {0.1, 18, "0.100000000000000006"},
      {0.0, 18, "0.000000000000000000"},
      {-0.0, 3, "0.000"},
      {-1e-30, 18, "0.000000000000000000"},
      {2.5, 0, "2"},
      {3.5, 0, "4"},
      {-1.25, 1, "-1.2"},
      {0.125, 2, "0.12"},
      {1e20, 2, "100000000000000000000.00"},
      {-7.0, 6, "-7.000000"},
      {kInf, 18, "+Infinity"},
      {-kInf, 18, "-Infinity"},
      {std::numeric_limits<double>::quiet_NaN(), 18, "NaN"},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatFixed(c.value, c.decimals), c.text) << c.value;
  // 309 digits before the point, then the point and 18 decimals: nothing is cut off, however long
  // the number.
  EXPECT_EQ(FormatFixed(1.7976931348623157e308, 18).size(), 309u + 19u);
  // The magnitude of INT64_MIN does not fit in int64_t, so a formatter that simply negates the
  // value would overflow here.
  EXPECT_EQ(FormatInteger(INT64_MIN), "-9223372036854775808");
  EXPECT_EQ(FormatInteger(-7), "-7");
  EXPECT_EQ(FormatInteger(0), "0");
}

struct CommaPunct : std::numpunct<char> {
  char do_decimal_point() const override { return ','; }
};

TEST(NumbersTest, DecimalCommaLocaleChangesNothing) {
  // Results are collected in locals while the foreign locale is active and checked only after the
  // restore, so the checks themselves run under the usual locale.
  const std::locale before = std::locale::global(std::locale(std::locale::classic(), new CommaPunct));
  const std::string cBefore = std::setlocale(LC_ALL, nullptr);
  std::setlocale(LC_ALL, "de_DE.UTF-8"); // when installed
  const double parsed = ParseDouble("1.5");
  const std::optional<double> strict = ParseNumber("1.5");
  const std::optional<double> comma = ParseNumber("1,5");
  const std::string formatted = FormatFixed(1.5, 2);
  // The result arrives in the shared UnitNumberText, so it is copied right after the call. The
  // comma ends the number: 2 is read, the 5 is dropped, and the text has a point and three
  // decimals.
  ParseUnit("2,5mV", 3);
  const std::string unitText = UnitNumberText;
  std::setlocale(LC_ALL, cBefore.c_str());
  std::locale::global(before);
  EXPECT_EQ(parsed, 1.5);
  EXPECT_EQ(strict, 1.5);
  EXPECT_EQ(comma, std::nullopt);
  EXPECT_EQ(formatted, "1.50");
  EXPECT_EQ(unitText, "2.000");
}

// Every byte value goes out as two lowercase digits and comes back; only
// whole pairs of hexadecimal digits read.
TEST(HexBytesTest, RoundTripAndStrictReading) {
  std::string all;
  // The counter is an int because an unsigned char could never reach 256. The first byte is zero,
  // so the text must be handled by its length and not as a C string.
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  EXPECT_EQ(FormatHexBytes(std::string("\x01\xAB", 2)), "01ab");
  EXPECT_EQ(ParseHexBytes(FormatHexBytes(all)), all);
  EXPECT_EQ(ParseHexBytes("01AbfF"), std::string("\x01\xab\xff", 3));
  // No pairs at all is valid input: the result holds an empty string and is not nullopt.
  EXPECT_EQ(ParseHexBytes(""), std::string());
  // Odd lengths fail, and so do signs, blanks and the 0x prefix, which strtol would accept: "+1"
  // has an even length but is still no pair of digits.
  for (const char* bad : {"0", "0g", "+1", "-1", " 1", "1 ", "0x10", "abc"}) {
    EXPECT_EQ(ParseHexBytes(bad), std::nullopt) << bad;
  }
}

} // namespace
