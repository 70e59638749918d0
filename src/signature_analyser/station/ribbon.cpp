// The control ribbon: one table of every control with its place in the
// three ribbon variants, the entries of its lists, and its construction
// inside container 243.  The ribbon does not zoom: its places are pixels.
#include <string>

#include "app/app.h"
#include "app/resources/layout.h"
#include "app/settings/settings_keys.h"
#include "platform/platform.h"
#include "signature_analyser/station/window.h"

namespace {

using K = ORM_RibbonKind;
// Only the Header and StatusText kinds read a table row's font; the other kinds are created
// without one, and their rows carry 0.
constexpr int kHeaderFont = 2390, kLinkTextFont = 2389, kPercentFont = 2388;
// Equal to the width of the header rows. The right column ends at 73 + 70 = 143 and a full-width
// control at 2 + 140 = 142, so both fit; a narrower container would cut them off.
constexpr int kContainerWidth = 144;

} // namespace

// Left column x 2, right column x 73, full width 140, half width 70; rows 26
// apart; the link image 3 above its row, the percentages 2 below theirs.
const ORM_RibbonControl ORM_Ribbon[kOrmRibbonControls] = {
    {238, K::Header, "Instrument Status", 0, 0, 144, 23, {0, 0, 0}, kHeaderFont, ""},
    {246, K::Image, "", 2222, 0, 70, 23, {23, 23, 23}, 0, ""},
    {247, K::StatusText, "--", 0, 2, 140, 23, {52, -1, -1}, kLinkTextFont, ""},
    {1370, K::Header, "Signature Generator", 0, 0, 144, 23, {78, 52, 52}, kHeaderFont, ""},
    {1373, K::Button, "V+", 0, 2, 70, 23, {104, 78, 78}, 0, ""},
    {1374, K::Button, "V-", 0, 73, 70, 23, {104, 78, 78}, 0, ""},
    {1377, K::Button, "Ohm+", 0, 2, 70, 23, {130, 104, 104}, 0, ""},
    {1378, K::Button, "Ohm-", 0, 73, 70, 23, {130, 104, 104}, 0, ""},
    {1381, K::Button, "Freq+", 0, 2, 70, 23, {156, 130, 130}, 0, ""},
    {1382, K::Button, "Freq-", 0, 73, 70, 23, {156, 130, 130}, 0, ""},
    {1371, K::List, "", 0, 2, 140, 23, {182, 156, 156}, 0, ""},
    {1375, K::List, "", 0, 2, 140, 23, {208, 182, 182}, 0, ""},
    {1379, K::List, "", 0, 2, 140, 23, {234, 208, 208}, 0, ""},
    {1394, K::ImageButton, "", 2223, 2, 70, 23, {260, 234, 234}, 0, ""},
    {1395, K::ImageButton, "", 2225, 73, 70, 23, {260, 234, 234}, 0, ""},
    {1398, K::List, "", 0, 2, 140, 23, {286, 260, 260}, 0, ""},
    {1399, K::List, "", 0, 2, 140, 23, {312, 286, 286}, 0, ""},
    {0, K::Header, "DC Generator", 0, 0, 144, 23, {-1, 312, 312}, kHeaderFont, ""},
    {1384, K::List, "", 0, 2, 70, 23, {-1, 338, 338}, 0, ""},
    {1385, K::List, "", 0, 73, 70, 23, {-1, 338, 338}, 0, ""},
    {0, K::Header, "Scanner", 0, 0, 144, 23, {-1, -1, 364}, kHeaderFont, ""},
    {1386, K::List, "", 0, 2, 70, 23, {-1, -1, 390}, 0, ""},
    {1387, K::List, "", 0, 73, 70, 23, {-1, -1, 390}, 0, ""},
    {1357, K::Header, "Test Controls", 0, 0, 144, 23, {338, 364, 416}, kHeaderFont, ""},
    {1407, K::Button, "<", 0, 2, 70, 23, {364, 390, 442}, 0, "Goto previous Pin/record"},
    {1406, K::Button, ">", 0, 73, 70, 23, {364, 390, 442}, 0, "Goto next Pin/record"},
    {1402, K::WrappedToggle, "Freeze Golden", 0, 2, 70, 46, {364, 390, 442}, 0, ""},
    {1403, K::WrappedToggle, " Freeze   DUT ", 0, 73, 70, 46, {364, 390, 442}, 0, ""},
    {1409, K::Button, "<<", 0, 2, 70, 23, {390, 416, 468}, 0, "Goto previous Component"},
    {1408, K::Button, ">>", 0, 73, 70, 23, {390, 416, 468}, 0, "Goto next Component"},
    {1404, K::Button, "First", 0, 2, 70, 23, {416, 442, 494}, 0, "Goto first record"},
    {1405, K::Button, "Last", 0, 73, 70, 23, {416, 442, 494}, 0, "Goto last record"},
    {1388, K::Toggle, "Auto Freeze", 0, 2, 140, 23, {416, 442, 494}, 0, ""},
    {1413, K::CheckBox, "V/R/Hz", 0, 2, 70, 23, {442, 468, 520}, 0,
     "(I) Use V/R/Hz settings from file, (O) Use current V/R/Hz settings"},
    {1419, K::Button, "Reset test", 0, 73, 70, 23, {442, 468, 520}, 0,
     "Clear all GOOD/BAD results ready for new test"},
    {1420, K::StatusText, "0.00%", 0, 2, 70, 23, {470, 496, 548}, kPercentFont, ""},
    {1421, K::StatusText, "0.00%", 0, 73, 70, 23, {470, 496, 548}, kPercentFont, ""},
    {1414, K::Image, "", 2230, 0, 70, 23, {494, 520, 572}, 0, ""},
    {1415, K::Image, "", 2232, 73, 70, 46, {494, 520, 572}, 0, ""},
    {1424, K::Image, "", 2245, 0, 140, 23, {520, 546, 598}, 0, ""},
    {1358, K::Header, "Edit Controls", 0, 0, 144, 23, {546, 572, 624}, kHeaderFont, ""},
    {1412, K::CheckBox, "Edit/Capture signature", 0, 2, 140, 23, {572, 598, 650}, 0,
     "(I) Capture/edit mode, (O) Test board mode"},
    {1423, K::Button, "Edit/Add Records", 0, 2, 140, 23, {598, 624, 676}, 0,
     "Opens the 'Edit/Add Records & Images' window"},
};

