// Clicks in the station's window: the hit test over the shown view
// elements, the board-panel click through the painted view window, and the
// click band's record steps.  Clicks are given as the main loop gives them:
// the release position and LeftClickPending / RightClickPending.
#include <gtest/gtest.h>

#include <string>

#include "signature_analyser/station_fixture.h"

namespace {

using orm_test::StationTest;

class OrmClicks : public StationTest {
protected:
  void Layout(const std::string& view) {
    ORM_Mode = "Advanced";
    ORM_DisplayView = view;
    ORM_UpdateMenuState();
    plat::testing::settle();
  }
  // The centre of a control in window 1.
  static int Cx(int n) { return plat::controlWindowX(n) + plat::controlWidth(n) / 2; }
  static int Cy(int n) { return plat::controlWindowY(n) + plat::controlHeight(n) / 2; }
  static void LeftClick(int x, int y) {
    SetClickPosition(x, y);
    LeftClickPending = 1;
    ORM_ClickBand();
  }
  // A board picture of w x h, written where the plan's header names it.
  static void Board(int w, int h) {
    ASSERT_NE(plat::createImage(9100, w, h, 24, 0x203040), 0);
    ASSERT_TRUE(plat::saveImagePng(9100, "board.png"));
    plat::freeImage(9100);
    ORM_TestPlan.setField(1, kOrmHeaderPicture, "board.png");
  }
  static void Place(int row, int x, int y) {
    ORM_TestPlan.setIntegerField(row, kOrmFieldTestX, x);
    ORM_TestPlan.setIntegerField(row, kOrmFieldTestY, y);
  }
};

TEST_F(OrmClicks, HitTestCountsOnlyShownElements) {
  BuildWindow();
  Layout("3miniscopes+PCB");
  // Shown: big scope, mini-scopes 4-6, board panel; the link image always.
  struct Case {
    int control;
    int area;
  };
  const Case shown[] = {{2365, 1}, {2369, 5}, {2370, 6}, {2371, 7}, {246, 11}, {2312, 12}};
  for (const Case& c : shown) {
    EXPECT_EQ(ORM_HitTest(Cx(c.control), Cy(c.control)), c.area) << c.control;
  }
  // Bounds are included: the panel's corners.
  const int x = plat::controlWindowX(2312), y = plat::controlWindowY(2312);
  EXPECT_EQ(ORM_HitTest(x, y), 12);
  EXPECT_EQ(ORM_HitTest(x + plat::controlWidth(2312), y + plat::controlHeight(2312)), 12);
  // A hidden mini-scope laid over the board panel is not hit there; shown,
  // it wins over the panel (the lower area), and loses to the big scope.
  plat::resizeControl(2366, plat::controlWindowX(2312) + 5, plat::controlWindowY(2312) + 5, 20, 20);
  EXPECT_EQ(ORM_HitTest(Cx(2366), Cy(2366)), 12);
  ORM_ViewShown[1] = 1;
  EXPECT_EQ(ORM_HitTest(Cx(2366), Cy(2366)), 2);
  plat::resizeControl(2366, plat::controlWindowX(2365) + 5, plat::controlWindowY(2365) + 5, 20, 20);
  EXPECT_EQ(ORM_HitTest(Cx(2366), Cy(2366)), 1);
  EXPECT_EQ(ORM_HitTest(-1, -1), 0);

  // Basic mode shows only the big scope.
  ORM_Mode = "Basic";
  ORM_UpdateMenuState();
  plat::testing::settle();
  EXPECT_EQ(ORM_HitTest(Cx(2312), Cy(2312)), 0);
}

TEST_F(OrmClicks, MiniScopesStepWithinThePlan) {
  BuildWindow();
  MakePlan({{"U1", "1", "Untested", "Yes"}, {"U1", "2", "Untested", "Yes"}, {"U1", "3", "Untested", "Yes"},
            {"U1", "4", "Untested", "Yes"}, {"U1", "5", "Untested", "Yes"}});
  Layout("9miniscopes");
  struct Case {
    int control, from, to;
  };
  const Case cases[] = {
      {2366, 4, 2},  // mini-scope 1: -4, held at the first record
      {2367, 6, 3},  // -3
      {2370, 3, 3},  // the current record's own mini-scope
      {2374, 5, 6},  // mini-scope 9: +4, held at the last row
      {2372, 2, 4},  // +2
      {2365, 4, 4},  // the big scope
  };
  for (const Case& c : cases) {
    ORM_CurrentRecord = c.from;
    RedrawPending = 0;
    LeftClick(Cx(c.control), Cy(c.control));
    EXPECT_EQ(ORM_CurrentRecord, c.to) << c.control << " from " << c.from;
    EXPECT_EQ(LeftClickPending, 0);
    EXPECT_EQ(RedrawPending, c.from != c.to ? 1 : 0);
  }
  // A right click never changes anything; nor does a click outside window 1.
  ORM_CurrentRecord = 4;
  SetClickPosition(Cx(2366), Cy(2366));
  RightClickPending = 1;
  ORM_ClickBand();
  EXPECT_EQ(RightClickPending, 0);
  EXPECT_EQ(ORM_CurrentRecord, 4);
  LeftClick(-1, -1);
  EXPECT_EQ(ORM_CurrentRecord, 4);

  // A plan of only its header keeps its current record.
  MakePlan({});
  ORM_CurrentRecord = 1;
  LeftClick(Cx(2374), Cy(2374));
  EXPECT_EQ(ORM_CurrentRecord, 1);
}

TEST_F(OrmClicks, BoardPanelSelectsTheLowestRowOrTogglesTheWholeBoard) {
  BuildWindow();
  MakePlan({{"U1", "1", "Untested", "Yes"}, {"U1", "2", "Untested", "Yes"}, {"U1", "3", "Untested", "Yes"}});
  Board(400, 400);
  Place(2, 100, 100);
  Place(3, 300, 300);
  Place(4, 302, 301); // overlaps row 3's marker
  Layout("PCB");
  // The panel shows the whole board: picture point p lands at p x side / 400.
  const int side = plat::controlWidth(2312);
  ORM_DrawPcbPanel(side, plat::controlHeight(2312), 200, 200, 1, -1, -1, "board.png");
  ASSERT_EQ(ORM_PcbViewRight, 400);
  const int px = plat::controlWindowX(2312), py = plat::controlWindowY(2312);
  auto at = [&](int p, int origin, int size) { return origin + p * size / 400; };
  const int h = plat::controlHeight(2312);

  ORM_CurrentRecord = 2;
  RedrawPending = 0;
  LeftClick(at(301, px, side), at(300, py, h));
  EXPECT_EQ(ORM_CurrentRecord, 3) << "of overlapping markers the lowest row";
  EXPECT_EQ(RedrawPending, 0) << "the handler notices the new record itself";

  // Away from every marker: the whole board, then back.
  RedrawPending = 0;
  ScopeBackgroundDirty = 0;
  LeftClick(at(200, px, side), at(100, py, h));
  EXPECT_EQ(ORM_PcbZoomOut, 1);
  EXPECT_EQ(RedrawPending, 1);
  EXPECT_EQ(ScopeBackgroundDirty, 1);
  EXPECT_EQ(ORM_CurrentRecord, 3);
  LeftClick(at(200, px, side), at(100, py, h));
  EXPECT_EQ(ORM_PcbZoomOut, 0);
  // Selecting a marker while zoomed out returns to the record's view.
  LeftClick(at(200, px, side), at(100, py, h));
  ASSERT_EQ(ORM_PcbZoomOut, 1);
  LeftClick(at(100, px, side), at(100, py, h));
  EXPECT_EQ(ORM_CurrentRecord, 2);
  EXPECT_EQ(ORM_PcbZoomOut, 0);

  // The header row sits at (0, 0) while its Test X/Y are empty, and is
  // scanned first.
  LeftClick(px + 1, py + 1);
  EXPECT_EQ(ORM_CurrentRecord, 1);
}

TEST_F(OrmClicks, TheClickBoxReachesFivePixelsEitherSide) {
  BuildWindow();
  MakePlan({{"U1", "1", "Untested", "Yes"}});
  Board(400, 400);
  Place(2, 200, 200);
  Layout("PCB");
  // A 400 x 400 panel over the whole picture: a panel pixel is a picture
  // pixel.
  const int px = plat::controlWindowX(2312), py = plat::controlWindowY(2312);
  plat::resizeControl(2312, px, py, 400, 400);
  ORM_DrawPcbPanel(400, 400, 200, 200, 1, -1, -1, "board.png");
  ASSERT_EQ(ORM_PcbViewLeft, 0);
  ASSERT_EQ(ORM_PcbViewRight, 400);
  ASSERT_EQ(ORM_PcbViewTop, 0);
  ASSERT_EQ(ORM_PcbViewBottom, 400);
  const struct {
    int dx, dy;
    bool selects;
  } cases[] = {
      {5, 0, true},  {-5, 0, true},  {0, 5, true},  {0, -5, true},  {5, -5, true},
      {6, 0, false}, {-6, 0, false}, {0, 6, false}, {0, -6, false}, {6, 5, false},
  };
  for (const auto& c : cases) {
    ORM_CurrentRecord = 1;
    ORM_PcbZoomOut = 0;
    LeftClick(px + 200 + c.dx, py + 200 + c.dy);
    EXPECT_EQ(ORM_CurrentRecord, c.selects ? 2 : 1) << c.dx << "," << c.dy;
    EXPECT_EQ(ORM_PcbZoomOut, c.selects ? 0 : 1) << c.dx << "," << c.dy;
  }
}

TEST_F(OrmClicks, BoardClickMapsThroughTheLastPaintedWindow) {
  BuildWindow();
  MakePlan({{"U1", "1", "Untested", "Yes"}, {"U1", "2", "Untested", "Yes"}});
  Board(400, 400);
  Place(2, 250, 250);
  Place(3, 350, 350);
  Layout("PCB");
  // Zoom 4 on (300, 300): the window 250..350 fills the panel.
  const int w = plat::controlWidth(2312), h = plat::controlHeight(2312);
  ORM_DrawPcbPanel(w, h, 300, 300, 4, -1, -1, "board.png");
  ASSERT_EQ(ORM_PcbViewLeft, 250);
  ASSERT_EQ(ORM_PcbViewRight, 350);
  const int px = plat::controlWindowX(2312), py = plat::controlWindowY(2312);
  ORM_CurrentRecord = 1;
  LeftClick(px + w - 1, py + h - 1);
  EXPECT_EQ(ORM_CurrentRecord, 3);
  LeftClick(px + 2, py + 2);
  EXPECT_EQ(ORM_CurrentRecord, 2);
  // A panel of no size maps nothing and toggles nothing.
  plat::resizeControl(2312, px, py, 0, 0);
  const int zoomOut = ORM_PcbZoomOut;
  ORM_PcbClick(px, py);
  EXPECT_EQ(ORM_PcbZoomOut, zoomOut);
}

}  // namespace
