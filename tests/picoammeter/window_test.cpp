// The picoammeter window: its size, the column layout and the hit test.
#include "picoammeter/jot_window_fixture.h"

#include <cstdint>

#include "app/resources/layout.h"
#include "app/resources/plot_store.h"

namespace {

TEST(JotLayout, ColumnsFromTheClientArea) {
  struct Case {
    int64_t w, h;
    PanelRect left, scope, right;
  };
  const Case cases[] = {
      {1402, 700, {2, 2, 288, 696}, {292, 2, 1106, 696}, {1400, 2, 0, 696}},
      {800, 300, {2, 2, 288, 296}, {292, 2, 504, 296}, {798, 2, 0, 296}},
      // Narrower than the panel column: the canvas keeps 1 x 1.
      {200, 3, {2, 2, 288, -1}, {292, 2, 1, 1}, {198, 2, 0, -1}},
  };
  for (const Case& c : cases) {
    JOT_ComputeLayout(c.w, c.h);
    auto same = [](const PanelRect& a, const PanelRect& b) {
      return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
    };
    EXPECT_TRUE(same(LeftPanelRect, c.left)) << c.w;
    EXPECT_TRUE(same(ScopeAreaRect, c.scope)) << c.w << " " << ScopeAreaRect.width;
    EXPECT_TRUE(same(RightPanelRect, c.right)) << c.w;
  }
}

TEST_F(JotWindowTest, SetUpSizesTheWindowAndPlacesPanelAndCanvas) {
  EXPECT_EQ(plat::windowWidth(kMainWindow), 1402);
  EXPECT_EQ(plat::windowHeight(kMainWindow), 732);
  const int h = 732 - plat::menuBarHeight(kMainWindow);
  EXPECT_GT(plat::menuBarHeight(kMainWindow), 0);
  struct Place {
    int n, x, y, w, h;
  };
  for (const Place& p : {Place{kJotPanel, 2, 2, 288, h - 4}, Place{kJotScopeControl, 292, 2, 1106, h - 4}}) {
    EXPECT_EQ(plat::controlX(p.n), p.x) << p.n;
    EXPECT_EQ(plat::controlY(p.n), p.y) << p.n;
    EXPECT_EQ(plat::controlWidth(p.n), p.w) << p.n;
    EXPECT_EQ(plat::controlHeight(p.n), p.h) << p.n;
  }
  EXPECT_TRUE(plat::isHidden(kJotGuidePanel));
  EXPECT_EQ(plat::getText(kJotGuideTitle), "Connection Guide");
  // The divisions the drawing uses are in place before the first refresh.
  EXPECT_EQ(PlotXDivisions, 6);
  EXPECT_EQ(PlotYDivisions, 6);
  EXPECT_EQ(PlotYSubdivisions, 5);
  EXPECT_EQ(JOT_RibbonDirty, 1);
  EXPECT_EQ(LinkIndicatorState, 99);
  EXPECT_TRUE(plat::threadRunning(CommThreadHandle));
  // The layout dropped the plot picture; the next graph refresh makes it.
  EXPECT_EQ(plat::imageWidth(kJotPlotImage), 1);
}

TEST_F(JotWindowTest, HitTestEdgesOrderAndHiddenControls) {
  const int cx = plat::controlWindowX(kJotScopeControl);
  const int cy = plat::controlWindowY(kJotScopeControl);
  const int cw = plat::controlWidth(kJotScopeControl);
  const int ch = plat::controlHeight(kJotScopeControl);
  const int mx = plat::controlWindowX(kJotTextMaxReset);
  const int my = plat::controlWindowY(kJotTextMaxReset);
  const int lx = plat::controlWindowX(kJotLinkImage);
  const int ly = plat::controlWindowY(kJotLinkImage);
  EXPECT_EQ(mx, 2);              // inside the panel at (0, 287)
  EXPECT_EQ(my, 2 + 290 - 3);
  struct Case {
    int x, y, code;
  };
  const Case cases[] = {
      {cx + cw / 2, cy + ch / 2, 1},
      {cx + cw, cy + ch, 1},     // right and bottom edges count
      {cx + cw + 1, cy, 0},
      {mx, my, 4},
      {mx + 40, my + 26, 4},
      {plat::controlWindowX(kJotTextNullMarker) + 1, plat::controlWindowY(kJotTextNullMarker) + 1, 3},
      {plat::controlWindowX(kJotTextMinReset) + 1, plat::controlWindowY(kJotTextMinReset) + 1, 5},
      {lx + 5, ly + 5, 11},
      {-1, -1, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(JOT_HitTest(c.x, c.y), c.code) << c.x << "," << c.y;
  }
  // Where the panel's right edge (x 290) and the canvas (x 292) come close,
  // a control reaching the canvas loses to it: the canvas is tested first.
  plat::resizeControl(kJotTextMaxReset, 0, 290 - 3, 300, 26);
  EXPECT_EQ(JOT_HitTest(cx, my + 1), 1);

  // Hidden Max/Min blocks leave an empty area that does nothing.
  JOT_ShowMinMax = 0;
  JOT_UpdateRibbon();
  EXPECT_EQ(JOT_HitTest(mx + 1, my + 1), 0);
}

} // namespace

// The set-up asks for the first pass itself: the loop runs it right after
// the settle instead of sleeping out its idle wait first.
class JotFirstPass : public JotWindowTest {
protected:
  void SetUp() override {
    ClearRequestedPassesDue(INT64_MAX); // nothing left over from earlier tests
    JotWindowTest::SetUp();
  }
};

TEST_F(JotFirstPass, ComesRightAfterTheSettleAndLaysTheWindowOut) {
  EXPECT_LE(RequestedPassAt(), plat::msNow());
  JOT_HandleEvent();
  EXPECT_EQ(GeometryChanged, 0);
}
