// The power analyser's menu bar: one table of lines (titles, sub-menus,
// items, separators) makes the menu; the items that choose a setting carry
// their group and value, which the menu handler stores and the check marks
// follow (menu_state.cpp).
#include "power_analyser/application/wel.h"

#include "app/about.h"
#include "app/app.h"
#include "app/instrument.h"
#include "app/messages/messages.h"
#include "app/resources/numbers.h"
#include "app/settings/settings.h"
#include "link/link.h"
#include "platform/platform.h"

namespace {

// What choosing a value of a group does after storing it.
enum class After {
  View,        // save, resize window 1, menu state (the handler lays out)
  ScopeLabels, // save, menu state, scale labels and background
  Save,        // save, menu state
  // Storing is enough because WEL_HandleEvent goes on, in the same pass, to
  // ApplyAcquisitionSettings, which compares each of these settings with the copy it last saved.
  Acquisition, // nothing more: the handler saves and sends it
};
// Exactly one of text and integer is set in a row. GroupValue and Choose test text first and
// otherwise dereference integer unchecked, so a row with both null would crash.
struct Group {
  const char* key;
  std::string* text;
  int64_t* integer;
  After after;
};
// Indexed by the kWelGroup constants that the menu lines carry, so the rows must stay in the order
// of those constants: a swapped row would store a choice in another setting. The key is the name
// in settings.txt; for After::Acquisition rows it goes unused here, as the handler saves from its
// own key table.
const Group kGroups[kWelGroupCount] = {
    {"WEL_DisplayView", &WEL_DisplayView, nullptr, After::View},
    {"WEL_Scope1VerticalGainVolts", &WEL_Scope1VerticalGainVolts, nullptr, After::ScopeLabels},
    {"WEL_Scope1VerticalGainAmps", &WEL_Scope1VerticalGainAmps, nullptr, After::ScopeLabels},
    {"WEL_Scope1Timebase", &WEL_Scope1Timebase, nullptr, After::ScopeLabels},
    {"WEL_Scope1Dejitter", nullptr, &WEL_Scope1Dejitter, After::Save},
    {"WEL_Scope1LinesDots", &WEL_Scope1LinesDots, nullptr, After::Save},
    {"WEL_Scope1GraticuleMode", &WEL_Scope1GraticuleMode, nullptr, After::ScopeLabels},
    {"WEL_Scope1CrosshairMode", &WEL_Scope1CrosshairMode, nullptr, After::ScopeLabels},
    {"WEL_Scope1VerticalDivisions", nullptr, &WEL_Scope1VerticalDivisions, After::ScopeLabels},
    {"WEL_Scope1HorizontalDivisions", nullptr, &WEL_Scope1HorizontalDivisions, After::ScopeLabels},
    {"WEL_RollingAverageTime", &WEL_RollingAverageTime, nullptr, After::Save},
    {"WEL_RollingDeviation", &WEL_RollingDeviation, nullptr, After::Save},
    {"WEL_Scope1FundamentalFreq", &WEL_Scope1FundamentalFreq, nullptr, After::Acquisition},
    {"WEL_Scope1UpdateRate", &WEL_Scope1UpdateRate, nullptr, After::Acquisition},
    {"WEL_Scope1DCFilter", &WEL_Scope1DCFilter, nullptr, After::Acquisition},
    {"WEL_Scope1IIRFilter", &WEL_Scope1IIRFilter, nullptr, After::Acquisition},
    {"WEL_Scope1CurrentRange", &WEL_Scope1CurrentRange, nullptr, After::Acquisition},
};

// Instruments marks the place where WEL_CreateMenu calls BuildInstrumentSubMenu instead of adding
// a line of its own.
enum class Kind { Title, Open, Close, Item, Separator, Instruments };
// The group decides how an item is treated: from 0 up it indexes kGroups and value must be set, at
// -1 value is null and the item number is looked up in the switch of WEL_MenuAction.
struct Line {
  Kind kind;
  int item;
  const char* text;
  int group; // -1: an action item
  const char* value;
};
constexpr Line T(const char* text) { return {Kind::Title, 0, text, -1, nullptr}; }
constexpr Line Open(const char* text) { return {Kind::Open, 0, text, -1, nullptr}; }
constexpr Line Close() { return {Kind::Close, 0, nullptr, -1, nullptr}; }
constexpr Line Sep() { return {Kind::Separator, 0, nullptr, -1, nullptr}; }
constexpr Line Act(int item, const char* text) { return {Kind::Item, item, text, -1, nullptr}; }
// The value is both what Choose stores and what WEL_MarkGroup compares, so it must be spelled as
// the code using the setting expects, e.g. "0.2s" as in the handler's kUpdateRates. For an integer
// group it must survive ParseInteger and FormatInteger unchanged: "4" does, "04" would never be
// marked.
constexpr Line Set(int item, const char* text, int group, const char* value) {
  return {Kind::Item, item, text, group, value};
}

// Read top to bottom by WEL_CreateMenu, so the order here is the order on screen and each Open
// needs its Close. Sub-menus may nest: the two Close lines after "Current Range" end that list and
// then "Acquisition Settings". Item numbers identify the items and need not ascend, but must be
// unique, since ChoiceOf takes the first match.
const Line kMenu[] = {
    T("File"), Act(31, "New"), Act(32, "Open..."), Act(33, "Save"),
    T("Instrument"), Act(225, "Connect"), Act(226, "Disconnect"), Sep(), {Kind::Instruments, 0, nullptr, -1, nullptr},
    T("Scope"),
    Open("Voltage Range (vertical)"),
    Set(916, "Auto Ranging (default)", kWelGroupGainVolts, "Auto"), Set(917, "1000V", kWelGroupGainVolts, "1000V"),
    Set(918, "600V", kWelGroupGainVolts, "600V"), Set(919, "400V", kWelGroupGainVolts, "400V"),
    Set(920, "200V", kWelGroupGainVolts, "200V"), Set(921, "100V", kWelGroupGainVolts, "100V"),
    Set(922, "50V", kWelGroupGainVolts, "50V"), Set(923, "25V", kWelGroupGainVolts, "25V"),
    Close(),
    Open("Current Range (vertical)"),
    Set(924, "Auto Ranging (default)", kWelGroupGainAmps, "Auto"), Set(925, "100A", kWelGroupGainAmps, "100A"),
    Set(926, "60A", kWelGroupGainAmps, "60A"), Set(927, "40A", kWelGroupGainAmps, "40A"),
    Set(928, "20A", kWelGroupGainAmps, "20A"), Set(929, "10A", kWelGroupGainAmps, "10A"),
    Set(930, "5A", kWelGroupGainAmps, "5A"), Set(931, "4A", kWelGroupGainAmps, "4A"),
    Set(932, "3A", kWelGroupGainAmps, "3A"), Set(933, "2A", kWelGroupGainAmps, "2A"),
    Set(934, "1A", kWelGroupGainAmps, "1A"), Set(935, "0.5A", kWelGroupGainAmps, "0.5A"),
    Close(),
    Sep(),
    Open("Timebase (horizontal)"),
    Set(936, "1 cycle  (20ms)", kWelGroupTimebase, "1cycle"), Set(937, "2 cycles (40ms)", kWelGroupTimebase, "2cycles"),
    Set(938, "3 cycles (60ms) (default)", kWelGroupTimebase, "3cycles"),
    Set(939, "6 cycles (120ms)", kWelGroupTimebase, "6cycles"),
    Close(),
    Open("Horizontal Jitter Reduction"),
    Set(901, "On (default)", kWelGroupDejitter, "1"), Set(902, "Off", kWelGroupDejitter, "0"),
    Close(),
    Sep(),
    Open("Lines/Dots"),
    Set(903, "Lines (default)", kWelGroupLinesDots, "Lines"), Set(904, "Dots", kWelGroupLinesDots, "Dots"),
    Close(),
    Open("Graticule"),
    Set(905, "On (default)", kWelGroupGraticule, "On"), Set(906, "Off", kWelGroupGraticule, "Off"),
    Close(),
    Open("Crosshairs"),
    Set(907, "On (default)", kWelGroupCrosshair, "On"), Set(908, "Off", kWelGroupCrosshair, "Off"),
    Close(),
    Sep(),
    Open("Vertical Divisions"),
    Set(909, "3", kWelGroupVerticalDivisions, "3"), Set(910, "4 (default)", kWelGroupVerticalDivisions, "4"),
    Set(911, "5", kWelGroupVerticalDivisions, "5"),
    Close(),
    Open("Horizontal Divisions"),
    Set(912, "3", kWelGroupHorizontalDivisions, "3"), Set(913, "4", kWelGroupHorizontalDivisions, "4"),
    Set(914, "5 (default)", kWelGroupHorizontalDivisions, "5"), Set(915, "6", kWelGroupHorizontalDivisions, "6"),
    Close(),
    T("Display"),
    Open("View"),
    Set(76, "4 measurements", kWelGroupView, "4"), Set(77, "8 measurements", kWelGroupView, "8"),
    Set(78, "12 measurements", kWelGroupView, "12"), Set(79, "Scope+4 measurements", kWelGroupView, "Scope+4"),
    Set(80, "Scope+8 measurements", kWelGroupView, "Scope+8"),
    Set(81, "Scope+12 measurements", kWelGroupView, "Scope+12"),
    Set(82, "Scope+18 measurements (default)", kWelGroupView, "Scope+18"),
    Close(),
    Sep(),
    Open("Rolling Averager (time)"),
    Set(86, "Off", kWelGroupAverageTime, "Off"), Set(87, "1s", kWelGroupAverageTime, "1s"),
    Set(88, "2s", kWelGroupAverageTime, "2s"), Set(89, "4s", kWelGroupAverageTime, "4s"),
    Set(90, "8s", kWelGroupAverageTime, "8s"), Set(91, "16s (default)", kWelGroupAverageTime, "16s"),
    Set(92, "32s", kWelGroupAverageTime, "32s"),
    Close(),
    Open("Rolling Averager (breakout deviation)"),
    Set(93, "5%", kWelGroupDeviation, "5%"), Set(94, "10% (default)", kWelGroupDeviation, "10%"),
    Set(95, "20%", kWelGroupDeviation, "20%"),
    Close(),
    Sep(), Act(74, "Measurement Display Configuration"), Sep(), Act(59, "Display Colours"),
    T("Utilities"),
    Open("Acquisition Settings"),
    Open("Fundamental Frequency"),
    Set(887, "Auto (default)", kWelGroupFundamental, "Auto"), Set(885, "50Hz", kWelGroupFundamental, "50Hz"),
    Set(886, "60Hz", kWelGroupFundamental, "60Hz"),
    Close(),
    Open("Update Rate"),
    Set(888, "2s", kWelGroupUpdateRate, "2s"), Set(889, "1s (default)", kWelGroupUpdateRate, "1s"),
    Set(890, "0.5s", kWelGroupUpdateRate, "0.5s"), Set(891, "0.2s", kWelGroupUpdateRate, "0.2s"),
    Set(892, "0.1s", kWelGroupUpdateRate, "0.1s"),
    Close(),
    Sep(),
    Open("DC Filter"),
    Set(893, "Off (RMS=AC+DC) (default)", kWelGroupDcFilter, "VoffIoff"),
    Set(896, "On (RMS=AC only)", kWelGroupDcFilter, "VonIon"), Set(895, "Von, Ioff", kWelGroupDcFilter, "VonIoff"),
    Set(894, "Voff, Ion", kWelGroupDcFilter, "VoffIon"),
    Close(),
    Open("IIR Filter"),
    Set(898, "On (default)", kWelGroupIirFilter, "On"), Set(897, "Off", kWelGroupIirFilter, "Off"),
    Close(),
    Sep(),
    Open("Current Range"),
    Set(900, "4A  (x50)", kWelGroupCurrentRange, "4Arms"), Set(899, "20A (x10)", kWelGroupCurrentRange, "20Arms"),
    Close(),
    Close(),
    Sep(), Act(56, "Calibrate"), Sep(), Act(228, "Daily Update Check"),
    T("Help"), Act(146, "About"), Open("Support"), Act(149, "Support Info"), Close(),
};

// The value item `item` stands for, with its group; nullptr for an action.
const Line* ChoiceOf(int item) {
  for (const Line& l : kMenu) {
    // The kind test keeps out titles and separators, which all carry item 0; the group test keeps
    // out action items, which have no value to store.
    if (l.kind == Kind::Item && l.item == item && l.group >= 0) {
      return &l;
    }
  }
  return nullptr;
}

// The window size of each view item.
struct ViewSize {
  int item, width, height;
};
// Keyed by item number, not by view text, so renumbering a view in kMenu means changing it here
// too. Each further column of readouts adds 417 to the width (568, 985, 1402), and the scope views
// are 722 high instead of 305. "Scope+18" is no wider than "Scope+12" because its fourth panel
// sits beside the canvas in the lower strip.
constexpr ViewSize kViewSizes[] = {{76, 568, 305}, {77, 985, 305}, {78, 1402, 305}, {79, 568, 722},
                                   {80, 985, 722}, {81, 1402, 722}, {82, 1402, 722}};

// The setting as text, the one form used both for saving and for finding the item to mark; an
// integer 4 becomes "4".
std::string GroupValue(const Group& g) { return g.text != nullptr ? *g.text : FormatInteger(*g.integer); }

// Stores the choice first, because everything after it reads the setting back: the save through
// GroupValue, and the handler's ApplyView, which later in the pass sees the new view, shows or
// hides the panels and asks for a layout.
void Choose(const Line& choice) {
  const Group& g = kGroups[choice.group];
  if (g.text != nullptr) {
    *g.text = choice.value;
  } else {
    *g.integer = ParseInteger(choice.value);
  }
  // Leaves before the save so that the handler still finds a difference from its last saved copy.
  // Choosing the value already in force makes no difference and so sends nothing for it.
  if (g.after == After::Acquisition) {
    return;
  }
  Settings_Write("settings.txt", g.key, GroupValue(g));
  if (g.after == After::View) {
    for (const ViewSize& v : kViewSizes) {
      if (v.item == choice.item) {
        plat::resizeWindow(kMainWindow, v.width, v.height);
      }
    }
  }
  WEL_UpdateMenuState();
  if (g.after == After::ScopeLabels) {
    WEL_DrawScopeLabels();
  }
}

} // namespace

