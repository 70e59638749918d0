// The voltage reference's menu bar (menu 30 of window 1), its handler and
// its check marks.
#include "app/about.h"
#include "app/app.h"
#include "app/instrument.h"
#include "app/messages/messages.h"
#include "app/settings/settings.h"
#include "app/settings/settings_keys.h"
#include "platform/platform.h"
#include "voltage_reference/huv.h"

namespace {

// Both Graticule items, 49 and 50, end here; the word passed in is written to the settings file as
// it stands.
void setGraticule(const char* state) {
  // Stored only: neither the graph nor the marks depend on it.
  Settings_Write("settings.txt", "HUV_Scope1GraticuleMode", state);
  HUV_MenuRefreshPending = 1;
}

} // namespace

// Each item lands under the title or open submenu before it, so the order of calls is the layout.
// The item numbers are the ones HUV_MenuAction switches on; change a number in both places. The
// result is 0 even when the bar could not be created.
int HUV_CreateMenu() {
  if (plat::createMenuBar(kMainMenu, kMainWindow) == 0) {
    ShowMessage("Error #xxxx cannot create menu");
    return 0;
  }
  plat::menuTitle("File");
  plat::menuItem(26, "Open");
  plat::menuItem(27, "Save");

  plat::menuTitle("Instrument");
  plat::menuItem(225, "Connect");
  plat::menuItem(226, "Disconnect");
  plat::menuSeparator();
  plat::menuItem(229, "Select COM Port");
  plat::menuSeparator();
  BuildInstrumentSubMenu(true);

  plat::menuTitle("Graph");
  plat::openSubMenu("Graticule");
  plat::menuItem(49, "On (default)");
  plat::menuItem(50, "Off");
  plat::closeSubMenu();

  plat::menuTitle("Utilities");
  plat::menuItem(228, "Daily Update Check");

  plat::menuTitle("Help");
  plat::menuItem(146, "About");
  plat::openSubMenu("Support");
  plat::menuItem(149, "Support Info");
  plat::closeSubMenu();
  return 0;
}

// Takes the item number as an argument, so an action can run without a menu event; a number with
// no case does nothing here.
int HUV_MenuAction(int item) {
  switch (item) {
  case 26: HUV_LoadCalPoints(); break;
  case 27: HUV_SaveCalPoints(); break;
  case 225: HUV_StartConnection(); break;
  case 226: HUV_StopConnection(); break;
  case 229: HUV_ComPortWindow(); break; // the link stays open meanwhile
  case 228:
    // 0 becomes 1 and any other value becomes 0, so a stray value is back in range after one
    // click.
    CheckWebsiteForUpdate = CheckWebsiteForUpdate == 0 ? 1 : 0;
    Settings_WriteInteger("settings.txt", "CheckWebsiteForUpdate", CheckWebsiteForUpdate);
    HUV_MenuRefreshPending = 1;
    break;
  case 49: setGraticule("On"); break;
  case 50: setGraticule("Off"); break;
  case 146: ShowAboutBox(); break;
  case 149: ShowSupportBox(); break;
  default: break; // 230-237: ChangeInstrument, right after
  }
  return 0;
}

int HUV_HandleMenu() { return HUV_MenuAction(plat::lastEvent().item); }

// Sets the tick from the variable, not from the click. A value other than 0 or 1 leaves the tick
// as it was.
int HUV_UpdateMenuState() {
  if (!plat::isMenu(kMainMenu)) {
    return 0;
  }
  if (CheckWebsiteForUpdate == 1) {
    plat::setMenuCheck(kMainMenu, 228, true);
  } else if (CheckWebsiteForUpdate == 0) {
    plat::setMenuCheck(kMainMenu, 228, false);
  }
  return 0;
}