namespace {

// Position is meaning here: ORM_RibbonListInitial picks entries 4 and 7 by index, counted from 0,
// so inserting or reordering an entry changes which function each button list starts on.
const char* const kButtonFunctions[] = {
    "No Function",   "Cycle Resistance", "Resistance+", "Resistance-", "Cycle Frequency", "Frequency+",
    "Frequency-",    "Cycle Voltage",    "Voltage+",    "Voltage-",    "GOOD/CAPTURE",    "BAD",
    "+1 test",       "-1 test",          "FREEZE",      "THAW"};

// The steps are uneven (1 V, then 0.25 V around zero) and the two halves differ: 20 entries stand
// above " 0V" and 19 below, as +3.3V has no negative partner. A level therefore cannot be worked
// out from its index by a formula, and " 0V" must stay at index 20 for ORM_RibbonListInitial.
const char* const kDcLevels[] = {
    "+10.00V", " +9.00V", " +8.00V", " +7.00V", " +6.00V", " +5.00V", " +4.00V", " +3.3V",
    " +3.0V",  " +2.75V", " +2.50V", " +2.25V", " +2.00V", " +1.75V", " +1.50V", " +1.25V",
    " +1.00V", " +0.75V", " +0.50V", " +0.25V", " 0V",     " -0.25V", " -0.50V", " -0.75V",
    " -1.00V", " -1.25V", " -1.50V", " -1.75V", " -2.00V", " -2.25V", " -2.50V", " -2.75V",
    " -3.00V", " -4.00V", " -5.00V", " -6.00V", " -7.00V", " -8.00V", " -9.00V", " -10.00V"};

constexpr int kScannerChannels = 40;

// Controls shown in one mode only (every other control shows in all).
constexpr int kAdvancedOnly[] = {1407, 1406, 1409, 1408, 1404, 1405, 1413, 1419,
                                 1414, 1415, 1420, 1421, 1424, 1358, 1412, 1423};
// These share their places with advanced controls, so the two sets must not show together. In the
// first variant 1402 and 1403 cover y 364 to 410, over 1407 and 1406 at 364 and the tops of 1409
// and 1408 at 390; 1388 lies over 1404 and 1405 at 416.
constexpr int kBasicOnly[] = {1402, 1403, 1388};

// Taking the array by reference keeps its length in T, so the range-for works and one template
// serves both lists although their sizes differ.
template <typename T>
bool contains(const T& list, int n) {
  for (int v : list) {
    if (v == n) return true;
  }
  return false;
}

// Keeps the low 24 bits of each stored 64-bit colour, so the narrowing to int cannot overflow and
// higher bits are dropped: 0xFF102030 becomes 0x102030.
void colours(int n, int64_t front, int64_t back) {
  plat::setColor(n, plat::ColorFront, static_cast<int>(front & 0xFFFFFF));
  plat::setColor(n, plat::ColorBack, static_cast<int>(back & 0xFFFFFF));
}

// Makes one control of the table at the y the caller chose for the model and returns its number.
// The steps after creation use that returned number and not n, because n may be plat::Any.
int create(const ORM_RibbonControl& c, int y) {
  // A table number of 0 asks for a free number, as the "DC Generator" and "Scanner" headers do;
  // such a control can be reached later only through the returned number.
  const int n = c.number != 0 ? c.number : plat::Any;
  switch (c.kind) {
    case K::Header: {
      const int made = plat::createText(n, c.x, y, c.width, c.height, c.text, plat::TextCenter);
      colours(made, ORM_ColourHeaderText, ORM_ColourHeader);
      plat::setFont(made, c.font);
      return made;
    }
    case K::StatusText: {
      const int made = plat::createText(n, c.x, y, c.width, c.height, c.text, plat::TextCenter);
      colours(made, ORM_ColourPanelText, ORM_ColourPanel);
      plat::setFont(made, c.font);
      return made;
    }
    case K::Image:
      // The auto-start and result images take their own clicks; the link
      // image is hit-tested like the scopes.
      return plat::createImageControl(n, c.x, y, c.width, c.height, c.image,
                                      c.number == kOrmLinkImage ? 0u : static_cast<unsigned>(plat::ImageClicks));
    case K::ImageButton:
      return plat::createImageButton(n, c.x, y, c.width, c.height, c.image);
    case K::Button:
      return plat::createButton(n, c.x, y, c.width, c.height, c.text);
    case K::Toggle:
      return plat::createButton(n, c.x, y, c.width, c.height, c.text, plat::ButtonToggle);
    case K::WrappedToggle:
      return plat::createButton(n, c.x, y, c.width, c.height, c.text, plat::ButtonToggle | plat::ButtonWrap);
    case K::CheckBox:
      return plat::createCheckBox(n, c.x, y, c.width, c.height, c.text);
    case K::List: {
      const int made = plat::createCombo(n, c.x, y, c.width, c.height);
      // Entries are looked up by the table number, so a List row needs a real number there: with 0
      // it would match no list and stay empty.
      for (const std::string& entry : ORM_RibbonListEntries(c.number, activeinstrument)) {
        plat::addItem(made, -1, entry);
      }
      // The selection follows the filling because it is a position among the entries just added.
      // The voltage, resistance and frequency lists give -1 and get no selection here.
      const int initial = ORM_RibbonListInitial(c.number);
      if (initial >= 0) plat::setState(made, initial);
      return made;
    }
  }
  return 0;
}

} // namespace

