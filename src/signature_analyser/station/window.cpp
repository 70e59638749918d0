// The signature analyser's window set-up: window 1 turned into the test
// station (settings, fonts, plan, graphics, menu, ribbon, scopes, trees,
// layout, state) and the communication thread started; and the window's
// size in each mode.
#include <algorithm>

#include "app/app.h"
#include "app/resources/graphics.h"
#include "app/resources/layout.h"
#include "app/settings/settings.h"
#include "link/link.h"
#include "platform/platform.h"
#include "platform/thread.h"
#include "signature_analyser/plans/plans.h"
#include "signature_analyser/station/window.h"

int ORM_InitSettleMs = 1000;

namespace {

constexpr int kFonts[] = {2381, 2382, 2384, 2387, 2389, 2388, 2390};
constexpr int kScopeControls[] = {2365, 2366, 2367, 2368, 2369, 2370, 2371, 2372, 2373, 2374, 2376, 2312};
constexpr int kCaptionFont = 2390;

struct TreePanel {
  int container, caption, tree;
  const char* title;
};

void createTreePanel(const TreePanel& p) {
  LeftPanelRect = {2, 2, 144, 100};
  plat::useWindow(kMainWindow);
  plat::openContainer(p.container, 2, 2, 144, 100);
  plat::setColor(p.container, plat::ColorBack, static_cast<int>(ORM_ColourPanel & 0xFFFFFF));
  plat::createText(p.caption, 0, 0, 144, 23, p.title, plat::TextCenter);
  plat::setColor(p.caption, plat::ColorFront, static_cast<int>(ORM_ColourHeaderText & 0xFFFFFF));
  plat::setColor(p.caption, plat::ColorBack, static_cast<int>(ORM_ColourHeader & 0xFFFFFF));
  plat::setFont(p.caption, kCaptionFont);
  plat::createTree(p.tree, 0, 26, 144, 250);
  plat::closeContainer();
}

// The lowest bottom edge, inside the ribbon, of the controls a mode shows on
// a model.
int lowestControl(bool advanced, const std::string& model) {
  const int variant = ORM_RibbonVariant(model);
  int bottom = 0;
  for (const ORM_RibbonControl& c : ORM_Ribbon) {
    if (c.y[variant] < 0 || (advanced ? ORM_BasicOnly(c.number) : ORM_AdvancedOnly(c.number))) continue;
    bottom = std::max(bottom, c.y[variant] + c.height);
  }
  return bottom;
}

} // namespace

ORM_Size ORM_ModeWindowSize(const std::string& mode, const std::string& model, int menuBarHeight) {
  const bool basic = mode == "Basic" || mode == "Basic-Auto";
  if (!basic && mode != "Advanced") return {};
  ORM_Size size = basic ? ORM_Size{534, 408} : ORM_Size{1545, 725};
  // The ribbon runs from y 2 to 2 above the window's bottom edge.
  const int needed = lowestControl(!basic, model) + 2 * static_cast<int>(LayoutGap) + menuBarHeight;
  size.height = std::max(size.height, needed);
  return size;
}

int ORM_CreateScopeGadgets() {
  {
    std::lock_guard<std::recursive_mutex> lk(ScopeFrameMutex());
    ScopeFrame.Margin = 50;
    ScopeBackgroundDirty = 1;
  }
  plat::createImage(kOrmPlaceholderImage, 100, 100, 24, ColourBlack);
  plat::useWindow(kMainWindow);
  for (int n : kScopeControls) {
    plat::createImageControl(n, 100, 100, 100, 100, kOrmPlaceholderImage);
  }
  return 0;
}

int ORM_CreateTestTreePanel() {
  createTreePanel({kOrmTestPanel, kOrmTestCaption, kOrmTestTree, "TestTree"});
  return 0;
}

int ORM_CreateBadTreePanel() {
  createTreePanel({kOrmBadPanel, kOrmBadCaption, kOrmBadTree, "Bad TestTree"});
  return 0;
}

int ORM_InitWindow() {
  plat::resizeWindow(kMainWindow, 1200, 720);
  Settings_Load();
  for (int font : kFonts) {
    LoadTableFont(font);
  }
  ORM_PrepareDefaultPlan();
  LoadGraphics();
  LoadSounds();
  plat::useWindow(kMainWindow);
  ORM_CreateMenu();
  ORM_CreateRibbon();
  ORM_CreateScopeGadgets();
  ORM_CreateBadTreePanel();
  ORM_CreateTestTreePanel();
  ORM_UpdateRecentList();
  plat::setWindowColor(kMainWindow, static_cast<int>(ORM_ColourBackground & 0xFFFFFF));
  GeometryChanged = 1;
  ORM_LayoutView();
  ORM_UpdateMenuState();
  RedrawPending = 1;
  SettingsSendPending = 1;
  CommThreadQuit = 0;
  CommThreadHandle = plat::startThread(ORM_CommThread, 0);
  LinkIndicatorState = 99;
  // The first pass (layout, scopes, panels, indicator) comes right after
  // the settle, not after the main loop's idle wait.
  RequestPassAt(plat::msNow());
  // The window paints and takes input meanwhile; what the user does now is
  // handled by the first passes of the main loop.  It never connects.
  plat::delayKeepingEvents(ORM_InitSettleMs);
  return 0;
}
