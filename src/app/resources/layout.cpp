// LayoutRect and the panel records, and the scope background renderer.
#include "app/resources/layout.h"

#include <algorithm>
#include <cmath>
#include <functional>

#include "platform/platform.h"

PanelRect LeftPanelRect{2, 2, 100, 100};
PanelRect RightPanelRect{2, 2, 100, 100};
PanelRect ScopeAreaRect{2, 2, 100, 100};
// Result of LayoutRect. Each call overwrites it, so the values must be used or copied before the
// next call.
PanelRect GadgetRect{0, 0, 0, 0};
int64_t LayoutGap = 2;
float LayoutZoom = 139.0f;

ScopeFrameRecord ScopeFrame;
std::atomic<int> ScopeBackgroundDirty{0};

// The mutex is recursive because RedrawScopeBackgroundIfDirty holds it while calling
// DrawScopeBackground, which locks it again; a plain mutex would deadlock there. As a
// function-local static it is built on first use, whatever the order in which globals are
// initialised.
std::recursive_mutex& ScopeFrameMutex() {
  static std::recursive_mutex m;
  return m;
}

namespace {

int64_t RoundHalfAway(double v) {
  // Positive infinity becomes 5000; negative infinity and NaN become 0, since NaN > 0 is false.
  // For a width or height the clamp then raises that 0 to 102.
  if (!std::isfinite(v)) {
    return v > 0 ? 5000 : 0; // held by the clamps below
  }
  double r = std::round(v); // halves away from zero
  // Converting a double outside the int64_t range is undefined, so the value is bounded before the
  // cast. The bound is far beyond the 5000 limit and does not change a clamped result.
  if (r > 1e15) return static_cast<int64_t>(1e15);
  if (r < -1e15) return static_cast<int64_t>(-1e15);
  return static_cast<int64_t>(r);
}

} // namespace

void LayoutRect(float x, float y, float width, float height, float zoom, float margin) {
  // The offset is the left panel's right edge plus its left gap once more: x 2 and width 100 give
  // 104. With zoom 139, x = 0.5 then lands at 69.5 + 104 = 173.5, rounded to 174.
  double xOffset = 2.0 * static_cast<double>(LeftPanelRect.x) + static_cast<double>(LeftPanelRect.width);
  double yOffset = static_cast<double>(LeftPanelRect.y);
  double z = zoom;
  GadgetRect.x = std::clamp<int64_t>(RoundHalfAway(double(x) * z + xOffset), 0, 5000);
  GadgetRect.y = std::clamp<int64_t>(RoundHalfAway(double(y) * z + yOffset), 0, 5000);
  // The margin comes off after scaling, so it is in pixels. With zoom 139 and margin 2, width 1
  // gives 137, while width 0.5 gives 68 and is raised to 102.
  GadgetRect.width = std::clamp<int64_t>(RoundHalfAway(double(width) * z - double(margin)), 102, 5000);
  GadgetRect.height = std::clamp<int64_t>(RoundHalfAway(double(height) * z - double(margin)), 102, 5000);
}

