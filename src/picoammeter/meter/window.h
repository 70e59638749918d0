// The picoammeter window's own helpers beyond the family header: the pure
// layout and axis-scale computations (tested on their own), the panel's
// geometry and the tables of the shared colour and COM-port windows.
// GUI thread only.
#pragma once

#include <cstdint>
#include <string>

#include "app/resources/colour_window.h"
#include "app/resources/com_port_window.h"

// Control panel and canvas numbers.
constexpr int kJotPanel = 243;
constexpr int kJotGuidePanel = 1622;
constexpr int kJotGuideTitle = 1623;
constexpr int kJotPanelWidth = 288;
constexpr int kJotWindowWidth = 1402;
constexpr int kJotWindowHeight = 732;

// Panel controls (the readouts and link controls are in jot.h).
constexpr int kJotNullButton = 1866, kJotRangeList = 1868, kJotRateList = 1869;
constexpr int kJotVoltsList = 1870, kJotPolarityButton = 1871, kJotOutputButton = 1872;
constexpr int kJotRecordButton = 1893, kJotClearButton = 1894, kJotGotoButton = 1895;
constexpr int kJotSpanList = 1896, kJotRollingButton = 1898;
constexpr int kJotShiftWindowFwd = 1899, kJotShiftDivFwd = 1900, kJotShiftDivBack = 1901;
constexpr int kJotShiftWindowBack = 1902, kJotYPolarityList = 1904, kJotBlankButton = 1905;
constexpr int kJotYScaleList = 1906;

// The time spans of list 1896, in seconds, by item.
constexpr int kJotSpanCount = 9;
extern const int JOT_SpanSeconds[kJotSpanCount];

// How long JOT_InitWindow lets the new window settle (painting, the
// communication thread starting) before the first pass: 1000 ms.  Tests that
// build the window many times set it to 0.  GUI thread only.
extern int JOT_InitSettleMs;

// Sets LeftPanelRect, RightPanelRect and ScopeAreaRect for a client area of
// width x height below the menu bar (canvas at least 1 x 1).
void JOT_ComputeLayout(int64_t width, int64_t height);

// The result of the axis scale for a value per minor division x (amperes):
// step in display units, display units per ampere, SI prefix.  Returns false
// (outputs untouched) for a non-finite x or one above 1e26; x below 1e-24
// counts as 0 (1e-18).
bool JOT_AxisScaleFor(double x, double& step, double& factor, std::string& prefix);

// The picoammeter's tables of the shared windows.
extern const ColourWindowTable JOT_ColourWindowTable;
ComPortWindowTable JOT_ComPortWindowTable();

// The action of menu item `item` (JOT_HandleMenu with the event's item).
int JOT_MenuAction(int item);

// " 0.2s": the time the rolling mean covers (fill samples at sampleRate).
std::string JOT_AveragingTimeText(int fill, int sampleRate);
