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

TEST(OrmColourWindow, NumbersStayClearOfEachOtherAndOfTheRibbon) {
  const std::vector<int> numbers = ColourWindowControls(ORM_ColourWindowTable);
  EXPECT_EQ(numbers.size(), 3u * kColourRows + 1) << "three free-numbered texts, fourteen rows, one preset";
  EXPECT_EQ(std::set<int>(numbers.begin(), numbers.end()).size(), numbers.size()) << "a number used twice";
  for (int n : numbers) {
    EXPECT_EQ(std::count(kMainWindowControls.begin(), kMainWindowControls.end(), n), 0) << n;
  }
}

TEST(OrmColourWindow, OpensBesideTheRibbonAndLeavesItWhole) {
  plat::initGui();
  plat::testing::closeAllWindows();
  velk_test::writeFile("settings.txt", "");
  Settings_Load();
  ASSERT_EQ(plat::openWindow(kMainWindow, 0, 0, 1200, 720, "main", plat::WinNormal), kMainWindow);
  plat::openContainer(243, 2, 2, 144, 700);
  for (int n : kMainWindowControls) {
    plat::createText(n, 0, 0, 10, 10, "ribbon " + std::to_string(n));
  }
  plat::closeContainer();

  const ColourWindowTable& t = ORM_ColourWindowTable;
  ASSERT_TRUE(OpenColourWindow(t));
  EXPECT_EQ(plat::getText(t.rows[6].labelButton), "Golden Signature > ");
  EXPECT_EQ(plat::getText(1470), "Set colours: dark mode (default)");
  EXPECT_EQ(plat::controlY(1470), 435);
  ScopeBackgroundDirty = 0;
  for (int control : {t.rows[6].defaultButton, 1470}) {
    plat::Event ev;
    ev.kind = plat::EventControl;
    ev.window = t.window;
    ev.control = control;
    EXPECT_FALSE(HandleColourWindowEvent(t, ev));
    EXPECT_EQ(ScopeBackgroundDirty, 1) << "each change asks for the scopes to be redrawn";
    ScopeBackgroundDirty = 0;
    EXPECT_EQ(ORM_ColourScopeXTraceGoldenSig, control == 1470 ? ColourGold : ColourBlue);
  }
  EXPECT_EQ(ORM_ColourPanelWindow, 0x220000);
  EXPECT_NE(velk_test::readFile("settings.txt").find("ORM_ColourScopeXTraceGoldenSig=55295\r\n"),
            std::string::npos);
  CloseColourWindow(t);

  for (int n : kMainWindowControls) {
    EXPECT_EQ(plat::controlWindow(n), kMainWindow) << n;
    EXPECT_EQ(plat::getText(n), "ribbon " + std::to_string(n));
  }
  plat::testing::closeAllWindows();
}

} // namespace
