// The picoammeter's graph: the visible stretch of the recording copied into
// trace 0 with its axis scale (JOT_UpdateGraphData, JOT_AxisScale) and the
// drawing of grid, labels, titles and trace into plot image 2162
// (JOT_DrawScope).
#include "picoammeter/meter/jot.h"
#include "picoammeter/meter/window.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "app/app.h"
#include "app/resources/graphics.h"
#include "app/resources/layout.h"
#include "app/resources/plot_store.h"
#include "app/resources/text.h"
#include "platform/platform.h"

int64_t JOT_XFirst = 0;
int64_t JOT_XEnd = 0;

namespace {

constexpr int kPlotFont = 2381;
constexpr int kColourPlot = ColourDarkGrey;
constexpr int kColourOutline = ColourWhite;
constexpr int kColourText = ColourYellow;
constexpr int kColourMajor = ColourGreen;
constexpr int kColourMinorTick = ColourPink;
constexpr int kColourMinorGrid = ColourDarkGreen;
constexpr int kTraceCycle[8] = {ColourWhite, ColourRed,  ColourGreen,  ColourBlue,
                                ColourGrey,  ColourPink, ColourYellow, ColourDarkGreen};

// SI prefixes of 10^-24 .. 10^24 in steps of 10^3.
constexpr const char* kPrefixes[17] = {"y", "z", "a", "f", "p", "n", "u", "m", "",
                                       "k", "M", "G", "T", "P", "E", "Z", "Y"};

std::string wholeText(double v) {
  return FormatInteger(static_cast<int64_t>(JOT_RoundHalfEven(v)));
}

int64_t floorDiv3(int e) { return e >= 0 ? e / 3 : -((-e + 2) / 3); }

int nearest(double v) { return static_cast<int>(std::lround(v)); }

// "m:ss" of whole seconds (halves to even).
std::string minSec(double seconds) {
  const int64_t s = static_cast<int64_t>(JOT_RoundHalfEven(seconds));
  const int64_t rest = s % 60;
  return FormatInteger(s / 60) + ":" + (rest < 10 ? "0" : "") + FormatInteger(rest);
}

int clampTo(int v, int hi) { return std::clamp(v, 0, std::max(0, hi)); }

// The outline, grid lines and ticks all run along one pixel row or column:
// a one-pixel-thick filled box covers exactly the pixels such a line inks
// (both end points included), without the per-pixel stepping of a general
// line.  The graph draws some sixty of them, across the whole plot, on every
// refresh.
void gridLine(int x1, int y1, int x2, int y2, int colour) {
  if (y1 == y2) {
    plat::drawBox(std::min(x1, x2), y1, std::abs(x2 - x1) + 1, 1, colour, true);
  } else if (x1 == x2) {
    plat::drawBox(x1, std::min(y1, y2), 1, std::abs(y2 - y1) + 1, colour, true);
  } else {
    plat::drawLine(x1, y1, x2, y2, colour);
  }
}

// Starts drawing on plot image 2162, W x H, black where the plot area's fill
// does not cover it.  A picture of the right size from the last refresh is
// drawn over rather than made anew: it saves allocating and clearing a
// window-sized picture every second, and the pixels come out the same (the
// plot area is filled right after this).
bool startPlotImage(int W, int H, int L, int T, int PW, int PH) {
  const bool reuse = plat::imageWidth(kJotPlotImage) == W && plat::imageHeight(kJotPlotImage) == H &&
                     plat::imageDepth(kJotPlotImage) == 32;
  if (!reuse) {
    plat::createImage(kJotPlotImage, W, H, 32, 0);
  }
  if (!plat::startDrawing(kJotPlotImage)) {
    return false;
  }
  if (reuse) {
    if (PW > 0 && PH > 0) {
      plat::drawBox(0, 0, W, T, ColourBlack, true);                     // above the plot area
      plat::drawBox(0, T + PH, W, H - T - PH, ColourBlack, true);       // below it
      plat::drawBox(0, T, L, PH, ColourBlack, true);                    // left of it
      plat::drawBox(L + PW, T, W - L - PW, PH, ColourBlack, true);      // right of it
    } else {
      plat::drawBox(0, 0, W, H, ColourBlack, true);
    }
  }
  return true;
}

} // namespace

