// Pixels of the graph: the outline, grid lines and tick marks end on exactly
// the pixels the drawing steps name, and a refresh drawn over the last
// picture comes out as a picture drawn afresh.
#include <gtest/gtest.h>

#include "app/app.h"
#include "app/resources/layout.h"
#include "app/resources/plot_store.h"
#include "picoammeter/jot_window_fixture.h"
#include "picoammeter/meter/jot.h"
#include "platform/platform.h"

namespace {

// Scope area 1106 x 400: plot area 75..1056 x 50..350, dy = 10 exactly and
// the first minor x step at 75 + 981/30 = 107.7, drawn at column 108.
class JotGraphPixels : public ::testing::Test {
protected:
  void SetUp() override {
    plat::initGui();
    PlotYDivisions = 6;
    PlotYSubdivisions = 5;
    JOT_SampleRate = 10;
    JOT_XSpan = 60;
    JOT_XStart = 0;
    JOT_YPolarity = 1;
    JOT_GraphMax = 6e-9;
    JOT_GraphMin = 0;
    JOT_ClearRecording(); // no trace over the grid
    ScopeAreaRect = {292, 2, 1106, 400};
    JOT_UpdateGraphData();
    JOT_DrawScope();
  }
  void TearDown() override { ResetJotWindowState(); }
};

TEST_F(JotGraphPixels, LinesCoverBothEndsAndStopThere) {
  struct Case {
    int x, y, colour;
    const char* what;
  };
  const Case cases[] = {
      {108, 350, ColourPink, "minor x tick starts on the bottom edge"},
      {108, 355, ColourPink, "minor x tick ends 5 below it"},
      {108, 356, ColourBlack, "and no further"},
      {108, 349, ColourDarkGreen, "minor x grid line from B - 1"},
      {108, 51, ColourDarkGreen, "to T + 1"},
      {108, 50, ColourWhite, "the top outline above it"},
      {75, 330, ColourPink, "minor y tick from the left edge"},
      {70, 330, ColourPink, "to L - 5"},
      {69, 330, ColourBlack, "and no further"},
      {76, 340, ColourDarkGreen, "minor y grid line from L + 1"},
      {1055, 340, ColourDarkGreen, "to R - 1"},
      {1056, 340, ColourWhite, "the right outline beside it"},
      {1057, 340, ColourBlack, "nothing right of the outline"},
      {1056, 50, ColourWhite, "outline corner top right"},
      {1056, 365, ColourGreen, "the last major x tick, under the right outline, to B + 15"},
      {60, 300, ColourGreen, "major y tick reaches L - 15"},
      {76, 300, ColourGreen, "major y grid line from L + 1"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(plat::imagePixel(kJotPlotImage, c.x, c.y), c.colour) << c.what << " (" << c.x << ", " << c.y << ")";
  }
}

// Text inks yellow (smoothed edges blend it towards the black around).
bool textInBox(int x0, int x1, int y0, int y1) {
  for (int y = y0; y <= y1; ++y) {
    for (int x = x0; x <= x1; ++x) {
      const int c = plat::imagePixel(kJotPlotImage, x, y);
      if ((c & 0xFF) >= 0x60 && ((c >> 8) & 0xFF) >= 0x60 && ((c >> 16) & 0xFF) < 0x40) {
        return true;
      }
    }
  }
  return false;
}

TEST_F(JotGraphPixels, DivisionLabelsAndSideLabelsSitWhereTheyBelong) {
  // "+/-" with a zero reading, area 1106 x 700: B = 650, dy = 20.  The middle
  // label "0" sits at y 350, right-aligned 15 pixels left of L = 75; the side
  // labels "-1" and "1" at 370 and 330, right-aligned 10 pixels left of it.
  JOT_YPolarity = 0;
  JOT_GraphMax = JOT_GraphMin = 0;
  ScopeAreaRect = {0, 0, 1106, 700};
  JOT_UpdateGraphData();
  JOT_DrawScope();
  ASSERT_EQ(PlotYLabels[3], "0");
  EXPECT_TRUE(textInBox(48, 60, 343, 357)) << "0 beside the middle line";
  EXPECT_FALSE(textInBox(61, 74, 343, 357)) << "division labels end 15 pixels left of the plot";
  EXPECT_TRUE(textInBox(61, 64, 363, 377)) << "-1 one minor step below the middle";
  EXPECT_TRUE(textInBox(61, 64, 323, 337)) << "1 one minor step above the middle";
  EXPECT_FALSE(textInBox(40, 74, 622, 636)) << "side label 1 is empty in +/-";
  EXPECT_FALSE(textInBox(65, 74, 300, 400)) << "nothing closer than 10 pixels";
  EXPECT_TRUE(textInBox(60, 90, 665, 685)) << "time label 0:00 under L";
}

TEST_F(JotGraphPixels, ATinyAreaDrawsOnlyInsideTheImage) {
  // The plot area is negative here: the outline's end points lie far off the
  // image on both sides, and only what falls inside it is inked.
  ScopeAreaRect = {0, 0, 60, 40};
  PlotXTitle[0] = PlotYTitle[0] = ""; // keep the titles off the pixels looked at
  JOT_DrawScope();
  ASSERT_EQ(plat::imageWidth(kJotPlotImage), 60);
  // Top line from (75, 50) to (10, 50) lies below the image: nothing.  Left
  // line x = 75 is beyond the right edge.  The right outline x = 10 runs from
  // y = 50 up to y = -10, inside the image from row 39 to row 0.
  EXPECT_EQ(plat::imagePixel(kJotPlotImage, 10, 0), ColourWhite);
  EXPECT_EQ(plat::imagePixel(kJotPlotImage, 10, 39), ColourWhite);
  EXPECT_EQ(plat::imagePixel(kJotPlotImage, 9, 20), ColourBlack);
}

TEST_F(JotGraphPixels, ARefreshOverTheLastPictureEqualsAFreshOne) {
  ScopeAreaRect = {0, 0, 300, 200};
  auto drawWith = [](std::initializer_list<double> amps, int xStart) {
    JOT_ClearRecording();
    JOT_RecordOn = 1;
    for (double a : amps) {
      JOT_Current = a;
      JOT_RecordAppend();
    }
    JOT_XSpan = 1; // 10 samples across
    JOT_XStart = xStart;
    JOT_UpdateGraphData();
    JOT_DrawScope();
  };
  // Fresh: the picture before is of another size, so the image is made anew.
  ScopeAreaRect.width = 301;
  JOT_DrawScope();
  ScopeAreaRect.width = 300;
  drawWith({1e-9, 4e-9, 2e-9, 5e-9}, 0);
  ASSERT_EQ(plat::copyImage(kJotPlotImage, 900), 900);
  // Over an earlier picture of the same size with other labels and a trace
  // elsewhere.
  drawWith({6e-9, 0, 6e-9, 0, 6e-9, 0, 6e-9, 0, 6e-9, 0, 6e-9, 0, 6e-9, 0}, 3);
  drawWith({1e-9, 4e-9, 2e-9, 5e-9}, 0);
  int differing = 0;
  for (int y = 0; y < 200; ++y) {
    for (int x = 0; x < 300; ++x) {
      differing += plat::imagePixel(kJotPlotImage, x, y) != plat::imagePixel(900, x, y) ? 1 : 0;
    }
  }
  EXPECT_EQ(differing, 0);
  plat::freeImage(900);
}

} // namespace