// ------------------------------------------------------------ scope background
namespace {

// Values from settings.txt can be anything: frame arithmetic is held to a
// range where no sum or product overflows, far outside any image.
constexpr int64_t kArith = 4'000'000'000'000LL;
// Every line is horizontal or vertical, so holding its end points to a band
// around the image changes no visible pixel and keeps them in int range.
constexpr int64_t kFar = 4 * kScopeImageMaxSide;

int Far(int64_t v) { return static_cast<int>(std::clamp<int64_t>(v, -kFar, kFar)); }

// Keeps the low 24 bits, so any stored number gives a valid colour; -1 becomes 0xFFFFFF.
int Rgb(int64_t colour) { return static_cast<int>(colour & 0xFFFFFF); }

void Line(int64_t x1, int64_t y1, int64_t x2, int64_t y2, int64_t colour) {
  plat::drawLine(Far(x1), Far(y1), Far(x2), Far(y2), Rgb(colour));
}

// C++ division cuts towards zero, so a quotient with a remainder and differing signs is one too
// high: -7 / 2 gives -3 and is lowered to -4. CeilDiv is built on this, and both need b != 0.
int64_t FloorDiv(int64_t a, int64_t b) {
  int64_t q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}
int64_t CeilDiv(int64_t a, int64_t b) { return -FloorDiv(-a, b); }

// Dots along one axis from p0 in +p direction while p < limit, each covering
// p .. p + len, advancing by step.  Only dots that can touch [lo, hi] are
// drawn, so huge frames and tiny steps cost no more than the visible ones.
void DotRun(int64_t p0, int64_t len, int64_t step, int64_t limit, int64_t lo, int64_t hi,
            const std::function<void(int64_t, int64_t)>& draw) {
  if (step <= 0) {
    return; // dot length + gap <= 0 would never advance
  }
  int64_t reach = std::max<int64_t>(len, 0);
  int64_t p = p0;
  if (p + reach < lo) {
    // Skips whole steps, so the dots stay on the grid that starts at p0. From p0 = -100 with len
    // 2, step 5 and lo 0, it adds CeilDiv(98, 5) * 5 = 100 and starts at 0.
    p += CeilDiv(lo - reach - p, step) * step;
  }
  for (; p < limit; p += step) {
    // A negative len puts the dot's lower end at p + len, hence the min. p only grows, so once a
    // dot starts past hi no later one can be visible.
    if (std::min(p, p + len) > hi) {
      break;
    }
    draw(p, p + len);
  }
}

// Indices i in [-(n - 1), n - 1] whose line centre - s * i lies in [0, extent).
void VisibleIndices(int64_t centre, int64_t s, int64_t n, int64_t extent, int64_t& first, int64_t& last) {
  first = -(n - 1);
  last = n - 1;
  if (s == 0) {
    // This also keeps the zero out of the divisions below.
    first = last = 0; // every line lies on the centre line
    return;
  }
  // 0 <= centre - s*i <= extent - 1
  int64_t a, b;
  // Centre 100, spacing 30 and extent 201 give a = -3 and b = 3, so the lines run from 190 down to
  // 10.
  if (s > 0) {
    a = CeilDiv(centre - (extent - 1), s);
    b = FloorDiv(centre, s);
  } else {
    // The spacing is negative when the margin exceeds the image size and the frame turns inside
    // out. Dividing by -s keeps the divisor positive and the inequalities the right way round.
    a = CeilDiv(-centre, -s);
    b = FloorDiv(extent - 1 - centre, -s);
  }
  // When no line is visible, first ends up above last and the caller's loop does not run.
  first = std::max(first, a);
  last = std::min(last, b);
}

void DrawGraticule(const ScopeFrameRecord& f, int64_t cx, int64_t cy, int64_t left, int64_t right,
                   int64_t top, int64_t bottom, int64_t imgW, int64_t imgH) {
  // Both parts are clamped before they are added, so step cannot overflow.
  int64_t len = std::clamp<int64_t>(f.DotLength, -kArith, kArith);
  int64_t gap = std::clamp<int64_t>(f.DotGap, -kArith, kArith);
  int64_t step = len + gap;
  int64_t colour = f.GraticuleColour;
  if (f.VerticalDivisions > 0) {
    // Counts the divisions from the centre to one edge: 4 gives seven lines, i = -3..3, leaving
    // the frame edges to the outline.
    int64_t v = f.VerticalDivisions;
    int64_t s = (cy - top) / v;
    int64_t first, last;
    VisibleIndices(cy, s, v, imgH, first, last);
    for (int64_t i = first; i <= last; ++i) {
      int64_t y = cy - s * i;
      // Starting half a gap from the centre on either side leaves one normal gap in the middle:
      // with gap 4 the runs begin at cx + 2 and cx - 2.
      DotRun(cx + gap / 2, len, step, right, 0, imgW - 1,
             [&](int64_t a, int64_t b) { Line(a, y, b, y, colour); });
      // Leftwards: mirror the axis so the same walk serves.
      DotRun(-(cx - gap / 2), len, step, -left, -(imgW - 1), 0,
             [&](int64_t a, int64_t b) { Line(-a, y, -b, y, colour); });
    }
  }
  if (f.HorizontalDivisions > 1) {
    int64_t d = f.HorizontalDivisions;
    int64_t s = (cx - left) / d;
    int64_t first, last;
    VisibleIndices(cx, s, d, imgW, first, last);
    for (int64_t i = first; i <= last; ++i) {
      int64_t x = cx - s * i;
      // Upwards from the centre (mirrored), then downwards.
      DotRun(-(cy - gap / 2), len, step, -top, -(imgH - 1), 0,
             [&](int64_t a, int64_t b) { Line(x, -a, x, -b, colour); });
      DotRun(cy + gap / 2, len, step, bottom, 0, imgH - 1,
             [&](int64_t a, int64_t b) { Line(x, a, x, b, colour); });
    }
  }
}

void DrawClassicMarks(int64_t colour, int64_t cx, int64_t cy, int64_t left, int64_t right, int64_t top,
                      int64_t bottom) {
  Line(cx - 16, top, cx + 16, top, colour);
  Line(cx, top, cx, top + 16, colour);
  Line(cx - 16, bottom, cx + 16, bottom, colour);
  Line(cx, bottom, cx, bottom - 16, colour);
  Line(left, cy - 16, left, cy + 16, colour);
  Line(left, cy, left + 16, cy, colour);
  Line(right, cy - 16, right, cy + 16, colour);
  Line(right, cy, right - 16, cy, colour);
  Line(cx - 16, cy, cx + 16, cy, colour);
  Line(cx, cy - 16, cx, cy + 16, colour);
  // The marks stand at eighths of the width. The centre one is already drawn, and the right-hand
  // three are measured from the right edge, so a division remainder falls in the middle and both
  // sides stay symmetrical.
  int64_t e = (right - left) / 8;
  for (int64_t x : {left + e, left + 2 * e, left + 3 * e, right - 3 * e, right - 2 * e, right - e}) {
    Line(x, cy - 16, x, cy + 16, colour);
  }
}

void DrawLabels(const ScopeFrameRecord& f, int64_t cx, int64_t cy, int64_t left, int64_t right, int64_t top,
                int64_t bottom) {
  int64_t t = std::clamp<int64_t>(f.TickLength, -kArith, kArith);
  struct Place {
    int64_t x, y;
    int angle;
    int64_t colour;
  };
  for (int k = 1; k <= 12; ++k) {
    const std::string& text = f.Label[k];
    if (text.empty()) {
      continue;
    }
    int64_t w = plat::textWidth(text);
    int64_t h = plat::textHeight(text);
    Place p{};
    // The places run round the frame: 1..3 down the left side, 4..6 along the bottom from the
    // left, 7..9 up the right side, 10..12 along the top from the right. Text at 270 degrees runs
    // downwards, so its width w is taken along y; on the right its height h is added to x to keep
    // it clear of the frame.
    switch (k) {
      case 1: p = {left - t, top, 270, f.LeftTextColour}; break;
      case 2: p = {left - t, cy - w / 2, 270, f.LeftTextColour}; break;
      case 3: p = {left - t, bottom - w, 270, f.LeftTextColour}; break;
      case 4: p = {left, bottom + t, 0, f.AxisTextColour}; break;
      case 5: p = {cx - w / 2, bottom + t, 0, f.AxisTextColour}; break;
      case 6: p = {right - w, bottom + t, 0, f.AxisTextColour}; break;
      case 7: p = {right + t + h, bottom - w, 270, f.RightTextColour}; break;
      case 8: p = {right + t + h, cy - w / 2, 270, f.RightTextColour}; break;
      case 9: p = {right + t + h, top, 270, f.RightTextColour}; break;
      case 10: p = {right - w, top - t - h, 0, f.AxisTextColour}; break;
      case 11: p = {cx - w / 2, top - t - h, 0, f.AxisTextColour}; break;
      default: p = {left, top - t - h, 0, f.AxisTextColour}; break;
    }
    if (p.angle == 0) {
      plat::drawText(Far(p.x), Far(p.y), text, Rgb(p.colour), -1);
    } else {
      plat::drawRotatedText(Far(p.x), Far(p.y), text, p.angle, Rgb(p.colour));
    }
  }
}

void DrawTicks(const ScopeFrameRecord& f, int64_t cx, int64_t cy, int64_t left, int64_t right, int64_t top,
               int64_t bottom) {
  int64_t t = std::clamp<int64_t>(f.TickLength, -kArith, kArith);
  int64_t c = f.OutlineColour;
  for (int k = 1; k <= 12; ++k) {
    // The mask counts from 0 and the labels from 1. The size is tested first, so a short mask is
    // allowed: "110" permits ticks at places 1 and 2 only.
    bool allowed = f.TickMask.size() >= static_cast<size_t>(k) && f.TickMask[k - 1] == '1';
    if (f.Label[k].empty() || !allowed) {
      continue;
    }
    // Each tick is TickLength long, the same distance DrawLabels leaves between frame and text, so
    // it bridges that gap.
    switch (k) {
      case 1: Line(left - t, top, left, top, c); break;
      case 2: Line(left - t, cy, left, cy, c); break;
      case 3: Line(left - t, bottom, left, bottom, c); break;
      case 4: Line(left, bottom, left, bottom + t, c); break;
      case 5: Line(cx, bottom, cx, bottom + t, c); break;
      case 6: Line(right, bottom, right, bottom + t, c); break;
      case 7: Line(right + t, bottom, right, bottom, c); break;
      case 8: Line(right + t, cy, right, cy, c); break;
      case 9: Line(right + t, top, right, top, c); break;
      case 10: Line(right, top, right, top - t, c); break;
      case 11: Line(cx, top, cx, top - t, c); break;
      default: Line(left, top, left, top - t, c); break;
    }
  }
}

} // namespace

