// The number texts of plan fields: the whole-number and decimal readings and
// the float text form, in any locale.
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <limits>
#include <string>

#include "signature_analyser/plans/plans.h"

namespace {

// Blanks and tabs before the number are skipped, but a line feed is not: "\n5" reads as 0. A sign
// counts only directly before a digit, so "- 7" gives 0, and a number too long for int64_t stops
// at the nearest limit instead of wrapping.
TEST(OrmTextForms, LeadingInteger) {
  const struct {
    const char* text;
    int64_t value;
  } cases[] = {
      {"12.7", 12},       {"?", 0},         {"", 0},          {"-27575", -27575}, {"  \t42x", 42},
      {"+7", 7},          {"- 7", 0},       {"1e3", 1},       {"0x1F", 0},        {"$FF", 0},
      {"%101", 0},        {"\n5", 0},       {"  -0", 0},      {"64", 64},
      {"123456789012345678901234567890", std::numeric_limits<int64_t>::max()},
      {"-123456789012345678901234567890", std::numeric_limits<int64_t>::min()},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ORM_LeadingInteger(c.text), c.value) << '"' << c.text << '"';
  }
}

// The reading takes the longest start that forms a decimal number: "1e" has no exponent digits and
// reads as 1. Words and hexadecimal get no special reading, and a result beyond the double range
// becomes 0 rather than infinity.
TEST(OrmTextForms, DecimalValueIsAlwaysFinite) {
  const struct {
    const char* text;
    double value;
  } cases[] = {
      {" -0.25V", -0.25}, {"1.5", 1.5},     {".5", 0.5},       {"5.", 5.0},     {"2.5e-3", 0.0025},
      {"1e", 1.0},        {"1,5", 1.0},     {"\t+3", 3.0},     {"", 0.0},       {"abc", 0.0},
      {"NaN", 0.0},       {"+Infinity", 0.0}, {"-Infinity", 0.0}, {"inf", 0.0}, {"0x10", 0.0},
      {"1e999", 0.0},     {"-1e999", 0.0},  {"1e-999", 0.0},   {"0.1000000015", 0.1000000015},
  };
  for (const auto& c : cases) {
    const double v = ORM_DecimalValue(c.text);
    EXPECT_TRUE(std::isfinite(v)) << c.text;
    EXPECT_DOUBLE_EQ(v, c.value) << '"' << c.text << '"';
  }
  // As a float: beyond the float range gives 0 too; the text form reads back
  // as the same float.
  EXPECT_EQ(ORM_FloatValue("1e39"), 0.0f);
  EXPECT_EQ(ORM_FloatValue("-1e39"), 0.0f);
  // 3e38 still lies under the largest float, about 3.4e38, while 1e39 fits a double but not a
  // float.
  EXPECT_EQ(ORM_FloatValue("3e38"), 3e38f);
  EXPECT_EQ(ORM_FloatValue("0.1000000015"), 0.1f);
  EXPECT_EQ(ORM_FloatValue("0.1"), 0.1f);
}

// The expected texts have at most ten decimals with trailing zeros dropped, so 1e-12 rounds to
// "0", and a result of zero loses its minus sign.
TEST(OrmTextForms, FloatTextForm) {
  const struct {
    float value;
    const char* text;
  } cases[] = {
      {0.5f, "0.5"},
      {2.0f, "2"},
      {0.0f, "0"},
      {-0.0f, "0"},
      {0.1f, "0.1000000015"},
      {-1e-12f, "0"},
      {1e-12f, "0"},
      {-0.25f, "-0.25"},
      {1.0f / 3.0f, "0.3333333433"},
      {-12.75f, "-12.75"},
      {64.0f, "64"},
      {1e10f, "10000000000"},
      {std::numeric_limits<float>::quiet_NaN(), "NaN"},
      {std::numeric_limits<float>::infinity(), "+Infinity"},
      {-std::numeric_limits<float>::infinity(), "-Infinity"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ORM_FloatText(c.value), c.text) << c.value;
  }
}

TEST(OrmTextForms, SameInADecimalCommaLocale) {
  const char* old = std::setlocale(LC_ALL, nullptr);
  // Copied because a later setlocale may overwrite the string it returned.
  const std::string saved = old ? old : "C";
  std::setlocale(LC_ALL, "de_DE.UTF-8"); // stays "C" where the locale is missing
  const std::string text = ORM_FloatText(-0.25f);
  const double value = ORM_DecimalValue("1.5");
  // The locale belongs to the whole process, so it is put back before anything is checked.
  std::setlocale(LC_ALL, saved.c_str());
  EXPECT_EQ(text, "-0.25");
  EXPECT_EQ(value, 1.5);
}

} // namespace
