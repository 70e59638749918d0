// The curve tracer's result plot: one full redraw as the handler makes it
// (every 100 ms while a sweep records, every 500 ms otherwise), the copy of
// the recorded steps into the trace store and the drawing of image 2162 at
// 1106 x 680, for a finished sweep of 13 or 24 steps of 10,000 points each;
// and the two halves on their own.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>

#include "app/resources/layout.h"
#include "app/resources/plot_store.h"
#include "app/settings/settings_keys.h"
#include "curve_tracer/tracer/drx.h"
#include "curve_tracer/tracer/plot.h"
#include "platform/platform.h"

namespace {

// Transistor curves: 10 uA of base current per step, beta 100, the
// collector swept 0..10 V over the step's points.
void RecordSweep(int steps, int64_t points) {
  DRX_ClearSweepPoints();
  for (int k = 0; k < steps; ++k) {
    const double ib = 1e-5 * k;
    DRX_StepTable[k][1] = 0.0;
    DRX_StepTable[k][2] = ib;
    DRX_StepTable[k][3] = 1;
    DRX_SweepPoints.Count[k] = points;
    DRX_SweepPoints.Points[k].assign(static_cast<std::size_t>(points) + 1, DRX_SweepPoint{});
    for (int64_t j = 1; j <= points; ++j) {
      DRX_SweepPoint& p = DRX_SweepPoints.Points[k][static_cast<std::size_t>(j)];
      const double vc = 10.0 * static_cast<double>(j) / static_cast<double>(points);
      p.RampPhase = 2;
      p.Value[kDrxQVc] = vc;
      p.Value[kDrxQVr] = vc;
      p.Value[kDrxQIc] = 100.0 * ib * (1.0 - std::exp(-vc / 0.2));
      p.Value[kDrxQSetIb] = ib;
    }
  }
  DRX_SweepStep = steps - 1;
  DRX_BaseGate_ZeroStepOption = 1;
  ScopeAreaRect = {292, 2, 1106, 680};
  DRX_GraphTitle = "BC547 {DATE} {TIME}";
}

void BM_FullRedraw(benchmark::State& state) {
  RecordSweep(static_cast<int>(state.range(0)), 10000);
  for (auto _ : state) {
    DRX_SetupAxes();
    DRX_DrawResultPlot();
  }
  state.counters["points"] = static_cast<double>(state.range(0)) * 10000.0;
}

void BM_SetupAxesOnly(benchmark::State& state) {
  RecordSweep(static_cast<int>(state.range(0)), 10000);
  for (auto _ : state) {
    DRX_SetupAxes();
  }
}

void BM_DrawOnly(benchmark::State& state) {
  RecordSweep(static_cast<int>(state.range(0)), 10000);
  DRX_SetupAxes();
  for (auto _ : state) {
    DRX_DrawResultPlot();
  }
}

// Before any run (empty axes, one legend entry): what every idle redraw
// costs, at the full canvas and at a small one.
void BM_EmptyPlot(benchmark::State& state) {
  DRX_ClearSweepPoints();
  for (int t = 0; t < kPlotTraces; ++t) {
    PlotPointCount[t] = 0;
  }
  DRX_SweepStep = 0;
  ScopeAreaRect = {292, 2, state.range(0), state.range(1)};
  for (auto _ : state) {
    DRX_SetupAxes();
    DRX_DrawResultPlot();
  }
}

} // namespace

BENCHMARK(BM_FullRedraw)->Arg(13)->Arg(24)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SetupAxesOnly)->Arg(24)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DrawOnly)->Arg(24)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EmptyPlot)->Args({1106, 680})->Args({100, 100})->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  plat::initGui();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
