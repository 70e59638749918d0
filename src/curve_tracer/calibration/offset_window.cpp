// Window 1567, "Calibrate Small Current Offset and Parasitic Resistance":
// the constant offset current and the leakage measured with no part
// connected, which the reading conversion subtracts from every collector
// current.  Every edit takes effect at once; Save keeps the values for
// later runs.
#include "app/app.h"
#include "app/child_window.h"
#include "app/messages/messages.h"
#include "app/resources/numbers.h"
#include "app/settings/settings.h"
#include "app/settings/settings_keys.h"
#include "curve_tracer/calibration/drx_cal.h"
#include "platform/platform.h"

// Ids of the window's controls, filled by DRX_OpenOffsetWindow and compared with the event's
// control id in DRX_OffsetWindowEvent. K below is only a shorter name for this same object.
DRX_OffsetControlsType DRX_OffsetControls;

namespace {

constexpr int kHeight = 20;
// The offset and the measured current are kept in amperes but shown in uA: multiply by this on the
// way to a field and divide on the way back.
constexpr double kMicro = 1e6;

DRX_OffsetControlsType& K = DRX_OffsetControls;

int label(int y, const char* text) { return plat::createText(plat::Any, 10, y, 200, kHeight, text, plat::TextRight); }

int field(int y, double shown) {
  return plat::createEdit(plat::Any, 210, y, 100, kHeight, FormatFixed(shown, 3), plat::TextRight);
}

int banner(int y, const char* text) {
  const int n = plat::createText(plat::Any, 10, y, 600, kHeight, text, plat::TextCenter);
  plat::setColor(n, plat::ColorBack, ColourYellow);
  return n;
}

// Text that doesn't parse as a number counts as 0.0, so clearing a field sets its value to zero at
// once.
double fieldValue(int n) { return ParseLeadingNumber(plat::getText(n)).value_or(0.0); }

// One field row: its label, the field, its unit.
int fieldRow(int y, const char* text, double shown, const char* unit) {
  label(y + 3, text);
  const int n = field(y, shown);
  plat::createText(plat::Any, 310, y + 3, 150, kHeight, unit);
  return n;
}

} // namespace

// Leakage as a conductance in amperes per volt. With 180 uA at 100 V it gives 0.0000018 A/V, shown
// as 1.800 uA/V. A zero voltage, as when the field is emptied, yields 0 instead of a division by
// zero.
double DRX_OffsetSlope(double volts, double amps) { return volts == 0.0 ? 0.0 : amps / volts; }

bool DRX_OpenOffsetWindow() {
  // Drops the ids of an earlier opening before new controls are made, so a failed opening doesn't
  // leave old ids behind.
  K = DRX_OffsetControlsType{};
  if (plat::openWindow(kDrxOffsetWindow, 200, 10, 625, 320, "Calibrate Small Current Offset and Parasitic Resistance",
                       plat::WinTitleBar | plat::WinSystemMenu) == 0) {
    return false;
  }
  plat::useWindow(kDrxOffsetWindow);
  plat::activateWindow(kDrxOffsetWindow);
  banner(13, "Disconnect any DUT, use highest Max Voltage and highest Collector Resistance");
  label(38, "[Optional] Load default values -> ");
  K.DefaultValues = plat::createButton(plat::Any, 210, 35, 100, kHeight, "Default Values");
  banner(88, "Use values below to compensate for current offset and parasitic resistances");
  // The fields start from the live globals, not from the defaults, so reopening the window shows
  // the values now in force, to three decimals.
  K.Offset = fieldRow(110, "Offset Current -> ", DRX_SmallCurrentOffset * kMicro, " uA");
  K.Voltage = fieldRow(135, "Measured Voltage -> ", DRX_SlopeOffsetMeasuredVoltage, " V");
  K.Current = fieldRow(160, "Measured Current -> ", DRX_SlopeOffsetMeasuredCurrent * kMicro, " uA");
  K.Slope = fieldRow(
      185, "Calculated Slope -> ",
      DRX_OffsetSlope(DRX_SlopeOffsetMeasuredVoltage, DRX_SlopeOffsetMeasuredCurrent) * kMicro, " uA/V");
  label(238, "Save values to settings file ->");
  K.Save = plat::createButton(plat::Any, 210, 235, 100, kHeight, "Save");
  return true;
}

// Returns true only when the window should end. Edits and button presses are handled here but
// still return false, which keeps the caller's loop running.
bool DRX_OffsetWindowEvent(const plat::Event& ev) {
  // A box of its own (a failed settings write says so in one) keeps it open
  // while the box is up.
  if (ChildWindowEnds(kDrxOffsetWindow, ev)) {
    return true;
  }
  if (ev.kind != plat::EventControl) {
    return false;
  }
  const int c = ev.control;
  // This only fills in the texts; the next test also accepts this button, so the values take
  // effect in the same call without waiting for edit events.
  if (c == K.DefaultValues) {
    plat::setText(K.Offset, "2.00");
    plat::setText(K.Voltage, "100.00");
    plat::setText(K.Current, "180.00");
  }
  // An edit to one field reads all three back. Slope isn't in the list because it is a result:
  // typing there changes no global, and the next recalculation overwrites it.
  if (c == K.Offset || c == K.Voltage || c == K.Current || c == K.DefaultValues) {
    DRX_SmallCurrentOffset = fieldValue(K.Offset) / kMicro;
    DRX_SlopeOffsetMeasuredVoltage = fieldValue(K.Voltage);
    DRX_SlopeOffsetMeasuredCurrent = fieldValue(K.Current) / kMicro;
    const double slope = DRX_OffsetSlope(DRX_SlopeOffsetMeasuredVoltage, DRX_SlopeOffsetMeasuredCurrent);
    plat::setText(K.Slope, FormatFixed(slope * kMicro, 3));
  }
  // Currents are saved in amperes, not uA, hence the ten decimals: 2 uA is 0.000002. The slope
  // isn't saved, since it follows from the voltage and current.
  if (c == K.Save) {
    Settings_Write("settings.txt", "DRX_SmallCurrentOffset", FormatFixedTrimmed(DRX_SmallCurrentOffset, 10));
    Settings_Write("settings.txt", "DRX_SlopeOffsetMeasuredVoltage",
                   FormatFixedTrimmed(DRX_SlopeOffsetMeasuredVoltage, 10));
    Settings_Write("settings.txt", "DRX_SlopeOffsetMeasuredCurrent",
                   FormatFixedTrimmed(DRX_SlopeOffsetMeasuredCurrent, 10));
  }
  return false;
}

// The delay comes first, while the window still exists; afterwards window 1 becomes the current
// one again for later control calls.
void DRX_CloseOffsetWindow() {
  plat::delayKeepingEvents(kDrxOffsetCloseMs);
  plat::closeWindow(kDrxOffsetWindow);
  plat::useWindow(1);
}

// Runs the window until DRX_OffsetWindowEvent returns true, blocking the caller meanwhile. If
// opening fails it returns without DRX_CloseOffsetWindow, as there is nothing to close.
void DRX_OffsetCalWindow() {
  if (!DRX_OpenOffsetWindow()) {
    ShowMessage("Error #xxxx 'Calibrate Offset & Parasitics' window won't start");
    return;
  }
  for (;;) {
    // Nothing here is timed: the loop sleeps until the next event.
    const plat::Event ev = plat::waitEvent(1000);
    // Passes the event kind on to the shared EventCode before the handler runs.
    EventCode = ev.kind;
    if (DRX_OffsetWindowEvent(ev)) {
      break;
    }
  }
  DRX_CloseOffsetWindow();
}
