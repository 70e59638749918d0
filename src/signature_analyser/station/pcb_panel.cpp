// The board-panel painter: a window of the board picture stretched to the
// panel, the pins of the plan on it and the crosshair on the pin under test.
#include <algorithm>
#include <cmath>

#include "app/app.h"
#include "app/settings/settings_keys.h"
#include "platform/platform.h"
#include "signature_analyser/plans/plans.h"
#include "signature_analyser/station/orm.h"

int ORM_PcbZoomOut = 0;
int ORM_PcbImageWidth = 0, ORM_PcbImageHeight = 0;
int ORM_PcbViewLeft = 0, ORM_PcbViewRight = 0, ORM_PcbViewTop = 0, ORM_PcbViewBottom = 0;

namespace {

constexpr const char* kNoPicture = "graphics/noimage.png";
constexpr int kPanelMaxSide = 5000;
constexpr int kMarkerRadius = 5;
constexpr int kNoFill = -1;

// The marker colour of a record row: by its status when it has a golden
// signature, pink when not; kNoFill for a status of no colour.
int markerColour(int row) {
  if (ORM_TestPlan.field(row, kOrmFieldSignature) != "Yes") {
    return ColourPink;
  }
  const std::string status = ORM_TestPlan.field(row, kOrmFieldStatus);
  if (status == "Good") return ColourGreen;
  if (status == "Bad") return ColourRed;
  if (status == "Untested") return ColourYellow;
  if (status == "NoTest") return ColourGrey;
  return kNoFill;
}

// One axis of the view window moved back onto 0..size: a window past the
// start begins at 0, one past the end ends at size; then nothing below 0
// and the end not before the start.
void keepOnPicture(int64_t& lo, int64_t& hi, int64_t side, int64_t size) {
  if (lo < 0) {
    lo = 0;
    hi = side;
  }
  if (hi > size) {
    lo = size - side;
    hi = size;
  }
  lo = std::max<int64_t>(lo, 0);
  hi = std::max<int64_t>(hi, 0);
  lo = std::min(lo, hi);
}

// The view window on a W x H picture: a square of side span centred on
// (viewX, viewY), moved back onto the picture.
struct Window {
  int64_t left, right, top, bottom;
};
Window viewWindow(int64_t w, int64_t h, int64_t viewX, int64_t viewY, float span) {
  const double half = static_cast<double>(span) / 2.0;
  const int64_t side = ORM_RoundHalfAway(span);
  Window v{ORM_RoundHalfAway(static_cast<double>(viewX) - half), ORM_RoundHalfAway(static_cast<double>(viewX) + half),
           ORM_RoundHalfAway(static_cast<double>(viewY) - half), ORM_RoundHalfAway(static_cast<double>(viewY) + half)};
  keepOnPicture(v.left, v.right, side, w);
  keepOnPicture(v.top, v.bottom, side, h);
  return v;
}

// A picture co-ordinate on the panel: (p - lo) / (hi - lo) x size, rounded.
int64_t toPanel(int64_t p, int64_t lo, int64_t hi, int size) {
  return ORM_RoundHalfAway(static_cast<double>(p - lo) / static_cast<double>(hi - lo) * size);
}

void drawMarker(int x, int y, bool square, int fill) {
  if (square) {
    plat::drawBox(x - kMarkerRadius - 1, y - kMarkerRadius - 1, 2 * kMarkerRadius + 2, 2 * kMarkerRadius + 2,
                  ColourBlack);
    if (fill != kNoFill) {
      plat::drawBox(x - kMarkerRadius, y - kMarkerRadius, 2 * kMarkerRadius, 2 * kMarkerRadius, fill);
    }
    return;
  }
  plat::drawCircle(x, y, kMarkerRadius + 1, ColourBlack);
  if (fill != kNoFill) {
    plat::drawCircle(x, y, kMarkerRadius, fill);
  }
}

} // namespace

