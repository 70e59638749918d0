// The station's menu bar and handler: the whole bar in order, every setting
// item's key and value in settings.txt with its check mark, the redraw
// requests, the toggles, the tree rebuild and the instrument items.
#include <gtest/gtest.h>

#include <string>

#include "signature_analyser/station_fixture.h"

namespace {

using orm_test::StationTest;

// The tests pair the two helpers: Choose runs the real menu path, and SettingsLine reads
// settings.txt back from disk, so a check sees what was stored and not just the variable in
// memory.
class OrmMenu : public StationTest {
protected:
  // Chooses an item through the real menu and hands its event to the menu
  // handler, as the handler's first band does (the later bands would take
  // the redraw it asks for).
  void Choose(int item) {
    // Events left over from building the window or from an earlier choice go first; an old menu
    // event would otherwise be handled and counted as this item's.
    plat::testing::clearEvents();
    // A failed ASSERT here returns from Choose alone; the calling test carries on with its next
    // line.
    ASSERT_TRUE(plat::testing::triggerMenuItem(item)) << item;
    int menuEvents = 0;
    // The queue is drained until it reports EventNone. Events of other kinds are dropped, and a
    // second menu event would be counted as well.
    for (plat::Event ev = plat::waitEvent(0); ev.kind != plat::EventNone; ev = plat::waitEvent(0)) {
      if (ev.kind == plat::EventMenu) {
        ++menuEvents;
        EXPECT_EQ(ev.item, item);
        ORM_HandleMenu(ev.item);
      }
    }
    // Zero would mean the handler never ran, so the caller's checks would be judging the state
    // from before the choice.
    EXPECT_EQ(menuEvents, 1);
  }
  // Returns the whole "key=value" line without its line end, or "(none)" when the key is not in
  // the file.
  static std::string SettingsLine(const std::string& key) {
    // The added line break lets the first line of the file match like the others. Searching for
    // the break, the key and "=" together keeps a key from matching inside a longer one, as
    // "Mode=" would inside "ORM_Mode=".
    const std::string text = "\r\n" + velk_test::readFile("settings.txt");
    const size_t at = text.find("\r\n" + key + "=");
    if (at == std::string::npos) return "(none)";
    const size_t from = at + 2;
    // For a file holding "A=1" and a line end, at is 0, from is 2 and the next break is at 5, so
    // three characters are taken. If the last line has no line end, find gives npos and substr
    // stops at the end of the text.
    return text.substr(from, text.find("\r\n", from) - from);
  }
};

// The menu bar's tree as one text, titles and sub-menus ending in ":".
std::string Outline() {
  std::string out;
  for (std::string line : plat::testing::menuOutline(kMainMenu)) {
    // A line such as "  Graticule >" becomes "  Graticule:". The size test comes first because
    // size() - 2 is unsigned and would wrap round on a shorter line.
    if (line.size() >= 2 && line.compare(line.size() - 2, 2, " >") == 0) {
      line = line.substr(0, line.size() - 2) + ":";
    }
    out += line + "\n";
  }
  return out;
}

TEST_F(OrmMenu, TheWholeBarInOrder) {
  BuildWindow();
  // The recent items carry the recent list's names.
  std::string recent;
  // Items 1361 to 1368. The names are asked for at run time, so the expected text follows whatever
  // the recent list holds.
  for (int k = 1; k <= 8; ++k) {
    recent += "    " + std::to_string(1360 + k) + " " + ORM_RecentPlan(k) + "\n";
  }
  // One comparison of the whole text, so an added, missing, moved or differently indented item
  // fails. Item numbers do not follow the screen order: 83 stands between 78 and 79.
  EXPECT_EQ(Outline(),
            "File:\n"
            "  25 New\n"
            "  26 Open\n"
            "  27 Save\n"
            "  -\n"
            "  Open Recent:\n" +
                recent +
            "Instrument:\n"
            "  225 Connect\n"
            "  226 Disconnect\n"
            "  -\n"
            "  Change Instrument:\n"
            "    ORM - Analog Signature Analysers:\n"
            "      230 ORM310\n"
            "      231 ORM311B\n"
            "      232 ORM420\n"
            "      233 ORM460\n"
            "    WEL - Power Analysers:\n"
            "      234 WEL310\n"
            "    DRX - Curve Tracers:\n"
            "      235 DRX725\n"
            "    JOT - Source Picoammeters:\n"
            "      237 JOT310\n"
            "    HUV - Voltage References:\n"
            "      236 HUV72Z\n"
            "Mode:\n"
            "  162 Compact\n"
            "  164 Advanced\n"
            "Test:\n"
            "  192 Allow Signature Overwrite (AUTO CAPTURE)\n"
            "  Open Circuit Detect Threshold (AUTO TEST/AUTO CAPTURE):\n"
            "    172 0.25%\n"
            "    173 0.5% (default)\n"
            "    174 1.0%\n"
            "  Stable Signature Detect Threshold (AUTO TEST/AUTO CAPTURE):\n"
            "    180 0.5%\n"
            "    181 1.0% (default)\n"
            "    182 2.0%\n"
            "  Stable Signature Delay (AUTO TEST/AUTO CAPTURE):\n"
            "    175  2 cycles\n"
            "    176  5 cycles\n"
            "    177 10 cycles (default)\n"
            "    178 15 cycles\n"
            "    179 20 cycles\n"
            "  -\n"
            "  Golden vs. Live Signature Difference Threshold (AUTO TEST):\n"
            "    183 0.5%\n"
            "    184 0.75%\n"
            "    185 1.0%\n"
            "    186 1.5% (default)\n"
            "    187 2.0%\n"
            "    188 3.0%\n"
            "    189 4.0%\n"
            "    190 5.0%\n"
            "  -\n"
            "  191 Collapse Test Tree\n"
            "Scope:\n"
            "  Graticule:\n"
            "    49 On (default)\n"
            "    50 Off\n"
            "  Crosshairs:\n"
            "    51 On (default)\n"
            "    52 Classic\n"
            "    53 Off\n"
            "  -\n"
            "  Crosshairs (mini-scopes):\n"
            "    54 On\n"
            "    55 Off (default)\n"
            "Display:\n"
            "  View:\n"
            "    76 9 mini-scopes (default)\n"
            "    77 6 mini-scopes + TestTree\n"
            "    78 3 mini-scopes + TestTree\n"
            "    83 3 mini-scopes + TestTree + BadTree\n"
            "    79 3 mini-scopes + PCB\n"
            "    80 3 mini-scopes + PCB + TestTree\n"
            "    84 2 mini-scopes + PCB + TestTree + BadTree\n"
            "    81 2 mini-scopes + PCB + TestTree\n"
            "    85 1 mini-scope + PCB+ TestTree + BadTree\n"
            "    82 PCB\n"
            "  -\n"
            "  PCB Crosshairs:\n"
            "    60 1 line\n"
            "    61 3 line\n"
            "  -\n"
            "  59 Display Colours\n"
            "Utilities:\n"
            "  Calibrate:\n"
            "    58 Calibrate DAC/ADC\n"
            "  -\n"
            "  228 Daily Update Check\n"
            "Help:\n"
            "  146 About\n"
            "  Support:\n"
            "    149 Support Info\n");
}

TEST_F(OrmMenu, SettingItemsWriteTheirValueAndMoveTheMarks) {
  BuildWindow();
  struct Case {
    int item;
    const char* key;
    const char* value;
    // True demands RedrawPending of 1 after the choice and false demands 0, except in the mode and
    // view rows, where it is not checked.
    bool redraw;
  };
  // Row order matters. The last row of a group is the value left in settings.txt, and the reload
  // checks at the end rely on that: 179 leaves "20 cycles", 61 "3 line" and 162 "Basic". The
  // stored value may differ from the menu's label, as "Basic" does for Compact.
  const Case cases[] = {
      {164, "ORM_Mode", "Advanced", false},
      {172, "ORM_OpenCircuitDetectThreshold", "0.25%", false},
      {173, "ORM_OpenCircuitDetectThreshold", "0.50%", false},
      {174, "ORM_OpenCircuitDetectThreshold", "1.00%", false},
      {180, "ORM_StableSignatureDetectThreshold", "0.50%", false},
      {181, "ORM_StableSignatureDetectThreshold", "1.00%", false},
      {182, "ORM_StableSignatureDetectThreshold", "2.00%", false},
      {175, "ORM_SignatureCaptureDelay", "2 cycles", false},
      {176, "ORM_SignatureCaptureDelay", "5 cycles", false},
      {177, "ORM_SignatureCaptureDelay", "10 cycles", false},
      {178, "ORM_SignatureCaptureDelay", "15 cycles", false},
      {179, "ORM_SignatureCaptureDelay", "20 cycles", false},
      {183, "ORM_GoldenVsLiveThreshold", "0.50%", false},
      {184, "ORM_GoldenVsLiveThreshold", "0.75%", false},
      {185, "ORM_GoldenVsLiveThreshold", "1.00%", false},
      {186, "ORM_GoldenVsLiveThreshold", "1.50%", false},
      {187, "ORM_GoldenVsLiveThreshold", "2.00%", false},
      {188, "ORM_GoldenVsLiveThreshold", "3.00%", false},
      {189, "ORM_GoldenVsLiveThreshold", "4.00%", false},
      {190, "ORM_GoldenVsLiveThreshold", "5.00%", false},
      {49, "ORM_Scope1GraticuleMode", "On", true},
      {50, "ORM_Scope1GraticuleMode", "Off", true},
      {51, "ORM_Scope1CrosshairMode", "On", true},
      {52, "ORM_Scope1CrosshairMode", "Classic", true},
      {53, "ORM_Scope1CrosshairMode", "Off", true},
      {54, "ORM_ScopeXCrosshairMode", "On", true},
      {55, "ORM_ScopeXCrosshairMode", "Off", true},
      {76, "ORM_DisplayView", "9miniscopes", false},
      {77, "ORM_DisplayView", "6miniscopes+TestTree", false},
      {78, "ORM_DisplayView", "3miniscopes+TestTree", false},
      {83, "ORM_DisplayView", "3miniscopes+TestTree+BadTree", false},
      {79, "ORM_DisplayView", "3miniscopes+PCB", false},
      {80, "ORM_DisplayView", "3miniscopes+PCB+TestTree", false},
      {84, "ORM_DisplayView", "2miniscopes+PCB+TestTree+BadTree", false},
      {81, "ORM_DisplayView", "2miniscopes+PCB+TestTree", false},
      {85, "ORM_DisplayView", "miniscope+PCB+TestTree+BadTree", false},
      {82, "ORM_DisplayView", "PCB", false},
      {60, "ORM_PCBCrosshairType", "1 line", true},
      {61, "ORM_PCBCrosshairType", "3 line", true},
      {162, "ORM_Mode", "Basic", false},
  };
  // The items of each case's group, to see the mark move.
  auto sameGroup = [&cases](const Case& c) {
    std::vector<int> items;
    for (const Case& o : cases) {
      // One side is made a std::string so that the texts are compared and not the two pointers.
      // The case itself is in its own group: item 60 gives 60 and 61.
      if (std::string(o.key) == c.key) items.push_back(o.item);
    }
    return items;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.item);
    Choose(c.item);
    // Mode and view changes ask for a redraw through the state refresh;
    // the others only when they draw on the scopes or the panel.
    const bool modeOrView = std::string(c.key) == "ORM_Mode" || std::string(c.key) == "ORM_DisplayView";
    if (c.redraw) {
      EXPECT_EQ(RedrawPending, 1);
    } else if (!modeOrView) {
      EXPECT_EQ(RedrawPending, 0);
    }
    // Cleared by hand so that the next row sees only its own request. The first row is a mode row,
    // which is not checked, so a request left from building the window is gone before the first
    // row that expects 0.
    RedrawPending = 0;
    EXPECT_EQ(SettingsLine(c.key), std::string(c.key) + "=" + c.value);
    for (int other : sameGroup(c)) {
      // Exactly one item of the group may be marked: after 173, items 172 and 174 must be clear.
      EXPECT_EQ(plat::menuCheck(kMainMenu, other), other == c.item) << other;
    }
  }
  // Each value survives a reload of settings.txt.
  Settings_Load();
  // These are the values of the last row in each group of the table; reordering the rows changes
  // them.
  EXPECT_EQ(ORM_SignatureCaptureDelay, "20 cycles");
  EXPECT_EQ(ORM_PCBCrosshairType, "3 line");
  EXPECT_EQ(ORM_Mode, "Basic");
}

