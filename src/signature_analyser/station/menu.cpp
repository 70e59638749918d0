// Menu bar 30 of the signature analyser and its handler.  Most items set
// one setting from a table, save it at once to settings.txt and refresh the
// window's state; the check marks follow from that refresh.  The others open
// plans, connect or disconnect, open a window or show a box.
#include <string>

#include "app/about.h"
#include "app/app.h"
#include "app/instrument.h"
#include "app/messages/messages.h"
#include "app/settings/settings.h"
#include "app/settings/settings_keys.h"
#include "platform/platform.h"
#include "signature_analyser/plans/plans.h"
#include "signature_analyser/station/window.h"

namespace {

// Builds the menu bar and carries out the item the user picks, with both sides working from the
// same item numbers. The setting tables drive two paths: ORM_CreateMenu reads captions from them,
// and ORM_HandleMenu looks the picked number up in them to find the value to store. A stored
// setting goes to the global variable first, then to settings.txt, then ORM_UpdateMenuState
// redraws the check marks from the globals. Items outside the tables are handled by number, the
// recent plans as a range and the rest in a switch.
constexpr int kItemNew = 25, kItemOpen = 26, kItemSave = 27;
constexpr int kItemConnect = 225, kItemDisconnect = 226;
// The state refresh checks item 192 by its literal number, and 228 below likewise, so a
// renumbering here has to be made there too.
constexpr int kItemOverwrite = 192, kItemCollapseTrees = 191;
constexpr int kItemColours = 59, kItemCalibrate = 58, kItemUpdateCheck = 228;
constexpr int kItemAbout = 146, kItemSupport = 149;

// One item that sets a text setting: its number, its caption and the value
// it writes (the value the setting's readers compare with, which is not
// always the caption).
struct SettingItem {
  int item;
  const char* caption;
  const char* value;
};
struct SettingGroup {
  // Points at the global itself, so a value assigned through it is at once what the rest of the
  // program reads.
  std::string* setting;
  const char* key;
  bool redraw; // the scopes or the board panel draw it: ask for a redraw
  // Borrowed, not copied: the array must outlive the group, which the constant tables below do.
  const SettingItem* items;
  int count;
};

// Compact is only a caption; the stored text is "Basic", which the state refresh compares with
// when it chooses the layout.
constexpr SettingItem kModeItems[] = {{162, "Compact", "Basic"}, {164, "Advanced", "Advanced"}};
// Values are compared as exact text, so "0.5%" would match no check mark where "0.50%" does. A new
// value needs an entry in the state refresh's mark table as well.
constexpr SettingItem kOpenCircuitItems[] = {
    {172, "0.25%", "0.25%"}, {173, "0.5% (default)", "0.50%"}, {174, "1.0%", "1.00%"}};
constexpr SettingItem kStableItems[] = {
    {180, "0.5%", "0.50%"}, {181, "1.0% (default)", "1.00%"}, {182, "2.0%", "2.00%"}};
// The leading space belongs to the caption alone, and the stored value goes without it.
constexpr SettingItem kDelayItems[] = {{175, " 2 cycles", "2 cycles"},
                                       {176, " 5 cycles", "5 cycles"},
                                       {177, "10 cycles (default)", "10 cycles"},
                                       {178, "15 cycles", "15 cycles"},
                                       {179, "20 cycles", "20 cycles"}};
constexpr SettingItem kGoldenItems[] = {{183, "0.5%", "0.50%"}, {184, "0.75%", "0.75%"},
                                        {185, "1.0%", "1.00%"}, {186, "1.5% (default)", "1.50%"},
                                        {187, "2.0%", "2.00%"}, {188, "3.0%", "3.00%"},
                                        {189, "4.0%", "4.00%"}, {190, "5.0%", "5.00%"}};
constexpr SettingItem kGraticuleItems[] = {{49, "On (default)", "On"}, {50, "Off", "Off"}};
constexpr SettingItem kCrosshairItems[] = {{51, "On (default)", "On"}, {52, "Classic", "Classic"}, {53, "Off", "Off"}};
constexpr SettingItem kMiniCrosshairItems[] = {{54, "On", "On"}, {55, "Off (default)", "Off"}};
// In menu order.
constexpr SettingItem kViewItems[] = {
    {76, "9 mini-scopes (default)", "9miniscopes"},
    {77, "6 mini-scopes + TestTree", "6miniscopes+TestTree"},
    {78, "3 mini-scopes + TestTree", "3miniscopes+TestTree"},
    {83, "3 mini-scopes + TestTree + BadTree", "3miniscopes+TestTree+BadTree"},
    {79, "3 mini-scopes + PCB", "3miniscopes+PCB"},
    {80, "3 mini-scopes + PCB + TestTree", "3miniscopes+PCB+TestTree"},
    {84, "2 mini-scopes + PCB + TestTree + BadTree", "2miniscopes+PCB+TestTree+BadTree"},
    {81, "2 mini-scopes + PCB + TestTree", "2miniscopes+PCB+TestTree"},
    {85, "1 mini-scope + PCB+ TestTree + BadTree", "miniscope+PCB+TestTree+BadTree"},
    {82, "PCB", "PCB"}};
constexpr SettingItem kPcbCrosshairItems[] = {{60, "1 line", "1 line"}, {61, "3 line", "3 line"}};

// N is deduced from the array, so the count follows the table when an item is added or removed.
// Passing a plain pointer would not compile.
template <size_t N>
constexpr SettingGroup group(std::string* setting, const char* key, bool redraw, const SettingItem (&items)[N]) {
  return {setting, key, redraw, items, static_cast<int>(N)};
}

// The groups; the scope and board-panel crosshair groups also ask for a
// redraw, since the scopes and the panel draw them.
const SettingGroup kGroups[] = {
    group(&ORM_Mode, "ORM_Mode", false, kModeItems),
    group(&ORM_OpenCircuitDetectThreshold, "ORM_OpenCircuitDetectThreshold", false, kOpenCircuitItems),
    group(&ORM_StableSignatureDetectThreshold, "ORM_StableSignatureDetectThreshold", false, kStableItems),
    group(&ORM_SignatureCaptureDelay, "ORM_SignatureCaptureDelay", false, kDelayItems),
    group(&ORM_GoldenVsLiveThreshold, "ORM_GoldenVsLiveThreshold", false, kGoldenItems),
    group(&ORM_Scope1GraticuleMode, "ORM_Scope1GraticuleMode", true, kGraticuleItems),
    group(&ORM_Scope1CrosshairMode, "ORM_Scope1CrosshairMode", true, kCrosshairItems),
    group(&ORM_ScopeXCrosshairMode, "ORM_ScopeXCrosshairMode", true, kMiniCrosshairItems),
    group(&ORM_DisplayView, "ORM_DisplayView", false, kViewItems),
    group(&ORM_PCBCrosshairType, "ORM_PCBCrosshairType", true, kPcbCrosshairItems),
};
// These serve as indexes into kGroups and must keep its order: kGolden is 4, and kGroups[4] is the
// golden threshold group. A group inserted in one list only would put the wrong items under a
// title.
enum GroupIndex { kMode, kOpenCircuit, kStable, kDelay, kGolden, kGraticule, kCrosshair, kMiniCrosshair, kView, kPcb };

// Adds to whatever title or submenu is open at the time, as the item calls take no parent.
void items(GroupIndex g) {
  for (int i = 0; i < kGroups[g].count; ++i) {
    plat::menuItem(kGroups[g].items[i].item, kGroups[g].items[i].caption);
  }
}
// Closes what it opens, so the items that follow land back in the enclosing menu.
void subMenu(const char* title, GroupIndex g) {
  plat::openSubMenu(title);
  items(g);
  plat::closeSubMenu();
}

// The setting item `item`: its value assigned, saved and shown.
bool settingItem(int item) {
  // The first match wins, so an item number may appear in one group only. Picking 173 finds the
  // open circuit group and stores "0.50%".
  for (const SettingGroup& g : kGroups) {
    for (int i = 0; i < g.count; ++i) {
      if (g.items[i].item != item) {
        continue;
      }
      *g.setting = g.items[i].value;
      // The file is written from the global just assigned, so the two agree before the refresh
      // runs.
      Settings_Write("settings.txt", g.key, *g.setting);
      ORM_UpdateMenuState();
      // Mode and view need no flag here: when either changes, the refresh sets RedrawPending
      // itself.
      if (g.redraw) {
        RedrawPending = 1;
      }
      return true;
    }
  }
  // Tells ORM_HandleMenu that the number is no setting, so it goes on to its switch.
  return false;
}

// 0 becomes 1 and any other value 0, saved in decimal.
void toggle(int64_t& setting, const char* key) {
  // Also brings a stray value back into range: 5 becomes 0. The refresh moves the check mark only
  // for 0 and 1.
  setting = setting == 0 ? 1 : 0;
  Settings_WriteInteger("settings.txt", key, setting);
  ORM_UpdateMenuState();
}

// Both trees emptied and filled again (which leaves the test tree collapsed).
void collapseTrees() {
  // The state refresh calls the same fill functions without clearing first, so the clearing is
  // what sets this command apart.
  plat::clearItems(kOrmTestTree);
  plat::clearItems(kOrmBadTree);
  ORM_FillTestTree();
  ORM_FillBadTree();
}

} // namespace

