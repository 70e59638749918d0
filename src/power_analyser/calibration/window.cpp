// The calibration window (944): its controls as a table, its opening at the
// main window's position + (50, 50), its event loop and its closing.
#include "app/app.h"
#include "app/child_window.h"
#include "app/messages/messages.h"
#include "power_analyser/acquisition/acquisition.h"
#include "power_analyser/application/wel.h"
#include "power_analyser/calibration/calibration.h"

namespace {

// Opening walks kControls and createControl turns each row into a platform control whose number is
// also its identity for the step table and texts in actions.cpp. WEL_CalibrationWindow then hands
// WEL_CalibrationWindowEvent to the loop. That handler passes control events on to
// WEL_CalibrationControl and afterwards lets ChildWindowEnds decide, for every event, whether the
// loop is over. Controls go into the window in use, so opening switches to this window and closing
// switches back to the main one.
enum Kind { Button, Label, Field, Readout, Instruction };

// One row of the table. A button's number must also be known to WEL_CalibrationControl, which
// ignores numbers it does not find, so renumbering here alone leaves a button that does nothing.
struct CalControl {
  int number;
  Kind kind;
  int x, y;
  const char* text;
  // Read only for Instruction and Readout rows; a width given to a Button, Label or Field row has
  // no effect.
  int width = 0; // 0: the kind's width
};

// In the order they are created.  Labels of the first column are right
// aligned; labels and live readouts of the other two columns are centred.
constexpr CalControl kControls[] = {
    {631, Button, 10, 10, "Load calibrate data from WEL"},
    {253, Label, 10, 38, "[#3] VDC Offset (+/-1):"},
    {633, Field, 170, 35, "0.000"},
    {254, Label, 10, 63, "[#1] IDC Offset (+/-1):"},
    {634, Field, 170, 60, "0.000"},
    {255, Label, 10, 88, "Urms Gain (+/-1):"},
    {637, Field, 170, 85, "0.000"},
    {256, Label, 10, 113, "Irms Gain (+/-1):"},
    {638, Field, 170, 110, "0.000"},
    {257, Label, 10, 138, "Irms [4A] Gain (+/-1):"},
    {639, Field, 170, 135, "0.000"},
    {258, Label, 10, 163, "Irms [20A] Gain (+/-1):"},
    {640, Field, 170, 160, "0.000"},
    {259, Label, 10, 188, "IDC [4A] Offset (+/-1):"},
    {635, Field, 170, 185, "0.000"},
    {260, Label, 10, 213, "IDC [20A] Offset(+/-1):"},
    {636, Field, 170, 210, "0.000"},
    {261, Label, 10, 238, "ACV Gain:"},
    {645, Field, 170, 235, "0.000"},
    {262, Label, 10, 263, "ACI Offset:"},
    {646, Field, 170, 260, "0.000"},
    {263, Label, 10, 288, "ACI Gain:"},
    {647, Field, 170, 285, "0.000"},
    {632, Button, 10, 360, "Save calibrate data to WEL"},
    {264, Instruction, 360, 38, "1. Short Voltage Input"},
    {648, Button, 360, 60, "2. Disable V/HPF"},
    {649, Button, 360, 85, "3. V/DC gain=1.0000"},
    {650, Button, 360, 110, "4. V/DC offset CAL"},
    {651, Button, 360, 135, "5. Resume Normal"},
    {652, Readout, 360, 163, "**live V/DC offset**"},
    {653, Button, 360, 185, "6. Transfer V/DC offset"},
    {265, Instruction, 360, 238, "7. Short Current Input"},
    {654, Button, 360, 260, "8. Disable I/HPF"},
    {655, Button, 360, 285, "9. I/DC gain=1.0000"},
    {668, Button, 360, 310, "9A. Set 4A range"},
    {656, Button, 360, 335, "10. I/DC offset CAL"},
    {670, Button, 360, 360, "11. Resume Normal"},
    {658, Readout, 360, 388, "**live I/DC offset**"},
    {672, Button, 360, 410, "12. Transfer I/DC offset [4A]"},
    {669, Button, 360, 460, "9A. Set 20A range"},
    {657, Button, 360, 485, "10A. I/DC offset CAL"},
    {671, Button, 360, 510, "11A. Resume Normal"},
    {659, Readout, 360, 538, "**live I/DC offset**"},
    {673, Button, 360, 560, "12A. Transfer I/DC offset [20A]"},
    // A little wider than the others, about the same centre: in the
    // program's control font the text would not fit 150 pixels.
    {266, Instruction, 550, 38, "13. 240V ACRMS Voltage Input", 170},
    {660, Field, 560, 60, "240.000"},
    {661, Button, 560, 85, "14. Transfer V/AC gain"},
    {267, Instruction, 560, 138, "15. 4A ACRMS Current Input"},
    {666, Button, 560, 160, "16. Set range to 4A"},
    {662, Field, 560, 185, "4.000"},
    {664, Button, 560, 210, "17. Transfer I/AC gain"},
    {268, Instruction, 560, 263, "18. 16A ACRMS Current Input"},
    {667, Button, 560, 285, "19. Set range to 16A"},
    {663, Field, 560, 310, "16.000"},
    {665, Button, 560, 335, "20. Transfer I/AC gain"},
};

// Buttons that follow each other stand 25 apart, for example at y 60 and 85, so this height leaves
// 5 pixels between them.
constexpr int kHeight = 20;
// Fits the column positions: labels from x 10 end at 160, before the fields at 170, which end at
// 320, before the second column at 360.
constexpr int kWidth = 150;
constexpr int kWideButtonWidth = 155; // Load and Save

// Needs plat::useWindow to have chosen the calibration window already, since no window is passed
// to the create calls.
void createControl(const CalControl& c) {
  switch (c.kind) {
  case Button: {
    const bool wide = c.number == kWelCalLoadButton || c.number == kWelCalSaveButton;
    plat::createButton(c.number, c.x, c.y, wide ? kWideButtonWidth : kWidth, kHeight, c.text);
    break;
  }
  case Label: plat::createText(c.number, c.x, c.y, kWidth, kHeight, c.text, plat::TextRight); break;
  case Instruction:
  case Readout:
    // The centre follows from x and width together: 550 with width 170 and 560 with the usual 150
    // both centre on 635, so changing one means changing the other.
    plat::createText(c.number, c.x, c.y, c.width != 0 ? c.width : kWidth, kHeight, c.text, plat::TextCenter);
    break;
  case Field: plat::createEdit(c.number, c.x, c.y, kWidth, kHeight, c.text); break;
  }
}

} // namespace

