// The picoammeter's window: set-up of window 1 (size, fonts, graphics, menu,
// panel, canvas, connection guide, communication thread), the column layout
// and the hit test of mouse clicks.
#include "picoammeter/meter/jot.h"
#include "picoammeter/meter/window.h"

#include <algorithm>

#include "app/app.h"
#include "app/resources/graphics.h"
#include "app/resources/layout.h"
#include "app/resources/plot_store.h"
#include "app/settings/settings.h"
#include "link/link.h"
#include "platform/platform.h"
#include "platform/thread.h"

std::string JOT_ConnectionGuideState = "Off";

namespace {

// Fonts of the window, in the order they are loaded.
constexpr int kWindowFonts[] = {2381, 2382, 2384, 2385, 2387, 2390, 2389, 2388, 2383, 2386};

// Controls the hit test knows, in test order, with their codes.
struct HitRegion {
  int control;
  int code;
};
constexpr HitRegion kHitRegions[] = {
    {kJotScopeControl, 1}, {kJotTextNullMarker, 3}, {kJotTextMaxReset, 4},
    {kJotTextMinReset, 5}, {kJotLinkImage, 11},
};

} // namespace

void JOT_ComputeLayout(int64_t width, int64_t height) {
  const int64_t g = LayoutGap;
  const int64_t rightWidth = JOT_ConnectionGuideState == "Off" ? 0 : kJotPanelWidth;
  LeftPanelRect = {g, g, kJotPanelWidth, height - 2 * g};
  RightPanelRect = {width - rightWidth - g, g, rightWidth, height - 2 * g};
  // A window narrower than the two columns still leaves a 1 x 1 canvas.
  ScopeAreaRect.width = std::max<int64_t>(1, width - g - kJotPanelWidth - g - g - rightWidth - g);
  ScopeAreaRect.height = std::max<int64_t>(1, height - 2 * g);
  ScopeAreaRect.x = g + kJotPanelWidth + g;
  ScopeAreaRect.y = g;
}

int JOT_InitScopeImage() {
  LoadTableFont(2381);
  ScopeAreaRect = {2 * LayoutGap + kJotPanelWidth, LayoutGap, 200, 200};
  plat::createImage(kJotPlotImage, 100, 100, 32, 0);
  plat::useWindow(kMainWindow);
  plat::createImageControl(kJotScopeControl, 100, 100, 100, 100, kJotPlotImage);
  return 0;
}

int JOT_LayoutView() {
  const int64_t width = plat::windowWidth(kMainWindow);
  const int64_t height = plat::windowHeight(kMainWindow) - plat::menuBarHeight(kMainWindow);
  plat::hideControl(kJotGuidePanel, JOT_ConnectionGuideState == "Off");
  JOT_ComputeLayout(width, height);

  auto place = [](int n, const PanelRect& r, int64_t w) {
    plat::resizeControl(n, static_cast<int>(r.x), static_cast<int>(r.y), static_cast<int>(w),
                        static_cast<int>(r.height));
  };
  if (plat::isControl(kJotPanel)) {
    plat::resizeControl(kJotPanel, 0, 0, 1, 1);
    place(kJotPanel, LeftPanelRect, LeftPanelRect.width);
  }
  if (plat::isControl(kJotScopeControl)) {
    place(kJotScopeControl, ScopeAreaRect, ScopeAreaRect.width);
  }
  if (plat::isControl(kJotGuidePanel)) {
    plat::resizeControl(kJotGuidePanel, 0, 0, 1, 1);
    place(kJotGuidePanel, RightPanelRect, kJotPanelWidth);
  }
  // The next graph refresh makes the plot image at the new canvas size.
  plat::createImage(kJotPlotImage, 1, 1, 32, 0);
  return 0;
}

int JOT_HitTest(int x, int y) {
  for (const HitRegion& region : kHitRegions) {
    // A hidden control (the Max/Min blocks while "Show Min/Max Display" is
    // off) leaves an empty area that must not act on a click.
    if (!plat::isControl(region.control) || plat::isHidden(region.control)) {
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

int JOT_InitSettleMs = 1000;

int JOT_InitWindow() {
  plat::resizeWindow(kMainWindow, kJotWindowWidth, kJotWindowHeight);
  Settings_Load();
  for (int font : kWindowFonts) {
    LoadTableFont(font);
  }
  LoadGraphics();
  plat::useWindow(kMainWindow);
  JOT_CreateMenu();
  JOT_CreateGadgets();
  JOT_InitScopeImage();
  JOT_CreateConnectionGuide();
  plat::setWindowColor(kMainWindow, static_cast<int>(ORM_ColourBackground));

  // The graph's divisions as the drawing uses them, so that the first scale
  // and the time buttons' step match the first drawing.
  PlotXDivisions = 6;
  PlotXSubdivisions = 5;
  PlotYDivisions = 6;
  PlotYSubdivisions = 5;

  GeometryChanged = 1;
  JOT_LayoutView();
  JOT_RibbonDirty = 1;

  CommThreadQuit = 0;
  CommThreadHandle = plat::startThread(JOT_CommThread, 0);
  LinkIndicatorState = 99;
  // The first pass (layout, graph, ribbon, indicator) comes right after the
  // settle, not after the main loop's idle wait.
  RequestPassAt(plat::msNow());
  // The window paints and takes input meanwhile; what the user does now is
  // handled by the first passes of the main loop.
  plat::delayKeepingEvents(JOT_InitSettleMs);
  return 0;
}
