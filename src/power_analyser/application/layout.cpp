// The layout of the seven readout views: a design grid 10 units wide right
// of the ribbon, scaled to the window.  The upper strip, as high as the
// ribbon, holds readout panels 1-3; the lower strip the scope canvas (which
// also spans the ribbon's column) and panel 4.
#include "power_analyser/application/wel.h"

#include <algorithm>

#include "app/app.h"
#include "platform/platform.h"

namespace {

// Design x and width of panels 1-3 and the canvas width, per view.  The
// thirds are the single-precision constants 3.333 and 6.666.
struct ViewDesign {
  const char* view;
  float x[3], w[3];
  float canvasWidth;
};
constexpr float kThird = 3.333f, kTwoThirds = 6.666f;
constexpr ViewDesign kDefaultDesign = {"", {0, kThird, kTwoThirds}, {kThird, kThird, kThird}, kTwoThirds};
constexpr ViewDesign kViews[] = {
    {"4", {0, 0, 0}, {10, 5, 5}, 10},
    {"8", {0, 5, 5}, {5, 5, 5}, 10},
    {"12", {0, kThird, kTwoThirds}, {kThird, kThird, kThird}, 10},
    {"Scope+4", {0, 0, 0}, {10, 5, 5}, 10},
    {"Scope+8", {0, 5, 5}, {5, 5, 5}, 10},
    {"Scope+12", {0, kThird, kTwoThirds}, {kThird, kThird, kThird}, 10},
    {"Scope+18", {0, kThird, kTwoThirds}, {kThird, kThird, kThird}, kTwoThirds},
};
constexpr float kMargin = 2;
constexpr float kDesignHeight = 2.5f;
constexpr int64_t kScopeMargin = 50;

const ViewDesign* FindView(const std::string& view) {
  for (const ViewDesign& v : kViews) {
    if (view == v.view) {
      return &v;
    }
  }
  return nullptr;
}

void Place(int control, const PanelRect& r) {
  // A client area under 286 pixels leaves the lower strip no height.
  plat::resizeControl(control, static_cast<int>(r.x), static_cast<int>(r.y), static_cast<int>(r.width),
                      static_cast<int>(std::max<int64_t>(r.height, 0)));
}

} // namespace

WEL_Layout WEL_ComputeLayout(int64_t width, int64_t height, const std::string& view) {
  WEL_Layout out;
  PanelRect& l = LeftPanelRect;
  LayoutZoom = static_cast<float>(width - l.x - l.width - l.x) / 10.0f;
  out.Zoom = LayoutZoom;
  l.height = kWelRibbonHeight;
  out.Ribbon = l;
  const ViewDesign* design = FindView(view);
  const int64_t lowerTop = l.y + l.height + 2;
  const int64_t lowerHeight = height - lowerTop - 2;
  // The canvas: a view outside the seven takes the "Scope+18" width.
  LayoutRect(0, kDesignHeight, design != nullptr ? design->canvasWidth : kTwoThirds, kDesignHeight, LayoutZoom,
             kMargin);
  out.Canvas = {2, lowerTop, GadgetRect.width + l.width, lowerHeight};
  for (int p = 0; p < 3; ++p) {
    LayoutRect(kDefaultDesign.x[p], 0, kDefaultDesign.w[p], kDesignHeight, LayoutZoom, kMargin);
    if (design != nullptr) {
      LayoutRect(design->x[p], 0, design->w[p], kDesignHeight, LayoutZoom, kMargin);
    }
    out.Panels[p] = {GadgetRect.x, GadgetRect.y, GadgetRect.width, l.height};
  }
  LayoutRect(kTwoThirds, 5, kThird, kDesignHeight, LayoutZoom, kMargin);
  out.Panels[3] = {GadgetRect.x, lowerTop, GadgetRect.width, lowerHeight};
  return out;
}

int WEL_LayoutView() {
  const int64_t width = plat::windowWidth(kMainWindow);
  const int64_t height = plat::windowHeight(kMainWindow) - plat::menuBarHeight(kMainWindow);
  const WEL_Layout layout = WEL_ComputeLayout(width, height, WEL_DisplayView);
  if (plat::isControl(kWelRibbon)) {
    plat::resizeControl(kWelRibbon, 0, 0, 1, 1);
    Place(kWelRibbon, layout.Ribbon);
  }
  plat::createImage(kWelBlankImage, 1, 1, 24, 0);
  if (plat::isControl(kWelScopeCanvas)) {
    plat::setControlImage(kWelScopeCanvas, kWelBlankImage);
    Place(kWelScopeCanvas, layout.Canvas);
    std::lock_guard<std::recursive_mutex> lock(ScopeFrameMutex());
    ScopeFrame.Width = layout.Canvas.width;
    ScopeFrame.Height = layout.Canvas.height;
    ScopeFrame.Margin = kScopeMargin;
    ScopeBackgroundDirty = 1; // before the lock goes: no picture pairs the new size with the old background
  }
  for (int p = 0; p < kWelPanelCount; ++p) {
    if (plat::isControl(kWelPanels[p])) {
      Place(kWelPanels[p], layout.Panels[p]);
    }
  }
  return 0;
}
