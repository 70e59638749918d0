// The voltage reference's graph: the correction table (trace 0) against the
// calibration points' ADC range, drawn anew into image 2162 (shown by
// control 2375) at the size of the area right of the panel.  The geometry,
// labels and scale come from graph_plan.cpp; this file paints them.
#include <algorithm>

#include "app/app.h"
#include "app/resources/graphics.h"
#include "app/resources/layout.h"
#include "app/resources/plot_store.h"
#include "platform/platform.h"
#include "voltage_reference/huv.h"

double HUV_GraphYMin = 0.0;
double HUV_GraphYMax = 0.0;

namespace {

constexpr int kFont = 2381;
constexpr int kPlotColour = 46 + 54 * 256 + 46 * 65536;
constexpr int kFrameColour = ColourWhite;
constexpr int kMajorColour = ColourGreen;
constexpr int kMinorTickColour = ColourPink;
constexpr int kMinorGridColour = ColourDarkGreen;
constexpr int kTextColour = ColourYellow;
constexpr int kTraceColours[8] = {ColourWhite, ColourRed,  ColourGreen,  ColourBlue,
                                  ColourGrey,  ColourPink, ColourYellow, ColourDarkGreen};
constexpr int kMajorTick = 15;
constexpr int kMinorTick = 5;
constexpr int kDrawnTraces = 24;

void drawTitles(const HUV_GraphGeometry& g) {
  const std::string across = "ADC Value (temperature)";
  const std::string up = "PWM Value (trim voltage)";
  const int tx = plat::textWidth(across);
  plat::drawText(std::clamp(g.left + g.plotWidth / 2 - tx / 2, 0, g.w), std::clamp(g.bottom + 35, 0, g.h), across,
                 kTextColour);
  const int ty = plat::textWidth(up);
  plat::drawRotatedText(0, std::clamp(g.top + g.plotHeight / 2 + ty / 2, 0, g.h), up, 90, kTextColour);
}

// Ticks, grid lines and labels along the bottom edge.
void drawHorizontalScale(const HUV_GraphGeometry& g, const std::array<std::string, 6>& labels) {
  const std::array<int, 26> at = HUV_TickPositions(g.left, g.plotWidth, +1);
  for (int j = 0; j < 26; ++j) {
    const int x = at[static_cast<std::size_t>(j)];
    if (j % 5 == 0) {
      plat::drawLine(x, g.bottom, x, g.bottom + kMajorTick, kMajorColour);
      if (j > 0 && j < 25) {
        plat::drawLine(x, g.bottom - 1, x, g.top + 1, kMajorColour);
      }
      const std::string& label = labels[static_cast<std::size_t>(j / 5)];
      plat::drawText(x - plat::textWidth(label) / 2, g.bottom + kMajorTick, label, kTextColour);
    } else {
      plat::drawLine(x, g.bottom, x, g.bottom + kMinorTick, kMinorTickColour);
      plat::drawLine(x, g.bottom - 1, x, g.top + 1, kMinorGridColour);
    }
  }
}

// Ticks, grid lines and labels up the left edge.
void drawVerticalScale(const HUV_GraphGeometry& g, const std::array<std::string, 6>& labels) {
  const std::array<int, 26> at = HUV_TickPositions(g.bottom, g.plotHeight, -1);
  for (int j = 0; j < 26; ++j) {
    const int y = at[static_cast<std::size_t>(j)];
    if (j % 5 == 0) {
      plat::drawLine(g.left + 1, y, g.left - kMajorTick, y, kMajorColour);
      if (j > 0 && j < 25) {
        plat::drawLine(g.left + 1, y, g.right - 1, y, kMajorColour);
      }
      const std::string& label = labels[static_cast<std::size_t>(j / 5)];
      plat::drawText(g.left - plat::textWidth(label) - kMajorTick, y - plat::textHeight(label) / 2, label,
                     kTextColour);
    } else {
      plat::drawLine(g.left, y, g.left - kMinorTick, y, kMinorTickColour);
      plat::drawLine(g.left + 1, y, g.right - 1, y, kMinorGridColour);
    }
  }
}

// Widens the vertical range to every sample of traces 0..23 and draws each
// trace's strokes with the scale this drawing's axes were made with.
void drawTraces(const HUV_GraphGeometry& g, const HUV_GraphScale& scale) {
  std::vector<HUV_GraphStroke> strokes;
  for (int t = 0; t < kDrawnTraces; ++t) {
    const int64_t n = std::min<int64_t>(TraceLength[t], kPlotPoints);
    if (n < 2) {
      continue;
    }
    const double* xs = PlotXData(t, n);
    const double* ys = PlotYData(t, n);
    if (xs == nullptr || ys == nullptr) {
      continue;
    }
    HUV_WidenRange(ys, n, HUV_GraphYMin, HUV_GraphYMax);
    strokes.clear();
    HUV_TraceStrokes(xs, ys, n, scale, g, strokes);
    const int colour = static_cast<int>(TraceColour[t]);
    for (const HUV_GraphStroke& s : strokes) {
      plat::drawLine(s.x1, s.y1, s.x2, s.y2, colour);
    }
  }
}

} // namespace

