// The signature analyser's Display Colours window: its numbers stay clear of
// each other and of the main window's ribbon, which stays whole while the
// window opens, changes colours and closes; the rows and the one preset.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/resources/layout.h"
#include "app/settings/settings.h"
#include "platform/gui_testing.h"
#include "signature_analyser/station/orm.h"
#include "support/files.h"

namespace {

// The main window's ribbon, tree panels and scope image controls.
const std::vector<int> kMainWindowControls = {
    238,  1370, 1357, 1358, 246,  247,  1371, 1373, 1374, 1375, 1377, 1378, 1379, 1381, 1382, 1384, 1385,
    1386, 1387, 1388, 1394, 1395, 1398, 1399, 1402, 1403, 1404, 1405, 1406, 1407, 1408, 1409, 1412, 1413,
    1414, 1415, 1419, 1420, 1421, 1423, 1424, 239,  240,  241,  242,  2365, 2366, 2367, 2368, 2369, 2370,
    2371, 2372, 2373, 2374, 2376, 2312};

// Control numbers are shared by all windows: calls such as plat::getText take a number and no
// window. A number used both here and in the main window would therefore name two controls at
// once.
TEST(OrmColourWindow, NumbersStayClearOfEachOtherAndOfTheRibbon) {
  const std::vector<int> numbers = ColourWindowControls(ORM_ColourWindowTable);
  // Three numbers for each row and one for the preset: with fourteen rows, 3 * 14 + 1 = 43.
  EXPECT_EQ(numbers.size(), 3u * kColourRows + 1) << "three free-numbered texts, fourteen rows, one preset";
  // A set keeps one copy of each number, so a single repeat among 43 would leave 42 and fail.
  EXPECT_EQ(std::set<int>(numbers.begin(), numbers.end()).size(), numbers.size()) << "a number used twice";
  for (int n : numbers) {
    EXPECT_EQ(std::count(kMainWindowControls.begin(), kMainWindowControls.end(), n), 0) << n;
  }
}

TEST(OrmColourWindow, OpensBesideTheRibbonAndLeavesItWhole) {
  plat::initGui();
  plat::testing::closeAllWindows();
  // An empty file gives the load no stored colours, so a settings.txt left by an earlier test
  // cannot decide the values checked below.
  velk_test::writeFile("settings.txt", "");
  Settings_Load();
  ASSERT_EQ(plat::openWindow(kMainWindow, 0, 0, 1200, 720, "main", plat::WinNormal), kMainWindow);
  plat::openContainer(243, 2, 2, 144, 700);
  for (int n : kMainWindowControls) {
    // Each text carries its own number, so a control that was replaced, emptied or mixed up with
    // another shows in the comparison after the window has closed.
    plat::createText(n, 0, 0, 10, 10, "ribbon " + std::to_string(n));
  }
  plat::closeContainer();

  const ColourWindowTable& t = ORM_ColourWindowTable;
  ASSERT_TRUE(OpenColourWindow(t));
  // The table counts from 0 while the rows are spoken of from 1: rows[6] is row 7, Golden
  // Signature.
  EXPECT_EQ(plat::getText(t.rows[6].labelButton), "Golden Signature > ");
  EXPECT_EQ(plat::getText(1470), "Set colours: dark mode (default)");
  EXPECT_EQ(plat::controlY(1470), 435);
  ScopeBackgroundDirty = 0;
  RedrawPending = 0;
  // The order matters: the row's default button gives blue and the preset then gives gold. Each
  // step has to change the colour, so the second cannot pass on what the first left.
  for (int control : {t.rows[6].defaultButton, 1470}) {
    plat::Event ev;
    ev.kind = plat::EventControl;
    ev.window = t.window;
    ev.control = control;
    // False means the window stays open after the event.
    EXPECT_FALSE(HandleColourWindowEvent(t, ev));
    EXPECT_EQ(ScopeBackgroundDirty, 1) << "each change asks for the scopes to be redrawn";
    EXPECT_EQ(RedrawPending, 1);
    // Cleared after each event so that the next one has to raise both flags itself.
    ScopeBackgroundDirty = 0;
    RedrawPending = 0;
    EXPECT_EQ(ORM_ColourScopeXTraceGoldenSig, control == 1470 ? ColourGold : ColourBlue);
  }
  // Only the preset can have set this one here, since the other event belonged to the Golden
  // Signature row. It shows that the preset reaches further than a single row.
  EXPECT_EQ(ORM_ColourPanelWindow, 0x220000);
  // Colours are stored in decimal with red in the lowest byte: gold is red 255, green 215, blue 0,
  // which is 0x00D7FF or 55295.
  EXPECT_NE(velk_test::readFile("settings.txt").find("ORM_ColourScopeXTraceGoldenSig=55295\r\n"),
            std::string::npos);
  CloseColourWindow(t);

  for (int n : kMainWindowControls) {
    EXPECT_EQ(plat::controlWindow(n), kMainWindow) << n;
    EXPECT_EQ(plat::getText(n), "ribbon " + std::to_string(n));
  }
  plat::testing::closeAllWindows();
}

// The window driven by the user: clicks on its buttons, the chooser answered
// through the dialog hook, and a click into the main window.
class OrmColourWindowUser : public ::testing::Test {
protected:
  const ColourWindowTable& t = ORM_ColourWindowTable;
  // -1 is the chooser's answer for a cancel; a test that wants a colour picked sets this before it
  // clicks.
  int chooserAnswer = -1;
  int chooserCalls = 0;

