// The result plot's data: what each axis choice plots and the copy of the
// recorded steps into the shared trace store, one trace per step, with the
// smallest and largest value of each axis.
#include "curve_tracer/tracer/drx.h"
#include "curve_tracer/tracer/plot.h"

#include <algorithm>
#include <vector>

#include "app/resources/plot_store.h"
#include "app/settings/settings_keys.h"

DRX_PlotAxisType DRX_PlotAxis[2];

const DRX_AxisChoice DRX_AxisChoices[kDrxAxisChoices] = {
    {"Vce", kDrxQVc, "V", "V", "CE", ") COLLECTOR-EMITTER VOLTAGE"},
    {"Vds", kDrxQVc, "V", "V", "DS", ") DRAIN-SOURCE VOLTAGE"},
    {"Vak", kDrxQVc, "V", "V", "AK", ") ANODE-CATHODE VOLTAGE"},
    {"Vbe", kDrxQVb, "V", "V", "BE", ") BASE-EMITTER VOLTAGE"},
    {"Vgs*", kDrxQSetVb, "V", "V", "GS", ") GATE-SOURCE VOLTAGE [STEPGEN]"},
    {"Ic", kDrxQIc, "A", "I", "C", ") COLLECTOR CURRENT"},
    {"Id", kDrxQIc, "A", "I", "D", ") DRAIN CURRENT"},
    {"Ia", kDrxQIc, "A", "I", "A", ") ANODE CURRENT"},
    {"Ib*", kDrxQSetIb, "A", "I", "B", ") BASE CURRENT [STEPGEN]"},
    {"hFE", kDrxQHfe, "", "h", "FE", " GAIN"},
    {"Vramp", kDrxQVr, "V", "V", "ramp", ") RAMP VOLTAGE"},
};

bool DRX_ApplyAxisChoice(const std::string& choice, DRX_PlotAxisType& axis) {
  axis.Quantity = 0;
  for (const DRX_AxisChoice& row : DRX_AxisChoices) {
    if (choice == row.Choice) {
      axis.Quantity = row.Quantity;
      axis.Unit = row.Unit;
      axis.Symbol = row.Symbol;
      axis.Subscript = row.Subscript;
      axis.Caption = row.Caption;
      return true;
    }
  }
  return false;
}

namespace {

// A quantity of a recorded point; hFE is 0 where the set base current is
// 0 (every point of a Voltage-mode run, point 0 of every run).
double pointValue(const DRX_SweepPoint& p, int quantity) {
  if (quantity == kDrxQHfe) {
    const double setIb = p.Value[kDrxQSetIb];
    return setIb != 0.0 ? p.Value[kDrxQIc] / setIb : 0.0;
  }
  return quantity >= 0 && quantity < kDrxQuantities ? p.Value[quantity] : 0.0;
}

} // namespace

void DRX_SetupAxes() {
  DRX_PlotAxisType& ax = DRX_PlotAxis[kDrxAxisX];
  DRX_PlotAxisType& ay = DRX_PlotAxis[kDrxAxisY];
  DRX_ApplyAxisChoice(DRX_XAxis, ax);
  DRX_ApplyAxisChoice(DRX_YAxis, ay);
  bool first = true;
  // The steps recorded so far follow one another from the run's first step;
  // the first step without points ends them.
  for (int step = DRX_BaseGate_ZeroStepOption == 1 ? 0 : 1; step < kDrxSteps; ++step) {
    // The engine never stores more than kDrxMaxPoints points of a step.
    const int64_t n = std::min(DRX_SweepPoints.Count[step], kDrxMaxPoints);
    if (n <= 0) {
      break;
    }
    // The points the step holds; any beyond them read 0.
    const std::vector<DRX_SweepPoint>& points = DRX_SweepPoints.Points[step];
    const int64_t held = std::min(n + 1, static_cast<int64_t>(points.size()));
    for (int64_t j = 0; j <= n; ++j) {
      double x = 0.0, y = 0.0;
      if (j < held) {
        const DRX_SweepPoint& p = points[static_cast<std::size_t>(j)];
        x = pointValue(p, ax.Quantity);
        y = pointValue(p, ay.Quantity);
      }
      SetPlotPoint(j, step, x, y);
      if (first) {
        ax.Minimum = ax.Maximum = x;
        ay.Minimum = ay.Maximum = y;
        first = false;
      }
      ax.Maximum = x > ax.Maximum ? x : ax.Maximum;
      ax.Minimum = x < ax.Minimum ? x : ax.Minimum;
      ay.Maximum = y > ay.Maximum ? y : ay.Maximum;
      ay.Minimum = y < ay.Minimum ? y : ay.Minimum;
    }
    PlotPointCount[step] = n;
  }
}
