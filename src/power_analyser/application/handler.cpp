// The power analyser's share of every main-loop pass: restart a link whose
// stream stopped, the status text, menu and control events, the readout
// view, re-layout with the window geometry saved, clicks (resets, current
// range, freeze, screenshot), the acquisition settings saved and sent, the
// freeze image, the screenshot and the link indicator.
#include "power_analyser/application/wel.h"

#include "app/app.h"
#include "app/instrument.h"
#include "app/messages/messages.h"
#include "app/settings/settings.h"
#include "link/link.h"
#include "platform/platform.h"
#include "platform/thread.h"

int WEL_AcquisitionDirty = 1;
int WEL_SaveImageRequest = 0;

namespace {

constexpr int kReconnectSettleMs = 100;

// Which readout panels and whether the canvas each view shows.
struct ViewVisibility {
  const char* view;
  bool panels[kWelPanelCount];
  bool canvas;
};
constexpr ViewVisibility kViewVisibility[] = {
    {"4", {true, false, false, false}, false},       {"8", {true, true, false, false}, false},
    {"12", {true, true, true, false}, false},        {"Scope+4", {true, false, false, false}, true},
    {"Scope+8", {true, true, false, false}, true},   {"Scope+12", {true, true, true, false}, true},
    {"Scope+18", {true, true, true, true}, true},
};

// The measurements a click on their readout box resets.
constexpr int kResettable[] = {7, 17, 18, 19, 20, 23, 24, 25, 26};

// The five acquisition settings with their keys and the copies last saved.
struct AcquisitionKey {
  const char* key;
  std::string* value;
};
const AcquisitionKey kAcquisitionKeys[] = {
    {"WEL_Scope1CurrentRange", &WEL_Scope1CurrentRange},
    {"WEL_Scope1UpdateRate", &WEL_Scope1UpdateRate},
    {"WEL_Scope1FundamentalFreq", &WEL_Scope1FundamentalFreq},
    {"WEL_Scope1DCFilter", &WEL_Scope1DCFilter},
    {"WEL_Scope1IIRFilter", &WEL_Scope1IIRFilter},
};
constexpr int kAcquisitionKeyCount = 5;

struct UpdateRate {
  const char* text;
  float seconds;
};
constexpr UpdateRate kUpdateRates[] = {{"0.1s", 0.1f}, {"0.2s", 0.2f}, {"0.5s", 0.5f}, {"1s", 1.0f}, {"2s", 2.0f}};

// The handler's state between passes.
int g_shownLink = 10000;
std::string g_appliedView = "xxxx";
std::string g_savedAcquisition[kAcquisitionKeyCount];
int g_shownFreeze = 0;

void ShowStatusText() {
  const int link = LinkRunning.load();
  if (link == g_shownLink) {
    return;
  }
  g_shownLink = link;
  if (plat::isControl(kWelLinkText)) {
    plat::setText(kWelLinkText, link == 1 ? "" : "USB disconnected");
  }
}

void ApplyView() {
  if (WEL_DisplayView == g_appliedView) {
    return;
  }
  g_appliedView = WEL_DisplayView;
  for (const ViewVisibility& v : kViewVisibility) {
    if (WEL_DisplayView != v.view) {
      continue;
    }
    for (int p = 0; p < kWelPanelCount; ++p) {
      plat::hideControl(kWelPanels[p], !v.panels[p]);
    }
    plat::hideControl(kWelScopeCanvas, !v.canvas);
  }
  GeometryChanged = 1;
}

void Relayout() {
  if (!LayoutDue()) {
    return;
  }
  WEL_LayoutView();
  MainWindowX = plat::windowX(kMainWindow);
  MainWindowY = plat::windowY(kMainWindow);
  MainWindowWidth = plat::windowWidth(kMainWindow);
  MainWindowHeight = plat::windowHeight(kMainWindow);
  Settings_WriteInteger("settings.txt", "MainWindowX", MainWindowX);
  Settings_WriteInteger("settings.txt", "MainWindowY", MainWindowY);
  Settings_WriteInteger("settings.txt", "MainWindowWidth", MainWindowWidth);
  Settings_WriteInteger("settings.txt", "MainWindowHeight", MainWindowHeight);
  ScopeBackgroundDirty = 1;
}

void HandleClick() {
  RightClickPending = 0; // nothing in this window answers a right click
  if (LeftClickPending != 1) {
    return;
  }
  LeftClickPending = 0;
  const int hit = WEL_HitTest(MouseX(), MouseY());
  if (hit == 0) {
    return;
  }
  for (int m : kResettable) {
    if (hit == WEL_MeasurementSlot[m]) {
      WEL_ResetRequests[m] = 1;
    }
  }
  switch (hit) {
  case kWelRange4A: WEL_Scope1CurrentRange = "4Arms"; break;
  case kWelRange20A: WEL_Scope1CurrentRange = "20Arms"; break;
  case kWelFreezeButton: WEL_Frozen = WEL_Frozen.load() == 0 ? 1 : 0; break;
  case kWelSaveImageButton: WEL_SaveImageRequest = 1; break;
  default: break;
  }
}

void ApplyAcquisitionSettings() {
  for (int k = 0; k < kAcquisitionKeyCount; ++k) {
    const std::string& value = *kAcquisitionKeys[k].value;
    if (value == g_savedAcquisition[k]) {
      continue;
    }
    g_savedAcquisition[k] = value;
    Settings_Write("settings.txt", kAcquisitionKeys[k].key, value);
    if (kAcquisitionKeys[k].value == &WEL_Scope1UpdateRate) {
      for (const UpdateRate& r : kUpdateRates) {
        if (value == r.text) {
          WEL_UpdatePeriod = r.seconds;
        }
      }
    }
    WEL_AcquisitionDirty = 1;
  }
  if (WEL_AcquisitionDirty == 1 && LinkRunning.load() == 1) {
    WEL_AcquisitionDirty = 0;
    WEL_ApplyCurrentRange();
    WEL_UpdateMenuState();
    WEL_WriteAcquisitionRegisters();
  }
}

void ShowFreeze() {
  if (LinkRunning.load() == 0) {
    WEL_Frozen = 0;
  }
  const int frozen = WEL_Frozen.load();
  if (frozen == g_shownFreeze) {
    return;
  }
  g_shownFreeze = frozen;
  if (plat::isControl(kWelFreezeButton)) {
    plat::setControlImage(kWelFreezeButton, frozen == 1 ? kWelImageUnfreeze : kWelImageFreeze);
  }
}

} // namespace