TEST_F(OrmMenu, TogglesAndBasicAuto) {
  // "Basic-Auto" is the value of neither mode item, so both marks start clear.
  velk_test::writeFile("settings.txt", "ORM_Mode=Basic-Auto\r\nCheckWebsiteForUpdate=7\r\n");
  BuildWindow();
  EXPECT_FALSE(plat::menuCheck(kMainMenu, 162));
  EXPECT_FALSE(plat::menuCheck(kMainMenu, 164));
  // A stored 7 becomes 0; twice gives the value back.
  Choose(228);
  EXPECT_EQ(CheckWebsiteForUpdate, 0);
  EXPECT_EQ(SettingsLine("CheckWebsiteForUpdate"), "CheckWebsiteForUpdate=0");
  EXPECT_FALSE(plat::menuCheck(kMainMenu, 228));
  // From 0 the next choice gives 1, not the 7 that was stored at first.
  Choose(228);
  EXPECT_EQ(SettingsLine("CheckWebsiteForUpdate"), "CheckWebsiteForUpdate=1");
  EXPECT_TRUE(plat::menuCheck(kMainMenu, 228));
  // The starting value is read and not assumed, so the checks hold whether the setting starts as 0
  // or 1.
  const int64_t before = ORM_AllowSignatureOverwrite;
  Choose(192);
  EXPECT_EQ(ORM_AllowSignatureOverwrite, before == 0 ? 1 : 0);
  EXPECT_EQ(plat::menuCheck(kMainMenu, 192), ORM_AllowSignatureOverwrite == 1);
  Choose(192);
  EXPECT_EQ(ORM_AllowSignatureOverwrite, before);
  EXPECT_EQ(SettingsLine("ORM_AllowSignatureOverwrite"), "ORM_AllowSignatureOverwrite=" + std::to_string(before));
  // "Basic-Auto" stays unmarked until a mode is chosen.
  EXPECT_FALSE(plat::menuCheck(kMainMenu, 162));
  Choose(164);
  EXPECT_TRUE(plat::menuCheck(kMainMenu, 164));
}

