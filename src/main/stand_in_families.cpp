// Stand-in families: enough of a family's window set-up and per-pass handler
// that its model starts, shows its window and its menus work, until the
// family itself is part of the program.
#include <algorithm>
#include <vector>

#include "app/app.h"
#include "app/instrument.h"
#include "main/main.h"
#include "app/resources/graphics.h"
#include "app/resources/layout.h"
#include "app/resources/text.h"
#include "app/settings/settings.h"
#include "link/link.h"
#include "platform/platform.h"
#include "platform/thread.h"
#include "signature_analyser/plans/plans.h"
#include "signature_analyser/station/orm.h"

namespace {

constexpr int kLeftPanel = 243;
constexpr int kLinkImage = 246;
constexpr int kLinkText = 247;
constexpr int kStatusHeader = 238;
constexpr int kNoticeText = 9001; // the stand-in's notice text

struct StandInSpec {
  int width, height;
  bool sounds;        // the signature analyser and the curve tracer load sounds
  bool linkItems;     // Connect/Disconnect and the link indicator
  bool comPortItem;   // 229 "Select COM Port"
  bool withPicoammeter;
  std::vector<int> fonts;
  bool testPlans = false; // the signature analyser: its plan and File menu
  bool calibrateItem = false; // 58 "Calibrate DAC/ADC" (signature analyser)
};

bool g_testPlans = false;

void BuildFileMenu() {
  plat::menuTitle("File");
  plat::menuItem(25, "New");
  plat::menuItem(26, "Open");
  plat::menuItem(27, "Save");
  plat::menuSeparator();
  plat::openSubMenu("Open Recent");
  for (int k = 1; k <= kOrmRecentPlans; ++k) {
    plat::menuItem(kOrmRecentFirstItem + k - 1, "recent" + std::to_string(k) + ".qtp");
  }
  plat::closeSubMenu();
}

// The signature analyser's File items; false for any other item.
bool HandlePlanMenu(int item) {
  if (!g_testPlans) {
    return false;
  }
  if (item >= kOrmRecentFirstItem && item < kOrmRecentFirstItem + kOrmRecentPlans) {
    ORM_OpenTestPlan(ORM_RecentPlan(item - kOrmRecentFirstItem + 1));
    return true;
  }
  switch (item) {
    case 25:
      ORM_NewTestPlan();
      return true;
    case 26:
      ORM_OpenTestPlanDialog();
      return true;
    case 27:
      ORM_SaveTestPlanAs();
      return true;
    default:
      return false;
  }
}

void BuildMenu(const StandInSpec& spec) {
  if (plat::createMenuBar(kMainMenu, kMainWindow) == 0) {
    return;
  }
  if (spec.testPlans) {
    BuildFileMenu();
  }
  plat::menuTitle("Instrument");
  if (spec.linkItems) {
    plat::menuItem(225, "Connect");
    plat::menuItem(226, "Disconnect");
  }
  if (spec.comPortItem) {
    plat::menuItem(229, "Select COM Port");
  }
  plat::menuSeparator();
  BuildInstrumentSubMenu(spec.withPicoammeter);
  plat::menuTitle("Utilities");
  plat::menuItem(228, "Daily Update Check");
  if (spec.calibrateItem) {
    plat::openSubMenu("Calibrate");
    plat::menuItem(58, "Calibrate DAC/ADC");
    plat::closeSubMenu();
  }
  plat::menuTitle("Help");
  plat::menuItem(146, "About");
  plat::openSubMenu("Support");
  plat::menuItem(149, "Support Info");
  plat::closeSubMenu();
  MarkInstrumentMenu();
  plat::setMenuCheck(kMainMenu, 228, CheckWebsiteForUpdate == 1);
}

void BuildPanel(const StandInSpec& spec) {
  plat::useWindow(kMainWindow);
  plat::openContainer(kLeftPanel, 2, 2, 144, 100, plat::ContainerBorder);
  plat::setColor(kLeftPanel, plat::ColorBack, static_cast<int>(ORM_ColourPanel & 0xFFFFFF));
  plat::createText(kStatusHeader, 0, 0, 144, 23, "Instrument Status", plat::TextCenter);
  plat::setColor(kStatusHeader, plat::ColorFront, static_cast<int>(ORM_ColourHeaderText & 0xFFFFFF));
  plat::setColor(kStatusHeader, plat::ColorBack, static_cast<int>(ORM_ColourHeader & 0xFFFFFF));
  plat::setFont(kStatusHeader, 2390);
  if (spec.linkItems) {
    plat::createImageControl(kLinkImage, 0, 23, 70, 23, 2222);
    plat::createText(kLinkText, 2, 52, 140, 23, "--", plat::TextCenter);
    plat::setColor(kLinkText, plat::ColorFront, static_cast<int>(ORM_ColourPanelText & 0xFFFFFF));
    plat::setColor(kLinkText, plat::ColorBack, static_cast<int>(ORM_ColourPanel & 0xFFFFFF));
    plat::setFont(kLinkText, 2389);
  }
  plat::closeContainer();
  plat::createText(kNoticeText, 160, 10, 880, 46,
                   activeinstrument + ": this instrument family is not part of this build yet.");
  plat::setColor(kNoticeText, plat::ColorFront, ColourWhite);
  plat::setColor(kNoticeText, plat::ColorBack, static_cast<int>(ORM_ColourBackground & 0xFFFFFF));
  plat::setFont(kNoticeText, 2387);
}

void Layout() {
  LeftPanelRect = {LayoutGap, LayoutGap, 144,
                   std::max<int64_t>(100, plat::windowHeight(kMainWindow) - plat::menuBarHeight(kMainWindow) -
                                              2 * LayoutGap)};
  plat::resizeControl(kLeftPanel, static_cast<int>(LeftPanelRect.x), static_cast<int>(LeftPanelRect.y),
                      static_cast<int>(LeftPanelRect.width), static_cast<int>(LeftPanelRect.height));
}

void InitStandIn(const StandInSpec& spec) {
  plat::resizeWindow(kMainWindow, spec.width, spec.height);
  Settings_Load();
  for (int f : spec.fonts) {
    LoadTableFont(f);
  }
  g_testPlans = spec.testPlans;
  if (spec.testPlans) {
    ORM_PrepareDefaultPlan();
  }
  LoadGraphics();
  if (spec.sounds) {
    LoadSounds();
  }
  BuildMenu(spec);
  if (spec.testPlans) {
    ORM_UpdateRecentList();
  }
  BuildPanel(spec);
  plat::setWindowColor(kMainWindow, static_cast<int>(ORM_ColourBackground & 0xFFFFFF));
  GeometryChanged = 1;
  Layout();
  LinkIndicatorState = 99;
}

void HandleMenu(int item) {
  if (HandlePlanMenu(item)) {
    return;
  }
  switch (item) {
    case 228:
      CheckWebsiteForUpdate = CheckWebsiteForUpdate == 0 ? 1 : 0;
      Settings_WriteInteger("settings.txt", "CheckWebsiteForUpdate", CheckWebsiteForUpdate);
      plat::setMenuCheck(kMainMenu, 228, CheckWebsiteForUpdate == 1);
      break;
    case 146:
      plat::messageBox("About", "VELK - Vantorix Instrument Control V" + FormatFixed(ProgramVersion, 3) +
                                    ", made by Vantorix.", plat::MsgIconInfo);
      break;
    case 149:
      plat::messageBox("Support", "Support: www.vantorix.com/support - support@vantorix.com", plat::MsgIconInfo);
      break;
    default:
      break; // Connect, Disconnect, Select COM Port: the family's own work
  }
}

} // namespace

