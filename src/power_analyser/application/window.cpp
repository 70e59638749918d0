// The power analyser's window: window 1 sized from the settings, the menu,
// the control ribbon, the four readout panels with their 18 boxes and the
// scope canvas, then the communication thread.  Built once; the per-pass
// handler lays it out.
#include "power_analyser/application/wel.h"

#include <algorithm>

#include "app/app.h"
#include "app/resources/graphics.h"
#include "app/settings/settings.h"
#include "link/link.h"
#include "platform/clock.h"
#include "platform/platform.h"
#include "platform/thread.h"

namespace {

constexpr int kDefaultWidth = 1402, kDefaultHeight = 722;
constexpr int64_t kMinSide = 100, kMaxSide = 10000;
constexpr int kReadoutFonts[] = {2382, 2383, 2384, 2387, 2386};
constexpr int kFontHeading = 2390, kFontStatus = 2389;
constexpr int kScopeMargin = 50, kScopeStartSide = 105;

int Rgb(int64_t colour) { return static_cast<int>(colour & 0xFFFFFF); }

void Colours(int control, int64_t front, int64_t back) {
  plat::setColor(control, plat::ColorFront, Rgb(front));
  plat::setColor(control, plat::ColorBack, Rgb(back));
}

void Heading(int y, const char* text) {
  const int n = plat::createText(plat::Any, 0, y, kWelRibbonWidth, 23, text, plat::TextCenter);
  Colours(n, ORM_ColourHeaderText, ORM_ColourHeader);
  plat::setFont(n, kFontHeading);
}

// One readout panel: container `panel` with `boxes` boxes of five texts.
void CreateReadoutPanel(int panel, int boxes) {
  plat::useWindow(kMainWindow);
  plat::openContainer(panel, 100, 100, 105, 105);
  plat::setColor(panel, plat::ColorBack, Rgb(ORM_ColourPanel));
  struct Text {
    int role, x, dy, w, h;
    unsigned align;
    int font;
    const char* text;
    bool onWindow; // value, unit and marker sit on the panel-window colour
  };
  // In the order they are made: name, description, value, marker, unit.
  constexpr Text kTexts[] = {
      {kWelBoxName, 10, 0, 90, 50, plat::TextRight, 2382, "--", false},
      {kWelBoxDescription, 10, 30, 90, 50, plat::TextRight, 2383, "--", false},
      {kWelBoxValue, 110, 0, 216, 50, plat::TextRight, 2384, "-.---", true},
      {kWelBoxMarker, 326, 0, 80, 20, plat::TextRight, 2386, "", true},
      {kWelBoxUnit, 326, 20, 80, 30, 0, 2387, "", true},
  };
  for (int k = 0; k < boxes; ++k) {
    const int base = panel + 2 + kWelBoxTexts * k;
    const int top = 15 + 66 * k;
    for (const Text& t : kTexts) {
      const int n = base + t.role;
      plat::createText(n, t.x, top + t.dy, t.w, t.h, t.text, t.align);
      Colours(n, ORM_ColourPanelText, t.onWindow ? ORM_ColourPanelWindow : ORM_ColourPanel);
      plat::setFont(n, t.font);
    }
  }
  plat::closeContainer();
}

} // namespace

void WEL_WindowSizeFromSettings() {
  MainWindowWidth = std::clamp<int64_t>(MainWindowWidth == 0 ? kDefaultWidth : MainWindowWidth, kMinSide, kMaxSide);
  MainWindowHeight =
      std::clamp<int64_t>(MainWindowHeight == 0 ? kDefaultHeight : MainWindowHeight, kMinSide, kMaxSide);
}