// The result indexes the three y values of a table row, so it has to stay within 0..2. Any model
// other than the two named, an empty one included, takes the first layout.
int ORM_RibbonVariant(const std::string& model) {
  if (model == "ORM420") return 1;
  if (model == "ORM460") return 2;
  return 0;
}

// Builds the texts afresh on each call, in the order the list shows them. A number that is not one
// of the ribbon's lists gives an empty vector.
std::vector<std::string> ORM_RibbonListEntries(int list, const std::string& model) {
  std::vector<std::string> out;
  switch (list) {
    case kOrmListVoltage:
      for (const char* v : {"0.2", "0.4", "0.6", "0.8", "1", "2", "3", "4", "5", "10"}) {
        out.push_back(std::string("Voltage: ") + v + "Vpk");
      }
      break;
    case kOrmListResistance:
      // The same position means different resistances on different models: index 1 is 1K in the
      // short list and 5K in the long one. Code that turns a selection into ohms must take the
      // model into account.
      if (ORM_RibbonVariant(model) == 0) {
        for (const char* r : {"10K", "1K", "100"}) out.push_back(std::string("Resistance: ") + r + " ohms");
      } else {
        for (const char* r : {"10K", "5K", "2K", "1K", "500", "200", "100", "50"}) {
          out.push_back(std::string("Resistance: ") + r + " ohms");
        }
      }
      break;
    case kOrmListFrequency:
      for (const char* f : {"10Hz", "20Hz", "50Hz", "100Hz", "200Hz", "500Hz", "1KHz"}) {
        out.push_back(std::string("Frequency: ") + f);
      }
      break;
    case kOrmListButtonA:
    case kOrmListButtonB:
      for (const char* f : kButtonFunctions) {
        out.push_back(std::string(list == kOrmListButtonA ? "A= " : "B= ") + f);
      }
      break;
    case kOrmListDcMode:
      out = {"Off (HiZ)", "Off (0V)", "DC", "Sqr-Hard", "Sqr-Soft", "Pulse"};
      break;
    case kOrmListDcLevel:
      out.assign(std::begin(kDcLevels), std::end(kDcLevels));
      break;
    case kOrmListScanSig:
    case kOrmListScanCom:
      // With "Off" first, the position equals the channel number: index 1 is channel 1 and index
      // 40 the last, 41 entries in all.
      out.push_back("Off");
      for (int n = 1; n <= kScannerChannels; ++n) {
        out.push_back((list == kOrmListScanSig ? "Sig: " : "Com: ") + std::to_string(n));
      }
      break;
    default:
      break;
  }
  return out;
}

