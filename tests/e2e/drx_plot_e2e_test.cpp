// The curve tracer's result plot end to end: a run against the simulated
// DRX725 on a pseudo-terminal, through the program's family entry and the
// main loop's own passes on the real clock, drawn by the timed redraw.  The
// picture is saved as a PNG (to $VELK_PLOT_PNG when set) for a person to
// look at.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>

#include "app/resources/dates.h"
#include "app/resources/files.h"
#include "curve_tracer/drx_plot_fixture.h"
#include "e2e/drx_family_e2e.h"

namespace {

constexpr int kCom = 47;
constexpr int kConnect = 1569;

class DrxPlotE2e : public drx_test::FamilyE2eTest {
protected:
  DrxPlotE2e() : FamilyE2eTest(kCom) {}
  void Prepare() override {
    drx_test::ResetPlot();
    const std::vector<uint8_t> cal = velk_sim::DrxCalFileBytes(velk_sim::DrxSimCalibration().lines);
    ASSERT_TRUE(WriteFileAtomic(kDrxCalFileName, std::string(cal.begin(), cal.end())));
  }
  void SetUp() override {
    FamilyE2eTest::SetUp();
    if (!HasFatalFailure()) {
      Pass();
    }
  }
  void TearDown() override {
    FamilyE2eTest::TearDown();
    drx_test::ResetPlot();
  }
};

// The pixel of a stored point, as the plot places it.
void PointPixel(int64_t point, int trace, int W, int H, int& x, int& y) {
  const DRX_PlotAxisType& ax = DRX_PlotAxis[kDrxAxisX];
  const DRX_PlotAxisType& ay = DRX_PlotAxis[kDrxAxisY];
  x = static_cast<int>(std::lround(75 + PlotX(point, trace) * ax.Sign / ax.FullScale * (W - 175)));
  y = static_cast<int>(std::lround(H - 100 - PlotY(point, trace) * ay.Sign / ay.FullScale * (H - 150)));
}

TEST_F(DrxPlotE2e, ABjtRunDrawsOneCurvePerStepWithLegendAndTitles) {
  sim->setSpeed(5);
  ASSERT_TRUE(plat::testing::triggerMenuItem(kConnect));
  MainLoopPass(*family);
  ASSERT_EQ(LinkRunning.load(), 1);
  ASSERT_TRUE(RunUntil([] { return DRX_CalDownloadState >= 2; }));

  // What RUN does before the run starts: the canvas the layout gives, the
  // legend and trace lengths emptied, the run stamped with date and time.
  ScopeAreaRect = {292, 2, 1106, 680};
  for (int t = 0; t < kPlotTraces; ++t) {
    PlotTraceLabel[t].clear();
    PlotPointCount[t] = 0;
  }
  DRX_RunDate = FormatDateDigits(plat::localNow());
  DRX_RunTime = FormatTime(plat::localNow());
  DRX_GraphTitle = "BC547 {DATE} {TIME}";
  DRX_StepMode = "Current";
  DRX_RunStart(DRX_RunTexts{"10uA", "6", "6.5V", "20mA", "0.000", "mA"});
  ASSERT_TRUE(RunUntil([] { return DRX_SweepState != 0; }));
  // While the run records, the redraw shows the steps so far.
  ASSERT_TRUE(RunUntil([] { return DRX_SweepStep == 3 && DRX_SweepState == 4 && PlotPointCount[3] > 10; }));
  EXPECT_EQ(PlotPointCount[4], 0);
  EXPECT_EQ(PlotTraceLabel[3], "30.0 uA");
  ASSERT_TRUE(RunUntil([] { return DRX_SweepState == 0; }, 60000));
  const int64_t ended = plat::msNow();
  ASSERT_TRUE(RunUntil([&] { return LastRedrawTime > ended; }));

  const int W = plat::imageWidth(kDrxPlotImage), H = plat::imageHeight(kDrxPlotImage);
  ASSERT_EQ(W, ScopeAreaRect.width);
  ASSERT_EQ(H, ScopeAreaRect.height);
  const char* path = std::getenv("VELK_PLOT_PNG");
  EXPECT_TRUE(plat::saveImagePng(kDrxPlotImage, path != nullptr ? path : "drx_plot.png"));

  EXPECT_EQ(DRX_PlotAxis[kDrxAxisX].Title, " (V) COLLECTOR-EMITTER VOLTAGE");
  EXPECT_EQ(DRX_PlotAxis[kDrxAxisY].Title, " (mA) COLLECTOR CURRENT");
  EXPECT_EQ(DRX_PlotAxis[kDrxAxisX].Labels[5], "7.5"); // 6.5 V rounds up to 0.3 V a division
  EXPECT_EQ(DRX_GraphTitleText(), "BC547 " + DRX_RunDate + " " + DRX_RunTime);

  // Seven steps, each in its colour: the legend's squares from the top
  // right, and each curve where its flat part lies (past 2 V the
  // simulated transistor's collector current is beta x the base current).
  const int h = plat::fontTextHeight(kDrxPlotFont);
  for (int k = 0; k <= 6; ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(PlotTraceLabel[k], FormatFixed(10.0 * k, 1) + " uA");
    EXPECT_EQ(plat::imagePixel(kDrxPlotImage, W - h - 5 + h / 2, 50 + k * (h + 5) + h / 2), PlotTraceColour[k]);
    ASSERT_GT(PlotPointCount[k], 90);
    if (k == 0) {
      continue; // no base current: its curve lies on the white frame
    }
    int drawn = 0, looked = 0;
    for (int64_t p = 1; p + 1 < PlotPointCount[k]; ++p) {
      if (PlotX(p, k) < 2.0 || PlotX(p, k) > 6.0) {
        continue;
      }
      int x = 0, y = 0;
      PointPixel(p, k, W, H, x, y);
      ++looked;
      drawn += plat::imagePixel(kDrxPlotImage, x, y) == PlotTraceColour[k] ? 1 : 0;
    }
    EXPECT_GT(looked, 40);
    EXPECT_EQ(drawn, looked);
  }
  EXPECT_EQ(PlotTraceLabel[7], "");
  EXPECT_EQ(plat::imagePixel(kDrxPlotImage, W - h - 5 + h / 2, 50 + 7 * (h + 5) + h / 2), ColourBlack);
  EXPECT_TRUE(drx_test::TextInBox(W / 2 - 120, W / 2 + 120, 15, 35)) << "the graph title";
}

} // namespace
