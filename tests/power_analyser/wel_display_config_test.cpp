// The measurement display configuration window: the lists open on the
// slots' settings with the marked defaults, a choice is stored, saved under
// its own key and shown, a list with no choice never stores one, and the
// window closes when the user goes elsewhere.
#include <sstream>
#include <thread>

#include "power_analyser/wel_window_fixture.h"

namespace {

class WelDisplayConfig : public wel_test::WindowTest {
protected:
  void WriteSettings() override {
    // Every slot key present, as Settings_Load leaves a first start; slot 7
    // holds a value no measurement has.
    std::string text = "ActiveInstrument=WEL310\r\n";
    for (int s = 1; s <= kWelDisplaySlotCount; ++s) {
      // Slots 1 to 18 show the measurement of their own number and later slots start again from 1,
      // so 19 shows 1 and 23 shows 5. Most measurements thus sit in two slots, which the choice
      // test relies on.
      const int v = s == 7 ? 40 : (s <= 18 ? s : s - 18);
      text += std::string("WEL_Display") + (s < 10 ? "0" : "") + std::to_string(s) + "=" + std::to_string(v) + "\r\n";
    }
    velk_test::writeFile("settings.txt", text);
  }
  void SetUp() override {
    WindowTest::SetUp();
    ASSERT_TRUE(WEL_OpenDisplayConfigWindow());
    plat::testing::settle();
    // Cleared after the window has opened, so that a 1 seen later comes from a choice and not from
    // the opening.
    WEL_ReadoutsDirty = 0;
  }
  // The user picks an item; the window handles what that raised.
  bool Choose(int slot, int item) {
    EXPECT_TRUE(plat::testing::selectItem(WEL_DisplayConfigList(slot), item, true));
    bool close = false;
    // Takes events without waiting until none is left, so everything the selection raised has been
    // handled before the caller checks.
    for (plat::Event ev = plat::waitEvent(0); ev.kind != plat::EventNone; ev = plat::waitEvent(0)) {
      // The handler stands first in the expression: with close in front, a true value would
      // short-circuit and the remaining events would never reach the window.
      close = WEL_DisplayConfigEvent(ev) || close;
    }
    return close;
  }
  static std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> out;
    // getline splits at the line feed alone, so each line of this CRLF file keeps its carriage
    // return; the expected lines end in \r for that reason.
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
      out.push_back(line);
    }
    return out;
  }
};

TEST_F(WelDisplayConfig, ListsOpenOnTheSettingsWithTheirMarkedDefaults) {
  EXPECT_EQ(plat::windowTitle(943), "Measurement Display Configuration");
  EXPECT_EQ(plat::windowWidth(943), 1050);
  // The selected item follows the stored setting and the marked one the slot's default, so they
  // may differ: slot 9 opens on 9 with 10 marked, and slot 19 opens on 19 - 18 = 1.
  const struct {
    int slot, selected, marked, x, y;
  } cases[] = {
      {1, 1, 1, 85, 60},      {9, 9, 10, 685, 60},    {12, 12, 21, 685, 135},
      {14, 14, 13, 685, 210}, {19, 1, 1, 85, 185},    {26, 8, 8, 85, 385},
  };
  for (const auto& c : cases) {
    const int list = WEL_DisplayConfigList(c.slot);
    // Control numbers run on from the slot number, so 1075, 1077 and 1094 below are the lists of
    // slots 7, 9 and 26.
    EXPECT_EQ(list, 1068 + c.slot);
    EXPECT_EQ(plat::countItems(list), 27) << c.slot;
    EXPECT_EQ(plat::getState(list), c.selected) << c.slot;
    EXPECT_EQ(plat::controlX(list), c.x) << c.slot;
    EXPECT_EQ(plat::controlY(list), c.y) << c.slot;
    for (int item = 0; item < 27; ++item) {
      const bool marked = plat::itemText(list, item).ends_with(" (default)");
      EXPECT_EQ(marked, item == c.marked) << c.slot << " item " << item;
    }
  }
  EXPECT_EQ(plat::itemText(1077, 10), "Ph-Harmonic Active Power (default)");
  EXPECT_EQ(plat::itemText(1077, 9), "WTHD-THD%");
  EXPECT_EQ(plat::itemText(1094, 26), "VArhr-VAr hours");
  // The items run from 0 to 26, so 40 is out of range and the list stays without a selection.
  EXPECT_EQ(plat::getState(1075), -1) << "a stored 40 selects nothing";
}

TEST_F(WelDisplayConfig, AChoiceIsStoredSavedAndShown) {
  const std::vector<std::string> before = Lines(velk_test::readFile("settings.txt"));
  EXPECT_FALSE(Choose(5, 2));
  EXPECT_EQ(WEL_Display05, 2);
  EXPECT_EQ(WEL_DisplaySlots[5].load(), 2);
  // Measurement 5 was in slots 5 and 23 (23 - 18); with slot 5 now on 2, only 23 is left to show
  // it.
  EXPECT_EQ(WEL_MeasurementSlot[5], 23) << "the lowest slot still showing P1... is the scope's 23";
  EXPECT_EQ(WEL_ReadoutsDirty.load(), 1);
  EXPECT_FALSE(Choose(1, 0)) << "blank";
  EXPECT_EQ(WEL_Display01, 0);
  // Blanking slot 1 moves measurement 1 to slot 19 in the same way.
  EXPECT_EQ(WEL_MeasurementSlot[1], 19);

  const std::vector<std::string> after = Lines(velk_test::readFile("settings.txt"));
  // Equal counts show that no key was added or lost, and let the two files be compared line by
  // line.
  ASSERT_EQ(after.size(), before.size());
  std::vector<std::string> changed;
  for (size_t i = 0; i < after.size(); ++i) {
    if (after[i] != before[i]) {
      changed.push_back(after[i]);
    }
  }
  // The order is that of the file, not of the choices: slot 5 was changed first.
  EXPECT_EQ(changed, (std::vector<std::string>{"WEL_Display01=0\r", "WEL_Display05=2\r"}));
}

TEST_F(WelDisplayConfig, AListWithNoChoiceNeverStoresOne) {
  const std::string before = velk_test::readFile("settings.txt");
  // The event is built by hand because picking an item would give the list a selection; here it
  // reports a change while its state is still -1.
  plat::Event ev;
  ev.kind = plat::EventControl;
  ev.window = 943;
  ev.control = WEL_DisplayConfigList(7);
  EXPECT_FALSE(WEL_DisplayConfigEvent(ev));
  EXPECT_EQ(WEL_Display07, 40);
  EXPECT_EQ(WEL_ReadoutsDirty.load(), 0);
  EXPECT_EQ(velk_test::readFile("settings.txt"), before);
  // A real choice in that list is stored as any other.
  Choose(7, 7);
  EXPECT_EQ(WEL_Display07, 7);
  EXPECT_NE(velk_test::readFile("settings.txt").find("WEL_Display07=7\r\n"), std::string::npos);
}

TEST_F(WelDisplayConfig, ClosesWhenTheUserGoesElsewhere) {
  // SetUp's window is closed first, so that the call below opens and runs one of its own.
  WEL_CloseDisplayConfigWindow();
  // The switch to the main window is requested beforehand, as the call below keeps this thread
  // until its window has closed.
  std::thread([] { plat::runOnGuiThread([] { plat::testing::activate(kMainWindow); }, false); }).join();
  WEL_MeasurementDisplayConfigWindow();
  EXPECT_FALSE(plat::isWindow(943));
  EXPECT_EQ(plat::activeWindow(), kMainWindow);
}

} // namespace
