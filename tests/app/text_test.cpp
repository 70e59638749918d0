// Unit values, trailing zeros and line reading.
#include <gtest/gtest.h>

#include <cfloat>
#include <clocale>
#include <cmath>
#include <fstream>
#include <limits>
#include <locale>

#include "app/resources/text.h"

using namespace std::string_literals;

namespace {

// ParseUnit returns its results through the Unit globals, so they are read straight after each
// call. The suffix is matched in any case but reported in the table's spelling: "1kv" gives "KV"
// and 1 x 1000 = 1000.
TEST(ParseUnitTest, LastSuffixFoundSetsTheUnit) {
  const struct {
    const char* text;
    double value;
    const char* suffix;
    const char* base;
    // The number before its suffix scales it: "10mV" keeps "10.000000" here while the value is
    // 0.01.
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
  // The first text is already beyond a double; the second fits one and overflows only when
  // multiplied by 1000. Both are held at the largest finite double, with the sign kept.
  ParseUnit("1e999KV", 6); // the value stays a number
  EXPECT_EQ(UnitValue, DBL_MAX);
  ParseUnit("-1e308KA", 6);
  EXPECT_EQ(UnitValue, -DBL_MAX);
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
  // Only the end of the text is looked at, so an exponent loses its zero too: "1.000e10" becomes
  // "1.000e1". Without a point nothing is dropped, and "100" stays whole.
  for (const auto& c : cases) {
    StripTrailingZeros(c.in);
    EXPECT_EQ(TrimmedNumberText, c.out) << '"' << c.in << '"';
    // Both names refer to one string, so a call changes what either of them reads.
    EXPECT_EQ(&StrippedText, &TrimmedNumberText);
  }
}

TEST(FormatNumberRunsTest, RunsOfThreeOrMoreBecomeARange) {
  EXPECT_EQ(FormatNumberRuns({5}), "5");
  EXPECT_EQ(FormatNumberRuns({3, 4, 17, 18, 19, 42}), "3, 4, 17-19, 42");
  EXPECT_EQ(FormatNumberRuns({}), "");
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
  // CR LF counts as one line end only in that order, so "\n\r" gives two empty lines. A final line
  // end does not open a further line.
  for (const auto& c : cases) {
    std::ofstream("f.txt", std::ios::binary | std::ios::trunc) << c.data;
    // The old entry proves that the result replaces the vector's contents, which holds for a
    // missing file as well.
    std::vector<std::string> lines{"stale"};
    EXPECT_TRUE(ReadTextLines("f.txt", lines));
    EXPECT_EQ(lines, c.lines) << '"' << c.data << '"';
  }
  std::vector<std::string> lines{"stale"};
  EXPECT_FALSE(ReadTextLines("missing.txt", lines));
  EXPECT_TRUE(lines.empty());
}

} // namespace
