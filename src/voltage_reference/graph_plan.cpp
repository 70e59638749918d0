// The voltage reference's graph, its pure part: where the plot area lies in
// the image, the axis labels and tick positions, the scale from values to
// pixels and the strokes of a trace.  No globals, no drawing.
#include <algorithm>
#include <cmath>

#include "app/resources/numbers.h"
#include "voltage_reference/huv.h"

namespace {

constexpr int kLeftMargin = 75;
constexpr int kRightMargin = 100;
constexpr int kTopMargin = 50;
constexpr int kBottomMargin = 100;
constexpr int kMinorSteps = 25;

int clampToInt(int64_t v) { return static_cast<int>(std::clamp<int64_t>(v, 1, 1 << 20)); }

// The unrounded position of a sample, or false when it is not inside the
// plot area (or not a finite number).
bool insidePosition(double vx, double vy, const HUV_GraphScale& s, const HUV_GraphGeometry& g, double& px,
                    double& py) {
  // In single precision, as the factors are: a table value at the top of
  // the range then lands on the frame, not a rounding error outside it.
  px = static_cast<float>(vx) * s.kx + s.x0;
  py = static_cast<float>(vy) * s.ky + s.y0;
  // A NaN fails every comparison and so never counts as inside.
  return px >= g.left && px <= g.right && py >= g.top && py <= g.bottom;
}

} // namespace

HUV_GraphGeometry HUV_GraphGeometryFor(int64_t areaWidth, int64_t areaHeight) {
  HUV_GraphGeometry g;
  g.w = clampToInt(areaWidth);
  g.h = clampToInt(areaHeight);
  g.left = kLeftMargin;
  g.top = kTopMargin;
  g.right = g.w - kRightMargin;
  g.bottom = g.h - kBottomMargin;
  g.plotWidth = g.right - g.left;
  g.plotHeight = g.bottom - g.top;
  return g;
}

std::array<std::string, 6> HUV_AxisLabels(double min, double max) {
  std::array<std::string, 6> labels;
  const double step = (max - min) / 5;
  double value = min;
  for (std::string& label : labels) {
    // FormatFixed writes any double, so no value is ever converted to an
    // integer type (and a rounded -0 reads "0").
    label = FormatFixed(std::nearbyint(value), 0);
    value += step;
  }
  return labels;
}

std::array<int, 26> HUV_TickPositions(int start, int extent, int direction) {
  float step = static_cast<float>(extent) / kMinorSteps;
  if (!(step > 0)) {
    step = 1;
  }
  std::array<int, 26> at{};
  float p = static_cast<float>(start);
  for (int& tick : at) {
    tick = static_cast<int>(std::nearbyint(p));
    p += direction > 0 ? step : -step;
  }
  return at;
}

HUV_GraphScale HUV_GraphScaleFor(const HUV_GraphGeometry& g, double xmin, double xmax, double ymin, double ymax) {
  HUV_GraphScale s;
  if (!(xmax != xmin) || !(ymax != ymin)) {
    return s; // an empty range: no sample lies inside
  }
  s.kx = static_cast<float>(g.right - g.left) / static_cast<float>(xmax - xmin);
  s.x0 = static_cast<float>(g.left) - static_cast<float>(xmin) * s.kx;
  s.ky = static_cast<float>(g.top - g.bottom) / static_cast<float>(ymax - ymin);
  s.y0 = static_cast<float>(g.bottom) - static_cast<float>(ymin) * s.ky;
  s.usable = std::isfinite(s.kx) && std::isfinite(s.x0) && std::isfinite(s.ky) && std::isfinite(s.y0) &&
             s.kx != 0 && s.ky != 0;
  return s;
}

void HUV_TraceStrokes(const double* xs, const double* ys, int64_t n, const HUV_GraphScale& scale,
                      const HUV_GraphGeometry& g, std::vector<HUV_GraphStroke>& out) {
  if (!scale.usable || n < 2) {
    return;
  }
  bool previousInside = false;
  int px0 = 0, py0 = 0;
  for (int64_t i = 0; i < n; ++i) {
    double px = 0, py = 0;
    const bool inside = insidePosition(xs[i], ys[i], scale, g, px, py);
    // Inside the plot area the position fits an int.
    const int x = inside ? static_cast<int>(std::nearbyint(px)) : 0;
    const int y = inside ? static_cast<int>(std::nearbyint(py)) : 0;
    if (inside && i == 0) {
      out.push_back({x, y, x, y});
    } else if (inside && previousInside) {
      out.push_back({px0, py0, x, y});
    }
    previousInside = inside;
    px0 = x;
    py0 = y;
  }
}

void HUV_WidenRange(const double* ys, int64_t n, double& min, double& max) {
  for (int64_t i = 0; i < n; ++i) {
    if (ys[i] < min) {
      min = ys[i];
    }
    if (ys[i] > max) {
      max = ys[i];
    }
  }
}
