// The voltage reference's control panel (container 243): "Communication",
// "Calibration Points" with its ten point rows, and "Calculation & Graphing",
// built from tables.
#include "app/app.h"
#include "app/resources/layout.h"
#include "app/settings/settings_keys.h"
#include "platform/platform.h"
#include "voltage_reference/huv.h"

namespace {

constexpr int kHeadingFont = 2390;
constexpr int kRowHeight = 23;
constexpr int kNone = 0; // a control without a number of its own

// The kind picks the platform call and the look in create(): a Label is right-aligned against its
// field, a Readout keeps the default alignment, and a ColumnTitle or Status is centred.
enum Kind { Heading, Label, Readout, Edit, CheckBox, Button, Image, ColumnTitle, Status };

// One table row. There is no height because create() gives every control kRowHeight. For an Edit
// the text is its starting content; for an Image it is not used.
struct Control {
  Kind kind;
  int number; // kNone: a free number
  int x, y, w;
  const char* text;
};

// x, y, width; every control is 23 high.
constexpr Control kCommunication[] = {
    {Heading, kNone, 0, 0, kHuvPanelWidth, "Communication"},
    {Image, kHuvLinkImage, 0, 23, 142, ""},
    {Label, kNone, 2, 55, 141, "Mode(0), ADC(1/2): "},
    {Readout, kHuvModeText, 144, 55, 69, "--"},
    {Readout, kHuvAdcText, 215, 55, 69, "--"},
    {Label, kNone, 2, 81, 141, "EE Address(3), Data(4): "},
    {Readout, kHuvAddressText, 144, 81, 69, "--"},
    {Readout, kHuvDataText, 215, 81, 69, "--"},
    {Label, kNone, 2, 107, 141, "PWM(5/6), Checksum(7): "},
    {Readout, kHuvPwmText, 144, 107, 69, "--"},
    {Readout, kHuvChecksumText, 215, 107, 69, "--"},
    {Label, kNone, 2, 133, 141, "RX Packets (Good/Bad): "},
    {Readout, kHuvCountsText, 144, 133, 141, "--"},
    {Label, kNone, 2, 159, 141, "Read EEPROM (0-63): "},
    {Edit, kHuvReadLocationEdit, 144, 156, 69, "0"},
    {Readout, kHuvLocationText, 215, 159, 69, "--"},
    {Label, kNone, 2, 185, 141, "Comms/Mode: "},
    {CheckBox, kHuvCommsBox, 144, 182, 69, "Comms"},
    {CheckBox, kHuvManualBox, 215, 182, 69, "Manual"},
    {Label, kNone, 2, 211, 141, "Program EEPROM: "},
    {CheckBox, kHuvProgramBox, 144, 208, 69, "Program"},
    {Label, kNone, 2, 237, 141, "Location (0-63): "},
    {Button, kHuvLocationDown, 144, 234, 34, "-"},
    {Edit, kHuvLocationEdit, 180, 234, 69, "0"},
    {Button, kHuvLocationUp, 251, 234, 34, "+"},
    {Label, kNone, 2, 263, 141, "PWM Data (0-65535): "},
    {Button, kHuvPwmDown, 144, 260, 34, "-"},
    {Edit, kHuvPwmEdit, 180, 260, 69, "0"},
    {Button, kHuvPwmUp, 251, 260, 34, "+"},
    {Label, kNone, 2, 289, 141, "Send Data to HUV72Z: "},
    {Button, kHuvSendButton, 144, 286, 141, "Send"},
};

// The titles repeat the x values of kRowColumnX and the width of 69 used in createPointRow, so a
// column is moved in all of these places. They end at 341 + 23 = 364, where the first point row
// starts.
constexpr Control kPointsHeader[] = {
    {Heading, kNone, 0, 312, kHuvPanelWidth, "Calibration Points"},
    {ColumnTitle, kNone, 2, 341, 69, "Capture"},
    {ColumnTitle, kNone, 73, 341, 69, "ADC"},
    {ColumnTitle, kNone, 144, 341, 69, "PWM"},
    {ColumnTitle, kNone, 215, 341, 69, "Voltage"},
    {ColumnTitle, kNone, 286, 341, 69, "Temp"},
    {ColumnTitle, kNone, 357, 341, 69, "Clear"},
};

// These y values are fixed and do not follow the number of rows. With ten rows the last one starts
// at 364 + 26 * 9 = 598 and ends at 621, just above this heading at 624; an eleventh would start
// at 624 and cover it. Labels sit 3 lower than the button beside them.
constexpr Control kCalculation[] = {
    {Heading, kNone, 0, 624, kHuvPanelWidth, "Calculation & Graphing"},
    {Label, kNone, 2, 653, 141, "Calculate CAL Table: "},
    {Button, kHuvGenerateButton, 144, 650, 141, "Generate"},
    {Label, kNone, 2, 679, 141, "Show Table on Graph: "},
    {Button, kHuvGraphButton, 144, 676, 141, "Graph"},
    {Label, kNone, 2, 705, 141, "Program HUV72Z w/Table: "},
    {Button, kHuvProgramButton, 144, 702, 141, "Program"},
    {Label, kNone, 2, 731, 141, "Data Sent to HUV72Z: "},
    {Status, kHuvStatusText, 144, 731, 141, ""},
};

// The x of each column of a point row, and its first row's y.
constexpr int kRowColumnX[kHuvRowControls] = {2, 73, 144, 215, 286, 357};
constexpr int kFirstRowY = 364;
// The row height of 23 plus a gap of 3.
constexpr int kRowPitch = 26;

// The mask keeps the low 24 bits of the stored colour, so nothing above them reaches setColor.
void panelColours(int n) {
  plat::setColor(n, plat::ColorFront, static_cast<int>(ORM_ColourPanelText & 0xFFFFFF));
  plat::setColor(n, plat::ColorBack, static_cast<int>(ORM_ColourPanel & 0xFFFFFF));
}

// Creates one control from its table row. A row with kNone asks the platform for a free number, so
// the colour calls must use the number that the create call returns, not the one in the table.
// Edits, check boxes, buttons and images are given no colours here.
void create(const Control& c) {
  const int number = c.number == kNone ? plat::Any : c.number;
  int n = 0;
  switch (c.kind) {
  case Heading:
    n = plat::createText(number, c.x, c.y, c.w, kRowHeight, c.text, plat::TextCenter);
    plat::setColor(n, plat::ColorFront, static_cast<int>(ORM_ColourHeaderText & 0xFFFFFF));
    plat::setColor(n, plat::ColorBack, static_cast<int>(ORM_ColourHeader & 0xFFFFFF));
    plat::setFont(n, kHeadingFont);
    break;
  case Label:
    panelColours(plat::createText(number, c.x, c.y, c.w, kRowHeight, c.text, plat::TextRight));
    break;
  case Readout:
    panelColours(plat::createText(number, c.x, c.y, c.w, kRowHeight, c.text));
    break;
  case ColumnTitle:
  case Status:
    panelColours(plat::createText(number, c.x, c.y, c.w, kRowHeight, c.text, plat::TextCenter));
    break;
  case Edit:
    plat::createEdit(number, c.x, c.y, c.w, kRowHeight, c.text);
    break;
  case CheckBox:
    plat::createCheckBox(number, c.x, c.y, c.w, kRowHeight, c.text);
    break;
  case Button:
    plat::createButton(number, c.x, c.y, c.w, kRowHeight, c.text);
    break;
  case Image:
    plat::createImageControl(number, c.x, c.y, c.w, kRowHeight, 2222);
    break;
  }
}

// N is deduced from the array, so a table can grow without a count to update. Controls are created
// in table order.
template <std::size_t N>
void createAll(const Control (&table)[N]) {
  for (const Control& c : table) {
    create(c);
  }
}

// n counts from 1: row 1 is at y 364, row 2 at 390. The control numbers come from HUV_RowControl
// with the row and a column from 0 to 5, in the same order as kRowColumnX.
void createPointRow(int n) {
  const int y = kFirstRowY + kRowPitch * (n - 1);
  const std::string row = std::to_string(n);
  const int w = 69;
  plat::createButton(HUV_RowControl(n, 0), kRowColumnX[0], y, w, kRowHeight, "Set " + row);
  // Columns 1 to 4 are the ADC, PWM, Voltage and Temp cells, and they start empty; columns 0 and 5
  // are the row's two buttons.
  for (int column = 1; column <= 4; ++column) {
    plat::createEdit(HUV_RowControl(n, column), kRowColumnX[column], y, w, kRowHeight, "");
  }
  plat::createButton(HUV_RowControl(n, 5), kRowColumnX[5], y, w, kRowHeight, "Clear " + row);
}

} // namespace

// The container must be opened before the tables are built and closed after them, since their
// coordinates start from its own corner at 0, 0.
int HUV_CreateGadgets() {
  // The same rectangle is passed to openContainer below, so change both together. It is smaller
  // than the contents: the last table row ends at 731 + 23 = 754.
  LeftPanelRect = {2, 2, 288, 100};
  plat::useWindow(kMainWindow);
  plat::openContainer(kHuvPanel, 2, 2, 288, 100);
  plat::setColor(kHuvPanel, plat::ColorBack, static_cast<int>(ORM_ColourPanel & 0xFFFFFF));
  createAll(kCommunication);
  createAll(kPointsHeader);
  for (int n = 1; n <= kHuvPointRows; ++n) {
    createPointRow(n);
  }
  createAll(kCalculation);
  // Comms starts ticked. This has to come after kCommunication is built, because that table
  // creates the box.
  plat::setState(kHuvCommsBox, 1);
  plat::closeContainer();
  return 0;
}
