// Controls: user actions raise events, changes from code raise none; items,
// trees, containers, image controls and the shared properties.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "platform/gui_testing.h"
#include "platform/platform.h"

namespace {

// Drives controls through the platform layer and checks two things side by side: the state read
// back and the events queued. SetUp gives each test a fresh window 1, and controls created while
// no container is open are placed in that window's coordinates. A test changes controls from code,
// expects no control event, then plays a user action and reads what it queued. Taking events
// removes them, so a check sees only what came after the previous one. Several tests use the same
// control numbers, so the windows must be closed between them.
class GuiControls : public ::testing::Test {
protected:
  void SetUp() override {
    plat::initGui();
    plat::testing::closeAllWindows();
    ASSERT_EQ(plat::openWindow(1, 0, 0, 600, 400, "Main", plat::WinNormal), 1);
    // The menu bar's height does not enter the window coordinates: with it in place, a button at y
    // 50 still reports its click counted from 50.
    ASSERT_EQ(plat::createMenuBar(30, 1), 30);
    plat::menuTitle("File");
    plat::menuItem(146, "About");
  }
  void TearDown() override { plat::testing::closeAllWindows(); }

  // Takes events of every kind. Tests call it to throw away what creating controls may have
  // queued, or to see control and window events in their order.
  static std::vector<plat::Event> drain() { return plat::testing::takeEvents(); }
  // Keeps counts exact where a click also raises a left-up of the window, which would otherwise be
  // counted too.
  static std::vector<plat::Event> controlEvents() { return plat::testing::takeEvents(plat::EventControl); }
};

TEST_F(GuiControls, ButtonClickIsOneMouseEventAndChangesFromCodeAreSilent) {
  ASSERT_EQ(plat::createButton(1866, 100, 50, 141, 23, "-"), 1866);
  drain();

  ASSERT_TRUE(plat::testing::clickControl(1866));
  const auto events = drain();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].kind, plat::EventControl);
  EXPECT_EQ(events[0].control, 1866);
  EXPECT_EQ(events[0].window, 1);
  EXPECT_EQ(events[0].subtype, plat::ChangeClick);
  EXPECT_TRUE(events[0].byMouse);
  // The release over the button is also a left-up of the window, at the
  // button's centre in window coordinates.
  EXPECT_EQ(events[1].kind, plat::EventLeftUp);
  // The halves are integer divisions: x is 100 + 70 = 170 and y is 50 + 11 = 61.
  EXPECT_EQ(events[1].x, 100 + 141 / 2);
  EXPECT_EQ(events[1].y, 50 + 23 / 2);

  plat::setText(1866, "Null On");
  plat::disableControl(1866, true);
  plat::hideControl(1866, true);
  // Shown and enabled again, because the keyboard click further down needs a button that can take
  // it.
  plat::hideControl(1866, false);
  plat::disableControl(1866, false);
  EXPECT_TRUE(drain().empty());
  EXPECT_EQ(plat::getText(1866), "Null On");

  ASSERT_TRUE(plat::testing::keyClickControl(1866));
  const auto keyed = controlEvents();
  ASSERT_EQ(keyed.size(), 1u);
  EXPECT_FALSE(keyed[0].byMouse);

  plat::disableControl(1866, true);
  EXPECT_TRUE(plat::isDisabled(1866));
  // The result is left unchecked; what matters is that a disabled button raises no control event.
  plat::testing::clickControl(1866);
  EXPECT_TRUE(controlEvents().empty());
}