int HUV_InitScopeImage() {
  LoadTableFont(kFont); // "Arial Bold" 10 until the first drawing
  ScopeAreaRect = {2 * LayoutGap + 288, LayoutGap, 200, 200};
  plat::createImage(kHuvGraphImage, 100, 100, 32, 0);
  plat::useWindow(kMainWindow);
  plat::createImageControl(kHuvGraphControl, 100, 100, 100, 100, kHuvGraphImage);
  return 0;
}

int HUV_DrawScope() {
  LoadPlotFont(); // "Arial" 10
  const HUV_GraphGeometry g = HUV_GraphGeometryFor(ScopeAreaRect.width, ScopeAreaRect.height);
  for (int t = 0; t < kPlotTraces; ++t) {
    TraceColour[t] = kTraceColours[t % 8];
  }
  // Every axis, label and scale factor of this drawing uses the ranges as
  // they stand now; a new table's vertical range shows from the next one.
  const double xmin = static_cast<double>(HUV_PointAdcMin);
  const double xmax = static_cast<double>(HUV_PointAdcMax);
  const double ymin = HUV_GraphYMin;
  const double ymax = HUV_GraphYMax;

  plat::createImage(kHuvGraphImage, g.w, g.h, 32, 0);
  if (!plat::startDrawing(kHuvGraphImage)) {
    return 0;
  }
  plat::drawingFont(kFont);
  if (g.plotWidth > 0 && g.plotHeight > 0) {
    plat::drawBox(g.left, g.top, g.plotWidth, g.plotHeight, kPlotColour);
  }
  // The frame first: the ticks that start on it are drawn over it in their
  // own colours.
  plat::drawLine(g.left, g.top, g.right, g.top, kFrameColour);
  plat::drawLine(g.left, g.top, g.left, g.bottom, kFrameColour);
  plat::drawLine(g.left, g.bottom, g.right, g.bottom, kFrameColour);
  plat::drawLine(g.right, g.bottom, g.right, g.top, kFrameColour);
  drawTitles(g);
  drawHorizontalScale(g, HUV_AxisLabels(xmin, xmax));
  drawVerticalScale(g, HUV_AxisLabels(ymin, ymax));

  const HUV_GraphScale scale = HUV_GraphScaleFor(g, xmin, xmax, ymin, ymax);
  if (TraceLength[0] >= 2 && HUV_GraphTablePending == 1) {
    HUV_GraphTablePending = 0;
    HUV_GraphYMin = HUV_GraphYMax = TraceY(0, 0);
  }
  drawTraces(g, scale);
  plat::stopDrawing();
  // A range that changed in this drawing shows in the next one.
  if (HUV_GraphYMin != ymin || HUV_GraphYMax != ymax) {
    HUV_GraphDirty = 1;
  }
  return 0;
}
