// The scope picture: composed on the communication thread from the
// waveform ring when the trigger calls for it, and handed whole to the GUI
// thread, which shows it in the scope canvas.
#include "power_analyser/acquisition/acquisition.h"

#include <algorithm>
#include <cmath>
#include <mutex>

#include "app/resources/layout.h"
#include "platform/platform.h"

std::atomic<float> WEL_ScopeVoltsFullScale{1000.0f};
std::atomic<float> WEL_ScopeAmpsFullScale{100000.0f};
std::string WEL_RangeRequests[2];
std::atomic<uint64_t> WEL_ScopePictures{0};

namespace {

// A show of image 2364 is posted to the GUI thread and has not run yet.
std::atomic<bool> g_showPosted{false};

// Pictures are drawn only when the image is at least this wide or high.
constexpr int kDrawMinSide = 100;

// A ring row's sample, current [1] and voltage [2].
float Sample(int64_t row, int column) { return WEL_WaveRing[row][column]; }

int RowFor(int64_t cy, double y, int imageHeight) {
  const double r = std::nearbyint(static_cast<double>(cy) - y);
  return static_cast<int>(std::clamp(r, 0.0, static_cast<double>(imageHeight - 1)));
}

// Background, full scales and labels, geometry and the copy of the
// background into the picture, all under one hold of ScopeFrameMutex(), so
// that the picture is drawn for the size of the background it copied.
WEL_ScopeGeometry PreparePicture(const WEL_ScopeSettings& s) {
  std::lock_guard<std::recursive_mutex> lock(ScopeFrameMutex());
  if (ScopeBackgroundDirty.exchange(0) != 0) {
    WEL_DrawScopeLabels();
  }
  const float volts = WEL_NextVoltsFullScale(s.GainVolts, WEL_ScopeVoltsFullScale.load(),
                                             WEL_RangeRequests[kWelRequestVolts]);
  const float amps =
      WEL_NextAmpsFullScale(s.GainAmps, WEL_ScopeAmpsFullScale.load(), WEL_RangeRequests[kWelRequestAmps]);
  WEL_ScopeVoltsFullScale.store(volts);
  WEL_ScopeAmpsFullScale.store(amps);
  // Each label run writes both texts: a range change redraws them once.
  if (WEL_VoltsLabelStale(WEL_ScopeVoltsLabel, volts)) {
    WEL_DrawScopeLabels();
  }
  if (WEL_AmpsLabelStale(WEL_ScopeAmpsLabel, amps)) {
    WEL_DrawScopeLabels();
  }
  if (!plat::isImage(kScopeBackgroundImage)) {
    WEL_DrawScopeLabels(); // never drawn yet
  }
  plat::copyImage(kScopeBackgroundImage, kWelScopePicture);
  return WEL_ScopeGeometryFor(ScopeFrame.Width, ScopeFrame.Height, ScopeFrame.Margin, s.Timebase, volts, amps);
}

void DrawTraces(const std::vector<WEL_ScopePoint>& points, const WEL_ScopeSettings& s) {
  const int amps = static_cast<int>(s.AmpsTrace & 0xFFFFFF);
  const int volts = static_cast<int>(s.VoltsTrace & 0xFFFFFF);
  const bool lines = s.LinesDots == "Lines";
  for (size_t i = 0; i < points.size(); ++i) {
    const WEL_ScopePoint& p = points[i];
    if (lines && i > 0) {
      const WEL_ScopePoint& q = points[i - 1];
      plat::drawLine(q.X, q.RowAmps, p.X, p.RowAmps, amps);
      plat::drawLine(q.X, q.RowVolts, p.X, p.RowVolts, volts);
    } else {
      plat::drawPlot(p.X, p.RowAmps, amps);
      plat::drawPlot(p.X, p.RowVolts, volts);
    }
  }
}

// Slots 19-22 from the top down, 26-23 from the bottom up, at the left.
void DrawOverlay(const WEL_ScopeGeometry& g, const WEL_ScopeSettings& s) {
  const int colour = static_cast<int>(s.OverlayText & 0xFFFFFF);
  const int x = static_cast<int>(g.Margin / 2 + 5);
  int y = static_cast<int>(g.Margin / 2 + 1);
  for (int k = 1; k <= 4; ++k) {
    plat::drawText(x, y, WEL_ScopeOverlayText[k], colour, -1);
    y += 2 + plat::textHeight(WEL_ScopeOverlayText[k]);
  }
  y = static_cast<int>(g.Height - g.Margin / 2);
  for (int k = 8; k >= 5; --k) {
    y -= 2 + plat::textHeight(WEL_ScopeOverlayText[k]);
    plat::drawText(x, y, WEL_ScopeOverlayText[k], colour, -1);
  }
}

} // namespace

