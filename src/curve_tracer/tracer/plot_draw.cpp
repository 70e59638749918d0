// The result plot's drawing into image 2162 at the scope canvas's size: the
// plot rectangle and its frame, axis titles, ticks, graticule and labels, the
// step legend, one curve per recorded step and the graph title.  Every
// redraw makes the picture anew.
#include "curve_tracer/tracer/drx.h"
#include "curve_tracer/tracer/plot.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "app/app.h"
#include "app/resources/graphics.h"
#include "app/resources/layout.h"
#include "app/resources/plot_store.h"
#include "platform/platform.h"

namespace {

constexpr int kLeft = 75, kTop = 50;             // plot rectangle: right W - 100, bottom H - 100
constexpr int kRightMargin = 100, kBottomMargin = 100;
constexpr int kColourPlot = ColourDarkGrey;
constexpr int kColourFrame = ColourWhite;
constexpr int kColourText = ColourYellow;
constexpr int kColourMajor = ColourGreen;
constexpr int kColourMinorTick = ColourPink;
constexpr int kColourMinorGrid = ColourDarkGreen;
constexpr int kMajorDivisions = 5, kMinorPerMajor = 5;
constexpr int kCurveTraces = 24; // traces 0-23 are drawn

int nearest(float v) { return static_cast<int>(std::lround(v)); }

int clampTo(int v, int hi) { return std::clamp(v, 0, hi); }

struct Frame {
  int W, H;
  int left, top, right, bottom;
  float xStep, yStep; // pixels per minor division
};

void drawAxisTitles(const Frame& f) {
  const DRX_PlotAxisType& ax = DRX_PlotAxis[kDrxAxisX];
  const DRX_PlotAxisType& ay = DRX_PlotAxis[kDrxAxisY];
  {
    const int T = plat::textWidth(ax.Symbol + ax.Subscript + ax.Title);
    const int w1 = plat::textWidth(ax.Symbol);
    const int w2 = plat::textWidth(ax.Subscript);
    const int x = kLeft + (f.W - kLeft - kRightMargin) / 2 - T / 2;
    plat::drawText(clampTo(x, f.W), clampTo(f.bottom + 35, f.H), ax.Symbol, kColourText);
    plat::drawText(clampTo(x + w1, f.W), clampTo(f.bottom + 40, f.H), ax.Subscript, kColourText);
    plat::drawText(clampTo(x + w1 + w2, f.W), clampTo(f.bottom + 35, f.H), ax.Title, kColourText);
  }
  {
    // Turned to read upward: the pieces follow one another up the image.
    const int T = plat::textWidth(ay.Symbol + ay.Subscript + ay.Title);
    const int w1 = plat::textWidth(ay.Symbol);
    const int w2 = plat::textWidth(ay.Subscript);
    const int y = kTop + (f.H - kTop - kBottomMargin) / 2 + T / 2;
    plat::drawRotatedText(clampTo(10, f.W), clampTo(y, f.H), ay.Symbol, 90, kColourText);
    plat::drawRotatedText(clampTo(15, f.W), clampTo(y - w1, f.H), ay.Subscript, 90, kColourText);
    plat::drawRotatedText(clampTo(10, f.W), clampTo(y - w1 - w2, f.H), ay.Title, 90, kColourText);
  }
}

// Ticks, graticule and labels along the bottom edge, left to right.
void drawXScale(const Frame& f, const DRX_PlotAxisType& axis) {
  auto majorTick = [&](float x, int k) {
    const int px = nearest(x);
    plat::drawLine(px, f.bottom, px, f.bottom + 15, kColourMajor);
    if (k > 0 && k < kMajorDivisions) {
      plat::drawLine(px, f.bottom - 1, px, f.top + 1, kColourMajor);
    }
    const std::string& label = axis.Labels[k];
    plat::drawText(px - plat::textWidth(label) / 2, f.bottom + 15, label, kColourText);
  };
  float x = static_cast<float>(f.left);
  for (int k = 0; k < kMajorDivisions; ++k) {
    majorTick(x, k);
    x += f.xStep;
    for (int m = 1; m < kMinorPerMajor; ++m) {
      const int px = nearest(x);
      plat::drawLine(px, f.bottom, px, f.bottom + 5, kColourMinorTick);
      plat::drawLine(px, f.bottom - 1, px, f.top + 1, kColourMinorGrid);
      x += f.xStep;
    }
  }
  majorTick(x, kMajorDivisions); // at the right edge, where the frame stands
  const int w = plat::textWidth(axis.DivisionText);
  const int h = plat::textHeight(axis.DivisionText);
  plat::drawText(nearest(static_cast<float>(f.left) + f.xStep) - w / 2, f.bottom + h - 10, axis.DivisionText,
                 kColourText);
}

// Ticks, graticule and labels along the left edge, bottom to top.
void drawYScale(const Frame& f, const DRX_PlotAxisType& axis) {
  auto majorTick = [&](float y, int k) {
    const int py = nearest(y);
    plat::drawLine(f.left + 1, py, f.left - 15, py, kColourMajor);
    if (k > 0 && k < kMajorDivisions) {
      plat::drawLine(f.left + 1, py, f.right - 1, py, kColourMajor);
    }
    const std::string& label = axis.Labels[k];
    plat::drawText(f.left - plat::textWidth(label) - 15, py - plat::textHeight(label) / 2, label, kColourText);
  };
  float y = static_cast<float>(f.bottom);
  for (int k = 0; k < kMajorDivisions; ++k) {
    majorTick(y, k);
    y -= f.yStep;
    for (int m = 1; m < kMinorPerMajor; ++m) {
      const int py = nearest(y);
      plat::drawLine(f.left, py, f.left - 5, py, kColourMinorTick);
      plat::drawLine(f.left + 1, py, f.right - 1, py, kColourMinorGrid);
      y -= f.yStep;
    }
  }
  majorTick(y, kMajorDivisions); // at the top edge
  const int w = plat::textWidth(axis.DivisionText);
  const int h = plat::textHeight(axis.DivisionText);
  plat::drawText(f.left - w - 10, nearest(static_cast<float>(f.bottom) - f.yStep) - h / 2, axis.DivisionText,
                 kColourText);
}

// A square in the trace's colour for every step with a legend text, the text
// right-aligned beside it, from the top down.
void drawLegend(const Frame& f) {
  const int h = plat::textHeight("KEY");
  const int x = f.W - h - 5;
  int y = kTop;
  for (int t = 0; t < kCurveTraces; ++t) {
    const std::string& label = PlotTraceLabel[t];
    if (label.empty()) {
      continue;
    }
    plat::drawBox(x, y, h, h, static_cast<int>(PlotTraceColour[t]), true);
    plat::drawText(x - plat::textWidth(label) - 5, y, label, kColourText);
    y += h + 5;
    if (y > f.H) {
      break; // the rest would run off the bottom of the image
    }
  }
}

// Each step's points joined by lines; a segment with an end outside the
// plot rectangle is left out whole.  An axis with the negative sign is
// mirrored into the same quadrant.
void drawCurves(const Frame& f) {
  const DRX_PlotAxisType& ax = DRX_PlotAxis[kDrxAxisX];
  const DRX_PlotAxisType& ay = DRX_PlotAxis[kDrxAxisY];
  if (!(std::isfinite(ax.FullScale) && std::isfinite(ay.FullScale)) || ax.FullScale == 0.0 ||
      ay.FullScale == 0.0) {
    return;
  }
  // Positions as fractions of the full scale, so that a point at the full
  // scale lands exactly on the frame and counts as inside.
  const double plotWidth = f.right - f.left;
  const double plotHeight = f.top - f.bottom; // negative: values grow upward
  const double sx = ax.Sign / ax.FullScale, sy = ay.Sign / ay.FullScale;
  for (int t = 0; t < kCurveTraces; ++t) {
    const int64_t count = std::min<int64_t>(PlotPointCount[t], kPlotPoints);
    if (count < 2) {
      continue;
    }
    const double* xs = PlotXData(t, count);
    const double* ys = PlotYData(t, count);
    if (xs == nullptr || ys == nullptr) {
      continue;
    }
    const int colour = static_cast<int>(PlotTraceColour[t]);
    // The inside test is made on doubles and refuses what is not finite, so
    // only pixel positions within the rectangle are turned into integers.
    auto inside = [&](int64_t p, int& px, int& py) {
      const double x = f.left + xs[p] * sx * plotWidth;
      const double y = f.bottom + ys[p] * sy * plotHeight;
      if (!(x >= f.left && x <= f.right && y >= f.top && y <= f.bottom)) {
        return false;
      }
      // Both are at least 0 here: adding a half and truncating rounds to
      // the nearest pixel, halves upward, as lround would.
      px = static_cast<int>(x + 0.5);
      py = static_cast<int>(y + 0.5);
      return true;
    };
    // Each point joined to the one before inks both (a line inks its two
    // ends).  Thousands of points share a few hundred columns, so a point on
    // the pixel of the one before is inked only when that one was not.
    int px = 0, py = 0, qx = 0, qy = 0;
    bool previousInside = inside(0, px, py);
    bool previousInked = previousInside;
    if (previousInside) {
      plat::drawPlot(px, py, colour);
    }
    for (int64_t p = 1; p < count; ++p) {
      const bool currentInside = inside(p, qx, qy);
      const bool joined = currentInside && previousInside;
      if (joined && (qx != px || qy != py)) {
        plat::drawLine(px, py, qx, qy, colour);
      } else if (joined && !previousInked) {
        plat::drawPlot(qx, qy, colour);
      }
      px = qx;
      py = qy;
      previousInside = currentInside;
      previousInked = joined;
    }
  }
}

} // namespace

