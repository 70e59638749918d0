// Locale-independent numbers, unit values, trailing zeros and line reading.
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <fstream>
#include <limits>
#include <locale>

#include "app/resources/text.h"

using namespace std::string_literals;

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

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
  EXPECT_TRUE(std::isnan(ParseDouble("NaN")));
  EXPECT_TRUE(std::isnan(ParseDouble("nan")));
  EXPECT_EQ(ParseDouble("17976931348623157" + std::string(292, '0') + ".0"), 1.7976931348623157e308);
  EXPECT_EQ(ParseDouble("17976931348623159" + std::string(292, '0')), kInf);
  EXPECT_EQ(ParseDouble(std::string(5000, '9')), kInf);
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
  EXPECT_EQ(FormatFixed(1.7976931348623157e308, 18).size(), 309u + 19u);
  EXPECT_EQ(FormatInteger(INT64_MIN), "-9223372036854775808");
  EXPECT_EQ(FormatInteger(-7), "-7");
  EXPECT_EQ(FormatInteger(0), "0");
}

struct CommaPunct : std::numpunct<char> {
  char do_decimal_point() const override { return ','; }
};

TEST(NumbersTest, DecimalCommaLocaleChangesNothing) {
  const std::locale before = std::locale::global(std::locale(std::locale::classic(), new CommaPunct));
  const std::string cBefore = std::setlocale(LC_ALL, nullptr);
  std::setlocale(LC_ALL, "de_DE.UTF-8"); // when installed
  const double parsed = ParseDouble("1.5");
  const std::string formatted = FormatFixed(1.5, 2);
  ParseUnit("2,5mV", 3);
  const std::string unitText = UnitNumberText;
  std::setlocale(LC_ALL, cBefore.c_str());
  std::locale::global(before);
  EXPECT_EQ(parsed, 1.5);
  EXPECT_EQ(formatted, "1.50");
  EXPECT_EQ(unitText, "2.000");
}

TEST(ParseUnitTest, LastSuffixFoundSetsTheUnit) {
  const struct {
    const char* text;
    double value;
    const char* suffix;
    const char* base;
    const char* number;
  } cases[] = {
      {"10mV", 0.01, "mV", "V", "10.000000"},
      {"2.5uA", 0.0000025, "uA", "A", "2.500000"},
      {"5", 5, "", "", "5.000000"},
      {"1kv", 1000, "KV", "V", "1.000000"},
      {"3MV", 0.003, "mV", "V", "3.000000"}, // case is ignored
      {" -4nV", -4e-9, "nV", "V", "-4.000000"},
      {"7pA", 7e-12, "pA", "A", "7.000000"},
      {"9fV", 9e-15, "fV", "V", "9.000000"},
      {"1mV2A", 1, "A", "A", "1.000000"}, // the ampere row is tested last
      {"xyz", 0, "", "", "0.000000"},
      {"abc", 0, "A", "A", "0.000000"}, // the "a" of the word counts
      {"", 0, "", "", "0.000000"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    ParseUnit(c.text, 6);
    EXPECT_DOUBLE_EQ(UnitValue, c.value);
    EXPECT_EQ(UnitSuffix, c.suffix);
    EXPECT_EQ(UnitBase, c.base);
    EXPECT_EQ(UnitNumberText, c.number);
  }
}

TEST(StripTrailingZerosTest, DropsZerosAfterThePointThenThePoint) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"1.2300", "1.23"}, {"10.500", "10.5"}, {"10.000", "10"}, {"100", "100"},
      {"0.0", "0"},       {".", ""},          {"100.0100", "100.01"}, {"", ""},
      {"2.50", "2.5"},    {"1.000e10", "1.000e1"},
  };
  for (const auto& c : cases) {
    StripTrailingZeros(c.in);
    EXPECT_EQ(TrimmedNumberText, c.out) << '"' << c.in << '"';
    EXPECT_EQ(&StrippedText, &TrimmedNumberText);
  }
}

TEST(ReadTextLinesTest, EveryLineEndEndsALine) {
  const struct {
    std::string data;
    std::vector<std::string> lines;
  } cases[] = {
      {"a\rb\nc\r\nd", {"a", "b", "c", "d"}},
      {"a\r\n", {"a"}},
      {"\r\n\r\n", {"", ""}},
      {"\n\r", {"", ""}},
      {"\r\r\n", {"", ""}},
      {"", {}},
      {"\xEF\xBB\xBFkey=1\r\n", {"key=1"}},
      {"x\0y\n"s, {"x\0y"s}},
  };
  for (const auto& c : cases) {
    std::ofstream("f.txt", std::ios::binary | std::ios::trunc) << c.data;
    std::vector<std::string> lines{"stale"};
    EXPECT_TRUE(ReadTextLines("f.txt", lines));
    EXPECT_EQ(lines, c.lines) << '"' << c.data << '"';
  }
  std::vector<std::string> lines{"stale"};
  EXPECT_FALSE(ReadTextLines("missing.txt", lines));
  EXPECT_TRUE(lines.empty());
}

} // namespace
