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
#include "curve_tracer/tracer/drx.h"
#include "link/link.h"
#include "platform/platform.h"
#include "platform/thread.h"

namespace {

constexpr int kLeftPanel = 243;
constexpr int kLinkImage = 246;
constexpr int kLinkText = 247;
constexpr int kStatusHeader = 238;
constexpr int kNoticeText = 9001; // the stand-in's notice text
constexpr int kDrxConnect = 1569, kDrxDisconnect = 1570, kDrxStatusText = 1586;

// Filled by position in a brace list, so a new member belongs at the end with a default, as tracer
// has; inserted earlier, it would shift the values after it.
struct StandInSpec {
  int width, height;
  bool sounds;        // the signature analyser and the curve tracer load sounds
  bool linkItems;     // Connect/Disconnect and the link indicator
  bool comPortItem;   // 229 "Select COM Port"
  bool withPicoammeter;
  std::vector<int> fonts;
  bool tracer = false; // the curve tracer's engine runs: its Connect / Disconnect and status text
};

// The items name no parent, so the order of calls alone decides which title or submenu each lands
// under. If the bar cannot be created this returns early, and InitStandIn still builds the panel,
// leaving a window without a menu.
void BuildMenu(const StandInSpec& spec) {
  if (plat::createMenuBar(kMainMenu, kMainWindow) == 0) {
    return;
  }
  plat::menuTitle("Instrument");
  // These two carry their own numbers because StandIn_DRX_HandleEvent acts on them, while 225 and
  // 226 below fall through HandleMenu's default case.
  if (spec.tracer) {
    plat::menuItem(kDrxConnect, "Connect");
    plat::menuItem(kDrxDisconnect, "Disconnect");
  }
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
  // The mask keeps the low 24 bits of the colour and drops anything above them: 0xFF102030 becomes
  // 0x102030.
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
  // Use either tracer or linkItems, not both: this text covers y 26 to 49 and would overlap the
  // link image at y 23 to 46.
  if (spec.tracer) {
    plat::createText(kDrxStatusText, 2, 26, 140, 23, "--", plat::TextCenter);
    plat::setColor(kDrxStatusText, plat::ColorFront, static_cast<int>(ORM_ColourPanelText & 0xFFFFFF));
    plat::setColor(kDrxStatusText, plat::ColorBack, static_cast<int>(ORM_ColourPanel & 0xFFFFFF));
    plat::setFont(kDrxStatusText, 2389);
  }
  plat::closeContainer();
  // Created after the container is closed, so its position counts from the window: x 160 clears
  // the panel, which ends at 2 + 144 = 146. The instrument name is read once, here.
  plat::createText(kNoticeText, 160, 10, 880, 46,
                   activeinstrument + ": this instrument family is not part of this build yet.");
  plat::setColor(kNoticeText, plat::ColorFront, ColourWhite);
  plat::setColor(kNoticeText, plat::ColorBack, static_cast<int>(ORM_ColourBackground & 0xFFFFFF));
  plat::setFont(kNoticeText, 2387);
}

void Layout() {
  // The panel keeps its width and takes the height left under the menu bar, less a gap above and
  // below, but at least 100. With a window height of 732, a bar of 20 and a gap of 2 it gets 732 -
  // 20 - 4 = 708.
  LeftPanelRect = {LayoutGap, LayoutGap, 144,
                   std::max<int64_t>(100, plat::windowHeight(kMainWindow) - plat::menuBarHeight(kMainWindow) -
                                              2 * LayoutGap)};
  plat::resizeControl(kLeftPanel, static_cast<int>(LeftPanelRect.x), static_cast<int>(LeftPanelRect.y),
                      static_cast<int>(LeftPanelRect.width), static_cast<int>(LeftPanelRect.height));
}

// The order matters: settings come before BuildMenu, whose check mark shows CheckWebsiteForUpdate,
// and fonts before BuildPanel, which selects 2387, 2389 and 2390 by number, so spec.fonts has to
// list those it uses.
void InitStandIn(const StandInSpec& spec) {
  plat::resizeWindow(kMainWindow, spec.width, spec.height);
  Settings_Load();
  for (int f : spec.fonts) {
    LoadTableFont(f);
  }
  LoadGraphics();
  if (spec.sounds) {
    LoadSounds();
  }
  BuildMenu(spec);
  BuildPanel(spec);
  plat::setWindowColor(kMainWindow, static_cast<int>(ORM_ColourBackground & 0xFFFFFF));
  GeometryChanged = 1;
  // Sizes the panel at once, replacing the 144 by 100 it was created with, rather than leaving
  // that to the first pass.
  Layout();
  LinkIndicatorState = 99;
}

void HandleMenu(int item) {
  switch (item) {
    case 228:
      // 0 becomes 1 and any other value becomes 0. The choice is written out immediately, so the
      // check at the next start-up follows it.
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

void StandIn_DRX_InitWindow() {
  // linkItems is false because tracer supplies its own Connect, Disconnect and status text;
  // setting both would list Connect twice.
  InitStandIn({1402, 732, true, false, true, true, {2381, 2382, 2384, 2387, 2388, 2389, 2390}, true});
  PanelDirty = 1;
}

void StandIn_DRX_HandleEvent() {
  // The stand-in's own menu items and layout, then the curve tracer's pass
  // (its menu and panel steps do nothing until its window is built).
  if (EventCode == plat::EventMenu) {
    // EventCode and lastEvent() both describe the event MainLoopPass has just taken, so the item
    // has to be read within the same pass.
    const int item = plat::lastEvent().item;
    if (item == kDrxConnect) {
      DRX_StartConnection();
    } else if (item == kDrxDisconnect) {
      DRX_StopConnection();
    } else {
      HandleMenu(item);
    }
  }
  if (LayoutDue()) {
    Layout();
  }
  DRX_HandleEvent();
  // Read after DRX_HandleEvent, so a change made in this pass shows at once. The text is set only
  // when it differs, which spares rewriting the control on every pass.
  const std::string status = LinkRunning.load() == 1 ? DRX_StatusText : "Disconnected";
  if (plat::getText(kDrxStatusText) != status) {
    plat::setText(kDrxStatusText, status);
  }
}

void StandIn_HandleEvent() {
  if (EventCode == plat::EventMenu) {
    HandleMenu(plat::lastEvent().item);
    // Runs after every menu event, including items HandleMenu has already dealt with.
    ChangeInstrument();
  }
  if (LayoutDue()) {
    Layout();
  }
  if (LeftClickPending == 1 || RightClickPending == 1) {
    // MainLoopPass only sets these flags, so the handler has to clear them or a click would stay
    // pending in later passes.
    LeftClickPending = 0;
    RightClickPending = 0; // nothing to hit in a stand-in window
  }
  Link_UpdateIndicator();
}
