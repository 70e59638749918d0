// The calibration window's number rules: Set codes, stability class, typed
// numbers, I = V/R and the values-in-use format.
#include <gtest/gtest.h>

#include <cfloat>
#include <clocale>
#include <cmath>

#include "picoammeter/calibration/calibration.h"

namespace {

TEST(CalNumbers, SetRuleRoundsHalvesToEven) {
  struct Case {
    int pos, neg;
    double volts;
    int code;
  } cases[] = {{60000, 5000, 20, 46250},   {60000, 5000, -20, 18750}, {60000, 5000, 2, 33875},
               {60000, 5000, -2, 31125},   {60000, 5000, 0.2, 32638}, {60000, 5000, -0.2, 32362},
               {65535, 0, 0, 32768},       {20000, 10000, 0, 15000}};
  for (const auto& c : cases) {
    EXPECT_EQ(JOT_CalSetCode(c.pos, c.neg, c.volts), c.code) << c.pos << " " << c.volts;
    // The same result in double precision: the float rule hides no surprise.
    const double mid = (c.pos + c.neg) / 2.0, slope = (c.pos - c.neg) / 80.0;
    EXPECT_EQ(static_cast<int>(std::nearbyint(c.volts * slope + mid)), c.code);
  }
}

TEST(CalNumbers, StabilityThresholdsAreStrict) {
  struct Case {
    double pct, mean;
    int stable;
  } cases[] = {{0.05, 0, 1},        {0.0500001, 0, 0}, {-0.05, 0, 1},     {-0.0500001, 0, 0},
               {0, 8380000, 1},     {0, 8380001, 0},   {0, -8380000, 1},  {0, -8380001, 0}};
  for (const auto& c : cases) {
    EXPECT_EQ(JOT_CalStabilityClass(c.pct, c.mean), c.stable) << c.pct << " " << c.mean;
  }
}

TEST(CalNumbers, TypedNumbersAreStrictAndFinite) {
  struct Case {
    const char* text;
    double value;
  } cases[] = {{"20", 20},        {" -0.2", -0.2}, {"+2.5V", 2.5},  {"1e3", 1000},
               {"1e", 1},         {".5", 0.5},     {"", 0},         {"abc", 0},
               {"inf", 0},        {"-Infinity", 0}, {"nan", 0},     {"0x1p3", 0},
               {"1e999", DBL_MAX}, {"-1e999", -DBL_MAX}, {"1e-999", 0},
               {"0,5", 0}};
  for (const auto& c : cases) {
    EXPECT_EQ(JOT_ParseEditNumber(c.text), c.value) << '"' << c.text << '"';
  }
  const std::string digits(400, '9');
  EXPECT_EQ(JOT_ParseEditNumber(digits), DBL_MAX);
  EXPECT_EQ(JOT_ParseEditNumber("0." + digits), 1.0);
}

TEST(CalNumbers, CurrentFromVoltageAndResistance) {
  EXPECT_EQ(JOT_CurrentText(20, 10, 1), "2.00000");
  EXPECT_EQ(JOT_CurrentText(0.2, 1000, 8), "200.00000");
  EXPECT_EQ(JOT_CurrentText(-20, 1000, 6), "-20.00000");
  EXPECT_EQ(JOT_CurrentText(0, 10, 1), "0.00000");
  EXPECT_EQ(JOT_CurrentText(20, 0, 1), "") << "R = 0 gives no number";
  EXPECT_EQ(JOT_CurrentText(0, 0, 1), "");
  EXPECT_EQ(JOT_ParseEditNumber(JOT_CurrentText(20, 0, 3)), 0.0);
}

TEST(CalNumbers, ValuesInUseFormat) {
  struct Case {
    double value;
    const char* text;
  } cases[] = {{0.002 * 1e3, "2"},
               {-2.5e-10 * 1e12, "-250"},
               {1.23456789012e-3 * 1e3, "1.2345678901"},
               {4e-11, "0"},
               {-4e-11, "0"},
               {INFINITY, "inf"},
               {NAN, "nan"}};
  for (const auto& c : cases) {
    EXPECT_EQ(JOT_FormatCalValue(c.value), c.text) << c.value;
  }
  EXPECT_EQ(JOT_FormatCalValue(1e300 * 1e3).size(), 304u); // no fixed buffer to overrun
}

TEST(CalNumbers, DecimalCommaLocaleChangesNothing) {
  const char* old = std::setlocale(LC_NUMERIC, nullptr);
  const std::string saved = old ? old : "C";
  if (std::setlocale(LC_NUMERIC, "de_DE.UTF-8") == nullptr &&
      std::setlocale(LC_NUMERIC, "fr_FR.UTF-8") == nullptr) {
    GTEST_SKIP() << "no decimal-comma locale installed";
  }
  EXPECT_EQ(JOT_ParseEditNumber("0.2"), 0.2);
  EXPECT_EQ(JOT_CurrentText(20, 10, 1), "2.00000");
  EXPECT_EQ(JOT_FormatCalValue(1.5), "1.5");
  std::setlocale(LC_NUMERIC, saved.c_str());
}

} // namespace