// Moves the check mark of one group to the item whose value equals the setting. With
// WEL_Scope1VerticalDivisions at 4 the text is "4", so item 910 is checked and 909 and 911 are
// cleared; item 913, also "4", belongs to another group and is left alone. Returns false, with no
// mark touched, for a group out of range or a setting that matches no item.
bool WEL_MarkGroup(int group) {
  // Must come before kGroups is indexed; it also turns away -1, the group of the action items.
  if (group < 0 || group >= kWelGroupCount) {
    return false;
  }
  const std::string value = GroupValue(kGroups[group]);
  const Line* chosen = nullptr;
  for (const Line& l : kMenu) {
    // The group test has to stand before the comparison: lines outside the groups have a null
    // value, which must not be compared with a std::string.
    if (l.kind == Kind::Item && l.group == group && value == l.value) {
      chosen = &l;
    }
  }
  // Found before any mark is changed, so an unknown value keeps the previous marks instead of
  // clearing the whole group.
  if (chosen == nullptr) {
    return false;
  }
  for (const Line& l : kMenu) {
    if (l.kind == Kind::Item && l.group == group) {
      // Compares addresses within kMenu, which works only because l is a reference; with a copy no
      // item would ever be checked.
      plat::setMenuCheck(kMainMenu, l.item, &l == chosen);
    }
  }
  return true;
}

