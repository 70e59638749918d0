// The curve tracer's window beyond the folder header: the numbers of its
// panels and controls, the pure layout and live-reading computations (tested
// on their own), the part tables' procedures and the tables of the shared
// colour and COM-port windows.  GUI thread only.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "app/resources/com_port_window.h"
#include "curve_tracer/tracer/drx.h"

// ---------------------------------------------------------------- window.cpp
constexpr int kDrxWindowWidth = 1402, kDrxWindowHeight = 732;
constexpr int kDrxColumnWidth = 288; // both side columns
constexpr int kDrxPanel = 243;       // the control panel's container
constexpr int kDrxGuidePanel = 1622; // the connection guide's container
constexpr int kDrxPinoutImage = 2301;

// LeftPanelRect, RightPanelRect and ScopeAreaRect for a client area of
// width x height below the menu bar: the guide's column is removed only for
// "Off" (any other value keeps it, hidden or not); the canvas keeps at least
// 1 x 1.
void DRX_ComputeLayout(int64_t width, int64_t height, const std::string& guide);
// The plot image 2162 (100 x 100) and the canvas, image control 2375.
void DRX_CreateScopeCanvas();
// Builds the window in window 1: size, fonts, tables, graphics, sounds,
// menu, panel, canvas, guide, layout, part list and the boot picture.
int DRX_InitWindow();

// ---------------------------------------------------------------- panel.cpp
// Fixed numbers of the control panel (labels and headers take free numbers;
// 1587, 1596, 1606-1609 and 1615 are not used).
constexpr int kDrxStatusText = 1586, kDrxMeasurementList = 1588, kDrxFixedVdsLabel = 1589;
constexpr int kDrxFixedVdsEdit = 1590, kDrxRateList = 1591, kDrxMaxVoltageList = 1592;
constexpr int kDrxMaxCurrentList = 1593, kDrxResistanceList = 1594, kDrxCollectorPolarityButton = 1595;
constexpr int kDrxCollectorModeList = 1597, kDrxStepPolarityButton = 1598, kDrxStepOutputModeList = 1599;
constexpr int kDrxSweepStatusText = 1600, kDrxEndReasonText = 1601;
constexpr int kDrxLiveVc = 1602, kDrxLiveVr = 1603, kDrxLiveIc = 1604, kDrxLiveVb = 1605;
constexpr int kDrxStepsList = 1610, kDrxAmplitudeList = 1611, kDrxRunButton = 1614;
constexpr int kDrxOffsetEdit = 1616, kDrxOffsetUnitList = 1617, kDrxStepModeButton = 1618;
constexpr int kDrxXAxisList = 1619, kDrxYAxisList = 1620, kDrxTitleEdit = 1621;
// Images the panel shows: connected / not connected, high voltage on / enable.
constexpr int kDrxImageConnected = 2221, kDrxImageNotConnected = 2222;
constexpr int kDrxImageHvOn = 2279, kDrxImageHvEnable = 2281;
// The header font ("Arial" 11).
constexpr int kDrxHeaderFont = 2390;

// Builds container 243 and its rows (left column of the window).
void DRX_CreatePanel();

// ---------------------------------------------------------------- guide.cpp
constexpr int kDrxGuideTitle = 1623, kDrxSearchButton = 1625, kDrxFoundText = 1631;
constexpr int kDrxSearchEdit = 1641, kDrxPartList = 1642, kDrxPinoutControl = 1643;
constexpr int kDrxPartRows = 100; // rows 2..100 of the table are listed

// measurementfunctions.csv into MeasurementFunctionTable (loaded, not used).
void DRX_LoadMeasurementFunctions();
// semiconductors.csv into SemiconductorTable.
void DRX_LoadSemiconductors();
// List 1642: 99 items, field 1 of rows 2..100, each carrying its row number.
void DRX_FillPartList();
// Container 1622 with the guide's header, search row, part list, picture
// and maxima labels (right column of the window).
void DRX_CreateConnectionGuide();
// Loads "graphics/<name>" into image 2301; when it loaded, shows it square
// at the width of RightPanelRect less 6 in control 1643 (which takes its
// size) unless that side is below 1.  A picture that does not load keeps the
// previous one.  Returns whether it loaded.
bool DRX_LoadPinout(const std::string& name, bool show);
// The pin-out of a part-list row: field 3 of that row, "nopinout.PNG" when
// empty.
void DRX_ShowPartPicture(int row);

// ---------------------------------------------------------------- readouts.cpp
// Vc, Vr, Ic, Vb.
using DRX_LiveTexts = std::array<std::string, 4>;
// The live-reading texts for a display mode ("Realtime", "Smoothed", "Raw";
// any other keeps `held`), or "-" four times unless the high voltage is live
// (link up and high-voltage state 3).
DRX_LiveTexts DRX_LiveReadingTexts(const std::string& mode, const DRX_ReadingsType& readings,
                                   const DRX_Record& raw, const DRX_SampleCountsType& counts, bool hvLive,
                                   const DRX_LiveTexts& held);
// The texts last built and the texts last put into controls 1602-1605
// (all empty at start).
extern DRX_LiveTexts DRX_LiveReadingsHeld, DRX_LiveReadingsShown;

// ---------------------------------------------------------------- refresh.cpp
// The step-amplitude list of a step mode: item texts and their values
// (volts or amperes), and the offset units with the item selected at a fill.
struct DRX_AmplitudeItem {
  const char* Text;
  double Value;
};
struct DRX_AmplitudeList {
  const DRX_AmplitudeItem* Items;
  int Count;
  const char* Units[4];
  int UnitSelected;
};
// "Voltage" or "Current"; nullptr for any other mode.
const DRX_AmplitudeList* DRX_AmplitudeListFor(const std::string& stepMode);
// The item whose value a matches (v / 1.01 < a < v x 1.01; a 0 matches the
// value 0), -1 when none does.
int DRX_MatchAmplitude(const DRX_AmplitudeList& list, double a);

// ---------------------------------------------------------------- menu.cpp
// Builds menu 30 of window 1.
int DRX_CreateMenu();
// The action of menu item `item` (DRX_HandleMenu with the event's item).
int DRX_MenuAction(int item);

// ---------------------------------------------------------------- shared_windows.cpp
// Window 1566 at (200, 10), controls 1644-1653, key DRX_ComPort, trial
// opens at 115,200 baud; the link's own port is reported as in use.
ComPortWindowTable DRX_ComPortWindowTable();
void DRX_ComPortWindow();