// The main window must be open, as its position is the origin: with it at (200, 100) this window
// opens at (250, 150).
bool WEL_OpenCalibrationWindow() {
  const int x = plat::windowX(kMainWindow) + 50;
  const int y = plat::windowY(kMainWindow) + 50;
  if (plat::openWindow(kWelCalWindow, x, y, 1100, 600, "WEL calibration",
                       plat::WinTitleBar | plat::WinSystemMenu | plat::WinMinimize | plat::WinMaximize) == 0) {
    // Returning here leaves the window in use unchanged and creates no controls, so the caller has
    // nothing to close.
    ShowMessage("Error #0053 WEL Calibrate window won't start");
    return false;
  }
  // Must come before the table is walked, or the controls would land in whichever window was in
  // use.
  plat::useWindow(kWelCalWindow);
  plat::activateWindow(kWelCalWindow);
  for (const CalControl& c : kControls) {
    createControl(c);
  }
  // The live readouts keep their placeholders until a record of their kind
  // arrives in this opening.
  WEL_ForgetLiveReadings();
  return true;
}

bool WEL_CalibrationWindowEvent(const plat::Event& ev) {
  // Set before the handler runs, so code that reads the global during a step sees the kind of this
  // event.
  EventCode = ev.kind;
  if (ev.kind == plat::EventControl) {
    WEL_CalibrationControl(ev.control);
  }
  // Asked after the step has run and for control events too, so a button's action is complete
  // before the window can close.
  return ChildWindowEnds(kWelCalWindow, ev);
}

void WEL_CloseCalibrationWindow() {
  plat::closeWindow(kWelCalWindow);
  // Later calls that name no window act on the main window again.
  plat::useWindow(kMainWindow);
}

void WEL_CalibrationWindow() {
  if (WEL_OpenCalibrationWindow()) {
    WEL_RunChildWindow(WEL_CalibrationWindowEvent);
    // Reached only after a successful opening, which keeps each close paired with one open.
    WEL_CloseCalibrationWindow();
  }
}
