// The steps of the handler's pass that belong to the curve tracer's window:
// live readings, menu and control events, layout, the result plot and the
// panel refresh do nothing until the window, its panel, menus and plot are
// built.  The hit test is the window's rule and works on whichever of its
// controls exist.
#include "curve_tracer/tracer/drx.h"
#include "platform/platform.h"

void DRX_ShowLiveReadings() {}
void DRX_HandleMenu() {}
void DRX_HandleGadget(int) {}
void DRX_LayoutWindow() {}
void DRX_RefreshPanel() {}

int DRX_HitTest(int x, int y) {
  // The canvas first: where it touches a panel control, the canvas wins.
  const int regions[][2] = {{kDrxScopeControl, 1}, {kDrxConnectionImage, 11}, {kDrxHighVoltageImage, 12}};
  for (const auto& region : regions) {
    const int control = region[0];
    if (!plat::isControl(control)) {
      continue;
    }
    const int left = plat::controlWindowX(control);
    const int top = plat::controlWindowY(control);
    if (left <= x && x <= left + plat::controlWidth(control) && top <= y && y <= top + plat::controlHeight(control)) {
      return region[1];
    }
  }
  return 0;
}
