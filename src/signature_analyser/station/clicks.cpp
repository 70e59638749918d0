// Mouse clicks in the station's window: a click on a mini-scope steps
// through the records, one on the link image connects or disconnects, one
// on the board panel selects the pin under it or toggles the whole-board
// view.  Every click is hit-tested where the left button went up in window
// 1 (MouseX/MouseY), never at the resting pointer.
#include <algorithm>

#include "app/app.h"
#include "app/resources/layout.h"
#include "link/link.h"
#include "platform/platform.h"
#include "signature_analyser/plans/plans.h"
#include "signature_analyser/station/window.h"

namespace {

constexpr int kClickBox = 5; // pixels either side of the click on the board panel

struct Area {
  int control;
  int shownFlag; // index into ORM_ViewShown; -1: always counts
};
// In the order tested: the big scope, mini-scopes 1..9, the link image, the
// board panel.
constexpr Area kAreas[] = {{kOrmBigScope, 0},       {kOrmMiniScope1, 1},     {kOrmMiniScope1 + 1, 2},
                           {kOrmMiniScope1 + 2, 3}, {kOrmMiniScope1 + 3, 4}, {kOrmMiniScope1 + 4, 5},
                           {kOrmMiniScope1 + 5, 6}, {kOrmMiniScope1 + 6, 7}, {kOrmMiniScope1 + 7, 8},
                           {kOrmMiniScope1 + 8, 9}, {kOrmLinkImage, -1},     {kOrmBoardPanel, 10}};

bool holds(int control, int mx, int my) {
  if (!plat::isControl(control)) {
    return false;
  }
  const int x = plat::controlWindowX(control);
  const int y = plat::controlWindowY(control);
  return mx >= x && mx <= x + plat::controlWidth(control) && my >= y && my <= y + plat::controlHeight(control);
}

} // namespace

int ORM_HitTest(int mx, int my) {
  for (int i = 0; i < static_cast<int>(std::size(kAreas)); ++i) {
    const Area& a = kAreas[i];
    if ((a.shownFlag < 0 || ORM_ViewShown[a.shownFlag] == 1) && holds(a.control, mx, my)) {
      return i + 1;
    }
  }
  return 0;
}

void ORM_PcbClick(int mx, int my) {
  if (!plat::isControl(kOrmBoardPanel)) {
    return;
  }
  const int x1 = plat::controlWindowX(kOrmBoardPanel);
  const int y1 = plat::controlWindowY(kOrmBoardPanel);
  const int w = plat::controlWidth(kOrmBoardPanel);
  const int h = plat::controlHeight(kOrmBoardPanel);
  if (w <= 0 || h <= 0) {
    return; // a panel of no size maps nothing
  }
  // The click box's corners in the picture, through the last painted view
  // window (the record editor maps its clicks the same way).
  int64_t lowX = 0, lowY = 0, highX = 0, highY = 0;
  ORM_MapPanelPoint(mx - kClickBox, my - kClickBox, x1, y1, w, h, ORM_PcbViewLeft, ORM_PcbViewRight, ORM_PcbViewTop,
                    ORM_PcbViewBottom, lowX, lowY);
  ORM_MapPanelPoint(mx + kClickBox, my + kClickBox, x1, y1, w, h, ORM_PcbViewLeft, ORM_PcbViewRight, ORM_PcbViewTop,
                    ORM_PcbViewBottom, highX, highY);
  // The header row first, then the records in order: of overlapping
  // markers the lowest row wins.
  for (int row = 1; row <= ORM_TestPlan.lastRow(); ++row) {
    const int64_t x = ORM_TestPlan.integerField(row, kOrmFieldTestX);
    const int64_t y = ORM_TestPlan.integerField(row, kOrmFieldTestY);
    if (x >= lowX && x <= highX && y >= lowY && y <= highY) {
      // The handler sees the new current record in its next pass and
      // redraws then.
      ORM_CurrentRecord = row;
      ORM_PcbZoomOut = 0;
      return;
    }
  }
  ORM_PcbZoomOut = ORM_PcbZoomOut == 0 ? 1 : 0;
  RedrawPending = 1;
  ScopeBackgroundDirty = 1;
}

void ORM_ClickBand() {
  int step = 0;
  if (LeftClickPending == 1) {
    LeftClickPending = 0;
    const int mx = MouseX();
    const int my = MouseY();
    const int area = ORM_HitTest(mx, my);
    if (area >= 2 && area <= 10) {
      step = area - 6; // mini-scopes 1..9 show the records -4..+4
    } else if (area == kOrmAreaLink) {
      if (LinkRunning.load() == 1) {
        ORM_StopConnection();
      } else {
        ORM_StartConnection();
      }
    } else if (area == kOrmAreaBoard) {
      ORM_PcbClick(mx, my);
    }
  }
  if (RightClickPending == 1) {
    RightClickPending = 0; // a right click does nothing anywhere
  }
  // A plan without records keeps its current record: there is no record
  // to step to.
  if (step != 0 && ORM_TestPlan.lastRow() >= 2) {
    ORM_CurrentRecord = std::max(std::min(ORM_CurrentRecord + step, ORM_TestPlan.lastRow()), 2);
    ORM_UpdateMenuState();
    RedrawPending = 1;
  }
}
