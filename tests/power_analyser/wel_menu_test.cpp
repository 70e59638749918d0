// The power analyser's menus: every item that chooses a value stores it
// (and saves it, apart from the acquisition settings the handler saves) and
// moves its group's mark; the derived state (averager window, timebase,
// divisions, slot maps); the action items.
#include "power_analyser/wel_window_fixture.h"

#include <initializer_list>
#include <thread>

#include "app/resources/numbers.h"

namespace {

// Settings_Find leaves what it finds in the global SettingValue. Returning a copy keeps the
// caller's text unchanged when a later lookup overwrites that global.
std::string Saved(const std::string& key) {
  Settings_Find("settings.txt", key);
  return SettingValue;
}

struct Choice {
  int item;
  const char* value;
};
// One menu group: the setting's key and the items that choose its value. The test checks marks
// only on the items listed here, so an item left out could keep a stale mark unnoticed.
struct GroupCase {
  const char* key;
  bool savedByMenu; // the five acquisition settings are saved by the handler
  std::initializer_list<Choice> items;
};

// Each list ends with the group's default and starts with another item. The first trigger
// therefore has to move the mark away from the default, and the last one puts the default back.
// For the timebase the order is 936, 937, 939 and then 938, the default of 3 cycles.
const GroupCase kGroups[] = {
    {"WEL_Scope1VerticalGainVolts", true,
     {{917, "1000V"}, {918, "600V"}, {919, "400V"}, {920, "200V"}, {921, "100V"}, {922, "50V"}, {923, "25V"},
      {916, "Auto"}}},
    {"WEL_Scope1VerticalGainAmps", true,
     {{925, "100A"}, {926, "60A"}, {927, "40A"}, {928, "20A"}, {929, "10A"}, {930, "5A"}, {931, "4A"},
      {932, "3A"}, {933, "2A"}, {934, "1A"}, {935, "0.5A"}, {924, "Auto"}}},
    {"WEL_Scope1Timebase", true, {{936, "1cycle"}, {937, "2cycles"}, {939, "6cycles"}, {938, "3cycles"}}},
    {"WEL_Scope1Dejitter", true, {{902, "0"}, {901, "1"}}},
    {"WEL_Scope1LinesDots", true, {{904, "Dots"}, {903, "Lines"}}},
    {"WEL_Scope1GraticuleMode", true, {{906, "Off"}, {905, "On"}}},
    {"WEL_Scope1CrosshairMode", true, {{908, "Off"}, {907, "On"}}},
    {"WEL_Scope1VerticalDivisions", true, {{909, "3"}, {911, "5"}, {910, "4"}}},
    {"WEL_Scope1HorizontalDivisions", true, {{912, "3"}, {913, "4"}, {915, "6"}, {914, "5"}}},
    {"WEL_DisplayView", true,
     {{76, "4"}, {77, "8"}, {78, "12"}, {79, "Scope+4"}, {80, "Scope+8"}, {81, "Scope+12"}, {82, "Scope+18"}}},
    {"WEL_RollingAverageTime", true,
     {{86, "Off"}, {87, "1s"}, {88, "2s"}, {89, "4s"}, {90, "8s"}, {92, "32s"}, {91, "16s"}}},
    {"WEL_RollingDeviation", true, {{93, "5%"}, {95, "20%"}, {94, "10%"}}},
    {"WEL_Scope1FundamentalFreq", false, {{885, "50Hz"}, {886, "60Hz"}, {887, "Auto"}}},
    {"WEL_Scope1UpdateRate", false, {{888, "2s"}, {890, "0.5s"}, {891, "0.2s"}, {892, "0.1s"}, {889, "1s"}}},
    {"WEL_Scope1DCFilter", false, {{896, "VonIon"}, {895, "VonIoff"}, {894, "VoffIon"}, {893, "VoffIoff"}}},
    {"WEL_Scope1IIRFilter", false, {{897, "Off"}, {898, "On"}}},
    {"WEL_Scope1CurrentRange", false, {{900, "4Arms"}, {899, "20Arms"}}},
};

// The value of the setting a key names, as text.
std::string Value(const std::string& key) {
  // An entry of SettingKeys points either to a text or to an integer; a null text pointer means
  // the integer one is used. Integers are formatted, so a stored 4 compares equal to the "4" in
  // kGroups.
  for (const SettingKey* k = SettingKeys; k != SettingKeys + SettingKeyCount; ++k) {
    if (key == k->key) {
      return k->text != nullptr ? *k->text : FormatInteger(*k->integer);
    }
  }
  // No value in kGroups is "?", so a key missing from SettingKeys fails the comparison instead of
  // passing by chance.
  return "?";
}

class WelMenu : public wel_test::WindowTest {};

TEST_F(WelMenu, EveryItemStoresItsValueAndMovesItsMark) {
  for (const GroupCase& g : kGroups) {
    for (const Choice& c : g.items) {
      SCOPED_TRACE(std::to_string(c.item) + " " + g.key);
      const std::string before = Saved(g.key);
      ASSERT_TRUE(plat::testing::triggerMenuItem(c.item));
      // The pass has to come before the checks: the five acquisition settings reach the file in
      // the handler's settings step, not through the menu item.
      Pass();
      EXPECT_EQ(Value(g.key), c.value);
      if (g.savedByMenu) {
        EXPECT_EQ(Saved(g.key), c.value);
        for (const Choice& other : g.items) {
          // Comparing each item's mark with "is this the one chosen" checks two things at once:
          // the new mark is set, and the former one is gone.
          EXPECT_EQ(plat::menuCheck(kMainMenu, other.item), other.item == c.item) << other.item;
        }
      } else if (LinkRunning.load() == 0) {
        // Saved by the handler's settings step in the same pass; the marks
        // follow only once a link is open.
        EXPECT_EQ(Saved(g.key), c.value);
      }
    }
  }
  EXPECT_TRUE(dialogs.empty());
}

TEST_F(WelMenu, TheTreeInOrder) {
  // The outline has one string per entry: two blanks of indent per level, " >" after a submenu's
  // title, "-" for a separator, and the item number before an item's text. Numbers follow the
  // menu's order and need not rise: 887 stands before 885, and 896 before 895.
  const std::vector<std::string> want = {
      "File >", "  31 New", "  32 Open...", "  33 Save",
      "Instrument >", "  225 Connect", "  226 Disconnect", "  -",
      "  Change Instrument >",
      "    ORM - Analog Signature Analysers >", "      230 ORM310", "      231 ORM311B", "      232 ORM420",
      "      233 ORM460",
      "    WEL - Power Analysers >", "      234 WEL310",
      "    DRX - Curve Tracers >", "      235 DRX725",
      "    HUV - Voltage References >", "      236 HUV72Z",
      "Scope >",
      "  Voltage Range (vertical) >", "    916 Auto Ranging (default)", "    917 1000V", "    918 600V",
      "    919 400V", "    920 200V", "    921 100V", "    922 50V", "    923 25V",
      "  Current Range (vertical) >", "    924 Auto Ranging (default)", "    925 100A", "    926 60A",
      "    927 40A", "    928 20A", "    929 10A", "    930 5A", "    931 4A", "    932 3A", "    933 2A",
      "    934 1A", "    935 0.5A",
      "  -",
      "  Timebase (horizontal) >", "    936 1 cycle  (20ms)", "    937 2 cycles (40ms)",
      "    938 3 cycles (60ms) (default)", "    939 6 cycles (120ms)",
      "  Horizontal Jitter Reduction >", "    901 On (default)", "    902 Off",
      "  -",
      "  Lines/Dots >", "    903 Lines (default)", "    904 Dots",
      "  Graticule >", "    905 On (default)", "    906 Off",
      "  Crosshairs >", "    907 On (default)", "    908 Off",
      "  -",
      "  Vertical Divisions >", "    909 3", "    910 4 (default)", "    911 5",
      "  Horizontal Divisions >", "    912 3", "    913 4", "    914 5 (default)", "    915 6",
      "Display >",
      "  View >", "    76 4 measurements", "    77 8 measurements", "    78 12 measurements",
      "    79 Scope+4 measurements", "    80 Scope+8 measurements", "    81 Scope+12 measurements",
      "    82 Scope+18 measurements (default)",
      "  -",
      "  Rolling Averager (time) >", "    86 Off", "    87 1s", "    88 2s", "    89 4s", "    90 8s",
      "    91 16s (default)", "    92 32s",
      "  Rolling Averager (breakout deviation) >", "    93 5%", "    94 10% (default)", "    95 20%",
      "  -",
      "  74 Measurement Display Configuration",
      "  -",
      "  59 Display Colours",
      "Utilities >",
      "  Acquisition Settings >",
      "    Fundamental Frequency >", "      887 Auto (default)", "      885 50Hz", "      886 60Hz",
      "    Update Rate >", "      888 2s", "      889 1s (default)", "      890 0.5s", "      891 0.2s",
      "      892 0.1s",
      "    -",
      "    DC Filter >", "      893 Off (RMS=AC+DC) (default)", "      896 On (RMS=AC only)",
      "      895 Von, Ioff", "      894 Voff, Ion",
      "    IIR Filter >", "      898 On (default)", "      897 Off",
      "    -",
      "    Current Range >", "      900 4A  (x50)", "      899 20A (x10)",
      "  -",
      "  56 Calibrate",
      "  -",
      "  228 Daily Update Check",
      "Help >", "  146 About", "  Support >", "    149 Support Info",
  };
  EXPECT_EQ(plat::testing::menuOutline(kMainMenu), want);
}

TEST_F(WelMenu, TextsAndTheInstrumentItems) {
  EXPECT_EQ(plat::menuItemText(kMainMenu, 936), "1 cycle  (20ms)");
  EXPECT_EQ(plat::menuItemText(kMainMenu, 900), "4A  (x50)");
  EXPECT_EQ(plat::menuItemText(kMainMenu, 893), "Off (RMS=AC+DC) (default)");
  EXPECT_TRUE(plat::menuCheck(kMainMenu, 234)) << "the running model";
  EXPECT_FALSE(plat::isMenuItem(kMainMenu, 237)) << "no picoammeter in this menu";
  // These models stay on offer without a mark, as only 234, the running one, carries it.
  for (int item : {230, 231, 232, 233, 235, 236}) {
    EXPECT_TRUE(plat::isMenuItem(kMainMenu, item));
    EXPECT_FALSE(plat::menuCheck(kMainMenu, item));
  }
  // A first start's defaults carry the marks.
  for (int item : {916, 924, 938, 901, 903, 905, 907, 910, 914, 82, 91, 94, 887, 889, 893, 898, 899}) {
    // These seventeen items are the last entries of the kGroups lists, one per group, so a changed
    // default has to be changed in both places. The last five belong to acquisition settings: they
    // are marked from the start, although a later choice moves their marks only once a link is
    // open.
    EXPECT_TRUE(plat::menuCheck(kMainMenu, item)) << item;
  }
}

TEST(WelAveragerWindow, TheWholeTable) {
  const float periods[] = {0.1f, 0.2f, 0.5f, 1.0f, 2.0f};
  const char* times[] = {"Off", "1s", "2s", "4s", "8s", "16s", "32s"};
  // Rows follow periods and columns follow times. Each entry is the averaging time divided by the
  // update period, as a whole number of updates: 16 s at 0.1 s gives 160, and 1 s at 0.5 s gives
  // 2. "Off" gives 0 at each period.
  const int64_t want[5][7] = {{0, 10, 20, 40, 80, 160, 320},
                              {0, 5, 10, 20, 40, 80, 160},
                              {0, 2, 4, 8, 16, 32, 64},
                              {0, 1, 2, 4, 8, 16, 32},
                              {0, 0, 1, 2, 4, 8, 16}}; // 0.5 rounds to the even 0
  for (int p = 0; p < 5; ++p) {
    for (int t = 0; t < 7; ++t) {
      EXPECT_EQ(WEL_AveragerWindow(periods[p], times[t]), want[p][t]) << periods[p] << " " << times[t];
    }
  }
  // An unknown text yields no value at all, which keeps it apart from the 0 that "Off" or a
  // rounded-down window gives.
  EXPECT_EQ(WEL_AveragerWindow(1.0f, "3s"), std::nullopt);
}

TEST_F(WelMenu, DerivedState) {
  // With an update every 0.2 s, the 8 s average set next spans 8 / 0.2 = 40 updates, the number
  // expected in the averager rows below.
  WEL_UpdatePeriod = 0.2f;
  WEL_RollingAverageTime = "8s";
  WEL_RollingDeviation = "20%";
  WEL_Scope1Timebase = "6cycles";
  // Slots 3 and 9 both show measurement 17, so the map from measurement back to slot has to choose
  // between them.
  WEL_Display03 = 17;
  WEL_Display09 = 17;
  // Measurements 5 and 6 are each shown twice at first: in slots 5 and 6, and again in slots 23
  // and 24. Both places must be overwritten before the map can report them as shown nowhere.
  WEL_Display05 = 0;
  WEL_Display06 = 40;
  WEL_Display20 = 99;
  WEL_Display23 = 0; // slots 19-26 show 1-8 at first
  WEL_Display24 = 0;
  WEL_UpdateMenuState();
  // The rows count from 1. Each of the 32 gets the same window in column 1 and the deviation in
  // column 3, as the bare number of the percent text.
  for (int row = 1; row <= 32; ++row) {
    EXPECT_EQ(WEL_AveragerParams[row][1].load(), 40) << row;
    EXPECT_EQ(WEL_AveragerParams[row][3].load(), 20) << row;
  }
  EXPECT_FLOAT_EQ(WEL_ScopeTimebase.load(), 0.06f);
  EXPECT_FLOAT_EQ(WEL_ScopeSettingsNow().Timebase, 0.06f) << "published for the renderer";
  EXPECT_EQ(WEL_DisplaySlots[3].load(), 17);
  EXPECT_EQ(WEL_DisplaySlots[20].load(), 99) << "copied as stored";
  EXPECT_EQ(WEL_MeasurementSlot[17], 3) << "the lowest slot wins";
  // A 0 in this map means that no slot shows the measurement, so slot numbers begin at 1.
  EXPECT_EQ(WEL_MeasurementSlot[5], 0) << "shown in no slot";
  EXPECT_EQ(WEL_MeasurementSlot[6], 0);
  EXPECT_EQ(WEL_MeasurementSlot[1], 1);

  // An unrecognised text leaves the values and marks as they were.
  WEL_RollingAverageTime = "3s";
  // The period changes together with the bad text so that a recalculation would show: 8 s at 1 s
  // would give 8, while the kept value is still 40.
  WEL_UpdatePeriod = 1.0f;
  WEL_UpdateMenuState();
  EXPECT_EQ(WEL_AveragerParams[32][1].load(), 40);
  EXPECT_TRUE(plat::menuCheck(kMainMenu, 90));

  // A division count no item offers: 3 in memory, no mark, the file keeps 7.
  Settings_Write("settings.txt", "WEL_Scope1VerticalDivisions", "7");
  // Memory and file both start at 7, so the checks can tell that the correction to 3 stays in
  // memory and is not written back.
  WEL_Scope1VerticalDivisions = 7;
  WEL_UpdateMenuState();
  EXPECT_EQ(WEL_Scope1VerticalDivisions, 3);
  EXPECT_EQ(WEL_ScopeSettingsNow().VerticalDivisions, 3);
  EXPECT_TRUE(plat::menuCheck(kMainMenu, 910)) << "the mark stays where it was";
  // The value is now 3, which is what item 909 stands for, yet the mark does not go there: it is
  // chosen from the value before the correction.
  EXPECT_FALSE(plat::menuCheck(kMainMenu, 909));
  EXPECT_EQ(Saved("WEL_Scope1VerticalDivisions"), "7");
}

TEST_F(WelMenu, ViewsDailyCheckAndBoxes) {
  plat::moveWindow(kMainWindow, 40, 30);
  // The position is read back from the window instead of being assumed to be the 40 asked for.
  const int x = plat::windowX(kMainWindow);
  WEL_MenuAction(76);
  EXPECT_EQ(plat::windowWidth(kMainWindow), 568);
  EXPECT_EQ(plat::windowHeight(kMainWindow), 305);
  EXPECT_EQ(plat::windowX(kMainWindow), x) << "the window keeps its place";
  WEL_MenuAction(79);
  EXPECT_EQ(plat::windowWidth(kMainWindow), 568);
  EXPECT_EQ(plat::windowHeight(kMainWindow), 722);

  // Only a change from the earlier value is required, so the test does not depend on whether the
  // daily check starts on or off.
  const int64_t check = CheckWebsiteForUpdate;
  WEL_MenuAction(228);
  EXPECT_NE(CheckWebsiteForUpdate, check);
  EXPECT_EQ(Saved("CheckWebsiteForUpdate"), FormatInteger(CheckWebsiteForUpdate));
  EXPECT_EQ(plat::menuCheck(kMainMenu, 228), CheckWebsiteForUpdate != 0);

  WEL_MenuAction(146);
  WEL_MenuAction(149);
  EXPECT_EQ(DialogsTitled("About"), 1);
  EXPECT_EQ(DialogsTitled("Support"), 1);
  // The calibration and display configuration windows run until the user
  // goes back to window 1.
  for (const auto& [item, window] : {std::pair{56, 944}, std::pair{74, 943}}) {
    bool open = false;
    // WEL_MenuAction does not return while the opened window runs, so the step that ends it must
    // be queued beforehand. The call must not wait for its closure, because the test would then
    // sit in join while the closure needs the GUI thread. The closure runs during WEL_MenuAction,
    // while the captured flag is still in scope.
    std::thread([&open, window] {
      plat::runOnGuiThread(
          [&open, window] {
            // Whether the window exists is noted before window 1 is activated, since that
            // activation closes it.
            open = plat::isWindow(window);
            plat::testing::activate(kMainWindow);
          },
          false);
    }).join();
    WEL_MenuAction(item);
    EXPECT_TRUE(open) << item;
    EXPECT_FALSE(plat::isWindow(window)) << item;
  }
  WEL_MenuAction(31); // File items do nothing
  EXPECT_EQ(dialogs.size(), 2u);
}

TEST_F(WelMenu, TheRangeImagesFollowTheCurrentRange) {
  // A pixel where the green and the grey "4Arms" pictures differ.
  int px = -1, py = -1;
  // Both loop conditions test px, so the search ends at the first differing pixel and leaves its
  // co-ordinates in place.
  for (int y = 0; y < plat::imageHeight(kWelImage4AGreen) && px < 0; ++y) {
    for (int x = 0; x < plat::imageWidth(kWelImage4AGreen) && px < 0; ++x) {
      if (plat::imagePixel(kWelImage4AGreen, x, y) != plat::imagePixel(kWelImage4AGrey, x, y)) {
        px = x;
        py = y;
      }
    }
  }
  // Without a differing pixel the co-ordinates stay at -1 and the colour comparisons below would
  // prove nothing, so the test stops here.
  ASSERT_GE(px, 0);
  EXPECT_EQ(plat::testing::shownPixel(kWelRange4A, px, py), plat::imagePixel(kWelImage4AGrey, px, py))
      << "a first start is on the 20 A range";
  WEL_Scope1CurrentRange = "4Arms";
  // Called directly, this moves both the picture and the range mark, although the test never
  // connects.
  WEL_UpdateMenuState();
  EXPECT_EQ(plat::testing::shownPixel(kWelRange4A, px, py), plat::imagePixel(kWelImage4AGreen, px, py));
  EXPECT_TRUE(plat::menuCheck(kMainMenu, 900));
  EXPECT_FALSE(plat::menuCheck(kMainMenu, 899));
}

class WelMenuLink : public wel_test::SimWindowTest {};

TEST_F(WelMenuLink, ConnectAgainAndDisconnectWhileClosed) {
  // Disconnecting with no link open gives one warning and nothing else.
  WEL_MenuAction(226);
  EXPECT_EQ(Messages(),
            std::vector<std::string>{"Warning #0038 USB service not running - so unable to shutdown the WEL properly."});
  // The link picture works as a switch: this first use connects, and the same call further down
  // disconnects.
  WEL_HandleGadget(kWelLinkImage);
  ASSERT_EQ(LinkRunning.load(), 1);
  const size_t writes = Writes().size();
  EXPECT_EQ(writes, 3u) << "the start: all registers, run mode 1, run mode 6";
  // Emptied so that the count of "Info #0004" below covers the second start alone.
  dialogs.clear();
  // Connect while connected runs the start again (the second open of the
  // device says so).
  WEL_MenuAction(225);
  EXPECT_EQ(LinkRunning.load(), 1);
  // The second start adds another three writes, taking the total from 3 to 6.
  EXPECT_EQ(Writes().size(), writes + 3);
  EXPECT_EQ(DialogsTitled("Info #0004"), 1);
  WEL_HandleGadget(kWelLinkImage);
  EXPECT_EQ(LinkRunning.load(), 0);
  EXPECT_FALSE(sim->streaming());
  WEL_HandleGadget(kWelRange4A); // not a control that acts on its event
  EXPECT_EQ(LinkRunning.load(), 0);
}

} // namespace
