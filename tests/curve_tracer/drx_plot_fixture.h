// Shared set-up of the result plot's tests: the plot's globals and the
// shared trace store back to their start values, and small recorded sweeps
// written straight into the sweep engine's arrays.
#pragma once

#include <functional>
#include <string>

#include "app/resources/layout.h"
#include "app/resources/plot_store.h"
#include "app/settings/settings_keys.h"
#include "curve_tracer/tracer/drx.h"
#include "curve_tracer/tracer/plot.h"
#include "platform/platform.h"

namespace drx_test {

inline void ResetPlot() {
  DRX_PlotAxis[kDrxAxisX] = DRX_PlotAxisType{};
  DRX_PlotAxis[kDrxAxisY] = DRX_PlotAxisType{};
  DRX_XAxis = "Vce";
  DRX_YAxis = "Ic";
  DRX_GraphTitle.clear();
  DRX_RunTime = "23:59:59";
  DRX_RunDate = "31/12/2020";
  for (int t = 0; t < kPlotTraces; ++t) {
    PlotPointCount[t] = 0;
    PlotTraceLabel[t].clear();
    PlotTraceColour[t] = 0;
    PlotReleaseTrace(t);
  }
  DRX_ClearSweepPoints();
  for (auto& row : DRX_StepTable) {
    for (double& v : row) {
      v = 0.0;
    }
  }
  DRX_SweepStep = 0;
  DRX_BaseGate_ZeroStepOption = 1;
  ScopeAreaRect = {2, 2, 100, 100};
}

// The recorded values of one point, by quantity.
struct PointValues {
  double vr = 0, vb = 0, vc = 0, ic = 0, setIb = 0, setVb = 0;
};

// Records points 1..n of a step as the sweep engine stores them; point j
// takes the values pointAt(j).
inline void RecordStep(int step, int64_t n, const std::function<PointValues(int64_t)>& pointAt) {
  DRX_SweepPoints.Count[step] = n;
  DRX_SweepPoints.Points[step].assign(static_cast<std::size_t>(n) + 1, DRX_SweepPoint{});
  for (int64_t j = 1; j <= n; ++j) {
    const PointValues v = pointAt(j);
    DRX_SweepPoint& p = DRX_SweepPoints.Points[step][static_cast<std::size_t>(j)];
    p.RampPhase = 2;
    p.Value[kDrxQVr] = v.vr;
    p.Value[kDrxQVb] = v.vb;
    p.Value[kDrxQVc] = v.vc;
    p.Value[kDrxQIc] = v.ic;
    p.Value[kDrxQSetIb] = v.setIb;
    p.Value[kDrxQSetVb] = v.setVb;
  }
}

// A step-table row: its set value and step mode (0 Voltage, 1 Current).
inline void StepRow(int row, double value, int mode) {
  DRX_StepTable[row][1] = 0.0;
  DRX_StepTable[row][2] = value;
  DRX_StepTable[row][3] = mode;
}

// The plot redrawn as the handler does it.
inline void Redraw() {
  DRX_SetupAxes();
  DRX_DrawResultPlot();
}

inline int Pixel(int x, int y) { return plat::imagePixel(kDrxPlotImage, x, y); }

// Whether text (yellow, smoothed towards its background at the edges) inks
// a pixel of the box.
inline bool TextInBox(int x0, int x1, int y0, int y1) {
  for (int y = y0; y <= y1; ++y) {
    for (int x = x0; x <= x1; ++x) {
      const int c = Pixel(x, y);
      if (c >= 0 && (c & 0xFF) >= 0x60 && ((c >> 8) & 0xFF) >= 0x60 && ((c >> 16) & 0xFF) < 0x40) {
        return true;
      }
    }
  }
  return false;
}

// Pixels of a colour within a box of the plot image.
inline int CountColour(int colour, int x0, int x1, int y0, int y1) {
  int n = 0;
  for (int y = y0; y <= y1; ++y) {
    for (int x = x0; x <= x1; ++x) {
      n += Pixel(x, y) == colour ? 1 : 0;
    }
  }
  return n;
}

} // namespace drx_test