// The order of calls is the layout, since each title, item and separator goes in after the one
// before. No check marks are set here; they come with ORM_UpdateMenuState. The result is 0 on
// failure as well as success, so it tells the caller nothing.
int ORM_CreateMenu() {
  if (plat::createMenuBar(kMainMenu, kMainWindow) == 0) {
    ShowMessage("Error #0055 cannot create menu");
    return 0;
  }
  plat::menuTitle("File");
  plat::menuItem(kItemNew, "New");
  plat::menuItem(kItemOpen, "Open");
  plat::menuItem(kItemSave, "Save");
  plat::menuSeparator();
  plat::openSubMenu("Open Recent");
  for (int k = 1; k <= kOrmRecentPlans; ++k) {
    // The caption is a placeholder. Numbers run on from kOrmRecentFirstItem, so k = 1 takes
    // exactly that number.
    plat::menuItem(kOrmRecentFirstItem + k - 1, "recent" + std::to_string(k) + ".qtp");
  }
  plat::closeSubMenu();

  plat::menuTitle("Instrument");
  plat::menuItem(kItemConnect, "Connect");
  plat::menuItem(kItemDisconnect, "Disconnect");
  plat::menuSeparator();
  BuildInstrumentSubMenu(true);

  plat::menuTitle("Mode");
  // The two modes sit directly under their title, without a submenu.
  items(kMode);

  plat::menuTitle("Test");
  plat::menuItem(kItemOverwrite, "Allow Signature Overwrite (AUTO CAPTURE)");
  subMenu("Open Circuit Detect Threshold (AUTO TEST/AUTO CAPTURE)", kOpenCircuit);
  subMenu("Stable Signature Detect Threshold (AUTO TEST/AUTO CAPTURE)", kStable);
  subMenu("Stable Signature Delay (AUTO TEST/AUTO CAPTURE)", kDelay);
  plat::menuSeparator();
  subMenu("Golden vs. Live Signature Difference Threshold (AUTO TEST)", kGolden);
  plat::menuSeparator();
  plat::menuItem(kItemCollapseTrees, "Collapse Test Tree");

  plat::menuTitle("Scope");
  subMenu("Graticule", kGraticule);
  subMenu("Crosshairs", kCrosshair);
  plat::menuSeparator();
  subMenu("Crosshairs (mini-scopes)", kMiniCrosshair);

  plat::menuTitle("Display");
  subMenu("View", kView);
  plat::menuSeparator();
  subMenu("PCB Crosshairs", kPcb);
  plat::menuSeparator();
  plat::menuItem(kItemColours, "Display Colours");

  plat::menuTitle("Utilities");
  plat::openSubMenu("Calibrate");
  plat::menuItem(kItemCalibrate, "Calibrate DAC/ADC");
  plat::closeSubMenu();
  plat::menuSeparator();
  plat::menuItem(kItemUpdateCheck, "Daily Update Check");

  plat::menuTitle("Help");
  plat::menuItem(kItemAbout, "About");
  plat::openSubMenu("Support");
  plat::menuItem(kItemSupport, "Support Info");
  plat::closeSubMenu();
  return 0;
}

