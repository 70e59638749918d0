// The power analyser's Display Colours window: its numbers stay clear of
// each other and of the lists of the measurement display configuration
// window just below them; the rows' three sets of values, the presets and
// the scope background rebuilt after each change.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/resources/layout.h"
#include "app/settings/settings.h"
#include "platform/gui_testing.h"
#include "power_analyser/application/wel.h"
#include "support/files.h"

namespace {

// Gathers the window's control numbers into one list and checks the count (3 * 14 + 2 = 44 for
// fourteen rows), that none repeats, and that none falls in the neighbouring window's range.
TEST(WelColourWindow, NumbersStayClearOfEachOtherAndOfTheConfigurationLists) {
  const std::vector<int> numbers = ColourWindowControls(WEL_ColourWindowTable);
  EXPECT_EQ(numbers.size(), 3u * kColourRows + 2) << "three free-numbered texts, fourteen rows, two presets";
  EXPECT_EQ(std::set<int>(numbers.begin(), numbers.end()).size(), numbers.size()) << "a number used twice";
  for (int n : numbers) {
    // The barred range includes both ends: 1068 and 1095 pass, 1069 and 1094 do not.
    EXPECT_TRUE(n < 1069 || n > 1094) << n << " is a list of the display configuration window";
  }
}

TEST(WelColourWindow, RowDefaultsAndPresetsAreThreeSeparateSets) {
  const ColourWindowTable& t = WEL_ColourWindowTable;
  // Rows are indexed from 0 here, so rows[8] is row 9. 3028526 is 0x2E362E, the background the
  // last test expects after control 1131.
  EXPECT_EQ(t.rows[8].rowDefault, 3028526);  // row 9, not its start value 0x101010
  EXPECT_EQ(t.rows[10].rowDefault, 8327734); // row 11, not 0x220000
  EXPECT_EQ(t.rows[13].rowDefault, 42495);   // row 14, not 0x008800
  ASSERT_EQ(t.presetCount, 2);
  std::vector<int> differ;
  for (int r = 0; r < kColourRows; ++r) {
    if (t.presets[0].colours[r] != t.presets[1].colours[r]) {
      // Stored as r + 1 in ascending order, so the vector compared below must match in order too.
      differ.push_back(r + 1);
    }
  }
  EXPECT_EQ(differ, (std::vector<int>{7, 8, 9, 10})) << "light and dark differ in rows 7-10 only";
  EXPECT_EQ(t.presets[0].colours[0], 0) << "both keep the scope background black";
}

TEST(WelColourWindow, DefaultsPresetsAndTheScopeBackground) {
  plat::initGui();
  plat::testing::closeAllWindows();
  velk_test::writeFile("settings.txt", "");
  Settings_Load();
  EXPECT_EQ(WEL_ColourBackground, 0x101010) << "the start value";
  ASSERT_EQ(plat::openWindow(kMainWindow, 0, 0, 600, 400, "main", plat::WinNormal), kMainWindow);
  const ColourWindowTable& t = WEL_ColourWindowTable;
  ASSERT_TRUE(OpenColourWindow(t));
  EXPECT_EQ(plat::getText(1137), "Set to Dark Mode (default)");
  EXPECT_EQ(plat::controlY(1137), 435);
  EXPECT_EQ(plat::getText(1138), "Set to Light Mode");
  EXPECT_EQ(plat::controlY(1138), 460);
  EXPECT_EQ(plat::getText(1103), "Background > ");

  struct Step {
    int control;
    int64_t background, secondary, headerText;
  };
  // The steps build on each other, so their order matters: 1131 changes only the background and
  // leaves the header text at 0x008800 until 1136 sets it; of the two presets, only 1138 changes
  // the secondary trace.
  for (const Step& s : {Step{1131, 0x2E362E, 0xFF0000, 0x008800}, Step{1136, 0x2E362E, 0xFF0000, 0x00A5FF},
                        Step{1137, 0x000000, 0xFF0000, 0x00A5FF}, Step{1138, 0x2E362E, 0x00D7FF, 0x00A5FF}}) {
    // Cleared before each event, so the 1 found afterwards comes from this step, even for 1136,
    // which leaves the background colour as it was.
    ScopeBackgroundDirty = 0;
    plat::Event ev;
    ev.kind = plat::EventControl;
    ev.window = t.window;
    ev.control = s.control;
    EXPECT_FALSE(HandleColourWindowEvent(t, ev));
    EXPECT_EQ(ScopeBackgroundDirty, 1) << s.control;
    EXPECT_EQ(WEL_ColourBackground, s.background) << s.control;
    EXPECT_EQ(WEL_ColourScopeXTraceSecondary, s.secondary) << s.control;
    EXPECT_EQ(WEL_ColourHeaderText, s.headerText) << s.control;
  }
  EXPECT_EQ(WEL_ColourPanel, 0x707C73);
  EXPECT_EQ(plat::testing::shownPixel(1118, 5, 5), 0x707C73);
  // Colours are saved in decimal: 0x00D7FF is 215 * 256 + 255 = 55295. The file is read before
  // CloseColourWindow, so the save cannot depend on closing.
  EXPECT_NE(velk_test::readFile("settings.txt").find("WEL_ColourScopeXTraceSecondary=55295\r\n"),
            std::string::npos);
  CloseColourWindow(t);
  plat::testing::closeAllWindows();
}

} // namespace