TEST_F(GuiControls, ClicksAnywhereInTheWindowAreReportedWithTheirPosition) {
  plat::openContainer(243, 2, 2, 288, 300);
  plat::createText(1875, 40, 10, 188, 52, "0.000", plat::TextRight);
  // Has to come before the image control is made, which would otherwise become a child of the
  // container and be placed relative to it, away from the point 405,105 used below.
  plat::closeContainer();
  plat::createImage(2222, 20, 20, 24, 0xFF);
  plat::createImageControl(246, 400, 100, 142, 23, 2222);
  drain();

  struct Case {
    int x, y;
    bool right;
  } cases[] = {
      {500, 300, false}, // background
      {50, 20, false},   // text inside the container
      {10, 250, true},   // container background
      {405, 105, false}, // image control
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(plat::testing::mouseRelease(1, c.x, c.y, c.right));
    const auto events = drain();
    // Exactly one event: releasing over the text or the image control gives the window's event and
    // no control event beside it.
    ASSERT_EQ(events.size(), 1u) << c.x << "," << c.y;
    EXPECT_EQ(events[0].kind, c.right ? plat::EventRightUp : plat::EventLeftUp);
    EXPECT_EQ(events[0].window, 1);
    EXPECT_EQ(events[0].x, c.x);
    EXPECT_EQ(events[0].y, c.y);
    EXPECT_EQ(plat::mouseX(1), c.x);
    EXPECT_EQ(plat::mouseY(1), c.y);
  }
}

TEST_F(GuiControls, ComboStartsUnselectedAndReportsOnlyTheUsersPick) {
  ASSERT_EQ(plat::createCombo(1869, 215, 78, 69, 23), 1869);
  plat::addItem(1869, -1, "2Hz");
  plat::addItem(1869, -1, "10Hz");
  EXPECT_EQ(plat::countItems(1869), 2);
  EXPECT_EQ(plat::getState(1869), -1);
  EXPECT_EQ(plat::getText(1869), "");
  plat::setState(1869, 1);
  EXPECT_EQ(plat::getText(1869), "10Hz");
  plat::setState(1869, 7); // out of range: nothing selected
  EXPECT_EQ(plat::getState(1869), -1);
  // Index -1 appends, while 0 inserts in front. The list is now 1Hz, 2Hz, 10Hz, and the rename
  // makes the first 0.5Hz, so the user's pick of index 2 below gives 10Hz.
  plat::addItem(1869, 0, "1Hz");
  plat::setItemText(1869, 0, "0.5Hz");
  EXPECT_EQ(plat::itemText(1869, 0), "0.5Hz");
  EXPECT_EQ(plat::itemText(1869, 9), "");
  EXPECT_TRUE(controlEvents().empty());

  ASSERT_TRUE(plat::testing::selectItem(1869, 2, true));
  auto events = controlEvents();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].subtype, plat::ChangeSelect);
  EXPECT_TRUE(events[0].byMouse);
  EXPECT_EQ(plat::getState(1869), 2);
  EXPECT_EQ(plat::getText(1869), "10Hz");

  ASSERT_TRUE(plat::testing::selectItem(1869, 0, false));
  events = controlEvents();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_FALSE(events[0].byMouse);

  // Item 0 is the selected one after the last pick, so this also checks that losing the selection
  // through code raises no event.
  plat::removeItem(1869, 0);
  plat::clearItems(1869);
  EXPECT_EQ(plat::countItems(1869), 0);
  EXPECT_TRUE(controlEvents().empty());
}

// Every pick of the user is one event, also of the entry or item already
// shown; a change made by the program is none.
TEST_F(GuiControls, EveryUserPickIsOneEventAndChangesFromCodeNone) {
  ASSERT_EQ(plat::createCombo(1588, 10, 10, 200, 23), 1588);
  for (const char* text : {"BJT (NPN) - Vce/Ic", "BJT (PNP) - Vce/Ic", "FET (N-ch) - Vds/Id"}) {
    plat::addItem(1588, -1, text);
  }
  ASSERT_EQ(plat::createTree(40, 10, 50, 200, 200), 40);
  for (const char* text : {"U1", "pin 1", "pin 2", "U2"}) {
    plat::addItem(40, -1, text);
  }
  // Makes entry 0 and item 1 current, so that the first picks below repeat the current choice. A
  // signal sent only on change would miss those.
  plat::setState(1588, 0);
  plat::setState(40, 1);
  EXPECT_TRUE(controlEvents().empty());

  struct Case {
    const char* name;
    int control, index;
    bool byMouse;
  };
  // The order matters, since each pick starts from the state the one before left. The last tree
  // case goes from item 3 to item 2, a single arrow key and so a single event.
  const Case picks[] = {
      {"combo: the shown entry by mouse", 1588, 0, true},
      {"combo: the shown entry by keyboard", 1588, 0, false},
      {"combo: another entry by mouse", 1588, 2, true},
      {"combo: another entry by keyboard", 1588, 1, false},
      {"tree: the selected item clicked", 40, 1, true},
      {"tree: Return on the selected item", 40, 1, false},
      {"tree: another item clicked", 40, 3, true},
      {"tree: one arrow key to the next item", 40, 2, false},
  };
  for (const Case& c : picks) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(plat::testing::selectItem(c.control, c.index, c.byMouse));
    const auto events = controlEvents();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].control, c.control);
    EXPECT_EQ(events[0].subtype, plat::ChangeSelect);
    EXPECT_EQ(events[0].byMouse, c.byMouse);
    EXPECT_EQ(plat::getState(c.control), c.index);
  }

  // The program setting the index or the selection, to another one or to
  // the same, raises nothing.
  for (int state : {2, 2, 0}) {
    // The picks left the combo at 1 and the tree at 2. The states 2, 2, 0 therefore give the combo
    // a change, a repeat and a change, and the tree two repeats and a change.
    plat::setState(1588, state);
    plat::setState(40, state);
  }
  EXPECT_TRUE(controlEvents().empty());
}

