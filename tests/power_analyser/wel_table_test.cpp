// The rolling averager and the measurement table: the window rules, the
// adaptive decimals, the rows' texts, the resets, the elapsed time and the
// energies.
#include "power_analyser/wel_fixture.h"

#include <cmath>
#include <limits>

namespace {

using wel_test::Decode;
using wel_test::Recs;
using wel_test::Word;

// Checks the averaging, formatting and table code by writing the shared WEL_ globals, running one
// step and reading the results back. The averager and the two formatters are called directly. The
// table tests feed record lists through Decode instead, where the 0x81 and 0x9f pair closes an
// update, and then read the row texts. Scales, reset requests and the update period must be set
// before the Decode call that is to use them, because the texts are made during that call.
class WelTable : public wel_test::AcquisitionTest {
protected:
  // Window length N, count k and deviation of every column.
  static void SetAverager(int64_t n, int64_t k, int64_t deviation) {
    // Every column gets the same setting, so a test can average whichever column it likes; element
    // 0 of a row is left as it was.
    for (auto& row : WEL_AveragerParams) {
      row[1] = n;
      row[2] = k;
      row[3] = deviation;
    }
  }
  static std::string Text(int m) { return WEL_MeasurementText[m][kWelTextValue]; }
};

// Row 20 holds the newest value and the rows before it the average so far. With five values
// counted, 215 gives (5 * 200 + 215) / 6 = 202.5 and count 6. A deviation of 10 means 10 % of the
// previous average, so 230 lies outside 180 to 220 and the window restarts with count 1 and
// average 230.
TEST_F(WelTable, RollingAverageWindow) {
  struct Case {
    const char* what;
    int mode;
    float previous; // the average so far
    float newest;
    int64_t n, k;   // window length, count before
    int64_t k2;     // count after
    float average;
  } cases[] = {
      {"within +10 %", 0, 200, 215, 10, 5, 6, (5 * 200 + 215) / 6.0f},
      {"beyond +10 %", 0, 200, 230, 10, 5, 1, 230},
      {"within -10 %", 0, 200, 185, 10, 5, 6, (5 * 200 + 185) / 6.0f},
      {"beyond -10 %", 0, 200, 170, 10, 5, 1, 170},
      {"a negative average averages too", 0, -200, -215, 10, 5, 6, (5 * -200 - 215) / 6.0f},
      {"a shorter window cuts the count", 0, 200, 200, 3, 9, 3, 200},
      {"no window shows the newest", 0, 200, 210, 0, 0, 1, 210},
      {"mode 1 never restarts", 1, 200, 1000, 10, 5, 6, (5 * 200 + 1000) / 6.0f},
      {"an average of 0 restarts on any other value", 0, 0, 1, 10, 5, 1, 1},
  };
  for (const Case& c : cases) {
    // The cases share column 3 and its history, so leftovers of one would enter the next one's
    // average.
    wel_test::ResetFamily();
    WEL_RecordCount = 20;
    for (int r = 1; r < 20; ++r) {
      WEL_History[r][3] = c.previous;
    }
    WEL_History[20][3] = c.newest;
    WEL_Averages[3] = c.previous;
    SetAverager(c.n, c.k, 10);
    WEL_RollingAverage(3, c.mode);
    EXPECT_EQ(WEL_AveragerParams[3][2].load(), c.k2) << c.what;
    EXPECT_FLOAT_EQ(WEL_Averages[3], c.average) << c.what;
  }
}

// From record 2 the walk goes on to 1 and then 65534, and the values 1 to 5 average to 3. The
// stored average and the newest value are both 1, so a shortcut of (4 * 1 + 1) / 5 would give 1;
// an exact 3 needs the sum over the history rows.
TEST_F(WelTable, TheWindowReachesBackPastTheWrap) {
  WEL_RecordCount = 2;
  const int64_t rows[] = {2, 1, 65534, 65533, 65532};
  for (int i = 0; i < 5; ++i) {
    WEL_History[rows[i]][1] = static_cast<float>(i + 1);
  }
  WEL_History[65531][1] = 1000.0f; // beyond the window
  WEL_History[65535][1] = 1000.0f; // never a row of the history
  WEL_Averages[1] = 1.0f;
  SetAverager(5, 4, 1000);
  WEL_RollingAverage(1, 0);
  EXPECT_EQ(WEL_Averages[1], 3.0f);
}

TEST_F(WelTable, AdaptiveDecimalsKeepTheirChoiceNearTenHundredAndThousand) {
  struct Step {
    float value;
    const char* text;
  };
  const std::vector<std::vector<Step>> runs = {
      {{9.4f, "9.400"}, {9.6f, "9.600"}, {10.4f, "10.400"}, {10.6f, "10.60"}, {10.4f, "10.40"}, {9.6f, "9.60"},
       {9.4f, "9.400"}},
      {{99.4f, "99.40"}, {100.4f, "100.40"}, {100.6f, "100.6"}, {99.6f, "99.6"}, {98.0f, "98.00"}},
      {{999.0f, "999.0"}, {1000.4f, "1000.4"}, {1000.6f, "1001"}, {999.6f, "1000"}, {-5.0f, "-5.000"}},
      {{1000000.4f, "1000000"}, {1000000.6f, "1000001"}, {0.5f, "0.500"}},
      {{2000000.0f, "2000000"}}, // first value: no choice yet, no decimals
      {{-0.0004f, "0.000"}, {std::numeric_limits<float>::quiet_NaN(), "NaN"}, {12.0f, "12.00"},
       {std::numeric_limits<float>::infinity(), "+Infinity"}, {-std::numeric_limits<float>::infinity(), "-Infinity"}},
  };
  for (const auto& run : runs) {
    // Empty means no choice yet. The string returned for one value goes into the next call, so the
    // order within a run matters: 10.4 reads 10.400 on the way up and 10.40 on the way down.
    std::string decimals;
    for (const Step& s : run) {
      decimals = WEL_AdaptDecimals(decimals, s.value);
      EXPECT_EQ(WEL_FormatValue(s.value, decimals), s.text) << s.value;
    }
  }
  // A value that is not a number keeps the choice, and so does infinity.
  EXPECT_EQ(WEL_AdaptDecimals("1", std::nan("")), "1");
  EXPECT_EQ(WEL_AdaptDecimals("2", -std::numeric_limits<double>::infinity()), "2");
}

TEST_F(WelTable, RowsOfAnUpdate) {
  WEL_VoltageScale = 1.0f;
  WEL_CurrentScale = 1.0f;
  for (auto& s : WEL_PowerScales) {
    s = 1.0f;
  }
  WEL_Peaks.VoltCrest = 1.4142f;
  WEL_Peaks.PosVoltHold = 325.0f;
  WEL_Peaks.AmpPeakHold = -7.25f;
  // Urms 230, PF -0.5, 50 Hz, Ph 10 W, Pf 90 W.
  Decode(Recs({{0x81, 0},
               {0x8c, 230},
               {0x99, 4194304},
               {0x8d, 104858},
               {0x9d, Word(-10)},
               {0x9e, Word(-90)},
               {0x9f, 0}}));
  EXPECT_EQ(Text(1), "230.0");
  EXPECT_EQ(Text(6), "-0.500");
  EXPECT_EQ(Text(8), "50.00");
  // Fits 100 * 10 / (10 + 90), the harmonic part in percent. The power words carry the opposite
  // sign: Word(-10) is shown as 10.00 in the next row.
  EXPECT_EQ(Text(9), "10.00");
  EXPECT_EQ(Text(10), "10.00");
  EXPECT_EQ(Text(11), "90.00");
  EXPECT_EQ(Text(7), "-7.250");
  EXPECT_EQ(Text(17), "325.0");
  EXPECT_EQ(Text(21), "1.414");
  EXPECT_EQ(WEL_MeasurementText[6][kWelTextDecimals], "") << "fixed rows keep no choice";
  EXPECT_EQ(WEL_MeasurementText[1][kWelTextDecimals], "1");
  EXPECT_EQ(WEL_MeasurementText[24][kWelTextColour], "$E6D8AD");
  EXPECT_EQ(WEL_MeasurementText[10][kWelTextDescription], "   harmonic active power");
  EXPECT_EQ(WEL_MeasurementText[25][kWelTextPrefix], "reset ");
  EXPECT_EQ(WEL_MeasurementText[27][kWelTextValue], "") << "only rows 1..26";

  // At another period the harmonic rows show "-" but keep adapting.
  WEL_UpdatePeriod = 0.5f;
  Decode(Recs({{0x81, 0}, {0x9d, Word(-150)}, {0x9f, 0}}));
  for (int m = 9; m <= 12; ++m) {
    EXPECT_EQ(Text(m), "-") << m;
  }
  // The hidden 150 still moved the choice from the two decimals of 10.00 to one.
  EXPECT_EQ(WEL_MeasurementText[10][kWelTextDecimals], "1");
  // Both harmonic averages 0 at 1 s: 0 / 0.
  WEL_UpdatePeriod = 1.0f;
  Decode(Recs({{0x81, 0}, {0x9d, 0}, {0x9e, 0}, {0x9f, 0}}));
  EXPECT_EQ(Text(9), "NaN");
}

TEST_F(WelTable, PeaksOfTheUpdateStartAgainAtEachClose) {
  WEL_VoltageScale = 0.5f;
  Decode(Recs({{0xb0, 300}, {0xb0, Word(-200)}, {0x81, 0}, {0x9f, 0}}));
  EXPECT_EQ(Text(13), "300.0");
  EXPECT_EQ(Text(14), "-200.0");
  Decode(Recs({{0xb0, 5}, {0x81, 0}, {0x9f, 0}}));
  EXPECT_EQ(Text(13), "5.000");
  // Peaks start from 0 and not from the first sample, so an update whose only sample is 5 has
  // 0.000 as its lowest.
  EXPECT_EQ(Text(14), "0.000");
  EXPECT_EQ(Text(17), "300.0") << "the hold stays";
}

TEST_F(WelTable, ResetRequests) {
  plat::LocalTime now;
  now.year = 2026;
  now.month = 3;
  now.day = 7;
  now.hour = 12;
  // The hook reads now by reference, so time stands still until now.hour is changed further down.
  plat::setLocalTimeForTest([&now] { return now; });
  const int64_t start = plat::secondsNow();
  WEL_EtStart = start - 360005;
  auto close = [] { Decode(Recs({{0x81, 0}, {0x9f, 0}})); };
  auto setAll = [] {
    // The values go by field order: the fifth to eighth are the holds of rows 17 to 20, the ninth
    // is the peak of row 7.
    WEL_Peaks = {0, 0, 0, 0, 11, -12, 13, -14, 15, 0, 0};
    WEL_Energies = {1.5, 2.5, 3.5};
  };
  setAll();
  close();
  EXPECT_EQ(Text(23), "100:00:05");
  EXPECT_EQ(Text(24), "1.500");

  WEL_ResetRequests[18] = 1; // -Vpk hold: both voltage holds
  close();
  EXPECT_EQ(WEL_ResetRequests[18].load(), 0);
  // The reset is carried out before the texts of the same close are made, so the zeros show at
  // once.
  EXPECT_EQ(Text(17), "0.000");
  EXPECT_EQ(Text(18), "0.000");
  EXPECT_EQ(Text(19), "13.00");
  EXPECT_EQ(Text(7), "15.00");

  setAll();
  WEL_ResetRequests[7] = 1;
  WEL_ResetRequests[19] = 1;
  close();
  EXPECT_EQ(Text(7), "0.000");
  EXPECT_EQ(Text(20), "0.000");
  EXPECT_EQ(Text(17), "11.00");

  WEL_ResetRequests[25] = 1; // VA-hr: all energies and ET
  close();
  for (int m : {24, 25, 26}) {
    EXPECT_EQ(Text(m), "0.000") << m;
  }
  EXPECT_EQ(Text(23), "00:00:00");
  // The start moves to the present time, not to 0, so the elapsed time counts on from the reset.
  EXPECT_EQ(WEL_EtStart.load(), start);
  EXPECT_EQ(WEL_Peaks.PosVoltHold, 11.0f) << "holds are not energies";

  now.hour = 11; // the clock stepped back an hour
  close();
  EXPECT_EQ(Text(23), "00:00:00");
}

TEST_F(WelTable, EnergiesAddUpAndKeepGrowingPast100kWh) {
  for (auto& s : WEL_PowerScales) {
    s = 1.0f;
  }
  // 3,600 updates of 100 W at 1 s are 100 Wh.
  const std::vector<uint8_t> update = Recs({{0x81, 0}, {0x8a, Word(-100)}, {0x9f, 0}});
  for (int i = 0; i < 3600; ++i) {
    Decode(update);
  }
  // Each update adds 100 W * 1 s / 3600 = 0.02778 Wh, and 3,600 additions must stay within 1e-9.
  EXPECT_NEAR(WEL_Energies.WattHours, 100.0, 1e-9);
  EXPECT_EQ(Text(24), "100.00");
  // 100 W for 0.1 s more on 100 kWh still counts.
  WEL_Energies.WattHours = 100000.0;
  WEL_UpdatePeriod = 0.1f;
  Decode(update);
  // The step is 100 * 0.1 / 3600 = 0.00278 Wh. Single-precision numbers near 100000 lie 0.0078
  // apart, so a float sum would round the step away.
  EXPECT_GT(WEL_Energies.WattHours, 100000.0027);
}

TEST_F(WelTable, ElapsedTimeTexts) {
  EXPECT_EQ(WEL_FormatElapsed(5), "00:00:05");
  EXPECT_EQ(WEL_FormatElapsed(12 * 3600 + 34 * 60 + 56), "12:34:56");
  EXPECT_EQ(WEL_FormatElapsed(123 * 3600 + 4 * 60 + 5), "123:04:05");
  EXPECT_EQ(WEL_FormatElapsed(-1), "00:00:00");
}

TEST_F(WelTable, ThePublishedCopyIsTheTableOfTheLastClose) {
  WEL_TableCopy copy;
  EXPECT_FALSE(WEL_CopyMeasurementTable(copy)) << "nothing published yet";
  WEL_VoltageScale = 1.0f;
  Decode(Recs({{0x81, 0}, {0x8c, 12}, {0x9f, 0}}));
  ASSERT_TRUE(WEL_CopyMeasurementTable(copy));
  EXPECT_EQ(copy.Sequence, 1u);
  EXPECT_EQ(copy.Text[1][kWelTextValue], "12.00");
  EXPECT_EQ(copy.Text[26][kWelTextName], "VAr-hr");
  // The same copy is passed again, so a reader gets false until another close publishes a table.
  EXPECT_FALSE(WEL_CopyMeasurementTable(copy)) << "no newer table";
}

} // namespace