TEST_F(OrmMenu, CollapseRebuildsBothTreesAndInstrumentItemsWriteNothingHere) {
  BuildWindow();
  MakePlan({{"U1", "1", "Bad", "Yes"}, {"U1", "2", "Good", "Yes"}, {"R1", "1", "Bad", "Yes"}});
  ORM_CurrentRecord = 3;
  ORM_UpdateMenuState();
  const int testItems = plat::countItems(kOrmTestTree);
  const int badItems = plat::countItems(kOrmBadTree);
  // Both trees need at least one item, because item 0 of each is overwritten below.
  ASSERT_GT(testItems, 0);
  ASSERT_GT(badItems, 0);
  // Nothing changed, and still both trees are made anew: the items' texts
  // changed by hand come back.
  plat::setItemText(kOrmTestTree, 0, "changed");
  plat::setItemText(kOrmBadTree, 0, "changed");
  Choose(191);
  EXPECT_NE(plat::itemText(kOrmTestTree, 0), "changed");
  EXPECT_NE(plat::itemText(kOrmBadTree, 0), "changed");
  // An unchanged count shows that the rebuild replaced the old items and did not append to them.
  EXPECT_EQ(plat::countItems(kOrmBadTree), badItems);

  // The instrument items: only the instrument change (its "Info" box), no
  // setting of this family.
  const std::string before = velk_test::readFile("settings.txt");
  // Passed straight to the handler, without a menu event. Comparing the whole file then catches a
  // change to any key, not just to those of this family.
  ORM_HandleMenu(232);
  EXPECT_EQ(velk_test::readFile("settings.txt"), before);
}

TEST_F(OrmMenu, AMenuBarThatCannotBeMadeIsReported) {
  // No window 1 to put it on.
  ORM_CreateMenu();
  EXPECT_FALSE(plat::isMenu(kMainMenu));
  // An ASSERT, because the next line reads messages()[0], which an empty list does not have.
  ASSERT_EQ(messages().size(), 1u);
  EXPECT_NE(messages()[0].find("Error #0055 cannot create menu"), std::string::npos) << messages()[0];
}

}  // namespace