std::string DRX_GraphTitleText() {
  std::string title = DRX_GraphTitle;
  const std::size_t date = title.find("{DATE}");
  if (date != std::string::npos) {
    title.replace(date, 6, DRX_RunDate);
  }
  const std::size_t time = title.find("{TIME}");
  if (time != std::string::npos) {
    title.replace(time, 6, DRX_RunTime);
  }
  return title;
}

namespace {

// What the picture last drawn into image 2162 was made of, and the image's
// version right after it was put back (GUI thread only).  A timed redraw
// whose inputs and picture are both unchanged would draw the same pixels.
uint64_t g_drawnInputs = 0;
int64_t g_drawnVersion = 0;

// A 64-bit fingerprint of everything the drawing reads.
struct Fingerprint {
  uint64_t h = 0x9E3779B97F4A7C15ull;
  void word(uint64_t v) {
    h ^= v + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2);
    h *= 0xBF58476D1CE4E5B9ull;
    h ^= h >> 31;
  }
  void number(double v) {
    uint64_t bits = 0;
    std::memcpy(&bits, &v, sizeof bits);
    word(bits);
  }
  void text(const std::string& t) {
    word(t.size());
    for (unsigned char c : t) {
      word(c);
    }
  }
};

uint64_t plotInputs(const Frame& f, const std::string& title) {
  Fingerprint p;
  p.word(static_cast<uint64_t>(f.W));
  p.word(static_cast<uint64_t>(f.H));
  for (const DRX_PlotAxisType& a : DRX_PlotAxis) {
    p.word(static_cast<uint64_t>(a.Sign));
    p.number(a.FullScale);
    p.text(a.Symbol);
    p.text(a.Subscript);
    p.text(a.Title);
    p.text(a.DivisionText);
    for (const std::string& label : a.Labels) {
      p.text(label);
    }
  }
  for (int t = 0; t < kCurveTraces; ++t) {
    p.text(PlotTraceLabel[t]);
    p.word(static_cast<uint64_t>(PlotTraceColour[t]));
    const int64_t count = std::min<int64_t>(PlotPointCount[t], kPlotPoints);
    p.word(static_cast<uint64_t>(count));
    const double* xs = count >= 2 ? PlotXData(t, count) : nullptr;
    const double* ys = count >= 2 ? PlotYData(t, count) : nullptr;
    p.word(xs != nullptr && ys != nullptr ? 1 : 0);
    if (xs != nullptr && ys != nullptr) {
      for (int64_t i = 0; i < count; ++i) {
        p.number(xs[i]);
        p.number(ys[i]);
      }
    }
  }
  p.text(title);
  return p.h;
}