int ORM_DrawPcbPanel(int width, int height, int viewX, int viewY, float zoom, int testX, int testY,
                     const std::string& file) {
  std::string picture = file;
  if (picture.empty()) {
    picture = kNoPicture;
    zoom = 1;
  }
  zoom = std::isfinite(zoom) ? std::clamp(zoom, 0.01f, 100.0f) : 1.0f;
  width = std::clamp(width, 1, kPanelMaxSide);
  height = std::clamp(height, 1, kPanelMaxSide);
  if (!plat::isImage(kOrmPcbImage)) {
    plat::createImage(kOrmPcbImage, 100, 100, 24, ColourBlue);
  }
  if (plat::loadImage(kOrmPcbImage, plat::nativePath(picture)) == 0) {
    return 0;
  }
  const int w = plat::imageWidth(kOrmPcbImage);
  const int h = plat::imageHeight(kOrmPcbImage);
  ORM_PcbImageWidth = w;
  ORM_PcbImageHeight = h;
  if (ORM_PcbZoomOut == 1) {
    zoom = 1;
    viewX = w / 2;
    viewY = h / 2;
  }
  const float span = static_cast<float>(std::max(w, h)) / zoom;
  const Window v = viewWindow(w, h, viewX, viewY, span);
  ORM_PcbViewLeft = static_cast<int>(v.left);
  ORM_PcbViewRight = static_cast<int>(v.right);
  ORM_PcbViewTop = static_cast<int>(v.top);
  ORM_PcbViewBottom = static_cast<int>(v.bottom);

  // The cut-out; a window of no width or height (a one-pixel picture at an
  // extreme zoom) takes one pixel, and nothing outside the picture is read.
  const int64_t cutW = std::max<int64_t>(v.right - v.left, 1);
  const int64_t cutH = std::max<int64_t>(v.bottom - v.top, 1);
  if (plat::grabImage(kOrmPcbImage, kOrmPcbWorkImage, static_cast<int>(std::min<int64_t>(v.left, w - 1)),
                      static_cast<int>(std::min<int64_t>(v.top, h - 1)), static_cast<int>(cutW),
                      static_cast<int>(cutH)) == 0) {
    return 0;
  }
  plat::copyImage(kOrmPcbWorkImage, kOrmPcbImage);
  plat::resizeImage(kOrmPcbImage, width, height, false);
  if (v.right == v.left || v.bottom == v.top) {
    return 0; // no picture point maps onto the panel
  }

  const int64_t cx = toPanel(testX, v.left, v.right, width);
  const int64_t cy = toPanel(testY, v.top, v.bottom, height);
  const bool crosshair = cx >= 0 && cx <= width && cy >= 0 && cy <= height;
  if (!plat::startDrawing(kOrmPcbImage)) {
    return 0;
  }
  if (crosshair && ORM_PCBCrosshairType == "3 line") {
    for (int64_t d : {-1, 1}) {
      plat::drawLine(0, static_cast<int>(cy + d), width, static_cast<int>(cy + d), ColourBlack);
      plat::drawLine(static_cast<int>(cx + d), 0, static_cast<int>(cx + d), height, ColourBlack);
    }
  }
  for (int row = 1; row <= ORM_TestPlan.lastRow(); ++row) {
    if (ORM_TestPlan.field(row, kOrmFieldRecord) == "delete") {
      continue;
    }
    const int64_t x = ORM_TestPlan.integerField(row, kOrmFieldTestX);
    const int64_t y = ORM_TestPlan.integerField(row, kOrmFieldTestY);
    if (x < v.left || x > v.right || y < v.top || y > v.bottom) {
      continue;
    }
    drawMarker(static_cast<int>(toPanel(x, v.left, v.right, width)),
               static_cast<int>(toPanel(y, v.top, v.bottom, height)),
               ORM_TestPlan.field(row, kOrmFieldPin) == "1", markerColour(row));
  }
  if (crosshair) {
    plat::drawLine(0, static_cast<int>(cy), width, static_cast<int>(cy), ColourWhite);
    plat::drawLine(static_cast<int>(cx), 0, static_cast<int>(cx), height, ColourWhite);
  }
  plat::stopDrawing();
  return 0;
}