void ORM_HandleMenu(int item) {
  // The upper bound is exclusive, matching the numbers handed out when the menu was built.
  if (item >= kOrmRecentFirstItem && item < kOrmRecentFirstItem + kOrmRecentPlans) {
    // Turns the item number back into the 1-based k of the menu loop: the first recent item asks
    // for plan 1.
    ORM_OpenTestPlan(ORM_RecentPlan(item - kOrmRecentFirstItem + 1));
    return;
  }
  // Table items end here, so a number used in a table would never reach a case below.
  if (settingItem(item)) {
    return;
  }
  switch (item) {
    case kItemNew: ORM_NewTestPlan(); break;
    case kItemOpen: ORM_OpenTestPlanDialog(); break;
    case kItemSave: ORM_SaveTestPlanAs(); break;
    case kItemConnect: ORM_StartConnection(); break;
    case kItemDisconnect: ORM_StopConnection(); break;
    // On/off items have no table entry because the new value depends on the old one.
    case kItemOverwrite: toggle(ORM_AllowSignatureOverwrite, "ORM_AllowSignatureOverwrite"); break;
    case kItemUpdateCheck: toggle(CheckWebsiteForUpdate, "CheckWebsiteForUpdate"); break;
    case kItemCollapseTrees: collapseTrees(); break;
    case kItemColours: ORM_DisplayColoursWindow(); break;
    case kItemCalibrate: ORM_CalibrationWindow(); break;
    case kItemAbout: ShowAboutBox(); break;
    case kItemSupport: ShowSupportBox(); break;
    default: break; // the instrument items 230-237: ChangeInstrument, right after
  }
}
