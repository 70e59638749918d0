// The graph: axis scale ladder and prefixes, the Y scale per polarity, the
// trace copied from the recording, and a few pixels of the drawing.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "app/app.h"
#include "app/resources/layout.h"
#include "app/resources/plot_store.h"
#include "picoammeter/jot_window_fixture.h"
#include "picoammeter/meter/jot.h"
#include "picoammeter/meter/window.h"
#include "platform/platform.h"

namespace {

TEST(JotAxisScale, LadderAndPrefixes) {
  struct Case {
    double x, step;
    const char* prefix;
  };
  const Case cases[] = {
      {1.0009, 1, ""},   {1.001, 2, ""},     {2.0019, 2, ""}, {2.002, 4, ""},   {5.0049, 5, ""},
      {5.005, 10, ""},   {9.9, 10, ""},      {0, 1, "a"},     {1e-9, 1, "n"},   {2.47e-9, 4, "n"},
      {1e-8, 10, "n"},   {3e-7, 400, "n"},   {1e-6, 1, "u"},  {5e-5, 50, "u"},  {150, 200, ""},
      {1e3, 1, "k"},     {1e-25, 1, "a"},    {3.3e-17, 40, "a"}, {7e25, 100, "Y"},
      {2e-24, 2, "y"},   {5e26, 500, "Y"}, // both ends of the prefix table
  };
  for (const Case& c : cases) {
    double step = 0, factor = 0;
    std::string prefix;
    ASSERT_TRUE(JOT_AxisScaleFor(c.x, step, factor, prefix)) << c.x;
    EXPECT_DOUBLE_EQ(step, c.step) << c.x;
    EXPECT_EQ(prefix, c.prefix) << c.x;
  }
}

TEST(JotAxisScale, NonFiniteAndHugeInputsKeepThePreviousScale) {
  PlotYStep = 4;
  PlotUnitFactor = 1e9;
  PlotUnitPrefix = 'n';
  for (double x : {std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN(), 1e30}) {
    JOT_AxisScale(x); // terminates
    EXPECT_EQ(PlotYStep, 4);
    EXPECT_EQ(PlotUnitFactor, 1e9);
    EXPECT_EQ(PlotUnitPrefix, "n");
  }
}

class JotGraphData : public ::testing::Test {
protected:
  void SetUp() override {
    PlotYDivisions = 6;
    PlotYSubdivisions = 5;
    JOT_SampleRate = 10;
    JOT_XSpan = 60;
    JOT_XStart = 0;
    JOT_ClearRecording();
  }
  void TearDown() override { ResetJotWindowState(); }
  static std::vector<std::string> labels(int n) {
    return std::vector<std::string>(PlotYLabels, PlotYLabels + n);
  }
};

TEST_F(JotGraphData, PlusMinusScaleFromTheLargestMagnitude) {
  JOT_YPolarity = 0;
  JOT_GraphMax = 10e-9;
  JOT_GraphMin = -37e-9;
  JOT_UpdateGraphData();
  EXPECT_DOUBLE_EQ(PlotYStep, 20);
  EXPECT_EQ(PlotUnitPrefix, "n");
  EXPECT_DOUBLE_EQ(PlotYTop, 60e-9);
  EXPECT_DOUBLE_EQ(PlotYBottom, -60e-9);
  EXPECT_EQ(labels(7), (std::vector<std::string>{"-60", "-40", "-20", "0", "20", "40", "60"}));
  EXPECT_EQ(PlotSideLabels[0], "");
  EXPECT_EQ(PlotSideLabels[1], "-4");
  EXPECT_EQ(PlotSideLabels[2], "4");
  EXPECT_EQ(PlotYTitle[0], "Current (nA)");
  EXPECT_EQ(PlotXTitle[0], "Time (s)");
}

TEST_F(JotGraphData, PositiveAndNegativeOnlyScales) {
  JOT_YPolarity = 1;
  JOT_GraphMax = 1.5e-3;
  JOT_UpdateGraphData();
  EXPECT_DOUBLE_EQ(PlotYStep, 250);
  EXPECT_EQ(PlotUnitPrefix, "u");
  EXPECT_NEAR(PlotYTop, 1.5e-3, 1e-15);
  EXPECT_EQ(PlotYBottom, 0);
  EXPECT_EQ(labels(7), (std::vector<std::string>{"0", "250", "500", "750", "1000", "1250", "1500"}));
  EXPECT_EQ(PlotSideLabels[0], "50");

  JOT_GraphMax = -2e-9; // every current negative: the smallest axis
  JOT_UpdateGraphData();
  EXPECT_EQ(PlotUnitPrefix, "a");
  EXPECT_EQ(PlotYLabels[6], "1200");

  JOT_YPolarity = 2;
  JOT_GraphMin = -37e-9;
  JOT_UpdateGraphData();
  EXPECT_LT(PlotYTop, 0);
  EXPECT_EQ(PlotYBottom, 0);
  EXPECT_EQ(labels(3), (std::vector<std::string>{"0", "-10", "-20"}));
  EXPECT_EQ(PlotSideLabels[0], "-2");
}

// What the running graph shows for a zero reading (the "+/-" scale of a zero
// maximum: 1 aA per minor step) and for -1.235 uA: the labels next to 0 are
// the side labels, one minor step above and below the middle.
TEST_F(JotGraphData, ScaleOfAZeroAndOfAMicroampReading) {
  struct Case {
    double max, min;
    std::vector<std::string> labels, sides;
    const char* title;
  };
  const Case cases[] = {
      {0, 0, {"-15", "-10", "-5", "0", "5", "10", "15"}, {"", "-1", "1"}, "Current (aA)"},
      {0, -1.235e-6, {"-1500", "-1000", "-500", "0", "500", "1000", "1500"}, {"", "-100", "100"}, "Current (nA)"},
  };
  JOT_YPolarity = 0;
  for (const Case& c : cases) {
    JOT_GraphMax = c.max;
    JOT_GraphMin = c.min;
    JOT_UpdateGraphData();
    EXPECT_EQ(labels(7), c.labels) << c.min;
    EXPECT_EQ(std::vector<std::string>(PlotSideLabels, PlotSideLabels + 3), c.sides) << c.min;
    EXPECT_EQ(PlotYTitle[0], c.title) << c.min;
  }
}

TEST_F(JotGraphData, DamagedExtremesKeepTheScaleFinite) {
  JOT_YPolarity = 0;
  JOT_GraphMax = 1e-6;
  JOT_GraphMin = 0;
  JOT_UpdateGraphData();
  const double top = PlotYTop;
  JOT_GraphMax = std::numeric_limits<double>::infinity();
  JOT_UpdateGraphData();
  EXPECT_EQ(PlotYTop, top);
  JOT_GraphMax = std::numeric_limits<double>::quiet_NaN();
  JOT_UpdateGraphData();
  EXPECT_EQ(PlotYTop, top);
  EXPECT_TRUE(std::isfinite(PlotYSpan));
  // A NaN minimum does not lose against a finite maximum, and a NaN extreme
  // is not "0 or less" in the one-sided modes: each keeps the scale.
  JOT_GraphMax = 37e-9;
  JOT_GraphMin = std::numeric_limits<double>::quiet_NaN();
  JOT_UpdateGraphData();
  EXPECT_EQ(PlotYTop, top);
  JOT_YPolarity = 1;
  JOT_GraphMax = std::numeric_limits<double>::quiet_NaN();
  JOT_UpdateGraphData();
  EXPECT_EQ(PlotYTop, top);
  JOT_YPolarity = 2;
  JOT_UpdateGraphData();
  EXPECT_EQ(PlotYTop, top);
}

TEST_F(JotGraphData, TraceHoldsTheWindowsRecords) {
  JOT_RecordOn = 1;
  for (int i = 0; i < 5; ++i) {
    JOT_Current = i * 1e-9;
    JOT_RecordAppend();
  }
  JOT_XStart = 2;
  JOT_UpdateGraphData();
  EXPECT_EQ(JOT_XFirst, 2);
  EXPECT_EQ(JOT_XEnd, 602);
  ASSERT_EQ(PlotPointCount[0], 3) << "fewer records than the window: the trace ends at the newest";
  EXPECT_EQ(PlotX(0, 0), 0);
  EXPECT_DOUBLE_EQ(PlotY(0, 0), 2e-9);
  EXPECT_DOUBLE_EQ(PlotY(2, 0), 4e-9);
  EXPECT_EQ(PlotXSpan, 600);

  JOT_ClearRecording();
  JOT_UpdateGraphData();
  EXPECT_EQ(PlotPointCount[0], 0);
}

// Drawing: scope area 1106 x 400.  Plot area 75..1056 x 50..350.
class JotDrawing : public JotGraphData {
protected:
  void SetUp() override {
    JotGraphData::SetUp();
    plat::initGui();
    ScopeAreaRect = {292, 2, 1106, 400};
    JOT_YPolarity = 1;
    JOT_GraphMax = 6e-9; // axis 0..6 nA: 1 nA per major division
    JOT_GraphMin = 0;
    JOT_RecordOn = 1;
  }
  void record(std::initializer_list<double> amps) {
    for (double a : amps) {
      JOT_Current = a;
      JOT_RecordAppend();
    }
  }
  static int px(int x, int y) { return plat::imagePixel(kJotPlotImage, x, y); }
};

TEST_F(JotDrawing, FrameGridAndTrace) {
  record({3e-9, 3e-9, 3e-9});
  JOT_XSpan = 30;
  JOT_SampleRate = 2; // 60 samples across: 16.35 px per sample
  JOT_UpdateGraphData();
  JOT_DrawScope();
  ASSERT_EQ(plat::imageWidth(kJotPlotImage), 1106);
  ASSERT_EQ(plat::imageHeight(kJotPlotImage), 400);
  EXPECT_EQ(px(5, 5), 0x000000);
  // The outline (the corners carry the last major ticks).
  EXPECT_EQ(px(500, 50), 0xFFFFFF);
  EXPECT_EQ(px(1056, 123), 0xFFFFFF);
  EXPECT_EQ(px(75, 123), 0xFFFFFF);
  EXPECT_EQ(px(82, 65), ColourDarkGrey) << "plot fill between grid lines";
  // X grid: dx = 981 / 30 as a float, accumulated from L.
  const float dx = 981.0f / 30.0f;
  float x = 75;
  x += dx;
  EXPECT_EQ(px(static_cast<int>(std::lround(x)), 105), ColourDarkGreen) << "minor line";
  for (int i = 0; i < 4; ++i) {
    x += dx;
  }
  EXPECT_EQ(px(static_cast<int>(std::lround(x)), 105), ColourGreen) << "major line";
  // The trace at 3 nA: y = 350 - 150 = 200 (a major Y line, overdrawn white).
  EXPECT_EQ(px(80, 200), 0xFFFFFF);
  EXPECT_EQ(px(100, 200), 0xFFFFFF);
  EXPECT_EQ(PlotXDivisions, 6);
}

TEST_F(JotDrawing, OutOfAreaPointsLeaveAGap) {
  // Second point above the top: neither segment touching it is drawn.
  record({1e-9, 9e-9, 1e-9, 6e-9});
  JOT_XSpan = 30;
  JOT_SampleRate = 2;
  JOT_UpdateGraphData();
  PlotYTop = 6e-9; // the axis as scaled from the 6 nA maximum
  PlotYBottom = 0;
  JOT_DrawScope();
  // Point 1 lies above the plot (y -100): no segment 0-1 nor 1-2.
  EXPECT_NE(px(77, 250), 0xFFFFFF);
  EXPECT_NE(px(104, 200), 0xFFFFFF);
  EXPECT_EQ(px(75, 300), 0xFFFFFF) << "point 0 itself";
  // Point 3 exactly at the top edge is drawn, with its segment from point 2.
  EXPECT_EQ(px(124, 50), 0xFFFFFF);
  EXPECT_EQ(px(116, 175), 0xFFFFFF);
}

TEST_F(JotDrawing, DegenerateAreasAndSpans) {
  record({1e-9, 2e-9});
  JOT_UpdateGraphData();
  PlotYTop = PlotYBottom = 0; // zero span: no trace, no crash
  JOT_DrawScope();
  PlotYTop = std::numeric_limits<double>::infinity();
  JOT_DrawScope();
  PlotXSpan = 0;
  JOT_DrawScope();
  ScopeAreaRect.width = -5;
  ScopeAreaRect.height = 0;
  JOT_DrawScope();
  EXPECT_EQ(plat::imageWidth(kJotPlotImage), 1);
  EXPECT_EQ(plat::imageHeight(kJotPlotImage), 1);
  // A plot area of no width still has a scale: its points lie on x = L.
  ScopeAreaRect = {0, 0, 125, 400};
  JOT_UpdateGraphData();
  JOT_DrawScope();
  // Column 75 carries both outlines, crossed by the minor grid line of row
  // 280; the segment from 1 nA (y 300) to 2 nA (y 250) is drawn over it.
  EXPECT_EQ(px(75, 280), 0xFFFFFF);
}

TEST_F(JotDrawing, NegativeOnlyDrawsUpward) {
  record({-3e-9, -3e-9});
  JOT_YPolarity = 2;
  JOT_GraphMin = -6e-9;
  JOT_XSpan = 30;
  JOT_SampleRate = 2;
  JOT_UpdateGraphData();
  JOT_DrawScope();
  EXPECT_EQ(px(80, 200), 0xFFFFFF);
}

} // namespace
