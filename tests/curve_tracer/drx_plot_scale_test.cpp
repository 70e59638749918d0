// The result plot's scaling as plain functions: multipliers and unit texts,
// the division ladder, labels, titles and full scales of an axis, the step
// legend's texts and the curve colours.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "app/app.h"
#include "curve_tracer/drx_plot_fixture.h"

namespace {

// The cases below use these to show that a value that is not finite still gets a defined answer.
// Every ordered comparison with NaN is false, so it matches no range tested with less-than and
// ends where infinity does.
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The plot's settings, step table and trace labels are globals, so they go back to start values
// both before and after each test. The tables further down call functions on their arguments alone
// and need no fixture; they carry a suite name of their own because GoogleTest does not allow TEST
// and TEST_F in one suite.
class DrxPlotScale : public testing::Test {
protected:
  void SetUp() override { drx_test::ResetPlot(); }
  void TearDown() override { drx_test::ResetPlot(); }
};

// A range includes its lower bound: 1e-9 is already nano and 0.001 already milli, while 0.999 is
// still milli. Kilo is the last range, so infinity and NaN land there too.
TEST(DrxPlotScaleTables, MultiplierByExtent) {
  struct Case {
    double extent, factor;
    const char* prefix;
  } cases[] = {
      {0, 1e12, "p"},       {9.99e-10, 1e12, "p"}, {1e-9, 1e9, "n"},  {9.99e-7, 1e9, "n"}, {1e-6, 1e6, "u"},
      {0.000999, 1e6, "u"}, {0.001, 1e3, "m"},     {0.999, 1e3, "m"}, {1, 1, ""},          {999.9, 1, ""},
      {1000, 1e-3, "k"},    {kInf, 1e-3, "k"},     {kNaN, 1e-3, "k"},
  };
  for (const Case& c : cases) {
    const DRX_Multiplier m = DRX_MultiplierFor(c.extent);
    EXPECT_EQ(m.Factor, c.factor) << c.extent;
    EXPECT_STREQ(m.Prefix, c.prefix) << c.extent;
  }
}

TEST(DrxPlotScaleTables, DivisionLadder) {
  // The rungs must rise strictly, since a division is the smallest rung that is not below the
  // value.
  for (int i = 1; i < kDrxScaleLadder; ++i) {
    EXPECT_LT(DRX_ScaleLadder[i - 1], DRX_ScaleLadder[i]) << i;
  }
  // A value on a rung keeps it (7.0 gives 7) and one just above moves up (7.01 gives 8). Values up
  // to and including 0.01, values over 100 and values that are not finite give 0, which means no
  // division.
  struct Case {
    double v, division;
  } cases[] = {
      {0.304, 0.4}, {26, 30},     {0.74, 0.75},  {7.2, 8},        {0.072, 0.075}, {0.48, 0.5},  {18, 20},
      {7.0, 7},     {7.01, 8},    {70.1, 75},    {0.012, 0.012},  {0.0101, 0.012}, {100, 100},  {90.5, 100},
      {0.01, 0},    {0.005, 0},   {100.5, 0},    {0, 0},          {-3, 0},         {kInf, 0},   {kNaN, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DRX_LadderDivision(c.v), c.division) << c.v;
  }
  // At the edge of the pico range the double-precision product lands just
  // above 5 and takes the next rung.
  EXPECT_EQ(DRX_LadderDivision(1.25e-10 * 1e12 / 25), 6);
}

// The side with the larger magnitude sets the sign and the extent. The extent times the
// multiplier, spread over 25 minor divisions, is rounded up to a rung. For 0.65 V that is 650 mV /
// 25 = 26, so the division is 30, the six labels step by 5 x 30 = 150, and the full scale is 25 x
// 30 / 1000 = 0.75 V.
TEST(DrxPlotScaleTables, AxisScales) {
  struct Case {
    const char* name;
    const char* unit;
    const char* caption;
    double minimum, maximum;
    int decimals;
    // Division to use when the axis has no extent of its own. With 0.4 and the pico multiplier the
    // full scale becomes 25 x 0.4 / 1e12 = 1e-11.
    double fallback;
    int sign;
    double multiplier;
    // Prefix and unit together. An axis without a unit shows no prefix either, although its labels
    // are still multiplied: a gain of 0.45 is labelled up to 500.
    const char* unitText;
    double division;
    std::vector<std::string> labels;
    const char* divisionText;
    // In the unscaled unit and positive even for a negative run: -12 V gives 12 / 25 = 0.48,
    // division 0.5 and full scale 12.5, with the minus kept in Sign and the labels.
    double fullScale;
    // The caption brings its own closing bracket, which the title completes with an opening one
    // and the unit text. Without a unit the caption stands alone.
    const char* title;
  } cases[] = {
      {"7.6 V", "V", ") COLLECTOR-EMITTER VOLTAGE", 0, 7.6, 2, 0, 1, 1, "V", 0.4, {"0", "2", "4", "6", "8", "10"},
       "0.4", 10, " (V) COLLECTOR-EMITTER VOLTAGE"},
      {"0.65 V", "V", ") BASE-EMITTER VOLTAGE", 0, 0.65, 2, 0, 1, 1000, "mV", 30,
       {"0", "150", "300", "450", "600", "750"}, "30", 0.75, " (mV) BASE-EMITTER VOLTAGE"},
      {"0.0185 A", "A", ") COLLECTOR CURRENT", -0.0001, 0.0185, 4, 0, 1, 1000, "mA", 0.75,
       {"0", "3.75", "7.5", "11.25", "15", "18.75"}, "0.75", 0.01875, " (mA) COLLECTOR CURRENT"},
      {"-12 V", "V", ") COLLECTOR-EMITTER VOLTAGE", -12, 0.3, 2, 0, -1, 1, "V", 0.5,
       {"-0", "-2.5", "-5", "-7.5", "-10", "-12.5"}, "-0.5", 12.5, " (V) COLLECTOR-EMITTER VOLTAGE"},
      {"hFE 0.45", "", " GAIN", 0, 0.45, 4, 0, 1, 1000, "", 20, {"0", "100", "200", "300", "400", "500"}, "20", 0.5,
       " GAIN"},
      {"no data, X", "V", ") RAMP VOLTAGE", 0, 0, 2, 0, 1, 1e12, "pV", 0, {"0", "0", "0", "0", "0", "0"}, "0", 0,
       " (pV) RAMP VOLTAGE"},
      {"no data, Y", "A", ") DRAIN CURRENT", 0, 0, 4, 0, 1, 1e12, "pA", 0, {"0", "0", "0", "0", "0", "0"}, "0", 0,
       " (pA) DRAIN CURRENT"},
      {"Y all zero takes X's division", "A", ") COLLECTOR CURRENT", 0, 0, 4, 0.4, 1, 1e12, "pA", 0.4,
       {"0", "2", "4", "6", "8", "10"}, "0.4", 1e-11, " (pA) COLLECTOR CURRENT"},
      {"a tie goes to the positive side", "V", ") ANODE-CATHODE VOLTAGE", -2, 2, 2, 0, 1, 1, "V", 0.08,
       {"0", "0.4", "0.8", "1.2", "1.6", "2"}, "0.08", 2, " (V) ANODE-CATHODE VOLTAGE"},
      {"kilovolts", "V", ") RAMP VOLTAGE", 0, 2500, 2, 0, 1, 1e-3, "kV", 0.1, {"0", "0.5", "1", "1.5", "2", "2.5"},
       "0.1", 2500, " (kV) RAMP VOLTAGE"},
      {"nanoamperes, 4 decimals", "A", ") COLLECTOR CURRENT", 0, 3.9e-8, 4, 0, 1, 1e9, "nA", 1.6,
       {"0", "8", "16", "24", "32", "40"}, "1.6", 4e-8, " (nA) COLLECTOR CURRENT"},
      {"hFE beyond the ladder", "", " GAIN", 0, 3e6, 4, 0, 1, 1e-3, "", 0, {"0", "0", "0", "0", "0", "0"}, "0", 0,
       " GAIN"},
      {"infinite extreme", "A", ") COLLECTOR CURRENT", 0, kInf, 4, 0, 1, 1e-3, "kA", 0,
       {"0", "0", "0", "0", "0", "0"}, "0", 0, " (kA) COLLECTOR CURRENT"},
      {"NaN extreme", "V", ") COLLECTOR-EMITTER VOLTAGE", 0, kNaN, 2, 0, 1, 1e-3, "kV", 0,
       {"0", "0", "0", "0", "0", "0"}, "0", 0, " (kV) COLLECTOR-EMITTER VOLTAGE"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DRX_PlotAxisType axis;
    axis.Unit = c.unit;
    axis.Caption = c.caption;
    axis.Minimum = c.minimum;
    axis.Maximum = c.maximum;
    DRX_ScaleAxis(axis, c.decimals, c.fallback);
    EXPECT_EQ(axis.Sign, c.sign);
    EXPECT_EQ(axis.Multiplier, c.multiplier);
    EXPECT_EQ(axis.UnitText, c.unitText);
    EXPECT_EQ(axis.Division, c.division);
    EXPECT_EQ(std::vector<std::string>(axis.Labels, axis.Labels + kDrxLabelCount), c.labels);
    EXPECT_EQ(axis.DivisionText, c.divisionText);
    // The tolerance is relative, so an expected full scale of 0 must be met exactly.
    EXPECT_NEAR(axis.FullScale, c.fullScale, c.fullScale * 1e-12);
    EXPECT_EQ(axis.Title, c.title);
  }
}

// The largest step picks prefix and decimals for every label, so that a legend reads in one
// format: 0.01 among 1.2 is "0.010 V", not millivolts. Zero falls to nano here, not to pico as on
// an axis. Mode 0 gives volts, modes 1 and 2 amperes.
TEST(DrxPlotScaleTables, StepLabels) {
  struct Case {
    double value, largest;
    int mode;
    const char* label;
  } cases[] = {
      {1.2, 1.2, 0, "1.200 V"},      {0.2, 1.2, 0, "0.200 V"},    {0, 1.2, 0, "0.000 V"},
      {0.01, 1.2, 0, "0.010 V"},     {2.5, 5, 0, "2.500 V"},      {0, 0, 0, "0.00 nV"},
      {0, 0, 1, "0.00 nA"},          {-1e-5, 2e-5, 1, "-10.0 uA"}, {1500, 2000, 0, "1.500 kV"},
      {150, 150, 1, "150.0 A"},      {25, 50, 0, "25.00 V"},      {0.5, 0.5, 1, "500 mA"},
      {0.05, 0.05, 0, "50.0 mV"},    {0.005, 0.005, 0, "5.00 mV"}, {5e-4, 5e-4, 1, "500 uA"},
      {5e-5, 5e-5, 1, "50.0 uA"},    {5e-6, 5e-6, 1, "5.00 uA"},  {5e-7, 5e-7, 1, "500 nA"},
      {5e-8, 5e-8, 1, "50.0 nA"},    {5e-9, 5e-9, 1, "5.00 nA"},  {1e-5, 1e-5, 2, "10.0 uA"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DRX_StepLabel(c.value, c.largest, c.mode), c.label) << c.value << " among " << c.largest;
  }
}

TEST_F(DrxPlotScale, LegendFollowsTheRunsLargestStep) {
  for (int k = 0; k <= 6; ++k) {
    drx_test::StepRow(k, 0.2 * k, 0);
  }
  DRX_SweepStep = 6;
  DRX_ScaleResultPlot();
  const char* want[] = {"0.000 V", "0.200 V", "0.400 V", "0.600 V", "0.800 V", "1.000 V", "1.200 V"};
  for (int k = 0; k <= 6; ++k) {
    EXPECT_EQ(PlotTraceLabel[k], want[k]) << k;
  }
  // Step 7 lies past the current step, so it gets no label.
  EXPECT_EQ(PlotTraceLabel[7], "");

  // While a run goes on, each redraw rewrites the labels so far in the
  // format of the largest step so far; later labels keep what Run left.
  drx_test::ResetPlot();
  for (int k = 0; k <= 6; ++k) {
    drx_test::StepRow(k, 0.05 * k, 0);
  }
  PlotTraceLabel[5] = "";
  // Rows up to step 6 are already filled, but only those up to the current step count: the largest
  // is 0.05, hence one decimal.
  DRX_SweepStep = 1;
  DRX_ScaleResultPlot();
  EXPECT_EQ(PlotTraceLabel[0], "0.0 mV");
  EXPECT_EQ(PlotTraceLabel[1], "50.0 mV");
  EXPECT_EQ(PlotTraceLabel[2], "");
  // Now 0.15 is the largest, which drops the decimal, and step 1 changes from "50.0 mV" to "50
  // mV".
  DRX_SweepStep = 3;
  DRX_ScaleResultPlot();
  EXPECT_EQ(PlotTraceLabel[1], "50 mV");
  EXPECT_EQ(PlotTraceLabel[3], "150 mV");
  EXPECT_EQ(PlotTraceLabel[5], "");

  // With the run starting at step 1, step 0 gets no label.
  drx_test::ResetPlot();
  for (int k = 0; k <= 6; ++k) {
    drx_test::StepRow(k, 0.2 * k, 0);
  }
  // Far smaller than the other steps, so the label shows that the format comes from the run's
  // largest step and not from the step itself.
  drx_test::StepRow(1, 0.01, 0);
  DRX_BaseGate_ZeroStepOption = 0;
  DRX_SweepStep = 6;
  DRX_ScaleResultPlot();
  EXPECT_EQ(PlotTraceLabel[0], "");
  EXPECT_EQ(PlotTraceLabel[1], "0.010 V");
}

TEST_F(DrxPlotScale, BeforeAnyRun) {
  // The step table all zeros, the current step 0: one legend entry for step
  // 0 when the run would start there, none otherwise; empty axes.
  DRX_SetupAxes();
  DRX_ScaleResultPlot();
  EXPECT_EQ(PlotTraceLabel[0], "0.00 nV");
  EXPECT_EQ(PlotTraceLabel[1], "");
  for (int axis : {kDrxAxisX, kDrxAxisY}) {
    EXPECT_EQ(DRX_PlotAxis[axis].Division, 0);
    EXPECT_EQ(DRX_PlotAxis[axis].FullScale, 0);
    EXPECT_EQ(DRX_PlotAxis[axis].Labels[5], "0");
  }
  // An extent of 0 falls in the lowest multiplier range, hence pico.
  EXPECT_EQ(DRX_PlotAxis[kDrxAxisX].UnitText, "pV");
  EXPECT_EQ(DRX_PlotAxis[kDrxAxisY].UnitText, "pA");

  drx_test::ResetPlot();
  // The first step is now 1, past the current step 0, so there is no step to label.
  DRX_BaseGate_ZeroStepOption = 0;
  DRX_ScaleResultPlot();
  for (const std::string& label : PlotTraceLabel) {
    EXPECT_EQ(label, "");
  }
}

TEST_F(DrxPlotScale, CurveColoursCycleThroughEight) {
  // Colours are set for all traces even with no run recorded; trace 8 starts again at white.
  DRX_ScaleResultPlot();
  const int cycle[] = {ColourWhite, ColourRed,  ColourGreen,  ColourBlue,
                       ColourGrey,  ColourPink, ColourYellow, ColourDarkGreen};
  for (int t = 0; t < kPlotTraces; ++t) {
    EXPECT_EQ(PlotTraceColour[t], cycle[t % 8]) << t;
  }
}

} // namespace
