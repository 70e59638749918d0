// The picoammeter's menu bar (menu 30 of window 1) and its handler, and the
// per-range correct zero.
#include "picoammeter/meter/jot.h"
#include "picoammeter/meter/window.h"

#include <cmath>

#include "app/app.h"
#include "app/instrument.h"
#include "app/messages/messages.h"
#include "app/resources/text.h"
#include "app/settings/settings.h"
#include "link/link.h"
#include "picoammeter/calibration/calibration.h"
#include "platform/platform.h"

// Builds the picoammeter's menu bar and carries out whichever item is chosen from it. Item numbers
// tie the two halves together: JOT_CreateMenu attaches a number to each label, and JOT_MenuAction
// looks that number up, first in the value tables and then in a switch. Many actions only change a
// global, which takes effect when JOT_WriteRegisters next sends the registers or the next frame is
// converted. The correct-zero offsets, the graticule mode and the update check are also written to
// settings.txt on the spot.
std::string JOT_GraticuleState = "On";
int JOT_ShowMinMax = 1;
int JOT_ShowResistance = 1;

namespace {

// Items that set a value from a list: item -> value.
struct ItemValue {
  int item;
  int value;
};
// JOT_WriteRegisters derives both the sample period and the resolution from this one value, so a
// single item changes the two together.
constexpr ItemValue kRateItems[] = {{1823, 2}, {1824, 10}};
// Number of frames averaged. A smaller choice takes hold at the next frame (64 to 4 averages 4 at
// once), while a larger one fills up by one frame at a time (4 to 64 averages 5, then 6, and so
// on).
constexpr ItemValue kAveragerItems[] = {{1825, 1},  {1826, 2},  {1827, 4},  {1828, 8},  {1829, 10},
                                        {1830, 16}, {1831, 20}, {1832, 32}, {1833, 40}, {1834, 64}};
// Allowed deviation, in last displayed digits, of a readout from the mean of itself and the two
// before it. With 5, the digits 100, 100, 109 have mean 103 and deviation 6, which is unstable. 0
// switches the marker off. 1835 is missing from the run because it is Short Input.
constexpr ItemValue kMarkerItems[] = {{1836, 0},  {1838, 1},  {1839, 2},  {1840, 3},  {1841, 5},
                                      {1842, 10}, {1843, 20}, {1844, 30}, {1845, 50}, {1846, 100}};
constexpr ItemValue kDecimalItems[] = {{1847, 0}, {1848, 1}, {1849, 2}, {1850, 3}, {1851, 4}};

// Leaves value untouched when the item is not in the table, so the caller may try one table after
// another with the same variable.
template <size_t N>
bool lookup(const ItemValue (&table)[N], int item, int& value) {
  for (const ItemValue& entry : table) {
    if (entry.item == item) {
      value = entry.value;
      return true;
    }
  }
  return false;
}

// Labels pair with table entries by position, so both must stay in the same order. The shared N
// makes a missing or extra label a compile error, but swapped labels would compile and set the
// wrong values.
template <size_t N>
void subMenu(const char* text, const ItemValue (&table)[N], const char* const (&labels)[N]) {
  plat::openSubMenu(text);
  for (size_t i = 0; i < N; ++i) {
    plat::menuItem(table[i].item, labels[i]);
  }
  plat::closeSubMenu();
}

// 0 becomes 1 and anything else 0, or 1 becomes 0 and anything else 1.
int toggleFromZero(int v) { return v == 0 ? 1 : 0; }
int toggleFromOne(int v) { return v == 1 ? 0 : 1; }

// Gives nullptr outside 1 to 8, which the callers use as their test for a range that can be
// zeroed. Range 3 gives offsets[2], the address of JOT_Cal_Range3_Zero.
double* zeroOffset(int range) {
  static double* const offsets[8] = {&JOT_Cal_Range1_Zero, &JOT_Cal_Range2_Zero, &JOT_Cal_Range3_Zero,
                                     &JOT_Cal_Range4_Zero, &JOT_Cal_Range5_Zero, &JOT_Cal_Range6_Zero,
                                     &JOT_Cal_Range7_Zero, &JOT_Cal_Range8_Zero};
  return range >= 1 && range <= 8 ? offsets[range - 1] : nullptr;
}

// The key is spelled like the variable: range 3 gives "JOT_Cal_Range3_Zero".
std::string zeroKey(int range) { return "JOT_Cal_Range" + FormatInteger(range) + "_Zero"; }

// The range must be 1 to 8, because the pointer is used without a test; both callers check it
// first.
void writeZero(int range, double value) {
  *zeroOffset(range) = value;
  // Offsets are in amperes, so few decimals would round them away: 1 pA is 0.000000000001.
  // Eighteen decimals keep steps down to 1e-18 A.
  Settings_Write("settings.txt", zeroKey(range), FormatFixed(value, 18));
}

void performCorrectZero() {
  // The range is read once, so the prompt, the offset and the settings key all refer to the same
  // one.
  const int n = JOT_Range;
  if (zeroOffset(n) == nullptr) {
    return;
  }
  const std::string r = JOT_RangeTable[n].Name;
  if (plat::messageBox("Setting " + r + " range correct zero",
                       "Click YES to set " + r + " range correct zero, or NO to exit.",
                       plat::MsgYesNo | plat::MsgIconInfo) != plat::ResultYes) {
    return;
  }
  // An overloaded reading is no offset, and a damaged value never becomes one.
  if (!JOT_OverloadText.empty() || !std::isfinite(JOT_Current)) {
    ShowMessage("Warning #xxxx Correct zero not set: the input is overloaded");
    return;
  }
  // JOT_Current already has the range's previous offset subtracted: adding it
  // back measures the whole offset, so a repeated correct zero keeps the
  // reading at zero instead of replacing the offset by the small residual.
  writeZero(n, *zeroOffset(n) + JOT_Current);
}

void cancelCorrectZero() {
  const int n = JOT_Range;
  if (zeroOffset(n) == nullptr) {
    return;
  }
  const std::string r = JOT_RangeTable[n].Name;
  if (plat::messageBox("Cancelling " + r + " range zero",
                       "Click YES to cancel zero " + r + " range, or NO to exit.",
                       plat::MsgYesNo | plat::MsgIconInfo) == plat::ResultYes) {
    // Cancelling stores an offset of zero instead of removing the key. JOT_UpdateReadouts
    // subtracts the new value from the next frame it handles.
    writeZero(n, 0.0);
  }
}

void setGraticule(const char* state) {
  JOT_GraticuleState = state;
  Settings_Write("settings.txt", "JOT_Scope1GraticuleMode", state);
}

} // namespace

