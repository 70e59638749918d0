// The curve tracer's menu bar (menu 30 of window 1) and its handler.  Options
// are written to settings.txt at once; their check marks follow through the
// panel refresh.
#include "curve_tracer/tracer/window.h"

#include "app/about.h"
#include "app/app.h"
#include "app/instrument.h"
#include "app/messages/messages.h"
#include "app/settings/settings.h"
#include "platform/platform.h"

// Ties the menu to the rest of the program by item number alone: one function lays out titles and
// numbered items, another switches on the number of the picked item. A pick either calls straight
// into the link or a window, or changes an option through one of two helpers, which set the
// variable, write the settings file and mark the panel dirty. The handler's pass then refreshes
// the panel.
std::string DRX_Scope1GraticuleMode = "On";

namespace {

constexpr const char* kSettingsFile = "settings.txt";

// 0 becomes 1, anything else (a hand-edited 7 too) 0; written at once.
void toggle(int64_t& option, const char* key) {
  option = option == 0 ? 1 : 0;
  Settings_WriteInteger(kSettingsFile, key, option);
  // The menu event is handled early in DRX_HandleEvent, so the refresh at the end of that same
  // pass picks this up and clears it.
  PanelDirty = 1;
}

// Unlike toggle, picking the value already in force changes nothing but still writes the file and
// asks for a refresh.
void setText(std::string& option, const char* key, const char* value) {
  option = value;
  Settings_Write(kSettingsFile, key, value);
  PanelDirty = 1;
}

} // namespace

// The calls name no parent: an item lands under the title or submenu opened last, so their order
// is the menu's structure and each submenu must be closed before the next entry of its title.
// Returns 0 on failure as well.
int DRX_CreateMenu() {
  if (plat::createMenuBar(kMainMenu, kMainWindow) == 0) {
    ShowMessage("Error #xxxx cannot create menu");
    return 0;
  }
  plat::menuTitle("File");
  plat::menuItem(25, "New");
  plat::menuItem(26, "Open");
  plat::menuItem(27, "Save");

  plat::menuTitle("Instrument");
  plat::menuItem(1569, "Connect");
  plat::menuItem(1570, "Disconnect");
  plat::menuSeparator();
  plat::menuItem(229, "Select COM Port");
  plat::menuSeparator();
  BuildInstrumentSubMenu(true);

  plat::menuTitle("HV supply");
  plat::menuItem(1571, "HV Supply Auto-Off");

  plat::menuTitle("StepGen");
  plat::menuItem(1572, "Base Clamping in Current Mode (default ON)");
  plat::menuItem(1573, "Include Step 0 Run (default OFF)");

  plat::menuTitle("Scope");
  plat::openSubMenu("Graticule");
  plat::menuItem(1574, "On (default)");
  plat::menuItem(1575, "Off");
  plat::closeSubMenu();

  plat::menuTitle("Display");
  plat::openSubMenu("Live Readings");
  plat::menuItem(1582, "Calibrated Values, Real-time (default)");
  plat::menuItem(1581, "Calibrated Values, Smoothed");
  plat::menuItem(1583, "Raw Value");
  plat::closeSubMenu();
  plat::menuSeparator();
  plat::openSubMenu("Connection Guide (experimental)");
  plat::menuItem(1577, "On");
  plat::menuItem(1578, "Off (default)");
  plat::closeSubMenu();
  plat::menuSeparator();
  plat::menuItem(1576, "Display Colours");

  plat::menuTitle("Utilities");
  plat::openSubMenu("Calibrate");
  plat::menuItem(1579, "Calibrate DAC/ADC");
  plat::closeSubMenu();
  plat::menuItem(1580, "Calibrate Offset/Parasitics");
  plat::menuSeparator();
  plat::menuItem(228, "Daily Update Check");

  plat::menuTitle("Help");
  plat::menuItem(146, "About");
  plat::openSubMenu("Support");
  plat::menuItem(149, "Support Info");
  plat::closeSubMenu();
  return 0;
}

int DRX_MenuAction(int item) {
  switch (item) {
  case 1569: DRX_StartConnection(); break; // a request: disconnects while connected
  // The sweep state is left alone here; advanceSweep, later in the pass, sets it to 0 once
  // LinkRunning is no longer 1.
  case 1570: DRX_StopConnection(); break;
  case 1579: DRX_CalibrateWindow(); break;
  case 1580: DRX_OffsetCalWindow(); break;
  case 1576: DRX_DisplayColoursWindow(); break;
  case 229: DRX_ComPortWindow(); break;
  case 228: toggle(CheckWebsiteForUpdate, "CheckWebsiteForUpdate"); break;
  case 1572: toggle(DRX_BaseGate_ClampMenuOption, "DRX_BaseGate_ClampMenuOption"); break;
  case 1573: toggle(DRX_BaseGate_ZeroStepOption, "DRX_BaseGate_ZeroStepOption"); break;
  case 1577:
  case 1578:
    setText(DRX_ConnectionGuide, "DRX_ConnectionGuide", item == 1577 ? "On" : "Off");
    GeometryChanged = 1; // the next due pass lays the window out again
    break;
  case 1574:
  case 1575:
    // Only replaces a line already there: the key never enters the file.
    setText(DRX_Scope1GraticuleMode, "DRX_Scope1GraticuleMode", item == 1574 ? "On" : "Off");
    break;
  case 1581: setText(DRX_LiveReadings, "DRX_LiveReadings", "Smoothed"); break;
  case 1582: setText(DRX_LiveReadings, "DRX_LiveReadings", "Realtime"); break;
  case 1583: setText(DRX_LiveReadings, "DRX_LiveReadings", "Raw"); break;
  case 146: ShowAboutBox(); break;
  case 149: ShowSupportBox(); break;
  default: break; // 25, 26, 27 and 1571 do nothing; 230-237 are ChangeInstrument's
  }
  return 0;
}

// Reads the platform's last event, so call it only while that is a menu event, as DRX_HandleEvent
// does.
void DRX_HandleMenu() { DRX_MenuAction(plat::lastEvent().item); }