void DrawScopeBackground() {
  std::lock_guard<std::recursive_mutex> lock(ScopeFrameMutex());
  ScopeFrameRecord& f = ScopeFrame;
  // Frame from the values as they are at the call.
  int64_t w = std::clamp<int64_t>(f.Width, -kArith, kArith);
  int64_t h = std::clamp<int64_t>(f.Height, -kArith, kArith);
  int64_t m = std::clamp<int64_t>(f.Margin, -kArith, kArith);
  // Width 640 and margin 40 give hx = 300 and cx = 320, so the frame runs from 20 to 620; the
  // margin is the total of both sides.
  int64_t hx = (w - m) / 2, hy = (h - m) / 2;
  int64_t cx = w / 2, cy = h / 2;
  int64_t left = cx - hx, right = cx + hx, top = cy - hy, bottom = cy + hy;

  // The limited size is written back to the shared record, and only after the frame has been
  // computed from the values as they were. Later readers of ScopeFrame see the limited size.
  f.Width = std::clamp<int64_t>(f.Width, 10, kScopeImageMaxSide);
  f.Height = std::clamp<int64_t>(f.Height, 10, kScopeImageMaxSide);
  int64_t imgW = f.Width, imgH = f.Height;

  plat::createImage(kScopeBackgroundImage, static_cast<int>(imgW), static_cast<int>(imgH), 24,
                    Rgb(f.BackgroundColour));
  if (!plat::startDrawing(kScopeBackgroundImage)) {
    return;
  }
  plat::drawBox(0, 0, static_cast<int>(imgW), static_cast<int>(imgH), Rgb(f.BackgroundColour), true);
  if (f.GraticuleMode == "On") {
    DrawGraticule(f, cx, cy, left, right, top, bottom, imgW, imgH);
  }
  // "Classic" replaces the outline and the ticks with its own marks. Any text other than "On" or
  // "Classic" draws no crosshair but keeps the outline. The labels appear in every mode.
  bool classic = f.CrosshairMode == "Classic";
  if (f.CrosshairMode == "On") {
    Line(left, cy, right, cy, f.CrosshairColour);
    Line(cx, top, cx, bottom, f.CrosshairColour);
  } else if (classic) {
    DrawClassicMarks(f.CrosshairColour, cx, cy, left, right, top, bottom);
  }
  if (!classic) {
    Line(left, top, right, top, f.OutlineColour);
    Line(right, top, right, bottom, f.OutlineColour);
    Line(right, bottom, left, bottom, f.OutlineColour);
    Line(left, bottom, left, top, f.OutlineColour);
  }
  DrawLabels(f, cx, cy, left, right, top, bottom);
  if (!classic) {
    DrawTicks(f, cx, cy, left, right, top, bottom);
  }
  plat::stopDrawing();
}

bool RedrawScopeBackgroundIfDirty() {
  std::lock_guard<std::recursive_mutex> lock(ScopeFrameMutex());
  // The flag is cleared before drawing, so a request set meanwhile survives for the next call;
  // clearing it afterwards would lose that request.
  if (ScopeBackgroundDirty.exchange(0) == 0) {
    return false;
  }
  DrawScopeBackground();
  return true;
}
