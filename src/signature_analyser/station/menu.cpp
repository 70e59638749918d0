// Menu bar 30 of the signature analyser: the plan files, the link, the
// instrument choice, the update check, the calibration and the Help boxes.
#include "app/about.h"
#include "app/app.h"
#include "app/instrument.h"
#include "app/settings/settings.h"
#include "platform/platform.h"
#include "signature_analyser/plans/plans.h"
#include "signature_analyser/station/window.h"

namespace {

constexpr int kItemNew = 25, kItemOpen = 26, kItemSave = 27;
constexpr int kItemConnect = 225, kItemDisconnect = 226;
constexpr int kItemUpdateCheck = 228;
constexpr int kItemCalibrate = 58;
constexpr int kItemAbout = 146, kItemSupport = 149;

} // namespace

int ORM_CreateMenu() {
  if (plat::createMenuBar(kMainMenu, kMainWindow) == 0) {
    return 0;
  }
  plat::menuTitle("File");
  plat::menuItem(kItemNew, "New");
  plat::menuItem(kItemOpen, "Open");
  plat::menuItem(kItemSave, "Save");
  plat::menuSeparator();
  plat::openSubMenu("Open Recent");
  for (int k = 1; k <= kOrmRecentPlans; ++k) {
    plat::menuItem(kOrmRecentFirstItem + k - 1, ORM_RecentPlan(k));
  }
  plat::closeSubMenu();
  plat::menuTitle("Instrument");
  plat::menuItem(kItemConnect, "Connect");
  plat::menuItem(kItemDisconnect, "Disconnect");
  plat::menuSeparator();
  BuildInstrumentSubMenu(true);
  plat::menuTitle("Utilities");
  plat::menuItem(kItemUpdateCheck, "Daily Update Check");
  plat::openSubMenu("Calibrate");
  plat::menuItem(kItemCalibrate, "Calibrate DAC/ADC");
  plat::closeSubMenu();
  plat::menuTitle("Help");
  plat::menuItem(kItemAbout, "About");
  plat::openSubMenu("Support");
  plat::menuItem(kItemSupport, "Support Info");
  plat::closeSubMenu();
  return 0;
}

void ORM_HandleMenu(int item) {
  if (item >= kOrmRecentFirstItem && item < kOrmRecentFirstItem + kOrmRecentPlans) {
    ORM_OpenTestPlan(ORM_RecentPlan(item - kOrmRecentFirstItem + 1));
    return;
  }
  switch (item) {
    case kItemNew: ORM_NewTestPlan(); break;
    case kItemOpen: ORM_OpenTestPlanDialog(); break;
    case kItemSave: ORM_SaveTestPlanAs(); break;
    case kItemConnect: ORM_StartConnection(); break;
    case kItemDisconnect: ORM_StopConnection(); break;
    case kItemCalibrate: ORM_CalibrationWindow(); break;
    case kItemUpdateCheck:
      CheckWebsiteForUpdate = CheckWebsiteForUpdate == 0 ? 1 : 0;
      Settings_WriteInteger("settings.txt", "CheckWebsiteForUpdate", CheckWebsiteForUpdate);
      ORM_UpdateMenuState();
      break;
    case kItemAbout: ShowAboutBox(); break;
    case kItemSupport: ShowSupportBox(); break;
    default: break;
  }
}