void WEL_Reconnect() {
  // Boxes raised by the stop or the start are shown after the thread runs
  // again (the hold ends after the resume below), never while it is held.
  MessageBoxHold boxesAfterResume;
  const int thread = CommThreadHandle.load();
  if (thread != 0) {
    plat::suspendThread(thread);
  }
  WEL_StopConnection();
  plat::delayKeepingEvents(kReconnectSettleMs);
  WEL_StartConnection();
  plat::delayKeepingEvents(kReconnectSettleMs);
  WEL_NoDataFlag = 0;
  if (thread != 0) {
    plat::resumeThread(thread);
  }
  // The held boxes ("No USB" when the instrument has gone) are shown when
  // this returns: the status text and the badge say first what they tell.
  ShowStatusText();
  Link_UpdateIndicator();
}

int WEL_HandleEvent() {
  if (WEL_NoDataFlag.load() > 0 && LinkRunning.load() == 1) {
    WEL_Reconnect();
  }
  ShowStatusText();
  if (EventCode == plat::EventMenu) {
    WEL_HandleMenu();
    ChangeInstrument();
  }
  if (EventCode == plat::EventControl) {
    WEL_HandleGadget(plat::lastEvent().control);
  }
  ApplyView();
  Relayout();
  HandleClick();
  ApplyAcquisitionSettings();
  ShowFreeze();
  WEL_SaveScreenshotStep();
  Link_UpdateIndicator();
  return 0;
}

void WEL_ResetWindowStateForTest() {
  g_shownLink = 10000;
  g_appliedView = "xxxx";
  for (std::string& s : g_savedAcquisition) {
    s.clear();
  }
  g_shownFreeze = 0;
  WEL_AcquisitionDirty = 1;
  WEL_SaveImageRequest = 0;
  WEL_ResetScreenshotForTest();
  for (int64_t& s : WEL_MeasurementSlot) {
    s = 0;
  }
}