int JOT_CreateMenu() {
  // Must come first, since the titles and items below are added to this bar. A failure is reported
  // by message alone: the return value is 0 in both cases.
  if (plat::createMenuBar(kMainMenu, kMainWindow) == 0) {
    ShowMessage("Error #xxxx cannot create menu");
    return 0;
  }
  plat::menuTitle("File");
  plat::menuItem(27, "Save");
  plat::menuItem(28, "Save As");

  plat::menuTitle("Instrument");
  plat::menuItem(225, "Connect");
  plat::menuItem(226, "Disconnect");
  plat::menuSeparator();
  plat::menuItem(229, "Select COM Port");
  plat::menuSeparator();
  BuildInstrumentSubMenu(true);

  plat::menuTitle("Sampling");
  subMenu("Sample Rate / Resolution", kRateItems, {"2Hz (18 bit)", "10Hz (16 bit)"});
  subMenu("Rolling Averager", kAveragerItems,
          {"1x", "2x", "4x", "8x", "10x", "16x", "20x", "32x", "40x", "64x"});
  plat::menuSeparator();
  plat::menuItem(1835, "Short Input (10MR)");

  plat::menuTitle("Scope");
  // Each submenu has to be closed before the next plain item, or that item would land inside it.
  plat::openSubMenu("Graticule");
  plat::menuItem(1820, "On (default)");
  plat::menuItem(1821, "Off");
  plat::closeSubMenu();

  plat::menuTitle("Display");
  subMenu("Stable Current Marker", kMarkerItems,
          {"Off", "+/- 1", "+/- 2", "+/- 3", "+/- 5 (default)", "+/- 10", "+/- 20", "+/- 30", "+/- 50",
           "+/- 100"});
  subMenu("Display Decimal Places", kDecimalItems, {"0", "1", "2", "3 (default)", "4"});
  plat::menuSeparator();
  plat::menuItem(1852, "Link Min/Max Resets");
  plat::menuItem(1853, "Show Min/Max Display");
  plat::menuItem(1854, "Show Resistance Display");
  plat::menuSeparator();
  plat::menuItem(1855, "Display Colours");

  plat::menuTitle("Utilities");
  plat::openSubMenu("Correct Zero (per range)");
  plat::menuItem(1860, "Cancel Correct Zero");
  plat::menuItem(1859, "Perform Correct Zero");
  plat::closeSubMenu();
  plat::openSubMenu("Calibrate");
  plat::menuItem(1861, "Calibrate DAC/ADC");
  plat::closeSubMenu();
  plat::menuSeparator();
  plat::menuItem(1858, "Status LED");
  plat::menuSeparator();
  plat::menuItem(228, "Daily Update Check");
  plat::menuSeparator();
  plat::openSubMenu("Development Only");
  plat::menuItem(1862, "+/-10nA sawtooth (0.1Hz)");
  plat::closeSubMenu();

  plat::menuTitle("Help");
  plat::menuItem(146, "About");
  plat::openSubMenu("Support");
  plat::menuItem(149, "Support Info");
  plat::closeSubMenu();
  return 0;
}