void StandIn_ORM_InitWindow() {
  InitStandIn({1200, 720, true, true, false, true, {2381, 2382, 2384, 2387, 2388, 2389, 2390}, true, true});
  CommThreadQuit = 0;
  CommThreadHandle = plat::startThread(ORM_CommThread);
}

// The signature analyser's link and signature engine until its station
// window is built: connect, disconnect and calibrate from the menu, send the
// generator settings when asked, and turn each frame into the live
// signature and its detection.
void StandIn_ORM_HandleEvent() {
  if (EventCode == plat::EventMenu) {
    switch (plat::lastEvent().item) {
      case 225: ORM_StartConnection(); break;
      case 226: ORM_StopConnection(); break;
      case 58: ORM_CalibrationWindow(); break;
      default: break;
    }
  }
  if (ORM_ReqGenVoltage != ORM_GenVoltage || ORM_ReqGenResistance != ORM_GenResistance ||
      ORM_ReqGenFrequency != ORM_GenFrequency) {
    ORM_GenVoltage = ORM_ReqGenVoltage;
    ORM_GenResistance = ORM_ReqGenResistance;
    ORM_GenFrequency = ORM_ReqGenFrequency;
    SettingsSendPending = 1;
  }
  if (LinkRunning.load() == 1 && SettingsSendPending == 1) {
    SettingsSendPending = 0;
    ORM_SendGeneratorSettings();
  }
  ORM_ShowLinkNotices();
  if (ORM_TakeFrame()) {
    ORM_ScaleSamples();
    std::copy(std::begin(ORM_LiveVoltage), std::end(ORM_LiveVoltage), std::begin(ORM_PlotTrace.Voltage));
    std::copy(std::begin(ORM_LiveCurrent), std::end(ORM_LiveCurrent), std::begin(ORM_PlotTrace.Current));
    ORM_SignatureState = ORM_DetectSignatureState();
  }
  StandIn_HandleEvent();
}

void StandIn_HandleEvent() {
  if (EventCode == plat::EventMenu) {
    HandleMenu(plat::lastEvent().item);
    ChangeInstrument();
  }
  if (LayoutDue()) {
    Layout();
  }
  if (LeftClickPending == 1 || RightClickPending == 1) {
    LeftClickPending = 0;
    RightClickPending = 0; // nothing to hit in a stand-in window
  }
  Link_UpdateIndicator();
}
