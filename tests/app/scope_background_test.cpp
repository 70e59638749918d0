// The scope background in image 2358: graticule dots, divisions, crosshair
// modes, frame, labels and their tick marks, and values from a damaged
// settings file.
#include <gtest/gtest.h>

#include "app/resources/layout.h"
#include "platform/platform.h"

namespace {

constexpr int kBack = 0x000000, kOutline = 0x0000FF, kGrat = 0x00FF00, kCross = 0xFF0000, kText = 0xFFFFFF;

class ScopeBackground : public testing::Test {
 protected:
  // 200 x 150, margin 50: cx 100, cy 75, frame 25..175 x 25..125.
  void SetUp() override {
    plat::initGui();
    ScopeFrame = ScopeFrameRecord{};
    ScopeFrame.Width = 200;
    ScopeFrame.Height = 150;
    ScopeFrame.BackgroundColour = kBack;
    ScopeFrame.OutlineColour = kOutline;
    ScopeFrame.GraticuleColour = kGrat;
    ScopeFrame.CrosshairColour = kCross;
    ScopeFrame.AxisTextColour = ScopeFrame.LeftTextColour = ScopeFrame.RightTextColour = kText;
    ScopeFrame.CrosshairMode = "Off";
  }
  static int Px(int x, int y) { return plat::imagePixel(kScopeBackgroundImage, x, y); }
  // Pixels of a box that are not background.
  static int Inked(int x0, int y0, int x1, int y1) {
    int n = 0;
    for (int y = y0; y <= y1; ++y)
      for (int x = x0; x <= x1; ++x) n += Px(x, y) != kBack ? 1 : 0;
    return n;
  }
};

TEST_F(ScopeBackground, DotsStartBesideTheCentreAndEdgeLinesAreLeftOut) {
  DrawScopeBackground();
  ASSERT_EQ(plat::imageWidth(kScopeBackgroundImage), 200);
  // Horizontal lines every 50 / 3 = 16 rows: 43, 59, 75, 91, 107.
  for (int x : {102, 103, 107, 108, 97, 98}) EXPECT_EQ(Px(x, 59), kGrat) << x;
  for (int x : {101, 104, 106, 99, 96}) EXPECT_EQ(Px(x, 59), kBack) << x;
  EXPECT_EQ(Px(102, 107), kGrat);
  EXPECT_EQ(Px(102, 27), kBack); // i = 3 would lie at 27 and is never drawn
  // Vertical lines every 75 / 3 = 25 columns: 50, 75, 100, 125, 150.
  EXPECT_EQ(Px(125, 77), kGrat);
  EXPECT_EQ(Px(125, 78), kGrat);
  EXPECT_EQ(Px(125, 79), kBack);
  EXPECT_EQ(Px(150, 73), kGrat);
  // Frame over everything; the crosshair is off.
  EXPECT_EQ(Px(25, 40), kOutline);
  EXPECT_EQ(Px(175, 125), kOutline);
  EXPECT_EQ(Px(60, 75), kBack);
}

TEST_F(ScopeBackground, DivisionCounts) {
  ScopeFrame.VerticalDivisions = 1;
  ScopeFrame.HorizontalDivisions = 1;
  DrawScopeBackground();
  EXPECT_EQ(Px(102, 75), kGrat); // only the horizontal centre line
  EXPECT_EQ(Px(102, 59), kBack);
  EXPECT_EQ(Inked(26, 76, 174, 124), 0); // and no vertical line at all

  ScopeFrame.HorizontalDivisions = 2; // centre and one spacing (37) either side
  DrawScopeBackground();
  for (int x : {63, 100, 137}) EXPECT_EQ(Px(x, 77), kGrat) << x;
  EXPECT_EQ(Px(125, 77), kBack);
}

TEST_F(ScopeBackground, CrosshairModes) {
  ScopeFrame.GraticuleMode = "Off";
  ScopeFrame.Label[4] = '0';
  ScopeFrame.CrosshairMode = "On";
  DrawScopeBackground();
  EXPECT_EQ(Px(60, 75), kCross);
  EXPECT_EQ(Px(100, 110), kCross);
  EXPECT_EQ(Px(25, 127), kOutline); // tick of label 4

  ScopeFrame.CrosshairMode = "Classic"; // short marks; no frame, no ticks, labels stay
  DrawScopeBackground();
  EXPECT_EQ(Px(25, 40), kBack);
  EXPECT_EQ(Px(25, 127), kBack);
  EXPECT_EQ(Px(25, 80), kCross);  // left edge mark, cy +/- 16
  EXPECT_EQ(Px(43, 80), kCross);  // marks at left + e, e = 150 / 8 = 18
  EXPECT_EQ(Px(157, 70), kCross); // right - e
  EXPECT_EQ(Px(60, 75), kBack);   // no full crosshair
  EXPECT_GT(Inked(20, 130, 60, 149), 0); // label 4 below the frame
}

TEST_F(ScopeBackground, LabelsAndTheirTicks) {
  ScopeFrame.GraticuleMode = "Off";
  ScopeFrame.Label[5] = 'A';
  ScopeFrame.Label[6] = 'B';
  ScopeFrame.TickMask = "111110111111"; // no tick for label 6
  DrawScopeBackground();
  EXPECT_EQ(Px(25, 127), kBack);     // label 4 empty: neither tick nor text
  EXPECT_EQ(Inked(20, 130, 60, 149), 0);
  EXPECT_EQ(Px(100, 127), kOutline); // label 5's tick
  EXPECT_EQ(Px(175, 127), kBack);    // label 6 masked
  EXPECT_GT(Inked(140, 130, 176, 149), 0);

  // Left side: label 1 at the top end, label 3 at the bottom end, both
  // reading downwards and ending before the frame.
  ScopeFrame.Label[5] = ScopeFrame.Label[6] = "";
  ScopeFrame.Label[1] = "+5V";
  DrawScopeBackground();
  EXPECT_GT(Inked(0, 25, 19, 60), 0);
  EXPECT_EQ(Inked(0, 90, 19, 125), 0);
  ScopeFrame.Label[1] = "";
  ScopeFrame.Label[3] = "-5V";
  DrawScopeBackground();
  EXPECT_EQ(Inked(0, 25, 19, 60), 0);
  EXPECT_GT(Inked(0, 90, 19, 125), 0);
}

TEST_F(ScopeBackground, TinyImageIsRaisedToTen) {
  ScopeFrame.Width = 8;
  ScopeFrame.Height = 8;
  ScopeFrame.Label[1] = 'x';
  DrawScopeBackground();
  EXPECT_EQ(ScopeFrame.Width, 10);
  EXPECT_EQ(plat::imageWidth(kScopeBackgroundImage), 10);
  EXPECT_EQ(plat::imageHeight(kScopeBackgroundImage), 10);
}

TEST_F(ScopeBackground, DamagedSettingsFinishAndStayInBounds) {
  const struct {
    int64_t w, h, margin, vdiv, hdiv, len, gap;
  } cases[] = {
      {200, 150, 50, 1'000'000'000, 1'000'000'000, 1, 4}, // divisions of 10^9
      {200, 150, 50, 3, 3, 1, -1},                        // dot + gap = 0
      {200, 150, 50, 3, 3, 2, -7},                        // dot + gap < 0
      {1'000'000'000, 1'000'000'000, 50, 1'000'000, 1'000'000, 1, 0},
      {200, 150, -4'000'000'000'000'000'000, 3, 3, 1, 4},
      {INT64_MAX, INT64_MIN, INT64_MAX, INT64_MAX, INT64_MAX, INT64_MAX, INT64_MIN},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << " " << c.vdiv << " " << c.len << "/" << c.gap);
    ScopeFrame.Width = c.w;
    ScopeFrame.Height = c.h;
    ScopeFrame.Margin = c.margin;
    ScopeFrame.VerticalDivisions = c.vdiv;
    ScopeFrame.HorizontalDivisions = c.hdiv;
    ScopeFrame.DotLength = c.len;
    ScopeFrame.DotGap = c.gap;
    ScopeFrame.Label[2] = "mid";
    DrawScopeBackground();
    EXPECT_LE(plat::imageWidth(kScopeBackgroundImage), kScopeImageMaxSide);
    EXPECT_GE(plat::imageHeight(kScopeBackgroundImage), 10);
  }
}

TEST_F(ScopeBackground, ColoursAreMaskedTo24Bits) {
  ScopeFrame.BackgroundColour = 0x7F000000LL | 0x123456;
  DrawScopeBackground();
  EXPECT_EQ(Px(1, 1), 0x123456);
}

} // namespace
