// The voltage reference's graph: its pure geometry, labels, ticks, scale and
// strokes, then a few pixels of real drawings (offscreen), the vertical
// range that follows a new table one drawing late, and images too small for
// the margins.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "app/resources/layout.h"
#include "app/resources/numbers.h"
#include "voltage_reference/huv_fixture.h"

namespace {

using Labels = std::array<std::string, 6>;

TEST(HuvGraphPlan, LabelsAreWholeNumbersHalvesToEven) {
  EXPECT_EQ(HUV_AxisLabels(300, 700), (Labels{"300", "380", "460", "540", "620", "700"}));
  EXPECT_EQ(HUV_AxisLabels(0, 2), (Labels{"0", "0", "1", "1", "2", "2"}));
  EXPECT_EQ(HUV_AxisLabels(0, 2.5), (Labels{"0", "0", "1", "2", "2", "2"})); // 0.5, 1.5, 2.5 to even
  EXPECT_EQ(HUV_AxisLabels(5, 5), (Labels{"5", "5", "5", "5", "5", "5"}));
  EXPECT_EQ(HUV_AxisLabels(0, 0), (Labels{"0", "0", "0", "0", "0", "0"}));
  EXPECT_EQ(HUV_AxisLabels(-1, 0), (Labels{"-1", "-1", "-1", "0", "0", "0"})); // -0.4 reads "0", no sign
  EXPECT_EQ(HUV_AxisLabels(0, 65535)[5], "65535");
}

TEST(HuvGraphPlan, GeometryTicksAndScale) {
  const HUV_GraphGeometry g = HUV_GraphGeometryFor(962, 796);
  EXPECT_EQ(g.right, 862);
  EXPECT_EQ(g.bottom, 696);
  EXPECT_EQ(g.plotWidth, 787);
  EXPECT_EQ(g.plotHeight, 646);
  const HUV_GraphGeometry tiny = HUV_GraphGeometryFor(0, -5);
  EXPECT_EQ(tiny.w, 1);
  EXPECT_EQ(tiny.h, 1);
  EXPECT_EQ(tiny.plotWidth, -174);

  const std::array<int, 26> across = HUV_TickPositions(75, 250, +1);
  EXPECT_EQ(across[0], 75);
  EXPECT_EQ(across[1], 85);
  EXPECT_EQ(across[25], 325);
  const std::array<int, 26> up = HUV_TickPositions(700, 250, -1);
  EXPECT_EQ(up[5], 650);
  EXPECT_EQ(up[25], 450);
  // A plot area with no room steps one pixel at a time.
  EXPECT_EQ(HUV_TickPositions(75, -125, +1)[25], 100);
  // Fractional steps: 787 / 25 = 31.48 in single precision, rounded per use.
  EXPECT_EQ(HUV_TickPositions(75, 787, +1)[1], 106);
  EXPECT_EQ(HUV_TickPositions(75, 787, +1)[25], 862);

  const HUV_GraphGeometry small = HUV_GraphGeometryFor(475, 350); // plot 300 x 200 from (75, 50)
  const HUV_GraphScale s = HUV_GraphScaleFor(small, 100, 400, 1000, 3000);
  ASSERT_TRUE(s.usable);
  EXPECT_FLOAT_EQ(s.kx, 1.0f);
  EXPECT_FLOAT_EQ(s.x0, -25.0f);
  EXPECT_FLOAT_EQ(s.ky, -0.1f);
  EXPECT_FLOAT_EQ(s.y0, 350.0f);
  for (const auto& r : {std::array<double, 4>{5, 5, 0, 1}, std::array<double, 4>{0, 1, 7, 7},
                        std::array<double, 4>{0, 0, 0, 0}}) {
    EXPECT_FALSE(HUV_GraphScaleFor(small, r[0], r[1], r[2], r[3]).usable);
  }
}

TEST(HuvGraphPlan, OnlySegmentsWithBothEndsInsideAreDrawn) {
  const HUV_GraphGeometry g = HUV_GraphGeometryFor(475, 350);
  const HUV_GraphScale s = HUV_GraphScaleFor(g, 100, 400, 1000, 3000);
  // A curve that climbs out of the top of the area, then comes back in.
  const std::vector<double> xs = {100, 200, 300, 350, 380, 390, 400};
  const std::vector<double> ys = {1000, 2000, 3000, 3500, 2900, 2800, 2000};
  std::vector<HUV_GraphStroke> strokes;
  HUV_TraceStrokes(xs.data(), ys.data(), static_cast<int64_t>(xs.size()), s, g, strokes);
  std::vector<std::array<int, 4>> got;
  for (const HUV_GraphStroke& k : strokes) got.push_back({k.x1, k.y1, k.x2, k.y2});
  const std::vector<std::array<int, 4>> expected = {
      {75, 250, 75, 250},   // sample 0: its pixel
      {75, 250, 175, 150},  // 0 -> 1
      {175, 150, 275, 50},  // 1 -> 2, on the frame: still inside
      {355, 60, 365, 70},   // 4 -> 5 (3 is outside, so 2 -> 3 and 3 -> 4 are not drawn)
      {365, 70, 375, 150},  // 5 -> 6, on the frame
  };
  EXPECT_EQ(got, expected);

  // No sample inside an empty range, nor a value that is not a number.
  strokes.clear();
  HUV_TraceStrokes(xs.data(), ys.data(), 7, HUV_GraphScaleFor(g, 0, 0, 0, 0), g, strokes);
  EXPECT_TRUE(strokes.empty());
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const std::vector<double> odd = {nan, inf, -inf, 1e300};
  HUV_TraceStrokes(odd.data(), odd.data(), 4, s, g, strokes);
  EXPECT_TRUE(strokes.empty());

  double lo = 1500, hi = 1500;
  HUV_WidenRange(ys.data(), 7, lo, hi);
  EXPECT_EQ(lo, 1000);
  EXPECT_EQ(hi, 3500);
  lo = hi = 5; // it only widens
  HUV_WidenRange(ys.data(), 7, lo, hi);
  EXPECT_EQ(lo, 5);
}

class HuvGraphDrawing : public ::testing::Test {
protected:
  void SetUp() override {
    plat::initGui();
    huv_test::ResetHuvState();
    ScopeAreaRect = {436, 2, 475, 350}; // plot area 300 x 200 at (75, 50)
  }
  void TearDown() override { huv_test::ResetHuvState(); }
  int Pixel(int x, int y) { return plat::imagePixel(kHuvGraphImage, x, y); }
  // The table of two points, as the Graph action hands it over.
  void GraphTable(int64_t adcLo, double pwmLo, int64_t adcHi, double pwmHi) {
    HUV_PointRows rows;
    rows[0] = {std::to_string(adcLo), FormatFixed(pwmLo, 0), "", ""};
    rows[1] = {std::to_string(adcHi), FormatFixed(pwmHi, 0), "", ""};
    HUV_GenerateTable(rows, HUV_CalTable);
    TraceLength[0] = kHuvTableLast;
    for (int i = 0; i <= kHuvTableLast; ++i) SetPlotPoint(i, 0, i, HUV_CalTable[i]);
    HUV_GraphTablePending = 1;
    HUV_PointRange(rows, HUV_PointAdcMin, HUV_PointAdcMax);
  }
  // Whether any pixel strictly inside the frame is white (a trace).
  bool CurveDrawn() {
    for (int y = 51; y < 250; ++y) {
      for (int x = 76; x < 375; ++x) {
        if (Pixel(x, y) == ColourWhite) return true;
      }
    }
    return false;
  }
};

TEST_F(HuvGraphDrawing, FrameGridAndTextPixels) {
  HUV_DrawScope();
  EXPECT_EQ(plat::imageWidth(kHuvGraphImage), 475);
  EXPECT_EQ(plat::imageHeight(kHuvGraphImage), 350);
  EXPECT_EQ(plat::imageDepth(kHuvGraphImage), 32);
  // The frame is drawn before the scales: where it has no tick it is white,
  // and the ticks that start on it keep their own colours there.
  EXPECT_EQ(Pixel(135, 50), ColourWhite);  // top edge, above a grid line
  EXPECT_EQ(Pixel(375, 100), ColourWhite); // right edge
  EXPECT_EQ(Pixel(75, 246), ColourWhite);  // left edge between two ticks
  EXPECT_EQ(Pixel(135, 250), ColourGreen); // major tick on the bottom edge
  EXPECT_EQ(Pixel(87, 250), ColourPink);   // minor tick on the bottom edge
  EXPECT_EQ(Pixel(75, 210), ColourGreen);  // major tick on the left edge
  EXPECT_EQ(Pixel(75, 242), ColourPink);   // minor tick on the left edge
  EXPECT_EQ(Pixel(375, 250), ColourGreen); // the last major tick across, at the corner
  EXPECT_EQ(Pixel(75, 50), ColourGreen);   // the last major tick up, at the corner
  EXPECT_EQ(Pixel(78, 53), 46 + 54 * 256 + 46 * 65536);
  EXPECT_EQ(Pixel(2, 2), ColourBlack);
  // Vertical grid lines every 12 pixels (300 / 25): major at 135, minor at 87;
  // a row between the horizontal lines (every 8 pixels from 250 upwards).
  EXPECT_EQ(Pixel(135, 246), ColourGreen);
  EXPECT_EQ(Pixel(87, 246), ColourDarkGreen);
  EXPECT_EQ(Pixel(87, 252), ColourPink);  // minor tick under the frame
  EXPECT_EQ(Pixel(135, 262), ColourGreen); // major tick
  // Yellow text somewhere below the axis (labels and title).
  bool yellow = false;
  for (int y = 265; y < 350 && !yellow; ++y)
    for (int x = 0; x < 475 && !yellow; ++x) yellow = Pixel(x, y) == ColourYellow;
  EXPECT_TRUE(yellow);
  // Before any Graph action nothing is drawn as a curve.
  EXPECT_FALSE(CurveDrawn());
  EXPECT_EQ(TraceColour[0], ColourWhite);
  EXPECT_EQ(TraceColour[9], ColourRed);
}

TEST_F(HuvGraphDrawing, ANewTablesRangeShowsFromTheSecondDrawing) {
  GraphTable(100, 1000, 300, 3000);
  HUV_DrawScope(); // axes still 0..0 in y: no sample inside
  EXPECT_FALSE(CurveDrawn());
  EXPECT_EQ(HUV_GraphTablePending, 0);
  EXPECT_EQ(HUV_GraphYMin, 1000);
  EXPECT_EQ(HUV_GraphYMax, 3000);
  EXPECT_EQ(HUV_GraphDirty, 1); // the next drawing shows the new range
  HUV_GraphDirty = 0;
  HUV_DrawScope();
  EXPECT_EQ(HUV_GraphDirty, 0);
  // x 100..300 over 300 pixels, y 1000..3000 over 200: (100, 1000) at the
  // bottom-left corner, (200, 2000) in the middle.
  EXPECT_EQ(Pixel(225, 150), ColourWhite);
  EXPECT_EQ(Pixel(375, 50), ColourWhite);

  // A narrower second table: the first drawing keeps the wider range, where
  // ADC 150 (PWM 1750) lies at y 175...
  GraphTable(100, 1500, 300, 2500);
  HUV_DrawScope();
  EXPECT_EQ(Pixel(150, 175), ColourWhite);
  EXPECT_NE(Pixel(150, 200), ColourWhite);
  EXPECT_EQ(HUV_GraphYMin, 1500);
  EXPECT_EQ(HUV_GraphYMax, 2500);
  // ...the second the new one, where it lies at y 200.
  HUV_DrawScope();
  EXPECT_EQ(Pixel(150, 200), ColourWhite);
  EXPECT_NE(Pixel(150, 175), ColourWhite);
}

TEST_F(HuvGraphDrawing, ImagesSmallerThanTheMarginsDrawWithoutAFault) {
  GraphTable(100, 1000, 300, 3000);
  for (const auto& size : {std::array<int64_t, 2>{50, 40}, std::array<int64_t, 2>{1, 1},
                           std::array<int64_t, 2>{0, 0}, std::array<int64_t, 2>{174, 149}}) {
    ScopeAreaRect.width = size[0];
    ScopeAreaRect.height = size[1];
    HUV_DrawScope();
    HUV_DrawScope();
    EXPECT_EQ(plat::imageWidth(kHuvGraphImage), std::max<int64_t>(1, size[0]));
    EXPECT_EQ(plat::imageHeight(kHuvGraphImage), std::max<int64_t>(1, size[1]));
  }
  // A single calibration point: an empty horizontal range, no curve.
  HUV_PointRows one;
  one[0] = {"500", "2000", "", ""};
  ScopeAreaRect.width = 475;
  ScopeAreaRect.height = 350;
  HUV_PointRange(one, HUV_PointAdcMin, HUV_PointAdcMax);
  HUV_DrawScope();
  EXPECT_FALSE(CurveDrawn());
}

} // namespace
