// The result plot's scaling: each axis runs from 0 to a positive or a
// negative full scale of 25 minor divisions, the division taken from a fixed
// ladder of round values; labels carry an SI prefix in the axis title.  The
// step legend writes each step's set value in a format chosen by the largest
// step of the run.  Everything is recomputed at every redraw.
#include "curve_tracer/tracer/drx.h"
#include "curve_tracer/tracer/plot.h"

#include <algorithm>
#include <cmath>

#include "app/app.h"
#include "app/resources/plot_store.h"
#include "app/resources/text.h"
#include "app/settings/settings_keys.h"

const int DRX_CurveColourCycle[8] = {ColourWhite, ColourRed,  ColourGreen,  ColourBlue,
                                     ColourGrey,  ColourPink, ColourYellow, ColourDarkGreen};

const double DRX_ScaleLadder[kDrxScaleLadder] = {
    0.012, 0.0125, 0.015, 0.016, 0.02, 0.025, 0.03, 0.04, 0.05, 0.06, 0.07, 0.075, 0.08, 0.09, 0.1,
    0.12,  0.125,  0.15,  0.16,  0.2,  0.25,  0.3,  0.4,  0.5,  0.6,  0.7,  0.75,  0.8,  0.9,  1,
    1.2,   1.25,   1.5,   1.6,   2,    2.5,   3,    4,    5,    6,    7,    8,     9,    10,
    12,    12.5,   15,    16,    20,   25,    30,   40,   50,   60,   70,   75,    80,   90,   100};

namespace {

constexpr int kMinorDivisions = 25; // 5 major divisions of 5
constexpr int kMinorPerMajor = 5;

// A number text with the zeros after its point dropped.
std::string trimmed(const std::string& text) {
  StripTrailingZeros(text);
  return TrimmedNumberText;
}

// One band of the step legend's formats, by the largest step magnitude.
struct LegendFormat {
  double atLeast;
  double factor;
  int decimals;
  const char* volts;
  const char* amperes;
};
constexpr LegendFormat kLegendFormats[] = {
    {1000, 0.001, 3, " kV", " kA"}, {100, 1, 1, " V", " A"},      {10, 1, 2, " V", " A"},
    {1, 1, 3, " V", " A"},          {0.1, 1e3, 0, " mV", " mA"},  {0.01, 1e3, 1, " mV", " mA"},
    {0.001, 1e3, 2, " mV", " mA"},  {1e-4, 1e6, 0, " uV", " uA"}, {1e-5, 1e6, 1, " uV", " uA"},
    {1e-6, 1e6, 2, " uV", " uA"},   {1e-7, 1e9, 0, " nV", " nA"}, {1e-8, 1e9, 1, " nV", " nA"},
    {0, 1e9, 2, " nV", " nA"},
};

} // namespace

DRX_Multiplier DRX_MultiplierFor(double extent) {
  if (extent < 1e-9) {
    return {1e12, "p"};
  }
  if (extent < 1e-6) {
    return {1e9, "n"};
  }
  if (extent < 1e-3) {
    return {1e6, "u"};
  }
  if (extent < 1) {
    return {1e3, "m"};
  }
  if (extent < 1000) {
    return {1, ""};
  }
  return {1e-3, "k"}; // also an extent that is not a number
}

double DRX_LadderDivision(double v) {
  if (!(v > 0.01 && v <= DRX_ScaleLadder[kDrxScaleLadder - 1])) {
    return 0.0; // NaN fails both tests
  }
  // The first entry b with a < v <= b: v rounded up to the ladder.
  return *std::lower_bound(DRX_ScaleLadder, DRX_ScaleLadder + kDrxScaleLadder, v);
}

void DRX_ScaleAxis(DRX_PlotAxisType& axis, int decimals, double fallbackDivision) {
  // The extreme of larger magnitude; a tie goes to the positive one.
  const double extreme = axis.Maximum < -axis.Minimum ? axis.Minimum : axis.Maximum;
  axis.Sign = extreme < 0 ? -1 : 1;
  axis.Extent = std::fabs(extreme);
  const DRX_Multiplier multiplier = DRX_MultiplierFor(axis.Extent);
  axis.Multiplier = multiplier.Factor;
  // An hFE axis has no unit: no unit text, and its caption is its title.
  axis.UnitText = axis.Unit.empty() ? std::string() : multiplier.Prefix + axis.Unit;
  axis.Title = axis.Unit.empty() ? axis.Caption : " (" + axis.UnitText + axis.Caption;
  axis.Division = DRX_LadderDivision(axis.Extent * axis.Multiplier / kMinorDivisions);
  if (axis.Division == 0.0) {
    axis.Division = fallbackDivision;
  }
  axis.FullScale = kMinorDivisions * axis.Division / axis.Multiplier;
  const std::string sign = axis.Sign < 0 ? "-" : "";
  double value = 0.0;
  for (std::string& label : axis.Labels) {
    label = sign + trimmed(FormatFixed(value, decimals));
    value += kMinorPerMajor * axis.Division;
  }
  axis.DivisionText =
      sign + trimmed(FormatFixed(static_cast<double>(static_cast<float>(axis.Division)), decimals));
}

std::string DRX_StepLabel(double value, double largest, int stepMode) {
  const LegendFormat* format = &kLegendFormats[std::size(kLegendFormats) - 1];
  for (const LegendFormat& f : kLegendFormats) {
    if (largest >= f.atLeast) {
      format = &f;
      break;
    }
  }
  return FormatFixed(value * format->factor, format->decimals) + (stepMode == 0 ? format->volts : format->amperes);
}

void DRX_ScaleResultPlot() {
  const int last = std::clamp(DRX_SweepStep, 0, kDrxSteps - 1);
  double largest = 0.0;
  for (int row = 0; row <= last; ++row) {
    largest = std::max(largest, std::fabs(DRX_StepTable[row][2]));
  }
  for (int step = DRX_BaseGate_ZeroStepOption == 1 ? 0 : 1; step <= last; ++step) {
    PlotTraceLabel[step] = DRX_StepLabel(DRX_StepTable[step][2], largest, DRX_StepTable[step][3] == 0.0 ? 0 : 1);
  }
  for (int trace = 0; trace < kPlotTraces; ++trace) {
    PlotTraceColour[trace] = DRX_CurveColourCycle[trace % 8];
  }
  DRX_ScaleAxis(DRX_PlotAxis[kDrxAxisX], 2, 0.0);
  DRX_ScaleAxis(DRX_PlotAxis[kDrxAxisY], 4, DRX_PlotAxis[kDrxAxisX].Division);
}