TEST_F(GuiControls, ListBoxAndEditReportUserChangesOnly) {
  plat::createListBox(20, 10, 10, 100, 100);
  plat::addItem(20, -1, "a");
  plat::addItem(20, -1, "b");
  plat::setState(20, 1);
  EXPECT_EQ(plat::getText(20), "b");
  plat::createEdit(21, 10, 120, 100, 20, "start");
  plat::setText(21, "from code");
  plat::createEdit(22, 10, 150, 100, 20, "fixed", plat::EditReadOnly);
  EXPECT_TRUE(controlEvents().empty());

  plat::testing::selectItem(20, 0, true);
  ASSERT_TRUE(plat::testing::typeText(21, "xy"));
  // The read-only edit takes no key, so this adds nothing to the three events counted below.
  plat::testing::typeText(22, "z");
  const auto events = controlEvents();
  ASSERT_EQ(events.size(), 3u); // one pick, one edit per typed key
  EXPECT_EQ(events[0].control, 20);
  EXPECT_EQ(events[1].control, 21);
  EXPECT_EQ(events[1].subtype, plat::ChangeEdit);
  EXPECT_FALSE(events[1].byMouse);
  EXPECT_EQ(plat::getText(21), "from codexy");
  EXPECT_EQ(plat::getText(22), "fixed");
}

TEST_F(GuiControls, DigitsOnlyEditRefusesOtherTypedKeys) {
  plat::createEdit(1488, 10, 10, 30, 20, "?", plat::EditDigits);
  EXPECT_EQ(plat::getText(1488), "?"); // text from code stays as set
  // Of the seven keys only 1, 2 and 3 are taken. The filter judges each typed key and not the
  // whole text, so the "?" already there neither goes away nor blocks the digits after it.
  ASSERT_TRUE(plat::testing::typeText(1488, "1a2.-3 "));
  EXPECT_EQ(plat::getText(1488), "?123");
  EXPECT_EQ(controlEvents().size(), 3u); // one per digit taken
  plat::setText(1488, "x9");
  EXPECT_EQ(plat::getText(1488), "x9");
}

TEST_F(GuiControls, ToggleAndCheckBoxKeepTheirStateFromCodeAndFromClicks) {
  // Number 30 is also the menu bar's in SetUp; the button still has its own type and state under
  // it.
  plat::createButton(30, 10, 10, 80, 20, "On/Off", plat::ButtonToggle);
  plat::createCheckBox(31, 10, 40, 80, 20, "Check");
  EXPECT_EQ(plat::controlType(30), plat::CtlToggle);
  plat::setState(30, 1);
  plat::setState(31, 1);
  EXPECT_TRUE(controlEvents().empty());
  EXPECT_EQ(plat::getState(30), 1);
  // Both start at 1 from code, so one click each brings them to 0 and raises one event each.
  plat::testing::clickControl(30);
  plat::testing::clickControl(31);
  EXPECT_EQ(controlEvents().size(), 2u);
  EXPECT_EQ(plat::getState(30), 0);
  EXPECT_EQ(plat::getState(31), 0);
}

