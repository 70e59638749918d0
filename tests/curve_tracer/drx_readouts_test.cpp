// The live readings: texts for each display mode, the base-voltage markers,
// "-" unless the high voltage is live, and one write per change.
#include "curve_tracer/drx_window_fixture.h"

namespace {

using drx_test::WindowTest;

DRX_ReadingsType Readings(double vc, double vr, double ic, double vb, double smoothedVb = 0.0) {
  DRX_ReadingsType r;
  r.Latest = DRX_Values{vc, vr, ic, vb};
  r.Smoothed = DRX_Values{vc / 2, vr / 2, ic / 2, smoothedVb};
  return r;
}

TEST(DrxLiveReadings, TextsForEachMode) {
  struct Case {
    const char* mode;
    DRX_ReadingsType readings;
    bool hvLive;
    DRX_LiveTexts want;
  };
  const DRX_LiveTexts held = {"h1", "h2", "h3", "h4"};
  const Case cases[] = {
      {"Realtime", Readings(12.3456, -0.0004, 0.0123, 1.5), true, {"12.346Vc", "0.000Vr", "12.300mA", "1.500Vb"}},
      {"Realtime", Readings(0, 0, 0, 1.5001), true, {"0.000Vc", "0.000Vr", "0.000mA", ">+1.50Vb"}},
      {"Realtime", Readings(0, 0, -0.002, -1.6), true, {"0.000Vc", "0.000Vr", "-2.000mA", "<-1.50Vb"}},
      // Smoothed shows the averages; the marker follows the latest Vb.
      {"Smoothed", Readings(10, 4, 0.002, 1.7, 1.2), true, {"5.000Vc", "2.000Vr", "1.000mA", ">+1.50Vb"}},
      {"Smoothed", Readings(10, 4, 0.002, 0.1, 1.2), true, {"5.000Vc", "2.000Vr", "1.000mA", "1.200Vb"}},
      {"Sideways", Readings(10, 4, 0.002, 0.1), true, held},
      {"Realtime", Readings(12.3456, 1, 1, 1), false, {"-", "-", "-", "-"}},
      {"Sideways", Readings(1, 1, 1, 1), false, {"-", "-", "-", "-"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DRX_LiveReadingTexts(c.mode, c.readings, DRX_Record{}, DRX_SampleCountsType{}, c.hvLive, held), c.want)
        << c.mode;
  }
  // Raw: each sum over its count, truncated toward zero, with a blank.
  DRX_Record raw;
  raw.Vc = -12;
  raw.Vr = 12;
  raw.Ic = 7;
  raw.Vb = -4;
  DRX_SampleCountsType counts;
  counts.Vc = counts.Vr = 5;
  counts.Ic = 1;
  counts.Vb = 5;
  EXPECT_EQ(DRX_LiveReadingTexts("Raw", Readings(9, 9, 9, 9), raw, counts, true, held),
            (DRX_LiveTexts{"-2 Vc", "2 Vr", "7 Ic", "0 Vb"}));
}

TEST(DrxLiveReadings, NumbersIgnoreTheLocale) {
  // The suite runs under a decimal-comma locale as well.
  EXPECT_EQ(DRX_LiveReadingTexts("Realtime", Readings(1.25, 0, 0, 0), DRX_Record{}, DRX_SampleCountsType{}, true,
                                 {})[0],
            "1.250Vc");
}

class DrxLiveReadingsShown : public WindowTest {};

TEST_F(DrxLiveReadingsShown, ShownWhileTheHighVoltageIsLiveAndWrittenOncePerChange) {
  Pass();
  DRX_Readings = Readings(12.3456, 3, 0.0123, 0.25);
  Pass();
  EXPECT_EQ(plat::getText(kDrxLiveVc), "-") << "link down";
  LinkRunning = 1;
  DRX_HvState = 2;
  Pass();
  EXPECT_EQ(plat::getText(kDrxLiveVc), "-") << "high voltage not on";
  DRX_HvState = 3;
  Pass();
  EXPECT_EQ(plat::getText(kDrxLiveVc), "12.346Vc");
  EXPECT_EQ(plat::getText(kDrxLiveIc), "12.300mA");
  // The same values again: no control is written.
  for (int n : {kDrxLiveVc, kDrxLiveVr, kDrxLiveIc, kDrxLiveVb}) {
    plat::setText(n, "untouched");
  }
  Pass();
  EXPECT_EQ(plat::getText(kDrxLiveVc), "untouched");
  EXPECT_EQ(plat::getText(kDrxLiveVb), "untouched");
  DRX_Readings.Latest.Vb = 2.0;
  Pass();
  EXPECT_EQ(plat::getText(kDrxLiveVb), ">+1.50Vb");
  EXPECT_EQ(plat::getText(kDrxLiveVc), "untouched");
  LinkRunning = 0;
}

} // namespace
