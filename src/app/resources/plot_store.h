// The trace store that the graphs of the curve tracer, the picoammeter and the
// voltage reference share (one family runs per process).
//
// Points 0..1,000,000 of traces 0..24.  Storage grows per trace as points are
// written; a point never written reads 0.  Indices outside those bounds are
// refused (the setters return false and change nothing; the getters give 0).
// GUI thread only.
//
// Other names in use for the same store: TraceX/TraceY for PlotX/PlotY,
// PlotTraceColour/TraceColour for PlotColour, PlotTraceLabel for PlotLegend,
// PlotYLabels for PlotTickText, TraceLength for PlotPointCount.
#pragma once

#include <cstdint>
#include <string>

constexpr int kPlotTraces = 25;
constexpr int64_t kPlotPoints = 1'000'001;
constexpr int kPlotTickTexts = 101;

double PlotX(int64_t point, int trace);
double PlotY(int64_t point, int trace);
bool SetPlotX(int64_t point, int trace, double value);
bool SetPlotY(int64_t point, int trace, double value);
bool SetPlotPoint(int64_t point, int trace, double x, double y);
// Points of the trace held in memory (the highest written point + 1).
int64_t PlotStoredPoints(int trace);
// Gives a trace's memory back; every point reads 0 again.
void PlotReleaseTrace(int trace);
// Pointers to `count` contiguous values of a trace (grown and zero-filled as
// needed) for bulk drawing; nullptr for a bad trace or count.  Valid until
// the trace grows or is released.
const double* PlotXData(int trace, int64_t count);
const double* PlotYData(int trace, int64_t count);

inline double TraceX(int64_t point, int trace) { return PlotX(point, trace); }
inline double TraceY(int64_t point, int trace) { return PlotY(point, trace); }
inline bool SetTraceX(int64_t point, int trace, double v) { return SetPlotX(point, trace, v); }
inline bool SetTraceY(int64_t point, int trace, double v) { return SetPlotY(point, trace, v); }

// Per-trace values, all 0 or empty at start.
extern int64_t PlotColour[kPlotTraces];     // colour of each trace
extern int64_t PlotLastPoint[kPlotTraces];  // index of the last point (points 0..n)
extern int64_t PlotPointCount[kPlotTraces]; // number of points a graph draws
extern std::string PlotLegend[kPlotTraces]; // legend text, "" = none
extern std::string PlotTickText[kPlotTickTexts]; // axis division texts
extern int64_t PlotTickCount;               // 5 at start

inline int64_t (&PlotTraceColour)[kPlotTraces] = PlotColour;
inline int64_t (&TraceColour)[kPlotTraces] = PlotColour;
inline int64_t (&TraceLength)[kPlotTraces] = PlotPointCount;
inline std::string (&PlotTraceLabel)[kPlotTraces] = PlotLegend;
inline std::string (&PlotYLabels)[kPlotTickTexts] = PlotTickText;

// The plot frame the graphs fill just before drawing.
extern int64_t PlotXDivisions, PlotXSubdivisions, PlotYDivisions, PlotYSubdivisions; // 5 each
extern double PlotYStep, PlotUnitFactor, PlotYTop, PlotYBottom, PlotYSpan, PlotXSpan;
extern std::string PlotUnitPrefix;
extern std::string PlotXTitle[3], PlotYTitle[3], PlotSideLabels[3];
extern int64_t PlotMargins[4]; // left, top, right, bottom
