// The voltage reference's window: set-up of window 1 (size, fonts, graphics,
// menu, panel, graph, communication thread), the layout of the panel and the
// graph area, the hit test of clicks, and the COM-port window's table.
#include <algorithm>

#include "app/app.h"
#include "app/resources/graphics.h"
#include "app/resources/layout.h"
#include "app/settings/settings.h"
#include "link/link.h"
#include "platform/clock.h"
#include "platform/platform.h"
#include "platform/thread.h"
#include "voltage_reference/huv.h"

int HUV_InitSettleMs = 1000;

namespace {

// Fonts of the window, in the order they are loaded.
constexpr int kWindowFonts[] = {2381, 2382, 2384, 2387, 2390, 2389, 2388};

struct HitRegion {
  int control;
  int code;
};
constexpr HitRegion kHitRegions[] = {{kHuvGraphControl, 1}, {kHuvLinkImage, 11}};

} // namespace

int HUV_LayoutView() {
  const int64_t g = LayoutGap;
  const int64_t width = plat::windowWidth(kMainWindow);
  const int64_t height = plat::windowHeight(kMainWindow) - plat::menuBarHeight(kMainWindow);
  LeftPanelRect = {g, g, kHuvPanelWidth, height - 2 * g};
  // A window narrower than the panel still leaves a graph of 1 x 1.
  ScopeAreaRect = {g + kHuvPanelWidth + g, g, std::max<int64_t>(1, width - kHuvPanelWidth - 4 * g),
                   std::max<int64_t>(1, height - 2 * g)};
  auto place = [](int n, const PanelRect& r) {
    plat::resizeControl(n, static_cast<int>(r.x), static_cast<int>(r.y), static_cast<int>(r.width),
                        static_cast<int>(std::max<int64_t>(0, r.height)));
  };
  if (plat::isControl(kHuvPanel)) {
    plat::resizeControl(kHuvPanel, 0, 0, 1, 1);
    place(kHuvPanel, LeftPanelRect);
  }
  if (plat::isControl(kHuvGraphControl)) {
    place(kHuvGraphControl, ScopeAreaRect);
  }
  // The graph draws the picture at the new size on its next redraw.
  plat::createImage(kHuvGraphImage, 1, 1, 32, 0);
  HUV_GraphDirty = 1;
  return 0;
}

int HUV_HitTest(int x, int y) {
  for (const HitRegion& region : kHitRegions) {
    if (!plat::isControl(region.control)) {
      continue;
    }
    const int left = plat::controlWindowX(region.control);
    const int top = plat::controlWindowY(region.control);
    const int right = left + plat::controlWidth(region.control);
    const int bottom = top + plat::controlHeight(region.control);
    if (left <= x && x <= right && top <= y && y <= bottom) {
      return region.code;
    }
  }
  return 0;
}

int HUV_InitWindow() {
  plat::resizeWindow(kMainWindow, kHuvWindowWidth, kHuvWindowHeight);
  Settings_Load();
  for (int font : kWindowFonts) {
    LoadTableFont(font);
  }
  LoadGraphics();
  plat::useWindow(kMainWindow);
  HUV_CreateMenu();
  HUV_CreateGadgets();
  HUV_InitScopeImage();
  plat::setWindowColor(kMainWindow, static_cast<int>(ORM_ColourBackground & 0xFFFFFF));
  GeometryChanged = 1;
  HUV_LayoutView();
  HUV_MenuRefreshPending = 1;
  CommThreadQuit = 0;
  CommThreadHandle = plat::startThread(HUV_CommThread, 0);
  LinkIndicatorState = 99;
  // The first pass (layout, graph, marks, indicator) comes at once.
  RequestPassAt(plat::msNow());
  // The window paints and takes input meanwhile; what the user does now is
  // handled by the first passes of the main loop.
  plat::delayKeepingEvents(HUV_InitSettleMs);
  return 0;
}

ComPortWindowTable HUV_ComPortWindowTable() {
  ComPortWindowTable t;
  t.window = kHuvComPortWindow;
  t.firstControl = 1724;
  t.key = "HUV_ComPort";
  t.comPort = &HUV_ComPortNumber;
  t.trialBaud = 9600;
  // The port the open link holds: the window may change the setting while
  // the link stays on the port it was opened on.
  t.livePort = [] { return LinkRunning.load() == 1 ? static_cast<int>(HUV_LinkComPort) : 0; };
  return t;
}

void HUV_ComPortWindow() { ComPortWindow(HUV_ComPortWindowTable()); }