bool JOT_AxisScaleFor(double x, double& step, double& factor, std::string& prefix) {
  x = std::fabs(x);
  // An infinite x would never normalise and NaN would pass every test.  A
  // finite x normalises in at most some 330 steps; an exponent beyond the
  // prefix table (above 26) is refused below.
  if (!std::isfinite(x)) {
    return false;
  }
  if (x < 1e-24) {
    x = 1e-18;
  }
  int e = 0;
  while (x >= 10) {
    x /= 10;
    ++e;
  }
  while (x < 1) {
    x *= 10;
    --e;
  }
  double s = 10;
  if (x < 1.001) {
    s = 1;
  } else if (x < 2.002) {
    s = 2;
  } else if (x < 4.004) {
    s = 4;
  } else if (x < 5.005) {
    s = 5;
  }
  const int p = static_cast<int>(3 * floorDiv3(e));
  const int index = p / 3 + 8;
  if (index < 0 || index > 16) {
    return false;
  }
  const int shift = e - p; // 0, 1 or 2
  step = s * (shift == 0 ? 1.0 : shift == 1 ? 10.0 : 100.0);
  factor = std::pow(10.0, -p);
  prefix = kPrefixes[index];
  return true;
}

int JOT_AxisScale(double x) {
  double step = 0, factor = 0;
  std::string prefix;
  if (JOT_AxisScaleFor(x, step, factor, prefix)) {
    PlotYStep = step;
    PlotUnitFactor = factor;
    PlotUnitPrefix = prefix;
  }
  return 0;
}

int JOT_UpdateGraphData() {
  PlotXTitle[0] = "Time (s)";
  PlotXTitle[1] = "";
  PlotXTitle[2] = "";
  const int64_t perWindow = static_cast<int64_t>(JOT_XSpan) * JOT_SampleRate;
  JOT_XFirst = static_cast<int64_t>(JOT_RoundHalfEven(JOT_XStart));
  JOT_XEnd = static_cast<int64_t>(JOT_RoundHalfEven(JOT_XStart + static_cast<double>(perWindow)));

  const double D = PlotYDivisions > 0 ? static_cast<double>(PlotYDivisions) : 6.0;
  const double S = PlotYSubdivisions > 0 ? static_cast<double>(PlotYSubdivisions) : 5.0;
  const int polarity = JOT_YPolarity;
  // A NaN extreme gives a NaN x, which keeps the previous scale (below): it
  // is neither "0 or less" nor "0 or more", and in "+/-" it must not lose
  // against the other extreme.
  double x = 0;
  if (polarity == 0) {
    const double a = std::fabs(JOT_GraphMax), b = std::fabs(JOT_GraphMin);
    const double m = std::isnan(a) || std::isnan(b) ? a + b : std::max(a, b);
    x = m / (D / 2) / S;
  } else if (polarity == 1) {
    const double m = JOT_GraphMax <= 0 ? 1e-15 : JOT_GraphMax;
    x = m / D / S;
  } else if (polarity == 2) {
    const double m = JOT_GraphMin >= 0 ? -1e-15 : JOT_GraphMin;
    x = -m / D / S;
  }
  double step = 0, factor = 0;
  std::string prefix;
  bool scaled = polarity >= 0 && polarity <= 2 && JOT_AxisScaleFor(x, step, factor, prefix);
  // A damaged extreme (infinite or NaN) keeps the previous scale; with none
  // yet, the smallest scale stands in.
  if (!scaled && polarity >= 0 && polarity <= 2 && PlotUnitFactor <= 0) {
    scaled = JOT_AxisScaleFor(0, step, factor, prefix);
  }
  if (scaled) {
    PlotUnitFactor = factor;
    PlotUnitPrefix = prefix;
    PlotYStep = step * S;
    const int labels = static_cast<int>(D);
    if (polarity == 0) {
      PlotYTop = PlotYStep * D * 0.5 / PlotUnitFactor;
      PlotYBottom = -PlotYTop;
      const int n = (labels + 1) / 2;
      for (int k = 0; k <= 2 * n && k < kPlotTickTexts; ++k) {
        PlotYLabels[k] = wholeText((k - n) * PlotYStep);
      }
      PlotSideLabels[0] = "";
      PlotSideLabels[1] = wholeText(-PlotYStep / S);
      PlotSideLabels[2] = wholeText(PlotYStep / S);
    } else {
      const double sign = polarity == 1 ? 1.0 : -1.0;
      PlotYTop = sign * PlotYStep * D / PlotUnitFactor;
      PlotYBottom = 0;
      for (int k = 0; k <= labels && k < kPlotTickTexts; ++k) {
        PlotYLabels[k] = wholeText(sign * k * PlotYStep);
      }
      PlotSideLabels[0] = wholeText(sign * PlotYStep / S);
      PlotSideLabels[1] = "";
      PlotSideLabels[2] = "";
    }
    PlotYTitle[0] = "Current (" + PlotUnitPrefix + "A)";
    PlotYTitle[1] = "";
    PlotYTitle[2] = "";
  }

  const int64_t first = std::max<int64_t>(0, JOT_XFirst);
  int64_t end = std::min(JOT_XEnd, JOT_RecordCount);
  end = std::min<int64_t>(end, static_cast<int64_t>(JOT_RecordArrays.Current.size()));
  PlotXSpan = static_cast<double>(perWindow);
  PlotYSpan = PlotYTop - PlotYBottom;
  const int64_t count = std::max<int64_t>(0, end - first);
  PlotPointCount[0] = count;
  for (int64_t i = 0; i < count; ++i) {
    SetPlotPoint(i, 0, static_cast<double>(i), JOT_RecordArrays.Current[static_cast<size_t>(first + i)]);
  }
  return 0;
}