  void SetUp() override {
    plat::initGui();
    plat::testing::closeAllWindows();
    velk_test::writeFile("settings.txt", "");
    Settings_Load();
    plat::setDialogHook([this](const plat::DialogRequest& r) {
      plat::DialogAnswer a;
      if (r.kind == plat::DialogColor) {
        ++chooserCalls;
        // The chooser takes the activation while it is open and gives it
        // back when it returns, as the real one does.
        plat::testing::activate(kMainWindow);
        // This second activation matters: by the time drain() hands over the queued events, the
        // colour window is the active one again.
        plat::testing::activate(t.window);
        a.rgb = chooserAnswer;
      }
      return a;
    });
    ASSERT_EQ(plat::openWindow(kMainWindow, 0, 0, 800, 600, "main", plat::WinNormal), kMainWindow);
    ASSERT_TRUE(OpenColourWindow(t));
    plat::testing::settle();
    // Opening the window may queue events of its own. They are dropped, and the flags below
    // cleared, so that a test sees only what its own clicks cause.
    plat::testing::clearEvents();
    ScopeBackgroundDirty = 0;
    RedrawPending = 0;
  }
  void TearDown() override {
    plat::setDialogHook({});
    plat::testing::closeAllWindows();
  }
  // Hands every queued event to the window; true when it is to close.
  bool drain() {
    bool close = false;
    for (const plat::Event& ev : plat::testing::takeEvents()) {
      // The handler stands left of || so that it still runs for events that follow one which asked
      // to close. The other way round, those events would be skipped.
      close = HandleColourWindowEvent(t, ev) || close;
    }
    return close;
  }
  // Takes the row counted from 1, as the cases below do, and reads a pixel a little inside the
  // swatch, away from its edge.
  int swatch(int row) { return plat::testing::shownPixel(t.rows[row - 1].swatch, 5, 5); }
};

TEST_F(OrmColourWindowUser, CancelWritesNothingTheSameColourWritesAllFourteenKeys) {
  const std::string before = velk_test::readFile("settings.txt");
  ASSERT_TRUE(plat::testing::clickControl(t.rows[0].labelButton));
  EXPECT_FALSE(drain()) << "the chooser's activation does not close the window";
  EXPECT_EQ(chooserCalls, 1);
  EXPECT_EQ(velk_test::readFile("settings.txt"), before) << "cancelled";
  EXPECT_EQ(RedrawPending, 0);

  // Picking the colour the row already has still counts as a choice: the keys are written and a
  // redraw is asked for, unlike after a cancel.
  chooserAnswer = static_cast<int>(ORM_ColourScope1Background);
  ASSERT_TRUE(plat::testing::clickControl(t.rows[0].labelButton));
  EXPECT_FALSE(drain());
  const std::string after = velk_test::readFile("settings.txt");
  for (const ColourRow& row : t.rows) {
    EXPECT_NE(after.find(std::string(row.key) + "=" + std::to_string(*row.colour) + "\r\n"), std::string::npos)
        << row.key;
  }
  EXPECT_EQ(RedrawPending, 1);
  EXPECT_EQ(ScopeBackgroundDirty, 1);
  EXPECT_TRUE(plat::isWindow(t.window));
}

TEST_F(OrmColourWindowUser, DefaultsPresetAndSwatches) {
  struct Case {
    int control;
    int row;
    int64_t colour;
  };
  // Rows 7 (Golden Signature) and 11 (Panel Window): their default buttons
  // and the dark preset give different colours.
  const Case cases[] = {{t.rows[6].defaultButton, 7, 0xFF0000}, {t.rows[10].defaultButton, 11, 0x7F1236},
                        {1470, 7, 0xD7FF},                      {1470, 11, 0x220000},
                        {t.rows[10].defaultButton, 11, 0x7F1236}};
  // The cases build on each other. Row 11 goes from its default 0x7F1236 to the preset's 0x220000
  // and back, so the last case proves that the default button undoes the preset.
  for (const Case& c : cases) {
    ASSERT_TRUE(plat::testing::clickControl(c.control));
    EXPECT_FALSE(drain());
    EXPECT_EQ(*t.rows[c.row - 1].colour, c.colour) << c.control;
    EXPECT_EQ(swatch(c.row), c.colour) << "the swatch shows the row's colour";
    EXPECT_NE(velk_test::readFile("settings.txt")
                  .find(std::string(t.rows[c.row - 1].key) + "=" + std::to_string(c.colour) + "\r\n"),
              std::string::npos);
  }
  // Row 9 is not clicked on its own in this test, so its swatch shows what the start and the
  // preset left there.
  EXPECT_EQ(swatch(9), ColourDarkGrey);
}

TEST_F(OrmColourWindowUser, AClickIntoTheMainWindowClosesIt) {
  chooserAnswer = 0x123456;
  ASSERT_TRUE(plat::testing::clickControl(t.rows[5].labelButton));
  EXPECT_FALSE(drain()) << "picking a colour keeps the window open";
  EXPECT_EQ(ORM_ColourScopeXTraceLiveSig, 0x123456);
  ASSERT_TRUE(plat::testing::mouseRelease(kMainWindow, 300, 300));
  // Here the main window keeps the activation, while the chooser above handed it back. That is the
  // difference between closing and staying open.
  plat::testing::activate(kMainWindow);
  EXPECT_TRUE(drain());
}

} // namespace
