// SELECT ZOOM WINDOW: two clicks on the board panel frame a component, and
// the editor's view zooms on it.  No record changes; the View/Zoom update
// button writes the view into the component's records.
#include <algorithm>
#include <cmath>
#include <limits>

#include "signature_analyser/plans/plans.h"
#include "signature_analyser/station/orm.h"

namespace {
constexpr float kMaxZoom = 25;
} // namespace

void ORM_StartZoomWindow() {
  ORM_EditorSession.ZoomWindowStep = 1;
  ORM_EditorPrompt = "Click on top-left corner of Component";
}

float ORM_ZoomWindowZoom(int64_t ax, int64_t ay, int64_t bx, int64_t by, int64_t w, int64_t h) {
  if (w <= 0 || h <= 0) return std::numeric_limits<float>::quiet_NaN();
  const int64_t dx = ax > bx ? ax - bx : bx - ax;
  const int64_t dy = ay > by ? ay - by : by - ay;
  // A side of no width fits any zoom: the other side decides.
  const float inf = std::numeric_limits<float>::infinity();
  const float a = dx == 0 ? inf : static_cast<float>(w) / static_cast<float>(dx);
  const float b = dy == 0 ? inf : static_cast<float>(h) / static_cast<float>(dy);
  return std::min({a, b, kMaxZoom});
}

void ORM_ZoomWindowClick(int64_t x, int64_t y) {
  OrmEditorSession& s = ORM_EditorSession;
  if (s.ZoomWindowStep == 1) {
    s.CornerAX = x;
    s.CornerAY = y;
    s.ZoomWindowStep = 2;
    ORM_EditorPrompt = "Click on bottom-right corner of Component";
    return;
  }
  if (s.ZoomWindowStep != 2) return;
  s.ZoomWindowStep = 0;
  ORM_EditorPrompt.clear();
  // Without a picture there is nothing to fit: the zoom stays as it was.
  const float zoom = ORM_ZoomWindowZoom(s.CornerAX, s.CornerAY, x, y, ORM_PcbImageWidth, ORM_PcbImageHeight);
  if (std::isfinite(zoom)) ORM_EditorZoom = zoom;
  constexpr int64_t kFar = int64_t{1} << 62;
  ORM_EditorViewX = (std::clamp(s.CornerAX, -kFar, kFar) + std::clamp(x, -kFar, kFar)) / 2;
  ORM_EditorViewY = (std::clamp(s.CornerAY, -kFar, kFar) + std::clamp(y, -kFar, kFar)) / 2;
}