int WEL_CreateRibbon() {
  LoadTableFont(kFontStatus);
  LoadTableFont(kFontHeading);
  LeftPanelRect = {2, 2, kWelRibbonWidth, 100};
  plat::useWindow(kMainWindow);
  plat::openContainer(kWelRibbon, static_cast<int>(LeftPanelRect.x), static_cast<int>(LeftPanelRect.y),
                      static_cast<int>(LeftPanelRect.width), static_cast<int>(LeftPanelRect.height));
  plat::setColor(kWelRibbon, plat::ColorBack, Rgb(ORM_ColourPanel));
  // Rows 26 apart: headings on rows 0, 3 and 6, the status text on row 2,
  // the buttons 3 pixels above rows 1, 4, 7 and 8; every control 23 high.
  Heading(0, "Instrument Status");
  // The connect image raises a control event of its own (the handler's
  // control step toggles the link); the other buttons answer the hit test.
  plat::createImageControl(kWelLinkImage, 0, 23, 70, 23, kWelImageNoConnect, plat::ImageClicks);
  plat::createText(kWelLinkText, 2, 52, 140, 23, "--", plat::TextCenter);
  Colours(kWelLinkText, ORM_ColourPanelText, ORM_ColourPanel);
  plat::setFont(kWelLinkText, kFontStatus);
  Heading(78, "Current Range");
  plat::createImageControl(kWelRange4A, 0, 101, 70, 23, kWelImage4AGreen);
  plat::createImageControl(kWelRange20A, 73, 101, 70, 23, kWelImage20AGrey);
  Heading(156, "Capture Controls");
  plat::createImageControl(kWelFreezeButton, 0, 179, 140, 23, kWelImageFreeze);
  plat::createImageControl(kWelSaveImageButton, 0, 205, 140, 23, kWelImageSaveGrey);
  plat::closeContainer();
  return 0;
}

int WEL_CreateReadoutPanel1() {
  CreateReadoutPanel(kWelPanels[0], kWelPanelSlots[0]);
  return 0;
}
int WEL_CreateReadoutPanel2() {
  CreateReadoutPanel(kWelPanels[1], kWelPanelSlots[1]);
  return 0;
}
int WEL_CreateReadoutPanel3() {
  CreateReadoutPanel(kWelPanels[2], kWelPanelSlots[2]);
  return 0;
}
int WEL_CreateReadoutPanel4() {
  CreateReadoutPanel(kWelPanels[3], kWelPanelSlots[3]);
  return 0;
}

int WEL_InitScopeImage() {
  {
    std::lock_guard<std::recursive_mutex> lock(ScopeFrameMutex());
    ScopeFrame.Margin = kScopeMargin;
    ScopeFrame.Width = kScopeStartSide;
    ScopeFrame.Height = kScopeStartSide;
    ScopeBackgroundDirty = 1;
  }
  WEL_PublishScopeSettings();
  WEL_DrawScopeLabels();
  plat::useWindow(kMainWindow);
  plat::createImageControl(kWelScopeCanvas, 100, 100, kScopeStartSide, kScopeStartSide, kScopeBackgroundImage);
  return 0;
}

int WEL_InitWindow() {
  Settings_Load();
  WEL_WindowSizeFromSettings();
  plat::resizeWindow(kMainWindow, static_cast<int>(MainWindowWidth), static_cast<int>(MainWindowHeight));
  for (int font : kReadoutFonts) {
    LoadTableFont(font);
  }
  WEL_ScopeAmpsFullScale = 100000.0f;
  WEL_ScopeVoltsFullScale = 1000.0f;
  LoadGraphics();
  WEL_CreateMenu();
  WEL_CreateRibbon();
  WEL_CreateReadoutPanel1();
  WEL_CreateReadoutPanel2();
  WEL_CreateReadoutPanel3();
  WEL_CreateReadoutPanel4();
  WEL_InitScopeImage();
  WEL_UpdateMenuState();
  WEL_DrawScopeLabels();
  plat::setWindowColor(kMainWindow, Rgb(ORM_ColourBackground));
  CommThreadQuit = 0;
  CommThreadHandle = plat::startThread(WEL_CommThread);
  WEL_EtStart = plat::secondsNow();
  // The first pass (layout, readouts, scope) comes at once, not after the
  // main loop's idle wait.
  RequestPassAt(plat::msNow());
  return 0;
}
