// The measurement display configuration window (943): one drop-down list
// per display slot (1-18 the readout boxes, 19-26 the texts over the scope)
// with the 27 measurements; a choice is stored, saved and shown at once.
// Also the loop and the closing rule of the family's child windows.
#include "app/app.h"
#include "app/child_window.h"
#include "app/messages/messages.h"
#include "app/resources/numbers.h"
#include "app/settings/settings.h"
#include "power_analyser/application/wel.h"

namespace {

constexpr int kWindow = 943;

// Index = measurement (0 blank).
constexpr const char* kItems[kWelDisplayItems] = {
    "blank",
    "Urms-voltage RMS",
    "Irms-current RMS",
    "P1-active power",
    "S1-apparent power",
    "Q1-reactive power",
    "PF-power factor",
    "Ipk-Peak Current (until reset)",
    "Freq-frequency",
    "WTHD-THD%",
    "Ph-Harmonic Active Power",
    "Pf-Fundamental Active Power",
    "Qf-Fundamental Reactive Power",
    "+Vpk-Peak Positive Voltage (1S)",
    "-Vpk-Peak Negative Voltage (1S)",
    "+Apk-Peak Positive Current (1S)",
    "-Apk-Peak Negative Current (1S)",
    "+Vpk-Peak Positive Voltage (until reset)",
    "-Vpk-Peak Negative Voltage (until reset)",
    "+Apk-Peak Positive Current (until reset)",
    "-Apk-Peak Negative Current (until reset)",
    "VCF-Crest Factor Voltage",
    "ACF-Crest Factor Current",
    "ET-Elapsed Time",
    "Whr-Watt hours",
    "VAhr-VA hours",
    "VArhr-VAr hours",
};

// Slot s at [s]: where its list sits and which item carries " (default)".
struct SlotList {
  int x, y, marked;
};
constexpr SlotList kSlots[kWelDisplaySlotCount + 1] = {
    {0, 0, 0},
    {85, 60, 1},    {85, 85, 2},    {85, 110, 3},   {85, 135, 4},   // 1-4
    {385, 60, 5},   {385, 85, 6},   {385, 110, 7},  {385, 135, 8},  // 5-8
    {685, 60, 10},  {685, 85, 11},  {685, 110, 12}, {685, 135, 21}, // 9-12
    {685, 185, 13}, {685, 210, 13}, {685, 235, 13}, {685, 260, 13}, // 13-16
    {685, 285, 13}, {685, 310, 13},                                 // 17-18
    {85, 185, 1},   {85, 210, 2},   {85, 235, 3},   {85, 260, 4},   // 19-22
    {85, 310, 5},   {85, 335, 6},   {85, 360, 7},   {85, 385, 8},   // 23-26
};

// Nothing in the child windows is timed: their loops sleep until the next
// event (work the communication thread posts runs while they wait).
constexpr int kLoopWaitMs = 250;

std::string keyOf(int slot) { return std::string("WEL_Display") + (slot < 10 ? "0" : "") + FormatInteger(slot); }

} // namespace

int WEL_DisplayConfigList(int slot) { return kWelDisplayConfigFirstList + slot - 1; }

std::string WEL_DisplayConfigItemText(int slot, int item) {
  std::string text = kItems[item];
  if (item == kSlots[slot].marked) {
    text += " (default)";
  }
  return text;
}

bool WEL_OpenDisplayConfigWindow() {
  const int x = plat::windowX(kMainWindow) + 50;
  const int y = plat::windowY(kMainWindow) + 50;
  if (plat::openWindow(kWindow, x, y, 1050, 475, "Measurement Display Configuration",
                       plat::WinTitleBar | plat::WinSystemMenu | plat::WinMinimize | plat::WinMaximize) == 0) {
    ShowMessage("Error #0039 WEL Averager window won't start");
    return false;
  }
  plat::useWindow(kWindow);
  plat::activateWindow(kWindow);
  for (int s = 1; s <= kWelDisplaySlotCount; ++s) {
    const int list = WEL_DisplayConfigList(s);
    plat::createCombo(list, kSlots[s].x, kSlots[s].y, 280, 20);
    for (int item = 0; item < kWelDisplayItems; ++item) {
      plat::addItem(list, item, WEL_DisplayConfigItemText(s, item));
    }
  }
  // A stored value outside 0..26 selects nothing.
  for (int s = 1; s <= kWelDisplaySlotCount; ++s) {
    const int64_t v = *WEL_DisplaySetting(s);
    plat::setState(WEL_DisplayConfigList(s), v >= 0 && v < kWelDisplayItems ? static_cast<int>(v) : -1);
  }
  return true;
}

bool WEL_DisplayConfigEvent(const plat::Event& ev) {
  EventCode = ev.kind;
  if (ev.kind == plat::EventControl) {
    bool stored = false;
    for (int s = 1; s <= kWelDisplaySlotCount; ++s) {
      if (ev.control != WEL_DisplayConfigList(s)) {
        continue;
      }
      // A list opened with nothing selected has no position to store: the
      // slot keeps its value rather than take one no measurement has.
      const int v = plat::getState(ev.control);
      if (v >= 0 && v < kWelDisplayItems) {
        *WEL_DisplaySetting(s) = v;
        Settings_Write("settings.txt", keyOf(s), FormatInteger(v));
        stored = true;
      }
    }
    WEL_UpdateMenuState();
    // Raised once the slot map the refresh reads holds the new choice, so
    // that the full rewrite it asks for shows it.
    if (stored) {
      WEL_ReadoutsDirty = 1;
    }
  }
  return ChildWindowEnds(kWindow, ev);
}

void WEL_CloseDisplayConfigWindow() {
  plat::closeWindow(kWindow);
  plat::useWindow(kMainWindow);
}

void WEL_MeasurementDisplayConfigWindow() {
  if (WEL_OpenDisplayConfigWindow()) {
    WEL_RunChildWindow(WEL_DisplayConfigEvent);
    WEL_CloseDisplayConfigWindow();
  }
}

void WEL_RunChildWindow(bool (*handleEvent)(const plat::Event& ev)) {
  while (!handleEvent(plat::waitEvent(kLoopWaitMs))) {
  }
}