TEST_F(GuiControls, TreeItemsFollowTheirLevels) {
  ASSERT_EQ(plat::createTree(40, 10, 10, 200, 300), 40);
  // Flat display order with depths: U1 (pins 1, 2), U2 (pin 1).
  plat::addItem(40, -1, "U1", 0);
  plat::addItem(40, -1, "pin 1", 1);
  plat::addItem(40, -1, "pin 2", 1);
  plat::addItem(40, -1, "U2", 0);
  plat::addItem(40, -1, "pin 1", 5); // deeper than possible: one below U2
  ASSERT_EQ(plat::countItems(40), 5);
  EXPECT_EQ(plat::itemLevel(40, 2), 1);
  EXPECT_EQ(plat::itemLevel(40, 3), 0);
  EXPECT_EQ(plat::itemLevel(40, 4), 1);
  EXPECT_EQ(plat::itemLevel(40, 5), 0) << "no such item";
  plat::setItemExpanded(40, 0, true);
  EXPECT_TRUE(plat::itemExpanded(40, 0));
  // U2 has a pin below it too, but expanding U1 leaves it closed.
  EXPECT_FALSE(plat::itemExpanded(40, 3));
  plat::setItemColor(40, 1, 0x0000FF, -1);
  plat::setState(40, 4);
  EXPECT_EQ(plat::getState(40), 4);

  // Inserting a component before U2 keeps every index in display order.
  plat::addItem(40, 3, "C1", 0);
  EXPECT_EQ(plat::itemText(40, 3), "C1");
  EXPECT_EQ(plat::itemText(40, 4), "U2");
  // The selection stays with the item and not with the index: U2's pin was at 4 and moves to 5
  // behind C1.
  EXPECT_EQ(plat::getState(40), 5);
  EXPECT_TRUE(plat::itemExpanded(40, 0)); // kept through the rebuild

  // Removing U1 takes its pins with it.
  plat::removeItem(40, 0);
  // Six items less U1 and its two pins leave C1, U2 and U2's pin. The selected pin goes from index
  // 5 to 2.
  ASSERT_EQ(plat::countItems(40), 3);
  EXPECT_EQ(plat::itemText(40, 0), "C1");
  EXPECT_EQ(plat::getState(40), 2);
  EXPECT_TRUE(controlEvents().empty());

  plat::testing::selectItem(40, 1, true);
  const auto events = controlEvents();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].control, 40);
  EXPECT_EQ(plat::getText(40), "U2");
}

TEST_F(GuiControls, ItemsKeepTheirDataAndPicturesWhereverTheyMove) {
  plat::createImage(2237, 23, 23, 32, 0x00FF00);
  plat::createImage(2242, 23, 23, 24, 0x000000);
  ASSERT_EQ(plat::createTree(240, 10, 10, 200, 300), 240);
  ASSERT_EQ(plat::createListBox(242, 220, 10, 200, 300), 242);
  ASSERT_EQ(plat::createCombo(243, 430, 10, 100, 20), 243);
  // The same calls run on a tree, a list box and a combo. The level given to the third item
  // matters to the tree, and the other two must accept it and keep the same indices.
  for (int n : {240, 242, 243}) {
    SCOPED_TRACE(n);
    plat::addItem(n, -1, "plan", 0);
    plat::addItem(n, -1, "U1", 0);
    plat::addItem(n, -1, "1", 1);
    plat::setItemData(n, 0, 2);
    plat::setItemData(n, 1, 5);
    plat::setItemData(n, 2, 5);
    plat::setItemImage(n, 0, 2242);
    plat::setItemImage(n, 2, 2237);
    // Inserting before and removing around an item leaves its data and
    // picture with it.
    plat::addItem(n, 1, "C1", 0);
    // The order is now plan, C1, U1, 1. A new item starts with data 0, and U1 has taken its 5
    // along from index 1 to 2.
    EXPECT_EQ(plat::itemData(n, 1), 0);
    EXPECT_EQ(plat::itemData(n, 2), 5);
    plat::removeItem(n, 1);
    EXPECT_EQ(plat::itemData(n, 0), 2);
    EXPECT_EQ(plat::itemData(n, 2), 5);
    EXPECT_EQ(plat::itemData(n, 9), 0); // no such item
    // Pictures are read back from the tree and the list box only. A pixel of -1 means no picture,
    // which keeps the black image, pixel value 0, apart from an item without one.
    if (n != 243) {
      EXPECT_EQ(plat::testing::shownItemPixel(n, 0, 11, 11), 0x000000);
      EXPECT_EQ(plat::testing::shownItemPixel(n, 2, 22, 22), 0x00FF00); // shown at its own size
      EXPECT_EQ(plat::testing::shownItemPixel(n, 1, 11, 11), -1);
      // Image number 0 takes the picture away again.
      plat::setItemImage(n, 2, 0);
      EXPECT_EQ(plat::testing::shownItemPixel(n, 2, 11, 11), -1);
    }
  }
  plat::setItemData(999, 0, 1); // unknown control: nothing
  EXPECT_EQ(plat::itemData(999, 0), 0);
  EXPECT_TRUE(controlEvents().empty());
}