Frame canvasFrame() {
  Frame f{};
  f.W = static_cast<int>(std::clamp<int64_t>(ScopeAreaRect.width, 1, kScopeImageMaxSide));
  f.H = static_cast<int>(std::clamp<int64_t>(ScopeAreaRect.height, 1, kScopeImageMaxSide));
  f.left = kLeft;
  f.top = kTop;
  f.right = f.W - kRightMargin;
  f.bottom = f.H - kBottomMargin;
  f.xStep = static_cast<float>(f.right - f.left) / 25.0f;
  f.yStep = static_cast<float>(f.bottom - f.top) / 25.0f;
  f.xStep = f.xStep > 0 ? f.xStep : 1.0f;
  f.yStep = f.yStep > 0 ? f.yStep : 1.0f;
  return f;
}

// The picture of a scaled plot, made anew.
void drawScaled(const Frame& f, const std::string& title) {
  if (plat::createImage(kDrxPlotImage, f.W, f.H, 32, ColourBlack) == 0 || !plat::startDrawing(kDrxPlotImage)) {
    return;
  }
  plat::drawingFont(kDrxPlotFont);

  if (f.right > f.left && f.bottom > f.top) {
    plat::drawBox(f.left, f.top, f.right - f.left, f.bottom - f.top, kColourPlot, true);
  }
  plat::drawLine(f.left, f.top, f.right, f.top, kColourFrame);
  plat::drawLine(f.left, f.top, f.left, f.bottom, kColourFrame);
  plat::drawLine(f.left, f.bottom, f.right, f.bottom, kColourFrame);
  plat::drawLine(f.right, f.bottom, f.right, f.top, kColourFrame);

  drawAxisTitles(f);
  drawXScale(f, DRX_PlotAxis[kDrxAxisX]);
  drawYScale(f, DRX_PlotAxis[kDrxAxisY]);
  drawLegend(f);
  drawCurves(f);

  if (!title.empty()) {
    plat::drawText(f.W / 2 - plat::textWidth(title) / 2, 25 - plat::textHeight(title) / 2, title, kColourText);
  }
  plat::stopDrawing();
}

// Scales and draws; with onlyIfChanged, leaves a picture that would come out
// the same as it is.  False when nothing was drawn for that reason.
bool drawResultPlot(bool onlyIfChanged) {
  LoadPlotFont();
  if (!plat::isFont(kDrxPlotFont)) {
    return true; // no font: this redraw is skipped
  }
  DRX_ScaleResultPlot();
  const Frame f = canvasFrame();
  const std::string title = DRX_GraphTitleText();
  const uint64_t inputs = plotInputs(f, title);
  if (onlyIfChanged && g_drawnVersion != 0 && inputs == g_drawnInputs &&
      plat::imageVersion(kDrxPlotImage) == g_drawnVersion) {
    return false;
  }
  drawScaled(f, title);
  g_drawnInputs = inputs;
  g_drawnVersion = plat::imageVersion(kDrxPlotImage);
  return true;
}

} // namespace

void DRX_DrawResultPlot() { drawResultPlot(false); }

bool DRX_RedrawResultPlotIfChanged() { return drawResultPlot(true); }
