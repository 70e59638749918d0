// The board-panel painter: a window of the board picture stretched to the
// panel, the pins of the plan on it and the crosshair on the pin under test.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>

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

// The board picture is decoded once and kept: the panel is repainted on
// every navigation and every record of an auto test, and decoding a large
// board picture (a JPEG 2000 in particular) each time would stall them.  The
// kept picture is used again while the file's path, modification time and
// size are unchanged.
struct DecodedPicture {
  std::string path;
  std::filesystem::file_time_type modified{};
  std::uintmax_t size = 0;
  int image = 0; // free-numbered image holding the decoded picture; 0 none yet
};
DecodedPicture g_decoded;

// The number of the image holding the decoded picture of `stored`, or 0
// when it cannot be read.
int decodedPicture(const std::string& stored) {
  std::error_code error;
  const std::string path = std::filesystem::absolute(plat::nativePath(stored), error).string();
  const auto modified = std::filesystem::last_write_time(path, error);
  const std::uintmax_t size = error ? 0 : std::filesystem::file_size(path, error);
  if (error) {
    return 0;
  }
  if (g_decoded.image != 0 && plat::isImage(g_decoded.image) && g_decoded.path == path &&
      g_decoded.modified == modified && g_decoded.size == size) {
    return g_decoded.image;
  }
  g_decoded.path.clear();
  const int image = plat::loadImage(g_decoded.image != 0 ? g_decoded.image : plat::Any, path);
  if (image == 0) {
    return 0;
  }
  g_decoded = {path, modified, size, image};
  return image;
}

// The panel after a picture that cannot be read: "graphics/noimage.png"
// stretched to it, or the blue placeholder when that cannot be read either.
void showNoPicture(int width, int height) {
  const int image = decodedPicture(kNoPicture);
  if (image != 0 && plat::copyImage(image, kOrmPcbImage) != 0) {
    plat::resizeImage(kOrmPcbImage, width, height, false);
    return;
  }
  plat::createImage(kOrmPcbImage, width, height, 24, ColourBlue);
}

} // namespace

int ORM_DrawPcbPanel(int width, int height, int viewX, int viewY, float zoom, int testX, int testY,
                     const std::string& file) {
  std::string name = file;
  if (name.empty()) {
    name = kNoPicture;
    zoom = 1;
  }
  zoom = std::isfinite(zoom) ? std::clamp(zoom, 0.01f, 100.0f) : 1.0f;
  width = std::clamp(width, 1, kPanelMaxSide);
  height = std::clamp(height, 1, kPanelMaxSide);
  if (!plat::isImage(kOrmPcbImage)) {
    plat::createImage(kOrmPcbImage, 100, 100, 24, ColourBlue);
  }
  const int picture = decodedPicture(name);
  if (picture == 0) {
    // The picture size and the view window keep the values of the last
    // picture that could be read.
    showNoPicture(width, height);
    return 0;
  }
  const int w = plat::imageWidth(picture);
  const int h = plat::imageHeight(picture);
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

  // A window of no width or height (a one-pixel picture at an extreme zoom)
  // shows nothing of the picture: the panel is black, without markers or
  // crosshair, since no picture point maps onto it.
  if (v.right <= v.left || v.bottom <= v.top) {
    plat::createImage(kOrmPcbImage, width, height, 24, ColourBlack);
    return 0;
  }
  // The cut-out lies within the picture (the window was kept on it).
  if (plat::grabImage(picture, kOrmPcbWorkImage, static_cast<int>(v.left), static_cast<int>(v.top),
                      static_cast<int>(v.right - v.left), static_cast<int>(v.bottom - v.top)) == 0) {
    showNoPicture(width, height);
    return 0;
  }
  plat::copyImage(kOrmPcbWorkImage, kOrmPcbImage);
  plat::resizeImage(kOrmPcbImage, width, height, false);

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
