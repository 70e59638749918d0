// The curve tracer's result plot: one curve per step of the step generator,
// a chosen quantity on each axis, scaled labels, a step legend and a title.
// A redraw is DRX_SetupAxes (copy the recorded steps into the shared trace
// store) followed by DRX_DrawResultPlot (scale, then draw image 2162); both
// are declared with the handler's steps in drx.h.  GUI thread only.
//
//   plot_inputs.cpp  the panel's values the plot reads (axis choices, title,
//                    run date and time)
//   plot_data.cpp    the axis choice table and DRX_SetupAxes
//   plot_scale.cpp   pure scaling: multipliers, the division ladder, labels,
//                    step legend texts; and the scaling stage of a redraw
//   plot_draw.cpp    DRX_DrawResultPlot
#pragma once

#include <cstdint>
#include <string>

// ---------------------------------------------------------------- panel values
// Set by the control panel's events; read here.  Start values in brackets.
extern std::string DRX_XAxis;      // an axis choice ("Vce")
extern std::string DRX_YAxis;      // an axis choice ("Ic")
extern std::string DRX_GraphTitle; // may hold "{DATE}" and "{TIME}" ("")
extern std::string DRX_RunTime;    // hh:mm:ss of the last RUN ("23:59:59")
extern std::string DRX_RunDate;    // dd/mm/yyyy of the last RUN ("31/12/2020")

// ---------------------------------------------------------------- axes
// Quantity numbers of an axis: 0-7 are the recorded arrays (drx.h: kDrxQ...,
// 3 and 4 always 0), 8 is hFE, Ic over the set base current.
constexpr int kDrxQHfe = 8;
constexpr int kDrxAxisX = 0, kDrxAxisY = 1;
constexpr int kDrxLabelCount = 6; // major ticks 0..5
constexpr int kDrxPlotFont = 2381;

struct DRX_PlotAxisType {
  // The axis choice (DRX_SetupAxes).  A choice that matches no row of the
  // table plots quantity 0 and keeps the texts it had.
  int Quantity = 0;
  std::string Unit;      // "V", "A", "" (hFE)
  std::string Symbol;    // "V", "I", "h"
  std::string Subscript; // "CE", "ramp", ...
  std::string Caption;   // ") COLLECTOR CURRENT"; " GAIN" is hFE's whole title
  // Smallest and largest value copied in the last call that copied points.
  double Minimum = 0.0, Maximum = 0.0;

  // The scale (the first stage of every redraw, computed afresh).
  int Sign = 1;               // -1: the axis runs from 0 to a negative full scale
  double Extent = 0.0;        // magnitude of the signed extreme
  double Multiplier = 1e12;   // value x Multiplier = label units
  std::string UnitText;       // "mA"; "" on an hFE axis
  std::string Title;          // " (mA) COLLECTOR CURRENT" or " GAIN"
  double Division = 0.0;      // one minor division in label units; 0 = no scale
  std::string Labels[kDrxLabelCount];
  std::string DivisionText;   // beside the first minor tick
  double FullScale = 0.0;     // the value at the last tick, in volts / amperes
};
extern DRX_PlotAxisType DRX_PlotAxis[2]; // kDrxAxisX, kDrxAxisY

// One row of the axis choice table.
struct DRX_AxisChoice {
  const char* Choice;
  int Quantity;
  const char* Unit;
  const char* Symbol;
  const char* Subscript;
  const char* Caption;
};
constexpr int kDrxAxisChoices = 11;
extern const DRX_AxisChoice DRX_AxisChoices[kDrxAxisChoices];
// Sets the axis's quantity and texts from the choice (exact, case-sensitive);
// false when no row matches (quantity 0, texts kept).
bool DRX_ApplyAxisChoice(const std::string& choice, DRX_PlotAxisType& axis);

// ---------------------------------------------------------------- scaling
// The eight curve colours, trace k taking entry k mod 8.
extern const int DRX_CurveColourCycle[8];
// The 59 division values, ascending.
constexpr int kDrxScaleLadder = 59;
extern const double DRX_ScaleLadder[kDrxScaleLadder];

struct DRX_Multiplier {
  double Factor;      // 1e12, 1e9, 1e6, 1000, 1, 0.001
  const char* Prefix; // "p", "n", "u", "m", "", "k"
};
// The multiplier for an extent (a magnitude); not finite: 0.001 / "k".
DRX_Multiplier DRX_MultiplierFor(double extent);
// The division value for v label units per minor division: v rounded up to
// the ladder; 0 when v is 0.01 or less, above 100 or not a number.
double DRX_LadderDivision(double v);
// Fills the axis's scale fields from its unit, caption, minimum and maximum.
// `decimals` is the labels' precision (2 on X, 4 on Y); `fallbackDivision`
// is taken when the ladder gives none (0 on X, X's division on Y).
void DRX_ScaleAxis(DRX_PlotAxisType& axis, int decimals, double fallbackDivision);
// The legend text of a step's set value: the format is chosen by `largest`,
// the largest magnitude among the run's steps; stepMode 0 is volts, any
// other amperes.  "2.500 V", "10.0 uA", "0.00 nV".
std::string DRX_StepLabel(double value, double largest, int stepMode);
// The scaling stage of a redraw: step legend texts (PlotTraceLabel) of the
// run's steps up to DRX_SweepStep, the curve colours (PlotTraceColour) and
// both axes' scales.
void DRX_ScaleResultPlot();

// ---------------------------------------------------------------- drawing
// The graph title as drawn: the first "{DATE}" becomes DRX_RunDate, then the
// first "{TIME}" DRX_RunTime.
std::string DRX_GraphTitleText();
