// The curve tracer's window: its size, the three columns for each value of
// the guide setting, the boot picture and the hit test.
#include "curve_tracer/drx_window_fixture.h"

#include "app/resources/layout.h"

namespace {

using drx_test::WindowTest;

bool Same(const PanelRect& a, const PanelRect& b) {
  return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
}

TEST(DrxLayout, ColumnsFromTheClientAreaAndTheGuideSetting) {
  struct Case {
    int64_t w, h;
    const char* guide;
    PanelRect left, scope, right;
  };
  const Case cases[] = {
      {1402, 700, "On", {2, 2, 288, 696}, {292, 2, 818, 696}, {1112, 2, 288, 696}},
      {1402, 700, "Off", {2, 2, 288, 696}, {292, 2, 1106, 696}, {1400, 2, 0, 696}},
      // Neither "On" nor "Off": hidden, but the column stays.
      {1402, 700, "Maybe", {2, 2, 288, 696}, {292, 2, 818, 696}, {1112, 2, 288, 696}},
      // Narrower than the two columns: the canvas keeps 1 x 1.
      {500, 3, "On", {2, 2, 288, -1}, {292, 2, 1, 1}, {210, 2, 288, -1}},
  };
  for (const Case& c : cases) {
    DRX_ComputeLayout(c.w, c.h, c.guide);
    EXPECT_TRUE(Same(LeftPanelRect, c.left)) << c.guide << " " << c.w;
    EXPECT_TRUE(Same(ScopeAreaRect, c.scope)) << c.guide << " " << c.w << ": " << ScopeAreaRect.width;
    EXPECT_TRUE(Same(RightPanelRect, c.right)) << c.guide << " " << c.w;
  }
}

class DrxWindowGuideOff : public WindowTest {};

TEST_F(DrxWindowGuideOff, SetUpSizesTheWindowAndLaysOutTwoColumns) {
  EXPECT_EQ(plat::windowWidth(kMainWindow), 1402);
  EXPECT_EQ(plat::windowHeight(kMainWindow), 732);
  const int h = 732 - plat::menuBarHeight(kMainWindow);
  EXPECT_GT(plat::menuBarHeight(kMainWindow), 0);
  struct Place {
    int n, x, y, w, h;
  };
  for (const Place& p : {Place{kDrxPanel, 2, 2, 288, h - 4}, Place{kDrxScopeControl, 292, 2, 1106, h - 4}}) {
    EXPECT_EQ(plat::controlX(p.n), p.x) << p.n;
    EXPECT_EQ(plat::controlY(p.n), p.y) << p.n;
    EXPECT_EQ(plat::controlWidth(p.n), p.w) << p.n;
    EXPECT_EQ(plat::controlHeight(p.n), p.h) << p.n;
  }
  EXPECT_TRUE(plat::isHidden(kDrxGuidePanel));
  // The guide is built and filled all the same.
  EXPECT_EQ(plat::countItems(kDrxPartList), 99);
  EXPECT_EQ(plat::itemText(kDrxPartList, 0), "2N3904");
  // The boot picture is loaded but not shown while the guide is off.
  EXPECT_EQ(plat::imageWidth(kDrxPinoutImage), 282);
  EXPECT_EQ(plat::controlWidth(kDrxPinoutControl), 284);
  EXPECT_EQ(plat::controlHeight(kDrxPinoutControl), 23);

  EXPECT_EQ(PanelDirty, 1);
  EXPECT_EQ(GeometryChanged, 1);
  EXPECT_LE(RequestedPassAt(), plat::msNow()) << "the first pass, with the first refresh, comes at once";
  EXPECT_EQ(LinkIndicatorState, 99);
  EXPECT_EQ(plat::imageWidth(kDrxPlotImage), 1) << "the layout dropped the plot picture";
  for (int font : {2381, 2382, 2384, 2387, 2388, 2389, 2390}) {
    EXPECT_TRUE(plat::isFont(font)) << font;
  }
  EXPECT_EQ(plat::getColor(kDrxPanel, plat::ColorBack), DRX_ColourPanel);
  // The first start wrote every key with its first-start value.
  EXPECT_EQ(Settings_ReadString("settings.txt", "DRX_ConnectionGuide", ""), "Off");
}

TEST_F(DrxWindowGuideOff, HitTestEdgesOrderAndMisses) {
  const int cx = plat::controlWindowX(kDrxScopeControl);
  const int cy = plat::controlWindowY(kDrxScopeControl);
  const int cw = plat::controlWidth(kDrxScopeControl);
  const int ch = plat::controlHeight(kDrxScopeControl);
  // Window coordinates through the container: 1612 sits at (0, 23) in 243.
  EXPECT_EQ(plat::controlWindowX(kDrxConnectionImage), 2);
  EXPECT_EQ(plat::controlWindowY(kDrxConnectionImage), 25);
  struct Case {
    int x, y, code;
  };
  const Case cases[] = {
      {cx + cw / 2, cy + ch / 2, 1}, {cx + cw, cy + ch, 1}, {cx + cw + 1, cy, 0},
      {2, 25, 11},                   {2 + 142, 25 + 23, 11}, {148, 25, 12},
      {148 + 142, 48, 12},           {2 + 142, 49, 0},       {-1, -1, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DRX_HitTest(c.x, c.y), c.code) << c.x << "," << c.y;
  }
  // Where the HV image (right edge 290) and the canvas (left edge 292) would
  // touch, the canvas wins: it is tested first.
  plat::resizeControl(kDrxHighVoltageImage, 146, 23, 146, 23);
  EXPECT_EQ(DRX_HitTest(cx, 30), 1);
}

TEST_F(DrxWindowGuideOff, ANarrowWindowKeepsEveryControlAtLeastOnePixel) {
  plat::resizeWindow(kMainWindow, 250, 120);
  DRX_LayoutWindow();
  EXPECT_EQ(ScopeAreaRect.width, 1);
  EXPECT_GE(plat::controlWidth(kDrxScopeControl), 1);
  EXPECT_GE(plat::controlHeight(kDrxPanel), 1);
}

class DrxWindowGuideOn : public WindowTest {
  std::string Settings() const override { return "DRX_ConnectionGuide=On\r\n"; }
};

TEST_F(DrxWindowGuideOn, TheGuideTakesTheRightColumnAndShowsTheBootPicture) {
  const int h = 732 - plat::menuBarHeight(kMainWindow);
  EXPECT_FALSE(plat::isHidden(kDrxGuidePanel));
  EXPECT_EQ(plat::controlX(kDrxGuidePanel), 1402 - 288 - 2);
  EXPECT_EQ(plat::controlWidth(kDrxGuidePanel), 288);
  EXPECT_EQ(plat::controlHeight(kDrxGuidePanel), h - 4);
  EXPECT_EQ(plat::controlX(kDrxScopeControl), 292);
  EXPECT_EQ(plat::controlWidth(kDrxScopeControl), 818);
  // The boot picture, 282 x 282 in control 1643, which takes its size.
  EXPECT_EQ(plat::controlWidth(kDrxPinoutControl), 282);
  EXPECT_EQ(plat::controlHeight(kDrxPinoutControl), 282);
  EXPECT_EQ(plat::testing::shownPixel(kDrxPinoutControl, 2, 2), 0xF0F4F4) << "the picture's background";
}

class DrxWindowGuideMaybe : public WindowTest {
  std::string Settings() const override { return "DRX_ConnectionGuide=Maybe\r\n"; }
};

TEST_F(DrxWindowGuideMaybe, AnyOtherValueHidesTheGuideButKeepsItsColumn) {
  EXPECT_TRUE(plat::isHidden(kDrxGuidePanel));
  EXPECT_EQ(plat::controlWidth(kDrxScopeControl), 818);
  EXPECT_EQ(plat::controlHeight(kDrxPinoutControl), 23) << "not shown at start";
}

} // namespace
