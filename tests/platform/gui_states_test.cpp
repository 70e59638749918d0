// States of controls that the toolkit could change behind the program's
// back: progress values across range changes, and lists that gain the
// keyboard focus without the user picking anything.
#include <gtest/gtest.h>

#include <vector>

#include "platform/gui_testing.h"
#include "platform/platform.h"

namespace {

class GuiStates : public ::testing::Test {
protected:
  void SetUp() override {
    plat::initGui();
    plat::testing::closeAllWindows();
    ASSERT_EQ(plat::openWindow(1, 0, 0, 400, 300, "Main", plat::WinNormal), 1);
  }
  void TearDown() override { plat::testing::closeAllWindows(); }

  static std::vector<plat::Event> controlEvents() { return plat::testing::takeEvents(plat::EventControl); }
};

TEST_F(GuiStates, ProgressValueStaysInsideItsRangeWhenTheRangeChanges) {
  ASSERT_EQ(plat::createProgress(10, 10, 10, 200, 20, 0, 100), 10);
  struct Case {
    int value, minimum, maximum, expected;
  } cases[] = {
      {50, 0, 10, 10},    // range shrinks below the value
      {50, 60, 80, 60},   // range moves above the value
      {50, 0, 200, 50},   // value inside the new range is kept
      {-5, -10, 10, -5},  // negative ranges
      {7, 20, 5, 20},     // maximum below minimum: collapses to the minimum
  };
  for (const Case& c : cases) {
    plat::setProgressRange(10, -1000, 1000);
    plat::setState(10, c.value);
    plat::setProgressRange(10, c.minimum, c.maximum);
    EXPECT_EQ(plat::getState(10), c.expected) << c.value << " in " << c.minimum << ".." << c.maximum;
  }
  plat::setProgressRange(10, 0, 10);
  plat::setState(10, 99);
  EXPECT_EQ(plat::getState(10), 10);
  plat::setState(10, -99);
  EXPECT_EQ(plat::getState(10), 0);
  EXPECT_TRUE(controlEvents().empty());
}

TEST_F(GuiStates, FocusEnteringAnUnselectedListPicksNothing) {
  plat::createButton(5, 10, 10, 80, 24, "Before");
  plat::createListBox(20, 10, 40, 100, 80);
  plat::createTree(21, 120, 40, 100, 80);
  for (int n : {20, 21}) {
    plat::addItem(n, -1, "a");
    plat::addItem(n, -1, "b");
  }
  ASSERT_TRUE(plat::testing::activate(1));
  for (int n : {20, 21}) {
    ASSERT_TRUE(plat::testing::focusControl(n));
    EXPECT_EQ(plat::getState(n), -1) << n;
    EXPECT_EQ(plat::getText(n), "") << n;
  }
  EXPECT_TRUE(controlEvents().empty());
  // The user's own picks still count, the row the focus made current too.
  ASSERT_TRUE(plat::testing::selectItem(20, 0, true));
  ASSERT_TRUE(plat::testing::selectItem(21, 1, false));
  plat::addItem(21, 0, "first"); // re-links the tree: selection kept, no event
  const auto events = controlEvents();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].control, 20);
  EXPECT_TRUE(events[0].byMouse);
  EXPECT_EQ(events[1].control, 21);
  EXPECT_EQ(plat::getState(20), 0);
  EXPECT_EQ(plat::getState(21), 2);
  EXPECT_EQ(plat::getText(21), "b");
  plat::setState(20, -1);
  EXPECT_EQ(plat::getState(20), -1);
  EXPECT_EQ(plat::getText(20), "");
  EXPECT_TRUE(controlEvents().empty());
}

} // namespace