// A control holds the picture as it was when set, so neither drawing on the image nor making it
// anew changes what is shown until setControlImage is called. Colours have red in the low byte, so
// 0x0000FF is red and 0xFF0000 blue.
TEST_F(GuiControls, ImageControlShowsTheCopyTakenWhenItWasSet) {
  ASSERT_EQ(plat::createImage(2162, 10, 10, 32, 0x0000FF), 2162); // red
  ASSERT_EQ(plat::createImageControl(2375, 0, 0, 100, 100, 2162), 2375);
  ASSERT_EQ(plat::createImageButton(2376, 200, 0, 30, 30, 2162), 2376);
  ASSERT_TRUE(plat::startDrawing(2162));
  plat::drawBox(0, 0, 10, 10, 0xFF0000); // blue
  plat::stopDrawing();
  EXPECT_EQ(plat::testing::shownPixel(2375, 5, 5), 0x0000FF);
  EXPECT_EQ(plat::testing::shownPixel(2376, 5, 5), 0x0000FF);
  // Re-made under the same number: still the old picture.
  plat::createImage(2162, 1, 1, 32, 0);
  EXPECT_EQ(plat::testing::shownPixel(2375, 5, 5), 0x0000FF);
  // The image is now a single black pixel. It is shown unscaled, so 0,0 reads 0 and 5,5 lies
  // outside the picture and reads -1.
  plat::setControlImage(2375, 2162);
  EXPECT_EQ(plat::testing::shownPixel(2375, 0, 0), 0);
  EXPECT_EQ(plat::testing::shownPixel(2375, 5, 5), -1);
  plat::setControlImage(2375, 999); // no such image: empty
  EXPECT_EQ(plat::testing::shownPixel(2375, 0, 0), -1);
}

TEST_F(GuiControls, ContainersPlaceChildrenRelativeAndTakeThemWhenFreed) {
  ASSERT_EQ(plat::openContainer(243, 2, 2, 288, 700), 243);
  plat::createText(plat::Any, 0, 0, 288, 23, "Communication", plat::TextCenter);
  ASSERT_EQ(plat::openContainer(244, 10, 100, 100, 100, plat::ContainerBorder), 244);
  plat::createButton(1872, 5, 7, 50, 20, "-");
  // Closes only the inner container, so the next button goes into 243 and not 244.
  plat::closeContainer();
  plat::createButton(1893, 144, 476, 69, 23, "-");
  plat::closeContainer();
  plat::createText(50, 300, 10, 50, 20, "outside");

  EXPECT_TRUE(plat::isControl(100000)); // the title took the first free number
  EXPECT_EQ(plat::controlX(1872), 5);
  // controlX counts from the direct parent, controlWindowX adds up the offsets of all containers
  // around it: 2 + 10 + 5 = 17. The border of 244 adds nothing.
  EXPECT_EQ(plat::controlWindowX(1872), 2 + 10 + 5);
  EXPECT_EQ(plat::controlWindowY(1872), 2 + 100 + 7);
  EXPECT_EQ(plat::controlWindowX(1893), 146);
  EXPECT_EQ(plat::controlWindowX(50), 300);
  EXPECT_EQ(plat::controlWindow(1893), 1);

  // Keep leaves a value as it is, so only the height changes here.
  plat::resizeControl(243, plat::Keep, plat::Keep, plat::Keep, 500);
  EXPECT_EQ(plat::controlX(243), 2);
  EXPECT_EQ(plat::controlWidth(243), 288);
  EXPECT_EQ(plat::controlHeight(243), 500);

  // Freeing goes down through nested containers: 1872 sits in 244, which sits in 243. The text
  // with the number picked by the platform goes too, while 50 was made after both were closed and
  // stays.
  plat::freeControl(243);
  for (int n : {243, 244, 1872, 1893, 100000}) {
    EXPECT_FALSE(plat::isControl(n)) << n;
  }
  EXPECT_TRUE(plat::isControl(50));
  EXPECT_EQ(plat::getText(1872), "");
  plat::setText(1872, "gone"); // does nothing
}