// The action of one menu item (the handler's table).
int JOT_MenuAction(int item) {
  int value = 0;
  // The tables share no item number, so at most one branch applies. The switch below still runs
  // afterwards, and table items reach its default because none of them has a case there.
  if (lookup(kRateItems, item, value)) {
    JOT_SampleRate = value; // the handler's resend sends it in this pass
  } else if (lookup(kAveragerItems, item, value)) {
    JOT_Averager = value;
  } else if (lookup(kMarkerItems, item, value)) {
    JOT_StableMarker = value;
    JOT_RibbonDirty = 1;
  } else if (lookup(kDecimalItems, item, value)) {
    JOT_DecimalPlaces = value;
    JOT_RibbonDirty = 1;
  }
  switch (item) {
  case 27:
    // A name is asked for only while none is set, whereas Save As asks each time.
    if (JOT_RecordFileName.empty()) {
      JOT_SaveRecordingAs();
    }
    JOT_SaveRecording();
    break;
  case 28:
    JOT_SaveRecordingAs();
    JOT_SaveRecording();
    break;
  // On a running link this only refreshes the receive time. Otherwise it opens the port, sends the
  // registers and holds the caller for 100 ms.
  case 225: JOT_StartConnection(); break;
  // Sends the LED-off state and waits 250 ms before closing the port, so the menu action blocks
  // for that long. Without a running link it only shows an error.
  case 226: JOT_StopConnection(); break;
  case 229: JOT_ComPortWindow(); break;
  case 1835:
    // JOT_WriteRegisters sets the short-input register only for the value 1, so the change reaches
    // the instrument with the next register write.
    JOT_ShortInput = toggleFromZero(JOT_ShortInput);
    JOT_RibbonDirty = 1;
    break;
  case 1820:
    setGraticule("On");
    JOT_RibbonDirty = 1;
    break;
  case 1821:
    setGraticule("Off");
    JOT_RibbonDirty = 1;
    break;
  case 1852:
    JOT_MinMaxLinked = toggleFromOne(JOT_MinMaxLinked);
    JOT_RibbonDirty = 1;
    break;
  case 1853:
    JOT_ShowMinMax = toggleFromOne(JOT_ShowMinMax);
    JOT_RibbonDirty = 1;
    break;
  case 1854:
    JOT_ShowResistance = toggleFromOne(JOT_ShowResistance);
    JOT_RibbonDirty = 1;
    break;
  case 1855: JOT_DisplayColoursWindow(); break;
  case 1859: performCorrectZero(); break;
  case 1860: cancelCorrectZero(); break;
  case 1861: JOT_CalibrationWindow(); break;
  case 1858:
    // The value 0 makes JOT_WriteRegisters set the LED-off bit; any other value leaves the bit
    // clear.
    JOT_StatusLedOption = toggleFromOne(JOT_StatusLedOption);
    JOT_RibbonDirty = 1;
    break;
  case 228:
    CheckWebsiteForUpdate = CheckWebsiteForUpdate == 0 ? 1 : 0;
    Settings_WriteInteger("settings.txt", "CheckWebsiteForUpdate", CheckWebsiteForUpdate);
    JOT_RibbonDirty = 1;
    break;
  case 1862:
    // While this is 1, JOT_ProcessSample replaces the averaged current with a ramp from -10 nA to
    // +10 nA in steps of 0.2 nA, one per frame. That is about 100 frames, or 10 s at 10Hz; at 2Hz
    // it takes five times as long. Overload is still judged from the real ADC value.
    JOT_SawtoothOn = toggleFromOne(JOT_SawtoothOn);
    JOT_RibbonDirty = 1;
    break;
  case 146:
    plat::messageBox("About",
                     "VELK - Vantorix Instrument Control, for the maker's USB bench instruments.",
                     plat::MsgOk | plat::MsgIconInfo);
    break;
  case 149:
    plat::messageBox("Support",
                     "For support, contact the instrument's maker through its web site, quoting the "
                     "model and the VELK version.",
                     plat::MsgOk | plat::MsgIconInfo);
    break;
  default: break;
  }
  return 0;
}

// Only this wrapper touches the event, so JOT_MenuAction can be run for an item number without a
// menu click.
int JOT_HandleMenu() { return JOT_MenuAction(plat::lastEvent().item); }
