// Pure maths of the scope: the full-scale settings and ladders, the label
// texts, the range requests, the jitter offset, the ring wrap and the
// picture's geometry.  No globals, no I/O.
#include "power_analyser/acquisition/acquisition.h"

#include <algorithm>
#include <cmath>
#include <span>

#include "app/resources/numbers.h"

namespace {

// A full-scale setting, its value (volts or milliamperes) and the number
// text its scale label shows.  Largest first: the auto-ranging ladder.
struct FullScale {
  const char* setting;
  float value;
  const char* label;
};
constexpr FullScale kVolts[] = {
    {"1000V", 1000, "1000"}, {"600V", 600, "600"}, {"400V", 400, "400"}, {"200V", 200, "200"},
    {"100V", 100, "100"},    {"50V", 50, "50"},    {"25V", 25, "25"},
};
constexpr FullScale kAmps[] = {
    {"100A", 100000, "100"}, {"60A", 60000, "60"}, {"40A", 40000, "40"}, {"20A", 20000, "20"},
    {"10A", 10000, "10"},    {"5A", 5000, "5"},    {"4A", 4000, "4"},    {"3A", 3000, "3"},
    {"2A", 2000, "2"},       {"1A", 1000, "1"},    {"0.5A", 500, "0.5"},
};

float NextFullScale(std::span<const FullScale> ladder, const std::string& setting, float present,
                    const std::string& request) {
  for (const FullScale& f : ladder) {
    if (setting == f.setting) {
      return f.value;
    }
  }
  if (setting != "Auto") {
    return present;
  }
  // The present value rounded to a whole number must be a step of the
  // ladder; anything else starts again at the largest.
  const double whole = std::isfinite(present) ? std::nearbyint(static_cast<double>(present)) : -1.0;
  size_t i = 0;
  while (i < ladder.size() && static_cast<double>(ladder[i].value) != whole) {
    ++i;
  }
  if (i == ladder.size()) {
    return ladder.front().value;
  }
  if (request == "RANGE_UP" && i > 0) {
    --i;
  } else if (request == "RANGE_DOWN" && i + 1 < ladder.size()) {
    ++i;
  }
  return ladder[i].value;
}

bool LabelStale(std::span<const FullScale> ladder, const std::string& label, float present) {
  for (const FullScale& f : ladder) {
    if (label == f.label) {
      return f.value != present;
    }
  }
  return false;
}

} // namespace

float WEL_NextVoltsFullScale(const std::string& setting, float volts, const std::string& request) {
  return NextFullScale(kVolts, setting, volts, request);
}

float WEL_NextAmpsFullScale(const std::string& setting, float milliamps, const std::string& request) {
  return NextFullScale(kAmps, setting, milliamps, request);
}

std::string WEL_VoltsLabelText(float volts) { return FormatFixed(volts, volts < 1.0f ? 2 : 0); }

std::string WEL_AmpsLabelText(float milliamps) {
  return FormatFixed(milliamps / 1000.0f, milliamps < 1000.0f ? 1 : 0);
}

std::string WEL_TimePerDivisionText(float timebase, int64_t hdiv) {
  const float divisions = static_cast<float>(std::max<int64_t>(hdiv, 1));
  return FormatFixed(timebase * 1000.0f / divisions, 2) + "ms/div";
}

bool WEL_VoltsLabelStale(const std::string& label, float volts) { return LabelStale(kVolts, label, volts); }

bool WEL_AmpsLabelStale(const std::string& label, float milliamps) { return LabelStale(kAmps, label, milliamps); }

std::string WEL_RangeRequest(int64_t highestRow, int64_t lowestRow, int64_t cy, int64_t hh) {
  if (lowestRow >= cy + hh || highestRow <= cy - hh) {
    return "RANGE_UP";
  }
  const double inner = 0.45 * static_cast<double>(hh);
  const auto below = static_cast<int64_t>(std::nearbyint(static_cast<double>(cy) + inner));
  const auto above = static_cast<int64_t>(std::nearbyint(static_cast<double>(cy) - inner));
  if (lowestRow < below && highestRow > above) {
    return "RANGE_DOWN";
  }
  return "";
}

double WEL_JitterOffset(float vt, float vn) {
  if (!(vt < 0.0f && 0.0f < vn)) {
    return 0.0; // no rising crossing between the two samples (a forced trigger)
  }
  const double j = (static_cast<double>(vn) / (static_cast<double>(vn) - static_cast<double>(vt)) - 0.5) * 2.0;
  return std::isfinite(j) ? j : 0.0;
}

int64_t WEL_WrapWaveIndex(int64_t a, int64_t b) {
  // Offsets come from pixel columns and stay far from the int64 limits;
  // held first so that no sum can overflow whatever the caller passes.
  constexpr int64_t kFar = int64_t{1} << 40;
  int64_t s = std::clamp(a, -kFar, kFar) + std::clamp(b, -kFar, kFar);
  if (s < 1) {
    s += kWelRingRows;
  }
  if (s > kWelRingRows) {
    s -= kWelRingRows;
  }
  return std::clamp<int64_t>(s, 1, kWelRingStorageRows - 1);
}

WEL_ScopeGeometry WEL_ScopeGeometryFor(int64_t width, int64_t height, int64_t margin, float timebase, float volts,
                                       float milliamps) {
  WEL_ScopeGeometry g;
  g.Width = width;
  g.Height = height;
  g.Margin = margin;
  g.HalfWidth = (width - margin) / 2;
  g.HalfHeight = (height - margin) / 2;
  g.CentreX = width / 2;
  g.CentreY = height / 2;
  if (g.HalfWidth > 0) {
    g.SamplesPerPixel = static_cast<double>(timebase) * (4000.0 / static_cast<double>(g.HalfWidth));
  }
  const double hh = static_cast<double>(g.HalfHeight);
  if (volts > 0.0f && std::isfinite(volts)) {
    g.PixelsPerVolt = hh / static_cast<double>(volts);
  }
  if (milliamps > 0.0f && std::isfinite(milliamps)) {
    g.PixelsPerAmp = hh / (static_cast<double>(milliamps) / 1000.0);
  }
  return g;
}
