// The calibration window's number rules: Set codes, stability class, I = V/R
// and the values-in-use format.
#include <gtest/gtest.h>

#include <cfloat>
#include <clocale>
#include <cmath>

#include "picoammeter/calibration/calibration.h"
#include "picoammeter/meter/jot.h"

namespace {

// The code is the pair's midpoint plus volts times (pos - neg) / 80: for 60000/5000 at 20 V that
// is 32500 + 20 * 687.5 = 46250.
TEST(CalNumbers, SetRuleRoundsInDoublePrecisionHalvesToEven) {
  struct Case {
    int pos, neg;
    float volts;
    int code;
  } cases[] = {{60000, 5000, 20, 46250},   {60000, 5000, -20, 18750}, {60000, 5000, 2, 33875},
               {60000, 5000, -2, 31125},   {60000, 5000, 0.2f, 32638}, {60000, 5000, -0.2f, 32362},
               {65535, 0, 0, 32768},       {20000, 10000, 0, 15000},
               // slope 124.825 is 124.82499695 as a float: 16503.49994 in double
               // precision (16503.5 and so 16504 when the sum is a float too).
               {19000, 9014, 20, 16503}};
  for (const auto& c : cases) {
    EXPECT_EQ(JOT_DacCodeFor(c.pos, c.neg, c.volts), c.code) << c.pos << " " << c.neg << " " << c.volts;
  }
}

// Both limits are inclusive and apply to the magnitude. Either value alone can fail the class: a
// zero mean does not excuse 0.0500001 percent.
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

// The last argument picks the scale of the quotient: as it is for 1, times 1000 for 6 and times
// 1e6 for 8, so 0.2 / 1000 gives 200.
TEST(CalNumbers, CurrentFromVoltageAndResistance) {
  EXPECT_EQ(JOT_CurrentText(20, 10, 1), "2.00000");
  EXPECT_EQ(JOT_CurrentText(0.2, 1000, 8), "200.00000");
  EXPECT_EQ(JOT_CurrentText(-20, 1000, 6), "-20.00000");
  EXPECT_EQ(JOT_CurrentText(0, 10, 1), "0.00000");
  EXPECT_EQ(JOT_CurrentText(20, 0, 1), "") << "R = 0 gives no number";
  EXPECT_EQ(JOT_CurrentText(0, 0, 1), "");
}

// Values carry at most ten decimals with trailing zeros removed. 4e-11 therefore rounds to zero,
// and its negative must lose the sign as well.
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
  // 1e303 has 304 digits before the decimal point, and no fraction is left after trimming.
  EXPECT_EQ(JOT_FormatCalValue(1e300 * 1e3).size(), 304u); // no fixed buffer to overrun
}

TEST(CalNumbers, DecimalCommaLocaleChangesNothing) {
  const char* old = std::setlocale(LC_NUMERIC, nullptr);
  // Copied into a string because a later setlocale call may overwrite the buffer it returned.
  const std::string saved = old ? old : "C";
  if (std::setlocale(LC_NUMERIC, "de_DE.UTF-8") == nullptr &&
      std::setlocale(LC_NUMERIC, "fr_FR.UTF-8") == nullptr) {
    // Skipping here needs no restore, since a failed setlocale leaves the locale unchanged.
    GTEST_SKIP() << "no decimal-comma locale installed";
  }
  EXPECT_EQ(JOT_CurrentText(20, 10, 1), "2.00000");
  EXPECT_EQ(JOT_FormatCalValue(1.5), "1.5");
  std::setlocale(LC_NUMERIC, saved.c_str());
}

} // namespace
