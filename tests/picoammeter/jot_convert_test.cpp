// Sample conversion and the pure conversions of the picoammeter.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "picoammeter/jot_fixture.h"

namespace {

TEST(JotConvert, SignExtensionAndCalibrationLine) {
  EXPECT_EQ(JOT_SignExtend24(0x7FFFFF), 8388607);
  EXPECT_EQ(JOT_SignExtend24(0x800000), -8388608);
  EXPECT_EQ(JOT_SignExtend24(0xFFFFFF), -1);
  EXPECT_EQ(JOT_SignExtend24(0x1000005), 5); // taken modulo 2^24

  EXPECT_DOUBLE_EQ(JOT_CalibratedCurrent(4000000, 8000000, -8000000, 0.002, -0.002), 0.001);
  EXPECT_DOUBLE_EQ(JOT_CalibratedCurrent(0, 8000000, -8000000, 0.002, -0.002), 0.0);
  // Equal ADC points: the line runs from CurNeg at 0 to CurPos at 1.
  for (int r : {-3, 0, 7}) {
    EXPECT_DOUBLE_EQ(JOT_CalibratedCurrent(r, 5, 5, 0.002, 0.001), 0.001 + r * 0.001);
    EXPECT_EQ(JOT_CalibratedCurrent(r, 0, 0, 0.0, 0.0), 0.0);
  }
}

class JotSample : public jot_test::EngineTest {
protected:
  // Converts one sample with ADC code r on range 1 with a unit line
  // (current = code amperes).
  void Sample(int32_t r) {
    JOT_AdcWord = static_cast<int>(static_cast<uint32_t>(r) & 0xFFFFFF);
    JOT_ProcessSample();
  }
  void SetUp() override {
    EngineTest::SetUp();
    JOT_RangeCal[1] = JOT_RangeCalRecord{1, 0, 1.0, 0.0};
  }
};

TEST_F(JotSample, RollingMeanFillsSlidesAndFollowsTheLength) {
  JOT_Averager = 4;
  const double expected[] = {1, 1.5, 2, 2.5, 3.5, 4.5};
  for (int i = 1; i <= 6; ++i) {
    Sample(i);
    EXPECT_DOUBLE_EQ(JOT_Current, expected[i - 1]) << "sample " << i;
    EXPECT_DOUBLE_EQ(JOT_AdcMean, expected[i - 1]);
  }
  EXPECT_EQ(JOT_AverageFill, 4);
  JOT_Averager = 2; // takes effect on the very next sample
  Sample(7);
  EXPECT_DOUBLE_EQ(JOT_Current, 6.5);
  EXPECT_EQ(JOT_AverageFill, 2);
  JOT_Averager = 0; // clamped, never a division by zero
  Sample(9);
  EXPECT_DOUBLE_EQ(JOT_Current, 9.0);
}

TEST_F(JotSample, RingWrapsAndMeanSpansTheWrap) {
  JOT_Averager = 64;
  for (int i = 0; i < 64; ++i) {
    Sample(i < 63 ? 0 : 100);
  }
  EXPECT_EQ(JOT_RingIndex, 0); // 1..63, then back to 0
  Sample(100);
  EXPECT_EQ(JOT_RingIndex, 1);
  EXPECT_DOUBLE_EQ(JOT_AdcMean, 200.0 / 64); // the two newest, across the wrap
}

TEST_F(JotSample, StabilityPercentAndStatusBits) {
  JOT_Averager = 1;
  Sample(1000);
  Sample(1000);
  EXPECT_DOUBLE_EQ(JOT_StabilityPct, 0.0);
  // A rise of the mean by 83,886.08 counts is one percent.
  JOT_RangeCal[1] = JOT_RangeCalRecord{};
  JOT_PrevAdcMean = -0.08;
  Sample(83886);
  EXPECT_NEAR(JOT_StabilityPct, 1.0, 1e-12);
  EXPECT_DOUBLE_EQ(JOT_PrevAdcMean, 83886.0);
  EXPECT_EQ(JOT_Current, 0.0); // all-zero calibration reads 0 A

  JOT_StatusWord = 0x3000;
  JOT_ProcessSample();
  EXPECT_EQ(JOT_CoefStrobe, 1);
  EXPECT_EQ(JOT_CoefFirst, 1);
  JOT_StatusWord = 0x1FFF;
  JOT_ProcessSample();
  EXPECT_EQ(JOT_CoefStrobe, 1);
  EXPECT_EQ(JOT_CoefFirst, 0);
}

TEST_F(JotSample, SawtoothRampsAndFallsBack) {
  JOT_SawtoothOn = 1;
  Sample(500);
  EXPECT_NEAR(JOT_Current, 2e-10, 1e-22);
  Sample(500);
  EXPECT_NEAR(JOT_Current, 4e-10, 1e-22);
  int steps = 2;
  while (JOT_Current > 0 && steps < 200) {
    Sample(500);
    ++steps;
  }
  EXPECT_EQ(JOT_Current, -1e-8);
  EXPECT_EQ(steps, 51); // the 51st step passes 1.001e-8 and falls back
  EXPECT_DOUBLE_EQ(JOT_AdcMean, 500.0); // the real samples stay in the mean
}

TEST(JotConvert, ResistanceUnitHysteresis) {
  struct Case {
    int from;
    double ohms;
    int to;
  };
  const double inf = std::numeric_limits<double>::infinity();
  const Case cases[] = {
      // " R"
      {0, 1999.999, 0}, {0, 2000, 1}, {0, 999999, 1}, {0, 1e6, 2}, {0, 1e9, 3}, {0, 1e12, 4},
      {0, 1e15, 5}, {0, inf, 5},
      // " kR"
      {1, 499.999, 0}, {1, 500, 1}, {1, 1999999, 1}, {1, 2000000, 2}, {1, 1e9, 3}, {1, 1e15, 5},
      // " MR"
      {2, 999, 0}, {2, 1e3, 1}, {2, 499999, 1}, {2, 5e5, 2}, {2, 1.999e9, 2}, {2, 2e9, 3},
      {2, 1e12, 4},
      // " GR"
      {3, 999, 0}, {3, 1e6, 2}, {3, 4.99e8, 2}, {3, 5e8, 3}, {3, 1.99e12, 3}, {3, 2e12, 4},
      // " TR": up to " PR" at 1e15 itself
      {4, 1e9, 3}, {4, 4.99e11, 3}, {4, 5e11, 4}, {4, 9.99e14, 4}, {4, 1e15, 5},
      // " PR": down to " TR" below 5e14
      {5, 1e12, 4}, {5, 4.99e14, 4}, {5, 5e14, 5}, {5, inf, 5}, {5, 8.1e6, 2},
      // an impossible previous unit counts as " PR"
      {17, 5e14, 5}, {-1, 1e3, 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(JOT_ResistanceUnit(c.from, c.ohms), c.to) << c.from << " " << c.ohms;
  }
  EXPECT_EQ(JOT_ResistanceUnit(2, std::nan("")), 2);
}

TEST(JotConvert, TextsAndRounding) {
  EXPECT_EQ(JOT_FormatMinSec(5), "000:05");
  EXPECT_EQ(JOT_FormatMinSec(754), "012:34");
  EXPECT_EQ(JOT_FormatMinSec(75), "001:15");
  EXPECT_EQ(JOT_FormatMinSec(6000), "100:00");
  EXPECT_EQ(JOT_FormatReadout(1.23456e-6, 1e6, 3), "1.235");
  EXPECT_EQ(JOT_FormatReadout(-1.23456e-6, 1e6, 0), "-1");
  EXPECT_EQ(JOT_FormatReadout(1.5e-9, 1e9, 4), "1.5000");
  EXPECT_EQ(JOT_RoundHalfEven(2.5), 2.0);
  EXPECT_EQ(JOT_RoundHalfEven(3.5), 4.0);
  EXPECT_EQ(JOT_RoundHalfEven(-0.5), -0.0);
}

} // namespace
