// The power analyser's window: the layout of the seven views as numbers, the
// window size from the settings, the controls as built, and the layout and
// view switching with the real widgets.
#include "power_analyser/wel_window_fixture.h"

#include <tuple>

namespace {

using wel_test::ShownRect;

std::tuple<int64_t, int64_t, int64_t, int64_t> T(const PanelRect& r) { return {r.x, r.y, r.width, r.height}; }
using Rect = std::tuple<int64_t, int64_t, int64_t, int64_t>;

class WelLayout : public testing::Test {
protected:
  void SetUp() override { LeftPanelRect = {2, 2, kWelRibbonWidth, 100}; }
  void TearDown() override { LeftPanelRect = {2, 2, 100, 100}; }
};

TEST_F(WelLayout, TheSevenViewsAtTheWorkedExampleSize) {
  const Rect scope18Panels[3] = {{148, 2, 416, 280}, {566, 2, 416, 280}, {984, 2, 416, 280}};
  const Rect halves[3] = {{148, 2, 625, 280}, {775, 2, 625, 280}, {775, 2, 625, 280}};
  const Rect wide[3] = {{148, 2, 1252, 280}, {148, 2, 625, 280}, {148, 2, 625, 280}};
  struct Case {
    const char* view;
    const Rect* panels;
    int64_t canvasWidth;
  } cases[] = {
      {"4", wide, 1396},         {"8", halves, 1396},          {"12", scope18Panels, 1396},
      {"Scope+4", wide, 1396},   {"Scope+8", halves, 1396},    {"Scope+12", scope18Panels, 1396},
      {"Scope+18", scope18Panels, 978},
      {"Scope+99", scope18Panels, 978}, // not a view: the default rectangles and the "Scope+18" canvas
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.view);
    const WEL_Layout l = WEL_ComputeLayout(1402, 700, c.view);
    EXPECT_FLOAT_EQ(l.Zoom, 125.4f);
    EXPECT_EQ(T(l.Ribbon), Rect(2, 2, 144, 280));
    for (int p = 0; p < 3; ++p) {
      EXPECT_EQ(T(l.Panels[p]), c.panels[p]) << "panel " << p + 1;
    }
    EXPECT_EQ(T(l.Canvas), Rect(2, 284, c.canvasWidth, 414));
    EXPECT_EQ(T(l.Panels[3]), Rect(984, 284, 416, 414));
  }
  // The canvas ends at 980, panel 4 begins at 984.
  const WEL_Layout l = WEL_ComputeLayout(1402, 700, "Scope+18");
  EXPECT_EQ(l.Canvas.x + l.Canvas.width, 980);
}

TEST_F(WelLayout, NarrowAndShortWindows) {
  WEL_Layout l = WEL_ComputeLayout(568, 722, "Scope+18");
  EXPECT_FLOAT_EQ(l.Zoom, 42.0f);
  EXPECT_EQ(T(l.Panels[0]), Rect(148, 2, 138, 280));
  EXPECT_EQ(T(l.Panels[1]), Rect(288, 2, 138, 280));
  EXPECT_EQ(T(l.Canvas), Rect(2, 284, 422, 436));
  EXPECT_EQ(l.Panels[3].x, 428);

  // Narrower than the ribbon: the zoom is negative and the panels keep the
  // smallest width of the design rectangles (102), running over the edge.
  l = WEL_ComputeLayout(100, 600, "Scope+18");
  EXPECT_LT(l.Zoom, 0.0f);
  for (const PanelRect& p : l.Panels) {
    EXPECT_EQ(p.width, 102);
    EXPECT_GE(p.x, 0);
  }
  EXPECT_EQ(l.Canvas.width, 102 + 144);

  // Below 286 pixels the lower strip has no height left.
  l = WEL_ComputeLayout(1402, 200, "Scope+18");
  EXPECT_EQ(l.Canvas.height, -86);
  EXPECT_EQ(l.Panels[3].height, -86);
}

TEST(WelWindowSize, FromTheSettings) {
  const struct {
    int64_t w, h, wantW, wantH;
  } cases[] = {{0, 0, 1402, 722}, {50, 20000, 100, 10000}, {1531, 710, 1531, 710}, {-5, 99, 100, 100}};
  for (const auto& c : cases) {
    MainWindowWidth = c.w;
    MainWindowHeight = c.h;
    WEL_WindowSizeFromSettings();
    EXPECT_EQ(MainWindowWidth, c.wantW);
    EXPECT_EQ(MainWindowHeight, c.wantH);
  }
  Settings_SetDefaults();
}

class WelWindow : public wel_test::WindowTest {};