TEST_F(GuiControls, SharedPropertiesAndUnknownNumbers) {
  plat::createText(1875, 40, 10, 188, 52, "0.000", plat::TextRight);
  // -1 means that no colour was set, which cannot be mistaken for black, 0.
  EXPECT_EQ(plat::getColor(1875, plat::ColorFront), -1);
  plat::setColor(1875, plat::ColorFront, 0xFFFFFF);
  plat::setColor(1875, plat::ColorBack, 0x0000FF);
  EXPECT_EQ(plat::getColor(1875, plat::ColorFront), 0xFFFFFF);
  EXPECT_EQ(plat::getColor(1875, plat::ColorBack), 0x0000FF);
  plat::setToolTip(1875, "reading");
  plat::hideControl(1875, true);
  EXPECT_TRUE(plat::isHidden(1875));
  EXPECT_FALSE(plat::testing::clickControl(1875));

  // Creating under an existing number replaces the control.
  plat::createButton(1875, 0, 0, 10, 10, "now a button");
  EXPECT_EQ(plat::controlType(1875), plat::CtlButton);
  // The new control starts afresh: the old text was hidden, and that does not carry over to the
  // button.
  EXPECT_FALSE(plat::isHidden(1875));

  EXPECT_EQ(plat::controlType(4242), 0);
  EXPECT_EQ(plat::getState(4242), 0);
  EXPECT_EQ(plat::getColor(4242, plat::ColorBack), -1);
  EXPECT_EQ(plat::countItems(4242), 0);
  // 0 is not a usable control number, and the call reports failure by returning 0.
  EXPECT_EQ(plat::createText(0, 0, 0, 10, 10, "zero"), 0);

  plat::createProgress(60, 0, 0, 100, 10, 0, 50);
  // States are held within the range 0 to 50 given at creation, so 80 becomes 50 and -3 becomes 0.
  plat::setState(60, 80);
  EXPECT_EQ(plat::getState(60), 50);
  plat::setState(60, -3);
  EXPECT_EQ(plat::getState(60), 0);
}

TEST_F(GuiControls, CallsFromAnotherThreadTouchNoWidget) {
  plat::createText(1875, 40, 10, 188, 52, "0.000");
  // Both start with values the checks below reject, so a worker that wrote nothing would fail the
  // test. Plain variables are enough because they are read only after the join.
  std::string seen = "unset";
  bool exists = true;
  std::thread worker([&] {
    plat::setText(1875, "from worker"); // ignored (and logged in debug builds)
    seen = plat::getText(1875);
    exists = plat::isControl(1875);
  });
  worker.join();
  EXPECT_EQ(seen, "");
  EXPECT_FALSE(exists);
  EXPECT_EQ(plat::getText(1875), "0.000");
  // The right way: hand the work to the GUI thread.
  std::thread poster([] { plat::runOnGuiThread([] { plat::setText(1875, "posted"); }, false); });
  poster.join();
  // One pass of the event loop runs the posted call. The poster must not wait for it, since this
  // thread is held in join until the poster ends and could not run it meanwhile.
  plat::waitEvent(0);
  EXPECT_EQ(plat::getText(1875), "posted");
}

} // namespace