// Positions count from 0 in the lists ORM_RibbonListEntries builds, so the two functions must
// change together. -1 means that no entry is to be selected.
int ORM_RibbonListInitial(int list) {
  switch (list) {
    case kOrmListButtonA: return 4;  // "A= Cycle Frequency"
    case kOrmListButtonB: return 7;  // "B= Cycle Voltage"
    case kOrmListDcMode: return 0;
    case kOrmListDcLevel: return 20; // " 0V"
    case kOrmListScanSig:
    case kOrmListScanCom: return 0;
    default: return -1;
  }
}

// A control in neither list gives false here and in ORM_BasicOnly, which means it belongs to both
// modes.
bool ORM_AdvancedOnly(int control) { return contains(kAdvancedOnly, control); }
bool ORM_BasicOnly(int control) { return contains(kBasicOnly, control); }

// LeftPanelRect is filled first because the container takes its place and size from it. The main
// window is made current before the container opens, and the container is closed only after the
// last control, so that every control lands inside it.
int ORM_CreateRibbon() {
  LeftPanelRect = {2, 2, kContainerWidth, 100};
  const int variant = ORM_RibbonVariant(activeinstrument);
  plat::useWindow(kMainWindow);
  plat::openContainer(kOrmRibbon, static_cast<int>(LeftPanelRect.x), static_cast<int>(LeftPanelRect.y),
                      static_cast<int>(LeftPanelRect.width), static_cast<int>(LeftPanelRect.height));
  plat::setColor(kOrmRibbon, plat::ColorBack, static_cast<int>(ORM_ColourPanel & 0xFFFFFF));
  for (const ORM_RibbonControl& c : ORM_Ribbon) {
    // A negative y marks a control that the model does not have, and it is never created: 247
    // exists only in the first variant, the scanner lists only in the third.
    if (c.y[variant] < 0) continue;
    const int made = create(c, c.y[variant]);
    if (c.toolTip[0] != '\0') plat::setToolTip(made, c.toolTip);
  }
  // Has to follow the loop, since a control can take a state only once it exists.
  plat::setState(kOrmUsePlanSettings, 1);
  plat::closeContainer();
  // The same image numbers that the table gives controls 1394 and 1395, so the record of what is
  // shown starts in step with the screen; change both places together.
  ORM_ButtonAImage = 2223;
  ORM_ButtonBImage = 2225;
  return 0;
}
