// The curve tracer's window: set-up of window 1 (size, fonts, tables,
// graphics, sounds, menu, panel, canvas, connection guide), the three-column
// layout and the hit test of mouse clicks.
#include "curve_tracer/tracer/window.h"

#include <algorithm>

#include "app/app.h"
#include "app/resources/graphics.h"
#include "app/resources/layout.h"
#include "app/settings/settings.h"
#include "link/link.h"
#include "platform/clock.h"
#include "platform/platform.h"

namespace {

// Fonts of the window, in the order they are loaded.
constexpr int kWindowFonts[] = {2381, 2382, 2384, 2387, 2390, 2389, 2388};

// Controls the hit test knows, in test order, with their codes.
struct HitRegion {
  int control;
  int code;
};
constexpr HitRegion kHitRegions[] = {{kDrxScopeControl, 1}, {kDrxConnectionImage, 11}, {kDrxHighVoltageImage, 12}};

int narrow(int64_t v) { return static_cast<int>(std::clamp<int64_t>(v, -1000000, 1000000)); }

} // namespace

void DRX_ComputeLayout(int64_t width, int64_t height, const std::string& guide) {
  const int64_t g = LayoutGap;
  const int64_t rightWidth = guide == "Off" ? 0 : kDrxColumnWidth;
  LeftPanelRect = {g, g, kDrxColumnWidth, height - 2 * g};
  RightPanelRect = {width - rightWidth - g, g, rightWidth, height - 2 * g};
  // A window narrower than the two columns still leaves a 1 x 1 canvas.
  ScopeAreaRect.width = std::max<int64_t>(1, width - g - kDrxColumnWidth - g - g - rightWidth - g);
  ScopeAreaRect.height = std::max<int64_t>(1, height - 2 * g);
  ScopeAreaRect.x = g + kDrxColumnWidth + g;
  ScopeAreaRect.y = g;
}

void DRX_CreateScopeCanvas() {
  LoadTableFont(2381);
  ScopeAreaRect = {2 * LayoutGap + kDrxColumnWidth, LayoutGap, 200, 200};
  plat::createImage(kDrxPlotImage, 100, 100, 32, 0);
  plat::useWindow(kMainWindow);
  plat::createImageControl(kDrxScopeControl, 100, 100, 100, 100, kDrxPlotImage);
}

void DRX_LayoutWindow() {
  const int64_t width = plat::windowWidth(kMainWindow);
  const int64_t height = plat::windowHeight(kMainWindow) - plat::menuBarHeight(kMainWindow);
  // The guide is shown only for "On"; its column goes only for "Off".
  plat::hideControl(kDrxGuidePanel, DRX_ConnectionGuide != "On");
  DRX_ComputeLayout(width, height, DRX_ConnectionGuide);

  auto place = [](int n, const PanelRect& r, int64_t w) {
    plat::resizeControl(n, narrow(r.x), narrow(r.y), narrow(w), narrow(r.height));
  };
  if (plat::isControl(kDrxPanel)) {
    plat::resizeControl(kDrxPanel, 0, 0, 1, 1);
    place(kDrxPanel, LeftPanelRect, LeftPanelRect.width);
  }
  if (plat::isControl(kDrxScopeControl)) {
    place(kDrxScopeControl, ScopeAreaRect, ScopeAreaRect.width);
  }
  if (plat::isControl(kDrxGuidePanel)) {
    plat::resizeControl(kDrxGuidePanel, 0, 0, 1, 1);
    place(kDrxGuidePanel, RightPanelRect, kDrxColumnWidth);
  }
  // The next timed redraw makes the plot image at the new canvas size.
  plat::createImage(kDrxPlotImage, 1, 1, 32, 0);
}

int DRX_HitTest(int x, int y) {
  // The canvas first: where it touches a panel control, the canvas wins.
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

int DRX_InitWindow() {
  plat::resizeWindow(kMainWindow, kDrxWindowWidth, kDrxWindowHeight);
  Settings_Load();
  for (int font : kWindowFonts) {
    LoadTableFont(font);
  }
  DRX_LoadMeasurementFunctions();
  LoadGraphics();
  LoadSounds();
  plat::useWindow(kMainWindow);
  DRX_CreateMenu();
  DRX_CreatePanel();
  DRX_CreateScopeCanvas();
  DRX_CreateConnectionGuide();
  plat::setWindowColor(kMainWindow, static_cast<int>(ORM_ColourBackground & 0xFFFFFF));

  // The flag stays raised, so the first pass lays the window out once more.
  GeometryChanged = 1;
  DRX_LayoutWindow();
  PanelDirty = 1;

  DRX_LoadSemiconductors();
  DRX_FillPartList();
  // The boot picture replaces the generic pin-out; it is shown at once only
  // while the guide is on.
  DRX_LoadPinout("bootsemi.png", DRX_ConnectionGuide == "On");
  LinkIndicatorState = 99;
  // The first pass refreshes the panel at once: the loop has no tick to
  // wait for.
  RequestPassAt(plat::msNow());
  return 0;
}
