// The curve tracer's control panel (container 243, the window's left column):
// a table of rows, top to bottom, one pitch apart.  The panel holds no state;
// the refresh fills and selects what the table leaves empty.
#include "curve_tracer/tracer/window.h"

#include <vector>

#include "app/app.h"
#include "app/resources/layout.h"
#include "app/settings/settings.h"
#include "platform/platform.h"

namespace {

constexpr int kRowPitch = 26;
constexpr int kRowHeight = 23;

using Items = std::vector<const char*>;

const Items kMeasurementTypes = {"BJT (NPN) - Vce/Ic",  "BJT (PNP) - Vce/Ic",  "FET (N-ch) - Vds/Id",
                                 "FET (P-ch) - Vds/Id", "FET (N-ch) - Id/Vgs", "FET (P-ch) - Id/Vgs"};
const Items kRates = {"10Hz", "20Hz", "30Hz", "40Hz", "50Hz", "80Hz", "100Hz"};
const Items kMaxVoltages = {"3V", "6.5V", "13V", "20V", "30V", "40V", "50V", "60V", "70V", "80V", "90V", "100V"};
const Items kResistances = {"24 R", "270 R", "2.55 kR", "27 kR"};
const Items kMaxCurrents = {"1mA",   "2mA",   "3mA",   "5mA",   "7.5mA", "10mA",  "20mA",  "30mA",
                            "50mA",  "75mA",  "100mA", "200mA", "300mA", "500mA", "750mA", "1A",
                            "1.25A", "1.50A", "1.75A", "2A",    "2.25A", "2.50A", "2.75A", "3A"};
const Items kModes = {"Continuous", "Pulsed - 80us", "Pulsed - 300us"};
const Items kStepCounts = {"1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "12"};
const Items kPlaceholders = {"-", "-", "-"};
const Items kAxes = {"Vce", "Vds", "Vak", "Vbe", "Vgs*", "Ic", "Id", "Ia", "Ib*", "hFE", "Vramp", "*StepGen"};
const Items kNoItems = {};

enum class Kind { None, Text, List, Button, Edit };
// Where a control of a labelled row sits: half width at c2, or a quarter at
// c2 or c3; or wide, from just after a short label to the end of c3.
enum class Slot { Half, LeftQuarter, RightQuarter, Wide };

// The label of a row with a wide control holds "Status: " (37 pixels in the
// panel's text font) and no more, so that the control gets the rest of the
// row.
constexpr int kShortLabelWidth = 40;

struct Control {
  int n = 0;
  Kind kind = Kind::None;
  Slot slot = Slot::Half;
  const char* text = "";
  const Items* items = &kNoItems;
  int selected = -1; // -1: nothing selected
};

enum class RowKind { Header, Labelled, Images, LiveReadings };

struct Row {
  RowKind kind;
  const char* caption; // header text or row label
  int labelNumber;     // plat::Any, or the label's fixed number
  Control controls[2];
};

const Row kRows[] = {
    {RowKind::Header, "Communication / HV", plat::Any, {}},
    {RowKind::Images, "", plat::Any, {}},
    // The connection and calibration-download status runs across the row:
    // its longest texts (" OK, CAL#10(SaveNewCalFile)", with the tag that
    // says no calibration is in force) are wider than half the column.
    {RowKind::Labelled, "Status: ", plat::Any, {{kDrxStatusText, Kind::Text, Slot::Wide, "--"}}},
    {RowKind::Header, "Measurement", plat::Any, {}},
    {RowKind::Labelled,
     "Measurement Type: ",
     plat::Any,
     {{kDrxMeasurementList, Kind::List, Slot::Half, "", &kMeasurementTypes, 0}}},
    {RowKind::Labelled,
     "Fixed Vds: ",
     kDrxFixedVdsLabel,
     {{kDrxFixedVdsEdit, Kind::Edit, Slot::LeftQuarter, "0.000"}}},
    {RowKind::Labelled, "Sample Pulse Rate: ", plat::Any, {{kDrxRateList, Kind::List, Slot::Half, "", &kRates, 4}}},
    {RowKind::Header, "Collector Supply", plat::Any, {}},
    {RowKind::Labelled,
     "Polarity / Max Voltage: ",
     plat::Any,
     {{kDrxCollectorPolarityButton, Kind::Button, Slot::LeftQuarter, "-"},
      {kDrxMaxVoltageList, Kind::List, Slot::RightQuarter, "", &kMaxVoltages, 2}}},
    {RowKind::Labelled,
     "Resistance / Max Current: ",
     plat::Any,
     {{kDrxResistanceList, Kind::List, Slot::LeftQuarter, "", &kResistances},
      {kDrxMaxCurrentList, Kind::List, Slot::RightQuarter, "", &kMaxCurrents, 6}}},
    {RowKind::Labelled, "Mode: ", plat::Any, {{kDrxCollectorModeList, Kind::List, Slot::Half, "", &kModes}}},
    {RowKind::Header, "Step Generator", plat::Any, {}},
    {RowKind::Labelled,
     "Polarity / Step Amplitude: ",
     plat::Any,
     {{kDrxStepPolarityButton, Kind::Button, Slot::LeftQuarter, "-"},
      {kDrxAmplitudeList, Kind::List, Slot::RightQuarter}}},
    {RowKind::Labelled,
     "Output Mode / Steps: ",
     plat::Any,
     {{kDrxStepModeButton, Kind::Button, Slot::LeftQuarter, "-"},
      {kDrxStepsList, Kind::List, Slot::RightQuarter, "", &kStepCounts}}},
    {RowKind::Labelled,
     "Offset Level: ",
     plat::Any,
     {{kDrxOffsetEdit, Kind::Edit, Slot::LeftQuarter, "0.000"},
      {kDrxOffsetUnitList, Kind::List, Slot::RightQuarter, "", &kPlaceholders, 1}}},
    {RowKind::Labelled, "Mode: ", plat::Any, {{kDrxStepOutputModeList, Kind::List, Slot::Half, "", &kModes}}},
    {RowKind::Header, "Run", plat::Any, {}},
    {RowKind::Labelled, "Start / Stop Run: ", plat::Any, {{kDrxRunButton, Kind::Button, Slot::Half, "RUN"}}},
    {RowKind::Labelled, "Status: ", plat::Any, {{kDrxSweepStatusText, Kind::Text, Slot::Half, "---"}}},
    {RowKind::Labelled,
     "Last Sweep Ended By: ",
     plat::Any,
     {{kDrxEndReasonText, Kind::Text, Slot::Half, "---"}}},
    {RowKind::Header, "Graphing", plat::Any, {}},
    {RowKind::Labelled,
     "Y-axis / X-axis: ",
     plat::Any,
     {{kDrxYAxisList, Kind::List, Slot::LeftQuarter, "", &kAxes},
      {kDrxXAxisList, Kind::List, Slot::RightQuarter, "", &kAxes}}},
    {RowKind::Labelled,
     "Graph Title: ",
     plat::Any,
     {{kDrxTitleEdit, Kind::Edit, Slot::Half, "Title Here {DATE} {TIME}"}}},
    {RowKind::Header, "Live Readings", plat::Any, {}},
    {RowKind::LiveReadings, "", plat::Any, {}},
};

// The grid from the panel width W and the gap g (whole-number division).
struct Grid {
  int q, h, c[4];
};
Grid grid() {
  const int w = kDrxColumnWidth;
  const int g = static_cast<int>(LayoutGap);
  Grid r{};
  r.q = (w - 5 * g) / 4;
  r.h = (w - 3 * g) / 2;
  for (int k = 0; k < 4; ++k) {
    r.c[k] = (k + 1) * g + k * r.q;
  }
  return r;
}

void panelColours(int n) {
  plat::setColor(n, plat::ColorFront, static_cast<int>(DRX_ColourPanelText & 0xFFFFFF));
  plat::setColor(n, plat::ColorBack, static_cast<int>(DRX_ColourPanel & 0xFFFFFF));
}

void header(int y, const char* text) {
  const int n = plat::createText(plat::Any, 0, y, kDrxColumnWidth, kRowHeight, text, plat::TextCenter);
  plat::setColor(n, plat::ColorFront, static_cast<int>(DRX_ColourHeaderText & 0xFFFFFF));
  plat::setColor(n, plat::ColorBack, static_cast<int>(DRX_ColourHeader & 0xFFFFFF));
  plat::setFont(n, kDrxHeaderFont);
}

void control(const Grid& grid, int y, const Control& c) {
  int x = c.slot == Slot::RightQuarter ? grid.c[3] : grid.c[2];
  int w = c.slot == Slot::Half ? grid.h : grid.q;
  if (c.slot == Slot::Wide) {
    x = grid.c[0] + kShortLabelWidth + static_cast<int>(LayoutGap);
    w = grid.c[2] + grid.h - x; // ends where the half-width controls end
  }
  switch (c.kind) {
  case Kind::Text:
    // Fixed texts sit 3 below their row, like the labels.
    plat::createText(c.n, x, y + 3, w, kRowHeight, c.text);
    panelColours(c.n);
    break;
  case Kind::List:
    plat::createCombo(c.n, x, y, w, kRowHeight);
    for (const char* item : *c.items) {
      plat::addItem(c.n, -1, item);
    }
    if (c.selected >= 0) {
      plat::setState(c.n, c.selected);
    }
    break;
  case Kind::Button:
    plat::createButton(c.n, x, y, w, kRowHeight, c.text);
    break;
  case Kind::Edit:
    plat::createEdit(c.n, x, y, w, kRowHeight, c.text);
    break;
  case Kind::None:
    break;
  }
}

void row(const Grid& grid, int y, const Row& r) {
  switch (r.kind) {
  case RowKind::Header:
    header(y, r.caption);
    break;
  case RowKind::Images: {
    // Two images side by side, three above the row.
    const int w = (kDrxColumnWidth - 2 * static_cast<int>(LayoutGap)) / 2;
    plat::createImageControl(kDrxConnectionImage, 0, y - 3, w, kRowHeight, kDrxImageNotConnected);
    plat::createImageControl(kDrxHighVoltageImage, grid.c[2] + 2, y - 3, w, kRowHeight, kDrxImageHvOn);
    break;
  }
  case RowKind::LiveReadings: {
    const int texts[] = {kDrxLiveVc, kDrxLiveVr, kDrxLiveIc, kDrxLiveVb};
    for (int k = 0; k < 4; ++k) {
      plat::createText(texts[k], grid.c[k], y + 3, grid.q, kRowHeight, "-", plat::TextRight);
      panelColours(texts[k]);
    }
    break;
  }
  case RowKind::Labelled: {
    const int labelWidth = r.controls[0].slot == Slot::Wide ? kShortLabelWidth : grid.h;
    const int label = plat::createText(r.labelNumber, grid.c[0], y + 3, labelWidth, kRowHeight, r.caption,
                                       plat::TextRight);
    panelColours(label);
    for (const Control& c : r.controls) {
      control(grid, y, c);
    }
    break;
  }
  }
}

} // namespace

void DRX_CreatePanel() {
  const Grid g = grid();
  LeftPanelRect = {LayoutGap, LayoutGap, kDrxColumnWidth, 100};
  plat::useWindow(kMainWindow);
  plat::openContainer(kDrxPanel, static_cast<int>(LeftPanelRect.x), static_cast<int>(LeftPanelRect.y),
                      kDrxColumnWidth, 100, 0);
  plat::setColor(kDrxPanel, plat::ColorBack, static_cast<int>(DRX_ColourPanel & 0xFFFFFF));
  int y = 0;
  for (const Row& r : kRows) {
    row(g, y, r);
    y += kRowPitch;
  }
  plat::hideControl(kDrxFixedVdsLabel, true);
  plat::hideControl(kDrxFixedVdsEdit, true);
  plat::closeContainer();
}