int WEL_CreateMenu() {
  // The calls in the loop below name no menu, so they depend on the bar having just been made
  // here.
  if (plat::createMenuBar(kMainMenu, kMainWindow) == 0) {
    ShowMessage("Error #0036 cannot create menu");
    return 0;
  }
  // Sets no check marks itself; those come from WEL_MarkGroup, which needs the items to exist.
  for (const Line& l : kMenu) {
    switch (l.kind) {
    case Kind::Title: plat::menuTitle(l.text); break;
    case Kind::Open: plat::openSubMenu(l.text); break;
    case Kind::Close: plat::closeSubMenu(); break;
    case Kind::Item: plat::menuItem(l.item, l.text); break;
    case Kind::Separator: plat::menuSeparator(); break;
    case Kind::Instruments: BuildInstrumentSubMenu(false); break;
    }
  }
  return 0;
}

// Looks for a setting choice first and only then for an action, so an item number listed with Set
// in kMenu never reaches the switch. Returns 0 in every case, whether or not the item did
// anything.
int WEL_MenuAction(int item) {
  if (const Line* choice = ChoiceOf(item)) {
    Choose(*choice);
    return 0;
  }
  switch (item) {
  case 225: WEL_StartConnection(); break;
  case 226: WEL_StopConnection(); break;
  case 228:
    // Any value other than 0 counts as on and is switched to 0, so the stored flag is 0 or 1 after
    // the first use.
    CheckWebsiteForUpdate = CheckWebsiteForUpdate == 0 ? 1 : 0;
    Settings_WriteInteger("settings.txt", "CheckWebsiteForUpdate", CheckWebsiteForUpdate);
    WEL_UpdateMenuState();
    break;
  case 59: WEL_DisplayColoursWindow(); break;
  case 74: WEL_MeasurementDisplayConfigWindow(); break;
  case 56: WEL_CalibrationWindow(); break;
  case 146: ShowAboutBox(); break;
  case 149: ShowSupportBox(); break;
  default: break; // 31-33 and the instrument items (ChangeInstrument) do nothing here
  }
  return 0;
}

// Reads the item from the last event, so it is meant for a pass whose event is a menu event, as
// WEL_HandleEvent checks before the call.
int WEL_HandleMenu() { return WEL_MenuAction(plat::lastEvent().item); }

// A click on the link image toggles the connection; other controls are ignored. The status text
// follows on the next pass, since WEL_HandleEvent runs ShowStatusText before this call, while the
// indicator is updated at the end of the same pass.
int WEL_HandleGadget(int control) {
  if (control == kWelLinkImage) {
    // Testing for 1 matches WEL_StopConnection, which otherwise would only show its "not running"
    // warning.
    if (LinkRunning.load() == 1) {
      WEL_StopConnection();
    } else {
      WEL_StartConnection();
    }
  }
  return 0;
}