TEST_F(WelWindow, EveryControlExistsAtItsRectangleWithItsFirstTexts) {
  EXPECT_EQ(plat::windowWidth(kMainWindow), 1531) << "a first start's size";
  EXPECT_EQ(plat::windowHeight(kMainWindow), 710);
  // The ribbon, in its container's co-ordinates.
  const struct {
    int control, x, y, w, h;
  } ribbon[] = {{kWelLinkImage, 0, 23, 70, 23},     {kWelLinkText, 2, 52, 140, 23},
                {kWelRange4A, 0, 101, 70, 23},      {kWelRange20A, 73, 101, 70, 23},
                {kWelFreezeButton, 0, 179, 140, 23}, {kWelSaveImageButton, 0, 205, 140, 23}};
  for (const auto& r : ribbon) {
    SCOPED_TRACE(r.control);
    ASSERT_TRUE(plat::isControl(r.control));
    EXPECT_EQ(Rect(plat::controlX(r.control), plat::controlY(r.control), plat::controlWidth(r.control),
                   plat::controlHeight(r.control)),
              Rect(r.x, r.y, r.w, r.h));
  }
  EXPECT_EQ(plat::getText(kWelLinkText), "--");
  EXPECT_EQ(Rect(plat::controlX(kWelRibbon), plat::controlY(kWelRibbon), plat::controlWidth(kWelRibbon),
                 plat::controlHeight(kWelRibbon)),
            Rect(2, 2, 144, 100));
  // 18 boxes of five texts in four panels at (100, 100), 105 x 105.
  const struct {
    int role, x, dy, w, h;
    char align;
    const char* text;
  } texts[] = {{kWelBoxName, 10, 0, 90, 50, 'R', "--"},          {kWelBoxDescription, 10, 30, 90, 50, 'R', "--"},
               {kWelBoxValue, 110, 0, 216, 50, 'R', "-.---"},     {kWelBoxUnit, 326, 20, 80, 30, 'L', ""},
               {kWelBoxMarker, 326, 0, 80, 20, 'R', ""}};
  int boxes = 0;
  for (int p = 0; p < kWelPanelCount; ++p) {
    EXPECT_EQ(Rect(plat::controlX(kWelPanels[p]), plat::controlY(kWelPanels[p]), plat::controlWidth(kWelPanels[p]),
                   plat::controlHeight(kWelPanels[p])),
              Rect(100, 100, 105, 105));
    for (int k = 0; k < kWelPanelSlots[p]; ++k, ++boxes) {
      const int slot = kWelPanelFirstSlot[p] + k;
      ASSERT_EQ(WEL_BoxBase(slot), kWelPanels[p] + 2 + 5 * k);
      for (const auto& t : texts) {
        const int n = WEL_BoxBase(slot) + t.role;
        SCOPED_TRACE(n);
        ASSERT_TRUE(plat::isControl(n));
        EXPECT_EQ(Rect(plat::controlX(n), plat::controlY(n), plat::controlWidth(n), plat::controlHeight(n)),
                  Rect(t.x, 15 + 66 * k + t.dy, t.w, t.h));
        EXPECT_EQ(plat::testing::textAlignment(n), t.align);
        EXPECT_EQ(plat::getText(n), t.text);
      }
    }
  }
  EXPECT_EQ(boxes, 18);
  EXPECT_TRUE(plat::isControl(kWelScopeCanvas));
  EXPECT_EQ(plat::controlWidth(kWelScopeCanvas), 105);
  EXPECT_NE(CommThreadHandle.load(), 0) << "the communication thread runs";
  EXPECT_GT(WEL_EtStart.load(), 0);
}

TEST_F(WelWindow, FirstLayoutAndViewsWithTheRealWidgets) {
  // A client area 700 high below the menu bar.
  plat::resizeWindow(kMainWindow, 1402, 700 + plat::menuBarHeight(kMainWindow));
  PassUntilLaidOut();
  EXPECT_EQ(T(ShownRect(kWelRibbon)), Rect(2, 2, 144, 280));
  EXPECT_EQ(T(ShownRect(946)), Rect(148, 2, 416, 280));
  EXPECT_EQ(T(ShownRect(968)), Rect(566, 2, 416, 280));
  EXPECT_EQ(T(ShownRect(990)), Rect(984, 2, 416, 280));
  EXPECT_EQ(T(ShownRect(kWelScopeCanvas)), Rect(2, 284, 978, 414));
  EXPECT_EQ(T(ShownRect(1012)), Rect(984, 284, 416, 414));
  {
    std::lock_guard<std::recursive_mutex> lock(ScopeFrameMutex());
    EXPECT_EQ(ScopeFrame.Width, 978);
    EXPECT_EQ(ScopeFrame.Height, 414);
    EXPECT_EQ(ScopeFrame.Margin, 50);
  }
  EXPECT_EQ(ScopeBackgroundDirty.load(), 1);

  // "Scope+8" hides panels 3 and 4 and shows the canvas; the same view
  // again asks for no layout.
  WEL_DisplayView = "Scope+8";
  Pass();
  EXPECT_FALSE(plat::isHidden(946));
  EXPECT_FALSE(plat::isHidden(968));
  EXPECT_TRUE(plat::isHidden(990));
  EXPECT_TRUE(plat::isHidden(1012));
  EXPECT_FALSE(plat::isHidden(kWelScopeCanvas));
  PassUntilLaidOut();
  Pass();
  EXPECT_EQ(GeometryChanged, 0);
  // View "4": panel 1 alone across the window, the lower strip empty.
  WEL_DisplayView = "4";
  PassUntilLaidOut();
  EXPECT_EQ(T(ShownRect(946)), Rect(148, 2, 1252, 280));
  for (int n : {968, 990, 1012, kWelScopeCanvas}) {
    EXPECT_TRUE(plat::isHidden(n)) << n;
  }
  // A view that is none of the seven changes no visibility.
  WEL_DisplayView = "Scope+99";
  Pass();
  EXPECT_TRUE(plat::isHidden(kWelScopeCanvas));
  EXPECT_EQ(GeometryChanged, 1);
}

} // namespace

// The set-up asks for the first pass itself: the loop runs it at once
// instead of sleeping out its idle wait first.
class WelFirstPass : public wel_test::WindowTest {
protected:
  void SetUp() override {
    ClearRequestedPassesDue(INT64_MAX); // nothing left over from earlier tests
    WindowTest::SetUp();
  }
};

TEST_F(WelFirstPass, ComesAtOnce) { EXPECT_EQ(MainLoopWaitMs(plat::msNow()), 0); }
