// The ribbon refresh: captions, selections, visibility and menu marks follow
// the settings, and none of it raises a control event.
#include "picoammeter/jot_window_fixture.h"

namespace {

// Checks that one ribbon refresh brings captions, list selections, hidden controls and menu marks
// into line with the settings. The tests change the meter's globals directly, call
// JOT_UpdateRibbon and read the controls back; without that call the window would still show the
// old state. The fixture resets the globals around each test, so the first refresh shows the
// defaults. The averaging time text is also tested by itself, without a window.
bool marked(int item) { return plat::menuCheck(kMainMenu, item); }

TEST_F(JotWindowTest, FirstRefreshReplacesTheCreationCaptions) {
  // Events left from building the window are dropped first, so that anything found at the end must
  // come from the refresh.
  plat::testing::clearEvents();
  JOT_UpdateRibbon();
  struct Caption {
    int n;
    const char* text;
  };
  for (const Caption& c : {Caption{1866, "Set Null"}, Caption{1871, "Pos (+)"}, Caption{1872, "Source OFF (0V)"},
                           Caption{1893, "Stop"}, Caption{1898, "Rolling"}, Caption{1874, " 0s"},
                           Caption{1873, ""}}) {
    EXPECT_EQ(plat::getText(c.n), c.text) << c.n;
  }
  // Clear is hidden while recording runs and its neighbour reads "Stop"; with recording off it
  // appears beside "Start".
  EXPECT_TRUE(plat::isHidden(kJotClearButton));
  EXPECT_EQ(plat::getState(kJotRateList), 1);
  for (int item : {1824, 1826, 1841, 1850, 1852, 1853, 1854, 1858, 1820}) {
    EXPECT_TRUE(marked(item)) << item;
  }
  for (int item : {1823, 1825, 1835, 1821, 1862}) {
    EXPECT_FALSE(marked(item)) << item;
  }
  EXPECT_EQ(plat::waitEvent(0).kind, plat::EventNone) << "changes from code raise no events";
}

TEST_F(JotWindowTest, RibbonFollowsChangedSettings) {
  JOT_NullOn = 1;
  JOT_SourcePolarity = "Negative";
  JOT_SourceOutput = "On";
  JOT_RecordOn = 0;
  JOT_XRolling = 0;
  JOT_XSpan = 300;
  JOT_YPolarity = 1;
  JOT_SampleRate = 2;
  JOT_Averager = 64;
  // The time shown is the fill divided by the sample rate: 64 readings at 2 per second give "
  // 32s".
  JOT_AverageFill = 64;
  JOT_ShowMinMax = 0;
  JOT_ShowResistance = 0;
  JOT_GraticuleState = "Off";
  JOT_UpdateRibbon();
  EXPECT_EQ(plat::getText(1866), "Null On");
  EXPECT_EQ(plat::getText(1873), " Null");
  EXPECT_EQ(plat::getText(1871), "Neg (-)");
  EXPECT_EQ(plat::getText(1872), "Source ON");
  EXPECT_EQ(plat::getText(1893), "Start");
  EXPECT_FALSE(plat::isHidden(kJotClearButton));
  EXPECT_EQ(plat::getText(1898), "Manual");
  EXPECT_EQ(plat::getText(1874), " 32s");
  EXPECT_EQ(plat::getState(kJotSpanList), 3);
  EXPECT_EQ(plat::getState(kJotYPolarityList), 1);
  EXPECT_EQ(plat::getState(kJotRateList), 0);
  EXPECT_TRUE(marked(1823));
  EXPECT_FALSE(marked(1824));
  EXPECT_TRUE(marked(1834));
  EXPECT_TRUE(marked(1821));
  EXPECT_FALSE(marked(1820));
  // These numbers span the Max, Min and resistance blocks, so both show settings must be 0 for all
  // of them to be hidden.
  for (int n = 1878; n <= 1892; ++n) {
    EXPECT_TRUE(plat::isHidden(n)) << n;
  }
  EXPECT_FALSE(marked(1853));
  EXPECT_FALSE(marked(1854));
}

TEST_F(JotWindowTest, ValuesOutsideTheirSetsLeaveGroupsUnmarked) {
  JOT_Averager = 3;
  JOT_DecimalPlaces = 7;
  JOT_StableMarker = 4;
  JOT_XSpan = 45;
  JOT_UpdateRibbon();
  for (int item = 1825; item <= 1851; ++item) {
    // 1835 is left out because it is a toggle of its own, and 1837 because the menu has no such
    // item.
    if (item < 1835 || (item >= 1836 && item != 1837 && item <= 1851)) {
      EXPECT_FALSE(marked(item)) << item;
    }
  }
  EXPECT_EQ(plat::getState(kJotSpanList), 1) << "an unknown span leaves the list as it was";
}

TEST(JotAveragingTime, FromFillAndRate) {
  EXPECT_EQ(JOT_AveragingTimeText(2, 10), " 0.2s");
  EXPECT_EQ(JOT_AveragingTimeText(64, 2), " 32s");
  EXPECT_EQ(JOT_AveragingTimeText(0, 10), " 0s");
  EXPECT_EQ(JOT_AveragingTimeText(1, 2), " 0.5s");
}

} // namespace
