// Pixels of the result plot drawn into image 2162 under the real toolkit:
// the frame, graticule, ticks and texts where the layout puts them, curves
// in their trace colours, and what is left out (the last point of a step,
// segments with an end outside the plot, points that are not numbers).
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "app/app.h"
#include "curve_tracer/drx_plot_fixture.h"

namespace {

using drx_test::CountColour;
using drx_test::Pixel;
using drx_test::PointValues;
using drx_test::RecordStep;
using drx_test::TextInBox;

// Canvas 675 x 650: the plot rectangle is 75..575 x 50..550, 500 pixels
// each way, so a minor division is 20 pixels on both axes.
constexpr int kW = 675, kH = 650;
constexpr int kLeft = 75, kTop = 50, kRight = 575, kBottom = 550;

class DrxPlotPixels : public testing::Test {
protected:
  void SetUp() override {
    plat::initGui();
    drx_test::ResetPlot();
    ScopeAreaRect = {292, 2, kW, kH};
    drx_test::StepRow(0, 0.0, 1);
    drx_test::StepRow(1, 1e-5, 1);
    DRX_SweepStep = 1;
  }
  void TearDown() override { drx_test::ResetPlot(); }

  // Step `step` along a line: point j at Vc = volts x j, Ic = amps x j.
  static void Line(int step, int64_t n, double volts, double amps) {
    RecordStep(step, n, [=](int64_t j) {
      PointValues v;
      v.vc = volts * static_cast<double>(j);
      v.ic = amps * static_cast<double>(j);
      return v;
    });
  }
  // The red pixels (trace 1) strictly inside the frame.
  static int RedInside() { return CountColour(ColourRed, kLeft + 1, kRight - 1, kTop + 1, kBottom - 1); }
};

TEST_F(DrxPlotPixels, FrameGraticuleTicksAndCurves) {
  // Full scales 10 V and 10 mA: step 1 runs corner to corner, 50 pixels a
  // point; step 0 at half its slope.  Their last points (10 V) only scale.
  Line(0, 10, 1.0, 0.5e-3);
  Line(1, 10, 1.0, 1e-3);
  DRX_GraphTitle = "Run {DATE}";
  drx_test::Redraw();
  ASSERT_EQ(plat::imageWidth(kDrxPlotImage), kW);
  ASSERT_EQ(plat::imageHeight(kDrxPlotImage), kH);
  ASSERT_EQ(DRX_PlotAxis[kDrxAxisX].FullScale, 10);
  ASSERT_NEAR(DRX_PlotAxis[kDrxAxisY].FullScale, 0.01, 1e-15);

  struct Case {
    int x, y, colour;
    const char* what;
  } cases[] = {
      {485, 515, ColourDarkGrey, "the plot rectangle's fill"},
      {kRight, kTop, ColourWhite, "frame, top right"},
      {325, kTop, ColourWhite, "frame, top edge"},
      {kLeft, 301, ColourWhite, "frame, left edge"},
      {kRight, 300, ColourWhite, "frame, right edge"},
      {kLeft, kTop, ColourGreen, "the top major y tick, drawn over the frame's corner"},
      {kRight, kBottom, ColourGreen, "the last major x tick, over the frame's corner"},
      {5, 5, ColourBlack, "the image's background"},
      {175, 305, ColourGreen, "major graticule, x division 1"},
      {95, 305, ColourDarkGreen, "minor graticule, x"},
      {115, 551, ColourPink, "minor x tick from the bottom edge"},
      {115, 555, ColourPink, "to 5 below it"},
      {115, 556, ColourBlack, "and no further"},
      {175, 560, ColourGreen, "major x tick reaches 15 below"},
      {300, 450, ColourGreen, "major graticule, y division 1"},
      {300, 530, ColourDarkGreen, "minor graticule, y"},
      {70, 510, ColourPink, "minor y tick to 5 left of the edge"},
      {69, 510, ColourBlack, "and no further"},
      {62, 450, ColourGreen, "major y tick"},
      {325, 300, ColourRed, "step 1, point 5"},
      {300, 325, ColourRed, "step 1, between points 4 and 5"},
      {325, 425, ColourWhite, "step 0, point 5"},
      {550, 75, ColourDarkGrey, "no segment to a step's last point"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Pixel(c.x, c.y), c.colour) << c.what << " (" << c.x << ", " << c.y << ")";
  }

  // Legend: a square per step with a text, from the top right down.
  const int h = plat::fontTextHeight(kDrxPlotFont);
  const int sx = kW - h - 5;
  EXPECT_EQ(PlotTraceLabel[0], "0.0 uA");
  EXPECT_EQ(PlotTraceLabel[1], "10.0 uA");
  EXPECT_EQ(Pixel(sx + h / 2, kTop + h / 2), ColourWhite);
  EXPECT_EQ(Pixel(sx + h / 2, kTop + h + 5 + h / 2), ColourRed);
  EXPECT_EQ(Pixel(sx + h / 2, kTop + 2 * (h + 5) + h / 2), ColourBlack) << "no third entry";
  EXPECT_TRUE(TextInBox(sx - 70, sx - 6, kTop, kTop + h));
  EXPECT_FALSE(TextInBox(sx - 4, sx - 1, kTop, kTop + 3 * h)) << "texts end 5 pixels left of the squares";

  // Texts: tick labels, axis titles, the graph title.
  EXPECT_TRUE(TextInBox(kRight - 10, kRight + 10, kBottom + 15, kBottom + 30)) << "x label 10 under the last tick";
  EXPECT_TRUE(TextInBox(40, 60, kTop - 8, kTop + 8)) << "y label 10 beside the top";
  EXPECT_FALSE(TextInBox(61, 74, kTop - 8, 515)) << "y labels end 15 pixels left of the plot";
  EXPECT_TRUE(TextInBox(40, 65, 520, 540)) << "y division text, 10 pixels left of the plot";
  EXPECT_TRUE(TextInBox(200, 450, kBottom + 35, kBottom + 55)) << "x axis title";
  EXPECT_TRUE(TextInBox(10, 28, 200, 400)) << "y axis title, turned";
  EXPECT_FALSE(TextInBox(0, 9, 0, kH - 1)) << "nothing left of the y title";
  EXPECT_TRUE(TextInBox(250, 420, 15, 35)) << "graph title";
  EXPECT_EQ(DRX_GraphTitleText(), "Run 31/12/2020");
}

TEST_F(DrxPlotPixels, CurvesWithOneAndTwoPoints) {
  DRX_BaseGate_ZeroStepOption = 0; // the run is step 1 alone
  Line(1, 1, 10.0, 0.01);
  drx_test::Redraw();
  EXPECT_EQ(PlotPointCount[1], 1);
  EXPECT_EQ(RedInside(), 0) << "one recorded point draws no curve";

  // Two points: the segment from the origin to point 1; point 2 only scales.
  Line(1, 2, 5.0, 5e-3);
  drx_test::Redraw();
  EXPECT_EQ(Pixel(200, 425), ColourRed);
  EXPECT_EQ(Pixel(325, 300), ColourRed);
  EXPECT_NE(Pixel(450, 175), ColourRed);
  EXPECT_EQ(Pixel(kLeft, kBottom), ColourRed) << "the origin";
}

TEST_F(DrxPlotPixels, ANegativeRunIsDrawnInTheSameQuadrant) {
  DRX_BaseGate_ZeroStepOption = 0;
  Line(1, 10, -1.0, -1e-3);
  drx_test::Redraw();
  EXPECT_EQ(DRX_PlotAxis[kDrxAxisX].Labels[0], "-0");
  EXPECT_EQ(DRX_PlotAxis[kDrxAxisX].Labels[5], "-10");
  EXPECT_EQ(DRX_PlotAxis[kDrxAxisY].Labels[5], "-10");
  EXPECT_EQ(Pixel(325, 300), ColourRed);
  EXPECT_EQ(Pixel(300, 325), ColourRed);
}

TEST_F(DrxPlotPixels, SegmentsLeaveThePlotWholeAndPointsOnTheFrameCount) {
  DRX_BaseGate_ZeroStepOption = 0;
  // Eleven points: point 10 sits on the top right corner and is drawn.
  Line(1, 11, 1.0, 1e-3);
  DRX_SweepPoints.Points[1][11].Value[kDrxQVc] = 10.0;
  DRX_SweepPoints.Points[1][11].Value[kDrxQIc] = 0.01;
  drx_test::Redraw();
  EXPECT_EQ(Pixel(550, 75), ColourRed);
  EXPECT_EQ(Pixel(kRight, kTop), ColourRed);

  // A little noise of the other sign at point 5 lies below the plot: the
  // two segments that touch it are missing, the rest stands.
  DRX_SweepPoints.Points[1][5].Value[kDrxQIc] = -1e-4;
  drx_test::Redraw();
  EXPECT_NE(Pixel(300, 325), ColourRed);
  EXPECT_NE(Pixel(350, 275), ColourRed);
  EXPECT_EQ(Pixel(250, 375), ColourRed);
  EXPECT_EQ(Pixel(400, 225), ColourRed);
}

TEST_F(DrxPlotPixels, ADenseCurveInksWhatPointByPointDrawingInks) {
  // 3000 points over 500 columns, many on the pixel of the one before,
  // wandering below the plot and back; and two equal points between two
  // outside it.
  DRX_BaseGate_ZeroStepOption = 0;
  RecordStep(1, 3000, [](int64_t j) {
    PointValues v;
    v.vc = 10.0 * static_cast<double>(j) / 3000.0;
    v.ic = 0.005 + 0.006 * std::sin(0.01 * static_cast<double>(j));
    if (j >= 2000 && j <= 2003) {
      v.vc = 0.3; // where the curve is far above
      v.ic = j == 2000 || j == 2003 ? -0.002 : 0.004;
    }
    return v;
  });
  drx_test::Redraw();
  ASSERT_EQ(plat::copyImage(kDrxPlotImage, 901), 901);
  ASSERT_GT(RedInside(), 400);

  // The same plot without the curve, then every point set and every pair
  // of points inside joined, one by one.
  const int64_t count = PlotPointCount[1];
  PlotPointCount[1] = 0;
  DRX_DrawResultPlot();
  PlotPointCount[1] = count;
  const DRX_PlotAxisType& ax = DRX_PlotAxis[kDrxAxisX];
  const DRX_PlotAxisType& ay = DRX_PlotAxis[kDrxAxisY];
  ASSERT_TRUE(plat::startDrawing(kDrxPlotImage));
  auto at = [&](int64_t p, int& x, int& y) {
    // Positions exactly half way between pixels abound here: the sums are
    // made in the plot's own order so that they round alike.
    const double fx = kLeft + PlotX(p, 1) * (ax.Sign / ax.FullScale) * (kRight - kLeft);
    const double fy = kBottom + PlotY(p, 1) * (ay.Sign / ay.FullScale) * (kTop - kBottom);
    x = static_cast<int>(std::lround(fx));
    y = static_cast<int>(std::lround(fy));
    return fx >= kLeft && fx <= kRight && fy >= kTop && fy <= kBottom;
  };
  int px = 0, py = 0;
  bool before = at(0, px, py);
  if (before) {
    plat::drawPlot(px, py, ColourRed);
  }
  for (int64_t p = 1; p < count; ++p) {
    int qx = 0, qy = 0;
    const bool now = at(p, qx, qy);
    if (now && before) {
      plat::drawPlot(qx, qy, ColourRed);
      plat::drawLine(px, py, qx, qy, ColourRed);
    }
    px = qx;
    py = qy;
    before = now;
  }
  plat::stopDrawing();
  int differing = 0;
  for (int y = 0; y < kH; ++y) {
    for (int x = 0; x < kW; ++x) {
      differing += Pixel(x, y) != plat::imagePixel(901, x, y) ? 1 : 0;
    }
  }
  EXPECT_EQ(differing, 0);
  plat::freeImage(901);
}

TEST_F(DrxPlotPixels, PointsThatAreNotNumbersLeaveNoPixel) {
  DRX_BaseGate_ZeroStepOption = 0;
  Line(1, 10, 1.0, 1e-3);
  DRX_SetupAxes();
  const double inf = std::numeric_limits<double>::infinity();
  SetPlotPoint(4, 1, std::nan(""), 4e-3);
  SetPlotPoint(5, 1, 5.0, inf);
  SetPlotPoint(6, 1, 1e308, 1e308);
  SetPlotPoint(7, 1, -inf, std::nan(""));
  DRX_DrawResultPlot();
  EXPECT_EQ(Pixel(150, 475), ColourRed);  // between points 1 and 2
  EXPECT_EQ(Pixel(500, 125), ColourRed);  // between points 8 and 9
  EXPECT_NE(Pixel(275, 350), ColourRed);  // point 4
  EXPECT_NE(Pixel(325, 300), ColourRed);  // point 5
  EXPECT_NE(Pixel(425, 200), ColourRed);  // point 7

  // Extremes that are not finite give no scale and no curve.
  DRX_PlotAxis[kDrxAxisY].Maximum = inf;
  DRX_ScaleAxis(DRX_PlotAxis[kDrxAxisY], 4, 0.0);
  EXPECT_EQ(DRX_PlotAxis[kDrxAxisY].FullScale, 0);
}

TEST_F(DrxPlotPixels, SmallCanvasesLongTitlesAndAFullLegend) {
  for (int k = 0; k < kDrxSteps; ++k) {
    drx_test::StepRow(k, 1e-5 * k, 1);
    Line(k, 20, 0.5, 1e-4 * (k + 1));
  }
  DRX_SweepStep = 23;
  DRX_GraphTitle = std::string(400, 'W');
  struct Size {
    int64_t w, h;
    int imageW, imageH;
  } sizes[] = {{50, 40, 50, 40}, {0, -5, 1, 1}, {175, 150, 175, 150}, {300, 200, 300, 200}};
  for (const Size& s : sizes) {
    ScopeAreaRect.width = s.w;
    ScopeAreaRect.height = s.h;
    drx_test::Redraw();
    EXPECT_EQ(plat::imageWidth(kDrxPlotImage), s.imageW) << s.w;
    EXPECT_EQ(plat::imageHeight(kDrxPlotImage), s.imageH) << s.h;
  }
  EXPECT_EQ(PlotTraceLabel[23], "230 uA");

  // An axis title wider than the image starts at its left edge.
  DRX_XAxis = "no such choice"; // keeps the texts, so a long caption stays
  DRX_PlotAxis[kDrxAxisX].Caption = std::string(200, 'M');
  drx_test::Redraw();
  EXPECT_TRUE(TextInBox(0, 7, 200 - 100 + 35, 200 - 100 + 50));
}

TEST(DrxPlotTitle, DateAndTimeReplaceTheirFirstPlaceHolders) {
  drx_test::ResetPlot();
  struct Case {
    const char* title;
    const char* shown;
  } cases[] = {
      {"", ""},
      {"BC547 {DATE} {TIME}", "BC547 31/12/2020 23:59:59"},
      {"{TIME} on {DATE}", "23:59:59 on 31/12/2020"},
      {"{DATE} and {DATE}", "31/12/2020 and {DATE}"},
      {"{date} {Time}", "{date} {Time}"},
      {"{DATE", "{DATE"},
  };
  for (const Case& c : cases) {
    DRX_GraphTitle = c.title;
    EXPECT_EQ(DRX_GraphTitleText(), c.shown) << c.title;
  }
  DRX_RunDate = "07/03/2026";
  DRX_RunTime = "09:15:00";
  DRX_GraphTitle = "{DATE} {TIME}";
  EXPECT_EQ(DRX_GraphTitleText(), "07/03/2026 09:15:00");
  drx_test::ResetPlot();
}

} // namespace