int JOT_DrawScope() {
  LoadPlotFont();
  PlotMargins[0] = 75;
  PlotMargins[1] = 50;
  PlotMargins[2] = 50;
  PlotMargins[3] = 50;
  PlotXDivisions = 6;
  PlotXSubdivisions = 5;
  PlotYDivisions = 6;
  PlotYSubdivisions = 5;
  for (int t = 0; t < kPlotTraces; ++t) {
    PlotTraceColour[t] = kTraceCycle[t % 8];
  }

  const int W = static_cast<int>(std::clamp<int64_t>(ScopeAreaRect.width, 1, kScopeImageMaxSide));
  const int H = static_cast<int>(std::clamp<int64_t>(ScopeAreaRect.height, 1, kScopeImageMaxSide));
  const int L = 75, R = W - 50, T = 50, B = H - 50;
  const int PW = W - 125, PH = H - 100;
  if (!startPlotImage(W, H, L, T, PW, PH)) {
    return 0;
  }
  plat::drawingFont(kPlotFont);

  if (PW > 0 && PH > 0) {
    plat::drawBox(L, T, PW, PH, kColourPlot, true);
  }
  gridLine(L, T, R, T, kColourOutline);
  gridLine(L, T, L, B, kColourOutline);
  gridLine(L, B, R, B, kColourOutline);
  gridLine(R, T, R, B, kColourOutline);

  // X title, centred under the plot.
  {
    const int tw = plat::textWidth(PlotXTitle[0] + PlotXTitle[1] + PlotXTitle[2]);
    const int w1 = plat::textWidth(PlotXTitle[0]);
    const int w2 = plat::textWidth(PlotXTitle[1]);
    const int x = L + PW / 2 - tw / 2;
    plat::drawText(clampTo(x, W), clampTo(B + 35, H), PlotXTitle[0], kColourText);
    plat::drawText(clampTo(x + w1, W), clampTo(B + 40, H), PlotXTitle[1], kColourText);
    plat::drawText(clampTo(x + w1 + w2, W), clampTo(B + 35, H), PlotXTitle[2], kColourText);
  }
  // Y title, turned to read upward, centred beside the plot.
  {
    const int tw = plat::textWidth(PlotYTitle[0] + PlotYTitle[1] + PlotYTitle[2]);
    const int w1 = plat::textWidth(PlotYTitle[0]);
    const int w2 = plat::textWidth(PlotYTitle[1]);
    const int y = T + PH / 2 + tw / 2;
    plat::drawRotatedText(clampTo(10, W), clampTo(y, H), PlotYTitle[0], 90, kColourText);
    plat::drawRotatedText(clampTo(15, W), clampTo(y - w1, H), PlotYTitle[1], 90, kColourText);
    plat::drawRotatedText(clampTo(10, W), clampTo(y - w1 - w2, H), PlotYTitle[2], 90, kColourText);
  }

  // Time labels under the major divisions.
  std::string timeLabels[7];
  const double rate = JOT_SampleRate != 0 ? JOT_SampleRate : 1;
  for (int i = 0; i <= 6; ++i) {
    timeLabels[i] = minSec(JOT_XStart / rate + static_cast<double>(JOT_XSpan) * i / 6.0);
  }
  auto centredLabel = [](const std::string& text, float x, int y) {
    plat::drawText(nearest(x) - plat::textWidth(text) / 2, y, text, kColourText);
  };

  float dx = static_cast<float>(PW) / 30.0f;
  if (dx <= 0) {
    dx = 1.0f;
  }
  float x = static_cast<float>(L);
  for (int i = 0; i <= 5; ++i) {
    gridLine(nearest(x), B, nearest(x), B + 15, kColourMajor);
    if (i > 0) {
      gridLine(nearest(x), B - 1, nearest(x), T + 1, kColourMajor);
    }
    centredLabel(timeLabels[i], x, B + 15);
    x += dx;
    for (int m = 0; m < 4; ++m) {
      gridLine(nearest(x), B, nearest(x), B + 5, kColourMinorTick);
      gridLine(nearest(x), B - 1, nearest(x), T + 1, kColourMinorGrid);
      x += dx;
    }
  }
  gridLine(nearest(x), B, nearest(x), B + 15, kColourMajor);
  centredLabel(timeLabels[6], x, B + 15);

  float dy = static_cast<float>(PH) / 30.0f;
  if (dy <= 0) {
    dy = 1.0f;
  }
  auto rightLabel = [=](const std::string& text, int gap, float y) {
    if (text.empty()) {
      return;
    }
    plat::drawText(L - plat::textWidth(text) - gap, nearest(y) - plat::textHeight(text) / 2, text,
                   kColourText);
  };
  float y = static_cast<float>(B);
  for (int i = 0; i <= 5; ++i) {
    gridLine(L + 1, nearest(y), L - 15, nearest(y), kColourMajor);
    if (i > 0) {
      gridLine(L + 1, nearest(y), R - 1, nearest(y), kColourMajor);
    }
    rightLabel(PlotYLabels[i], 15, y);
    y -= dy;
    for (int m = 0; m < 4; ++m) {
      gridLine(L, nearest(y), L - 5, nearest(y), kColourMinorTick);
      gridLine(L + 1, nearest(y), R - 1, nearest(y), kColourMinorGrid);
      y -= dy;
    }
  }
  gridLine(L + 1, nearest(y), L - 15, nearest(y), kColourMajor);
  rightLabel(PlotYLabels[6], 15, y);

  rightLabel(PlotSideLabels[0], 10, static_cast<float>(B) - dy);
  rightLabel(PlotSideLabels[1], 10, static_cast<float>(B) - 14 * dy);
  rightLabel(PlotSideLabels[2], 10, static_cast<float>(B) - 16 * dy);

  // Traces.  A zero or non-finite span has no scale: nothing is drawn.
  const double ySpan = PlotYTop - PlotYBottom;
  const double kx = (R - L) / PlotXSpan;
  const double ky = (T - B) / ySpan;
  const bool scaled = std::isfinite(PlotXSpan) && PlotXSpan != 0 && std::isfinite(ySpan) && ySpan != 0 &&
                      std::isfinite(kx) && std::isfinite(ky);
  for (int t = 0; scaled && t < 24; ++t) {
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
    // The inside test is made on doubles, before any conversion to int, so
    // a far-off value can never overflow the cast.
    // x = L + X kx, y = B + (Y - bottom) ky, written as fractions of the
    // spans so that a value exactly at an edge lands exactly on it.
    auto inside = [&](int64_t p, double& px, double& py) {
      px = L + (xs[p] / PlotXSpan) * (R - L);
      py = B + ((ys[p] - PlotYBottom) / ySpan) * (T - B);
      return px >= L && px <= R && py >= T && py <= B;
    };
    double px = 0, py = 0, qx = 0, qy = 0;
    bool prevInside = inside(0, px, py);
    if (prevInside) {
      plat::drawPlot(nearest(px), nearest(py), colour);
    }
    for (int64_t p = 1; p < count; ++p) {
      const bool curInside = inside(p, qx, qy);
      if (curInside && prevInside) {
        plat::drawPlot(nearest(qx), nearest(qy), colour);
        plat::drawLine(nearest(px), nearest(py), nearest(qx), nearest(qy), colour);
      }
      px = qx;
      py = qy;
      prevInside = curInside;
    }
  }
  plat::stopDrawing();
  return 0;
}
