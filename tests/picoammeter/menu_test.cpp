// The menu bar and its handler: values, toggles, settings written at once,
// the per-range correct zero and the recording export items.
#include "picoammeter/jot_window_fixture.h"

#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/settings/settings.h"
#include "support/files.h"

namespace {

// Chooses the item through the real menu and runs the handler on the event.
void choose(int item) {
  plat::testing::clearEvents();
  ASSERT_TRUE(plat::testing::triggerMenuItem(item)) << item;
  for (;;) {
    plat::Event ev = plat::waitEvent(0);
    if (ev.kind == plat::EventNone) {
      FAIL() << "no menu event for " << item;
    }
    if (ev.kind == plat::EventMenu) {
      EXPECT_EQ(ev.item, item);
      JOT_HandleMenu();
      return;
    }
  }
}

TEST_F(JotWindowTest, MenuTreeTexts) {
  struct Item {
    int item;
    const char* text;
  };
  for (const Item& i : {Item{27, "Save"}, Item{229, "Select COM Port"}, Item{237, "JOT310"},
                        Item{1824, "10Hz (16 bit)"}, Item{1834, "64x"}, Item{1841, "+/- 5 (default)"},
                        Item{1850, "3 (default)"}, Item{1859, "Perform Correct Zero"},
                        Item{1862, "+/-10nA sawtooth (0.1Hz)"}, Item{149, "Support Info"}}) {
    EXPECT_EQ(plat::menuItemText(kMainMenu, i.item), i.text) << i.item;
  }
  EXPECT_FALSE(plat::isMenuItem(kMainMenu, 1837));
}

TEST_F(JotWindowTest, ValueItemsSetTheirSetting) {
  struct Case {
    int item;
    int* variable;
    int value;
  };
  const Case cases[] = {
      {1823, &JOT_SampleRate, 2}, {1824, &JOT_SampleRate, 10}, {1825, &JOT_Averager, 1},
      {1834, &JOT_Averager, 64},  {1829, &JOT_Averager, 10},   {1836, &JOT_StableMarker, 0},
      {1841, &JOT_StableMarker, 5}, {1846, &JOT_StableMarker, 100}, {1847, &JOT_DecimalPlaces, 0},
      {1851, &JOT_DecimalPlaces, 4},
  };
  for (const Case& c : cases) {
    *c.variable = -7;
    choose(c.item);
    EXPECT_EQ(*c.variable, c.value) << c.item;
  }
}

TEST_F(JotWindowTest, ToggleItemsFlipAndRaiseTheRibbon) {
  struct Case {
    int item;
    int* variable;
    int before, after;
  };
  const Case cases[] = {
      {1835, &JOT_ShortInput, 0, 1},      {1835, &JOT_ShortInput, 5, 0},
      {1852, &JOT_MinMaxLinked, 1, 0},    {1852, &JOT_MinMaxLinked, 5, 1},
      {1853, &JOT_ShowMinMax, 1, 0},      {1854, &JOT_ShowResistance, 0, 1},
      {1858, &JOT_StatusLedOption, 1, 0}, {1862, &JOT_SawtoothOn, 0, 1},
  };
  for (const Case& c : cases) {
    *c.variable = c.before;
    JOT_RibbonDirty = 0;
    choose(c.item);
    EXPECT_EQ(*c.variable, c.after) << c.item;
    EXPECT_EQ(JOT_RibbonDirty, 1) << c.item;
  }
}

TEST_F(JotWindowTest, DailyUpdateCheckIsWrittenAtOnce) {
  CheckWebsiteForUpdate = 1;
  choose(228);
  EXPECT_EQ(CheckWebsiteForUpdate, 0);
  EXPECT_NE(velk_test::readFile("settings.txt").find("CheckWebsiteForUpdate=0"), std::string::npos);
}

TEST_F(JotWindowTest, GraticuleWriteNeverAddsTheKey) {
  const std::string before = velk_test::readFile("settings.txt");
  ASSERT_EQ(before.find("JOT_Scope1GraticuleMode"), std::string::npos);
  choose(1821);
  EXPECT_EQ(JOT_GraticuleState, "Off");
  EXPECT_EQ(velk_test::readFile("settings.txt"), before);
  { std::ofstream("settings.txt", std::ios::app) << "JOT_Scope1GraticuleMode=On\r\n"; }
  choose(1821);
  EXPECT_NE(velk_test::readFile("settings.txt").find("JOT_Scope1GraticuleMode=Off"), std::string::npos);
}

TEST_F(JotWindowTest, CorrectZeroStoresTheWholeOffsetWith18Decimals) {
  JOT_Range = 3;
  JOT_Cal_Range3_Zero = 0;
  JOT_Current = 1.2e-8;
  answer.result = plat::ResultNo;
  choose(1859);
  EXPECT_EQ(JOT_Cal_Range3_Zero, 0.0) << "No changes nothing";
  ASSERT_EQ(dialogsTitled("Setting 20uA range correct zero"), 1);

  answer.result = plat::ResultYes;
  choose(1859);
  EXPECT_DOUBLE_EQ(JOT_Cal_Range3_Zero, 1.2e-8);
  EXPECT_NE(velk_test::readFile("settings.txt").find("JOT_Cal_Range3_Zero=0.000000012000000000"), std::string::npos);

  // The next reading has the offset subtracted; a small residual remains.
  // Repeating the command adds it, so the reading returns to zero rather
  // than jumping back by the old offset.
  JOT_Current = 1e-10;
  choose(1859);
  EXPECT_DOUBLE_EQ(JOT_Cal_Range3_Zero, 1.21e-8);
  const double raw = 1.21e-8;
  EXPECT_NEAR(raw - JOT_Cal_Range3_Zero, 0.0, 1e-20);

  // An overloaded reading is refused.
  JOT_OverloadText = "+Overload";
  JOT_Current = 5e-5;
  choose(1859);
  EXPECT_DOUBLE_EQ(JOT_Cal_Range3_Zero, 1.21e-8);
}

TEST_F(JotWindowTest, CancelCorrectZeroWritesZero) {
  JOT_Range = 8;
  JOT_Cal_Range8_Zero = 4e-12;
  answer.result = plat::ResultYes;
  choose(1860);
  EXPECT_EQ(JOT_Cal_Range8_Zero, 0.0);
  EXPECT_EQ(dialogsTitled("Cancelling 200pA range zero"), 1);
  EXPECT_NE(velk_test::readFile("settings.txt").find("JOT_Cal_Range8_Zero=0.000000000000000000"), std::string::npos);
}

TEST_F(JotWindowTest, SaveAsksForAFileOnlyWhenNoneIsChosen) {
  JOT_RecordFileName.clear();
  answer.path = (std::filesystem::current_path() / "run.csv").string();
  choose(27);
  EXPECT_EQ(dialogsTitled("Save as:"), 1);
  EXPECT_TRUE(std::filesystem::exists("run.csv"));
  std::filesystem::remove("run.csv");
  choose(27);
  EXPECT_EQ(dialogsTitled("Save as:"), 1) << "with a file chosen Save writes at once";
  EXPECT_TRUE(std::filesystem::exists("run.csv"));
  choose(28);
  EXPECT_EQ(dialogsTitled("Save as:"), 2);
}

// The COM-port window must know the port the open link holds, even after
// the setting was changed while connected, and no port once it is closed.
TEST_F(JotWindowTest, ComPortWindowSeesThePortTheLinkWasOpenedOn) {
  const ComPortWindowTable f = JOT_ComPortWindowTable();
  JOT_LinkComPort = 7;
  JOT_ComPort = 9; // changed in the window while the link stays on COM7
  LinkRunning.store(1);
  EXPECT_EQ(f.livePort(), 7);
  LinkRunning.store(0);
  EXPECT_EQ(f.livePort(), 0);
}

} // namespace