std::vector<WEL_ScopePoint> WEL_ScopeColumns(const WEL_ScopeGeometry& g, double j, int64_t triggerRow,
                                             int imageWidth, int imageHeight) {
  std::vector<WEL_ScopePoint> points;
  const int64_t hw = g.HalfWidth;
  const int64_t hh = g.HalfHeight;
  if (hw <= 0 || hh <= 0 || imageWidth <= 0 || imageHeight <= 0) {
    return points;
  }
  const double limit = static_cast<double>(hh);
  points.reserve(static_cast<size_t>(2 * hw));
  for (int64_t x = -hw; x < hw; ++x) {
    const double pos = (static_cast<double>(x) - j) * g.SamplesPerPixel;
    const auto i = static_cast<int64_t>(std::trunc(pos));
    const int64_t n = pos < 0 ? i - 1 : i + 1;
    const double f = std::fabs(pos - static_cast<double>(i));
    const int64_t a = WEL_WrapWaveIndex(i, triggerRow);
    const int64_t b = WEL_WrapWaveIndex(n, triggerRow);
    const double current = Sample(a, 1) + (Sample(b, 1) - Sample(a, 1)) * f;
    const double voltage = Sample(a, 2) + (Sample(b, 2) - Sample(a, 2)) * f;
    const double yI = std::clamp(current * g.PixelsPerAmp, -limit, limit);
    const double yV = std::clamp(voltage * g.PixelsPerVolt, -limit, limit);
    WEL_ScopePoint p;
    p.X = static_cast<int>(std::clamp<int64_t>(g.CentreX + x, 0, imageWidth - 1));
    p.RowAmps = RowFor(g.CentreY, yI, imageHeight);
    p.RowVolts = RowFor(g.CentreY, yV, imageHeight);
    points.push_back(p);
  }
  return points;
}

void WEL_DrawScope() {
  const WEL_ScopeSettings s = WEL_ScopeSettingsNow();
  const WEL_ScopeGeometry g = PreparePicture(s);
  WEL_ScopePictures.fetch_add(1);
  const int imageWidth = plat::imageWidth(kWelScopePicture);
  const int imageHeight = plat::imageHeight(kWelScopePicture);
  if (g.HalfHeight > 0) {
    // The jitter offset places the crossing between the two samples around
    // the trigger row.
    const float vt = Sample(WEL_WrapWaveIndex(0, WEL_TriggerRow), 2);
    const float vn = Sample(WEL_WrapWaveIndex(1, WEL_TriggerRow), 2);
    const double j = s.Dejitter == 1 ? WEL_JitterOffset(vt, vn) : 0.0;
    const std::vector<WEL_ScopePoint> points = WEL_ScopeColumns(g, j, WEL_TriggerRow, imageWidth, imageHeight);
    // Trackers of the highest (smallest) and lowest (largest) row of each
    // trace, from the centre row.
    int64_t topI = g.CentreY, bottomI = g.CentreY, topV = g.CentreY, bottomV = g.CentreY;
    for (const WEL_ScopePoint& p : points) {
      topI = std::min<int64_t>(topI, p.RowAmps);
      bottomI = std::max<int64_t>(bottomI, p.RowAmps);
      topV = std::min<int64_t>(topV, p.RowVolts);
      bottomV = std::max<int64_t>(bottomV, p.RowVolts);
    }
    const bool draw = imageWidth >= kDrawMinSide || imageHeight >= kDrawMinSide;
    if (draw && plat::startDrawing(kWelScopePicture)) {
      DrawTraces(points, s);
      DrawOverlay(g, s);
      plat::stopDrawing();
    }
    WEL_RangeRequests[kWelRequestAmps] = WEL_RangeRequest(topI, bottomI, g.CentreY, g.HalfHeight);
    WEL_RangeRequests[kWelRequestVolts] = WEL_RangeRequest(topV, bottomV, g.CentreY, g.HalfHeight);
  } else {
    // No plot area (a canvas no higher than the margin): the background
    // alone, and no request that would step the ranges blindly.
    WEL_RangeRequests[kWelRequestAmps].clear();
    WEL_RangeRequests[kWelRequestVolts].clear();
  }
  if (WEL_Frozen.load() == 0 && plat::guiStarted() && !g_showPosted.exchange(true)) {
    plat::runOnGuiThread(WEL_ShowScopePicture, false);
  }
}

void WEL_ShowScopePicture() {
  g_showPosted.store(false);
  if (WEL_Frozen.load() != 0 || !plat::isControl(kWelScopeCanvas)) {
    return;
  }
  // A picture composed for the size the canvas had before a re-layout waits
  // for the next one, at the new size.
  {
    std::lock_guard<std::recursive_mutex> lock(ScopeFrameMutex());
    if (plat::imageWidth(kWelScopePicture) != ScopeFrame.Width ||
        plat::imageHeight(kWelScopePicture) != ScopeFrame.Height) {
      return;
    }
  }
  plat::setControlImage(kWelScopeCanvas, kWelScopePicture);
}

void WEL_ResetScopeForTest() {
  WEL_TriggerState = 0;
  WEL_TriggerHoldoff = 0;
  WEL_TriggerWaitCount = 0;
  WEL_TriggerPostCount = 0;
  WEL_TriggerRow = 0;
  WEL_ScopeVoltsFullScale = 1000.0f;
  WEL_ScopeAmpsFullScale = 100000.0f;
  WEL_RangeRequests[0].clear();
  WEL_RangeRequests[1].clear();
  WEL_ScopePictures = 0;
  WEL_ScopeTimebase = 0.02f;
  g_showPosted = false;
  WEL_SetScopeSettingsForTest(WEL_ScopeSettings{});
  std::lock_guard<std::recursive_mutex> lock(ScopeFrameMutex());
  WEL_ScopeVoltsLabel.clear();
  WEL_ScopeAmpsLabel.clear();
}
