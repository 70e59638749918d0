// The record editor's board panel: its painting (by the station's board
// painter, with the prompt on top), the mapping of a click to picture
// pixels, and what a click on it does when no placement runs: select the
// record under it, take a zoom-window corner, move the pin.
#include <algorithm>
#include <limits>

#include "app/app.h"
#include "signature_analyser/plans/plans.h"
#include "signature_analyser/station/orm.h"

int64_t ORM_EditorImageX = 0;
int64_t ORM_EditorImageY = 0;
std::function<void()> ORM_EditorRedrawHook;

namespace {

// Panel pixels around a click within which a marker counts as hit.
constexpr int kSelectReach = 5;

struct PanelRect {
  int x = 0, y = 0, w = 0, h = 0;
};

PanelRect panelRect() {
  return {plat::controlWindowX(kOrmEditorPanel), plat::controlWindowY(kOrmEditorPanel),
          plat::controlWidth(kOrmEditorPanel), plat::controlHeight(kOrmEditorPanel)};
}

// A working copy read from a field may be any whole number; the painter
// takes an int.
int panelInt(int64_t v) {
  return static_cast<int>(std::clamp<int64_t>(v, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

// The prompt, a blank either side, black on white, centred on the top edge.
void drawPrompt() {
  if (ORM_EditorPrompt.empty() || !plat::startDrawing(kOrmPcbImage)) return;
  const std::string text = " " + ORM_EditorPrompt + " ";
  plat::drawText(kOrmEditorPanelSize / 2 - plat::textWidth(text) / 2, 0, text, ColourBlack, ColourWhite);
  plat::stopDrawing();
}

// The first row from the header on whose marker lies within the reach of
// the click; empty Test X and Y count as the picture's corner (0, 0).
int rowUnder(int64_t mx, int64_t my) {
  ORM_EditorMouseToImage(mx - kSelectReach, my - kSelectReach);
  const int64_t ax = ORM_EditorImageX, ay = ORM_EditorImageY;
  ORM_EditorMouseToImage(mx + kSelectReach, my + kSelectReach);
  const int64_t bx = ORM_EditorImageX, by = ORM_EditorImageY;
  for (int r = 1; r <= ORM_TestPlan.lastRow(); ++r) {
    const int64_t tx = ORM_TestPlan.integerField(r, kOrmFieldTestX);
    const int64_t ty = ORM_TestPlan.integerField(r, kOrmFieldTestY);
    if (ax <= tx && tx <= bx && ay <= ty && ty <= by) return r;
  }
  return 0;
}

// A click on the panel with no placement running.
void idleClick(int64_t mx, int64_t my) {
  OrmEditorSession& s = ORM_EditorSession;
  if (s.ZoomWindowStep == 0 && s.MovePinPending == 0) {
    if (const int row = rowUnder(mx, my); row != 0) {
      ORM_CurrentRecord = row;
      ORM_ReloadEditorRecord();
    }
  }
  ORM_EditorMouseToImage(mx, my);
  const int64_t x = ORM_EditorImageX, y = ORM_EditorImageY;
  // One click can serve a zoom window and a pin move together.
  if (s.ZoomWindowStep != 0) ORM_ZoomWindowClick(x, y);
  if (s.MovePinPending == 1) {
    // The header has no marker to move.
    if (ORM_CurrentRecord > 1 && ORM_CurrentRecord <= ORM_TestPlan.lastRow()) {
      ORM_TestPlan.setIntegerField(ORM_CurrentRecord, kOrmFieldTestX, x);
      ORM_TestPlan.setIntegerField(ORM_CurrentRecord, kOrmFieldTestY, y);
      ORM_EditorTestX = x;
      ORM_EditorTestY = y;
    }
    ORM_EditorPrompt.clear();
    s.MovePinPending = 0;
  }
}

} // namespace

int ORM_DrawEditorImage() {
  ORM_RefreshEditorGrid();
  ORM_DrawPcbPanel(kOrmEditorPanelSize, kOrmEditorPanelSize, panelInt(ORM_EditorViewX), panelInt(ORM_EditorViewY),
                   ORM_EditorZoom, panelInt(ORM_EditorTestX), panelInt(ORM_EditorTestY), ORM_BoardImageFile);
  drawPrompt();
  plat::setControlImage(kOrmEditorPanel, kOrmPcbImage);
  if (ORM_EditorRedrawHook) ORM_EditorRedrawHook();
  return 0;
}

void ORM_MapPanelPoint(int64_t mouseX, int64_t mouseY, int px, int py, int pw, int ph, int64_t left,
                       int64_t right, int64_t top, int64_t bottom, int64_t& x, int64_t& y) {
  const float fx = pw > 0 ? static_cast<float>(mouseX - px) / static_cast<float>(pw) : 0.0f;
  const float fy = ph > 0 ? static_cast<float>(mouseY - py) / static_cast<float>(ph) : 0.0f;
  const float X = static_cast<float>(left) + static_cast<float>(right - left) * fx;
  const float Y = static_cast<float>(top) + static_cast<float>(bottom - top) * fy;
  x = ORM_RoundHalfAway(X);
  y = ORM_RoundHalfAway(Y);
}

int ORM_EditorMouseToImage(int64_t mouseX, int64_t mouseY) {
  const PanelRect p = panelRect();
  ORM_MapPanelPoint(mouseX, mouseY, p.x, p.y, p.w, p.h, ORM_PcbViewLeft, ORM_PcbViewRight, ORM_PcbViewTop,
                    ORM_PcbViewBottom, ORM_EditorImageX, ORM_EditorImageY);
  return 0;
}

void ORM_EditorLeftClick(int64_t mx, int64_t my) {
  const PanelRect p = panelRect();
  const bool onPanel = mx >= 0 && my >= 0 && p.w > 0 && p.x <= mx && mx <= p.x + p.w && p.y <= my &&
                       my <= p.y + p.h;
  if (onPanel && ORM_PlacementStep != 0) {
    ORM_EditorMouseToImage(mx, my);
    // A placement given up (its rows moved) names no next component.
    if (ORM_PlacementClick(ORM_EditorImageX, ORM_EditorImageY) == OrmPlacementResult::Abandoned) {
      ORM_EditorSession.PreviousPlacementStep = 0;
    }
  } else if (onPanel) {
    idleClick(mx, my);
  }
  ORM_DrawEditorImage();
}

void ORM_StartMovePin() {
  if (ORM_CurrentRecord <= 1 || ORM_CurrentRecord > ORM_TestPlan.lastRow()) return;
  ORM_EditorTestX = 0;
  ORM_EditorTestY = 0;
  ORM_EditorPrompt = "Move Pin: Click on new location for Pin " + ORM_TestPlan.field(ORM_CurrentRecord, kOrmFieldPin);
  ORM_EditorSession.MovePinPending = 1;
}
