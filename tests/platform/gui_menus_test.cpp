// Menu bars: items raise menu events; check marks are the program's to set.
#include <gtest/gtest.h>

#include "platform/gui_testing.h"
#include "platform/platform.h"

namespace {

// The setup builds bar 30 on window 1, and the tests then choose items by number and read the
// resulting events. The building calls name no bar: they add to the bar created last and to the
// menu opened last, so their order decides where an item lands. waitEvent(0) returns EventNone
// once the queue is empty, which is how the tests show that nothing more was raised.
class GuiMenus : public ::testing::Test {
protected:
  void SetUp() override {
    plat::initGui();
    plat::testing::closeAllWindows();
    ASSERT_EQ(plat::openWindow(1, 0, 0, 500, 300, "Main", plat::WinNormal), 1);
    ASSERT_EQ(plat::createMenuBar(30, 1), 30);
    plat::menuTitle("File");
    plat::menuItem(225, "Connect");
    plat::menuItem(226, "Disconnect");
    plat::menuSeparator();
    // Items 230 and 237 land in the submenu, and 146 is back under File once it is closed. The
    // tests address all of them through bar 30 alone, whatever their depth.
    plat::openSubMenu("Instrument");
    plat::menuItem(230, "ORM310");
    plat::menuItem(237, "JOT310");
    plat::closeSubMenu();
    plat::menuItem(146, "About");
    plat::menuTitle("Help");
    plat::menuItem(149, "Support Info");
    plat::testing::clearEvents();
  }
  void TearDown() override { plat::testing::closeAllWindows(); }
};

TEST_F(GuiMenus, ChosenItemRaisesOneMenuEventAndLeavesTheMarkAsSet) {
  EXPECT_TRUE(plat::isMenu(30));
  plat::setMenuCheck(30, 237, true);
  EXPECT_TRUE(plat::menuCheck(30, 237));
  EXPECT_FALSE(plat::menuCheck(30, 230));

  // Covers a checked item, an unchecked one and one from another menu. The second waitEvent proves
  // that each choice raised a single event.
  for (int item : {237, 230, 149}) {
    ASSERT_TRUE(plat::testing::triggerMenuItem(item));
    const plat::Event e = plat::waitEvent(0);
    EXPECT_EQ(e.kind, plat::EventMenu);
    EXPECT_EQ(e.item, item);
    EXPECT_EQ(e.window, 1);
    EXPECT_EQ(plat::waitEvent(0).kind, plat::EventNone);
  }
  // Choosing items did not move the marks; the program does.
  EXPECT_TRUE(plat::menuCheck(30, 237));
  // Had choosing toggled the marks, 237 would now be clear and 230 set.
  EXPECT_FALSE(plat::menuCheck(30, 230));
  plat::setMenuCheck(30, 237, false);
  plat::setMenuCheck(30, 230, true);
  EXPECT_FALSE(plat::menuCheck(30, 237));
  EXPECT_TRUE(plat::menuCheck(30, 230));
}

TEST_F(GuiMenus, MissingItemsAndBarsDoNothing) {
  plat::setMenuCheck(30, 999, true);
  EXPECT_FALSE(plat::menuCheck(30, 999));
  EXPECT_FALSE(plat::isMenuItem(30, 999));
  EXPECT_FALSE(plat::isMenuItem(31, 225));
  EXPECT_FALSE(plat::isMenu(31));
  EXPECT_EQ(plat::menuItemText(31, 225), "");
  EXPECT_FALSE(plat::testing::triggerMenuItem(999));
  EXPECT_EQ(plat::createMenuBar(31, 77), 0); // no such window

  EXPECT_EQ(plat::menuItemText(30, 230), "ORM310");
  plat::disableMenuItem(30, 226, true);
  // A disabled item exists but refuses to be triggered, and no event is queued.
  EXPECT_FALSE(plat::testing::triggerMenuItem(226));
  EXPECT_EQ(plat::waitEvent(0).kind, plat::EventNone);
}

TEST_F(GuiMenus, ItemsCanBeRetitledAndStillRaiseTheirNumber) {
  plat::setMenuItemText(30, 230, "testplans\\demo1.qtp");
  EXPECT_EQ(plat::menuItemText(30, 230), "testplans\\demo1.qtp");
  ASSERT_TRUE(plat::testing::triggerMenuItem(230));
  EXPECT_EQ(plat::waitEvent(0).item, 230);
  plat::setMenuItemText(30, 999, "nothing"); // missing item: nothing
  plat::setMenuItemText(31, 230, "nothing");
  // Neither the unknown item nor the unknown bar changed the text of item 230.
  EXPECT_EQ(plat::menuItemText(30, 230), "testplans\\demo1.qtp");
}

TEST_F(GuiMenus, NewBarReplacesTheWindowsBar) {
  ASSERT_EQ(plat::createMenuBar(32, 1), 32);
  // The old bar's number and its items are gone as soon as the new bar exists; the items added
  // next go to bar 32.
  EXPECT_FALSE(plat::isMenu(30));
  EXPECT_FALSE(plat::isMenuItem(30, 225));
  plat::menuTitle("Only");
  plat::menuItem(500, "Item");
  EXPECT_TRUE(plat::isMenuItem(32, 500));
  EXPECT_GT(plat::menuBarHeight(1), 0);
  plat::closeWindow(1);
  EXPECT_FALSE(plat::isMenu(32));
}

} // namespace
