// Conversion of a received record: status fields, calibrated readings with
// the small-current and slope corrections, and the moving averages.
#include <gtest/gtest.h>

#include "curve_tracer/drx_fixture.h"

namespace {

using drx_test::EngineTest;
using drx_test::Rec;

TEST(DrxConvert, StatusWordFields) {
  struct Case {
    int64_t status;
    DRX_StatusFields want;
  } cases[] = {
      {0x8000, {0, 0, 0, 0, 1}},
      {0x00F3, {3, 0, 0, 15, 0}},
      {0x000C, {0, 1, 3, 0, 0}},
      {0x0004, {0, 0, 1, 0, 0}},
      {0x0008, {0, 1, 2, 0, 0}},
      {0x7F02, {2, 0, 0, 0, 0}}, // bits 8-14 mean nothing to the host
  };
  for (const Case& c : cases) {
    const DRX_StatusFields s = DRX_DecodeStatus(c.status);
    EXPECT_EQ(s.RampPhase, c.want.RampPhase) << std::hex << c.status;
    EXPECT_EQ(s.Running, c.want.Running) << std::hex << c.status;
    EXPECT_EQ(s.HvState, c.want.HvState) << std::hex << c.status;
    EXPECT_EQ(s.EndReason, c.want.EndReason) << std::hex << c.status;
    EXPECT_EQ(s.CalSync, c.want.CalSync) << std::hex << c.status;
  }
  EXPECT_STREQ(DRX_EndReasonTextFor(1), "MANUAL REQUEST");
  EXPECT_STREQ(DRX_EndReasonTextFor(4), "+Vc LIMIT");
  EXPECT_STREQ(DRX_EndReasonTextFor(15), "USB VOLTAGE (max) EXCEEDED");
  for (int code = 0; code < 16; ++code) {
    const bool ends = code != 0 && (code < 9 || code > 13);
    EXPECT_EQ(DRX_EndCodeEndsRamp(code), ends) << code;
    EXPECT_EQ(*DRX_EndReasonTextFor(code) != '\0', ends) << code;
  }
}

TEST(DrxConvert, CalibratedValuesAndCorrections) {
  const DRX_CalCoefficientsType unit;
  const DRX_SampleCountsType width300{5, 1, 5, 5};
  DRX_Values v = DRX_CalibratedValues(Rec(0, 0, 50, 500, 100, -25), width300, unit, 0, 0, 0, 0);
  EXPECT_EQ(v.Vc, 100);
  EXPECT_EQ(v.Vr, 100);
  EXPECT_EQ(v.Ic, 10);
  EXPECT_EQ(v.Vb, -5);
  // Division in floating point: 7 / 5 is 1.4, not 1.
  v = DRX_CalibratedValues(Rec(0, 0, 7, 7, 7, 7), width300, unit, 0, 0, 0, 0);
  EXPECT_DOUBLE_EQ(v.Vc, 1.4);

  DRX_CalCoefficientsType cal;
  cal.Ic[2] = {1e-6, 0.0};
  cal.Vc = {0.5, 1.0};
  const DRX_SampleCountsType ones{1, 1, 1, 1};
  // Raw Ic 5 mA at Vc 50 V, offset 2 uA, slope 180 uA / 100 V.
  v = DRX_CalibratedValues(Rec(0, 0, 5000, 98, 0, 0), ones, cal, 2, 2e-6, 100.0, 180e-6);
  EXPECT_DOUBLE_EQ(v.Vc, 50.0);
  EXPECT_NEAR(v.Ic, 4.908e-3, 1e-15);
  // A measured voltage of 0 turns the slope off, whatever the current.
  v = DRX_CalibratedValues(Rec(0, 0, 5000, 98, 0, 0), ones, cal, 2, 0.0, 0.0, 180e-6);
  EXPECT_NEAR(v.Ic, 5e-3, 1e-15);
  // A range outside 0-3 uses the nearest pair.
  EXPECT_EQ(DRX_CalibratedValues(Rec(0, 0, 5000), ones, cal, 7, 0, 0, 0).Ic,
            DRX_CalibratedValues(Rec(0, 0, 5000), ones, cal, 3, 0, 0, 0).Ic);
}

TEST_F(EngineTest, MovingAveragesOverTheSampleRate) {
  const auto convert = [](int64_t vc) {
    DRX_CurrentRecord = Rec(0, 0, 0, vc, 0, 0);
    DRX_ConvertReadings();
  };
  DRX_SampleRate = 50; // counts 1 at start
  convert(1);
  EXPECT_DOUBLE_EQ(DRX_Readings.Smoothed.Vc, 1.0 / 50); // unwritten slots count as 0
  for (int64_t i = 2; i <= 51; ++i) {
    convert(i);
  }
  EXPECT_EQ(DRX_AverageIndex, 1);
  EXPECT_EQ(DRX_AverageWindow[0][1], 51); // the 51st overwrote slot 1
  EXPECT_DOUBLE_EQ(DRX_Readings.Smoothed.Vc, (2 + 51) / 2.0);
  EXPECT_EQ(DRX_Readings.Latest.Vc, 51);

  // From 100 down to 50: slots 1-50 only, as they last held.
  DRX_SampleRate = 100;
  for (int64_t i = 1; i <= 100; ++i) {
    convert(i); // every slot written
  }
  DRX_SampleRate = 50;
  convert(1000);
  double sum = 0;
  for (int slot = 1; slot <= 50; ++slot) {
    sum += DRX_AverageWindow[0][slot];
  }
  EXPECT_NE(DRX_AverageWindow[0][75], 0.0); // held, but outside the window
  EXPECT_DOUBLE_EQ(DRX_Readings.Smoothed.Vc, sum / 50);

  // A rate that names no window is taken within 1..100.
  DRX_SampleRate = 0;
  convert(7);
  EXPECT_EQ(DRX_AverageIndex, 1);
  EXPECT_EQ(DRX_Readings.Smoothed.Vc, 7);
  DRX_SampleRate = 500;
  convert(8);
  EXPECT_EQ(DRX_AverageIndex, 2);
}

} // namespace
