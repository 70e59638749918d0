// Control panel events: each control's effect on the settings, driven by
// simulated user input on the real panel.
#include "picoammeter/jot_window_fixture.h"

#include "app/resources/plot_store.h"

namespace {

// Delivers the user's action and hands the resulting control event to the
// handler, as the per-pass handler does.
void deliver() {
  // Runs until no event is left, so one action's events are all handled before the caller checks
  // anything; kinds other than control events are dropped.
  for (;;) {
    plat::Event ev = plat::waitEvent(0);
    if (ev.kind == plat::EventNone) {
      return;
    }
    if (ev.kind == plat::EventControl) {
      // Cleared before each control event, so afterwards the flag tells whether the last one
      // handled raised it, not an earlier one.
      JOT_RibbonDirty = 0;
      JOT_HandleGadget(ev.control);
    }
  }
}

void click(int n) {
  // A failed ASSERT leaves only this helper: deliver() is skipped, but the calling test runs on.
  ASSERT_TRUE(plat::testing::clickControl(n)) << n;
  deliver();
}

void select(int n, int index) {
  ASSERT_TRUE(plat::testing::selectItem(n, index, true)) << n;
  deliver();
}

TEST_F(JotWindowTest, ListsSetTheirSettingsAndAskForTheRibbon) {
  plat::testing::clearEvents();
  select(kJotRangeList, 3);
  EXPECT_EQ(JOT_RangeIndex, 3);
  EXPECT_EQ(JOT_RibbonDirty, 1);
  select(kJotRateList, 0);
  EXPECT_EQ(JOT_SampleRate, 2);
  select(kJotRateList, 1);
  EXPECT_EQ(JOT_SampleRate, 10);
  select(kJotVoltsList, 12);
  EXPECT_EQ(JOT_SourceVolts, 12.0f);
  select(kJotSpanList, 8);
  EXPECT_EQ(JOT_XSpan, 7200);
  EXPECT_EQ(JOT_RibbonDirty, 0) << "the span list raises no ribbon refresh";
  select(kJotYPolarityList, 2);
  EXPECT_EQ(JOT_YPolarity, 2);
  EXPECT_EQ(JOT_RibbonDirty, 1);
}

TEST_F(JotWindowTest, RangeListWithoutSelectionKeepsTheIndex) {
  JOT_RangeIndex = 5;
  plat::setState(kJotRangeList, -1);
  // Called directly, since the state set above stands for a list with no selection and no user
  // action is simulated.
  JOT_HandleGadget(kJotRangeList);
  EXPECT_EQ(JOT_RangeIndex, 5);
}

TEST_F(JotWindowTest, ButtonsToggleAndClearOnlyWhileStopped) {
  plat::testing::clearEvents();
  click(kJotPolarityButton);
  EXPECT_EQ(JOT_SourcePolarity, "Negative");
  click(kJotPolarityButton);
  EXPECT_EQ(JOT_SourcePolarity, "Positive");
  click(kJotOutputButton);
  EXPECT_EQ(JOT_SourceOutput, "On");

  JOT_Current = 3e-9;
  click(kJotNullButton);
  EXPECT_EQ(JOT_NullOn, 1);
  EXPECT_EQ(JOT_NullValue, 3e-9);
  click(kJotNullButton);
  EXPECT_EQ(JOT_NullOn, 0);
  EXPECT_EQ(JOT_NullValue, 0.0);

  // Count and maximum are set to values Clear must change, so that an ignored Clear and an
  // effective one can be told apart.
  JOT_RecordCount = 50;
  JOT_GraphMax = 1e-6;
  JOT_UpdateRibbon(); // recording: Clear is hidden
  EXPECT_FALSE(plat::testing::clickControl(kJotClearButton));
  JOT_HandleGadget(kJotClearButton); // even an event that gets through
  EXPECT_EQ(JOT_RecordCount, 50);
  click(kJotRecordButton);
  EXPECT_EQ(JOT_RecordOn, 0);
  // Clear was hidden by the earlier ribbon update; without this one after recording stops, the
  // click below would find no control to press.
  JOT_UpdateRibbon();
  click(kJotClearButton);
  EXPECT_EQ(JOT_RecordCount, 0);
  // Both extremes restart from the present reading, the 3e-9 set above, not from zero.
  EXPECT_EQ(JOT_GraphMax, 3e-9);
  EXPECT_EQ(JOT_GraphMin, 3e-9);
}

TEST_F(JotWindowTest, TimeButtonsShiftByWindowAndDivision) {
  plat::testing::clearEvents();
  // 60 s at 10 samples a second make a window of 600 samples; a division is a sixth of that, 100.
  JOT_XSpan = 60;
  JOT_SampleRate = 10;
  struct Case {
    int button;
    int64_t shift;
  };
  for (const Case& c : {Case{kJotShiftWindowFwd, 600}, Case{kJotShiftDivFwd, 100}, Case{kJotShiftDivBack, -100},
                        Case{kJotShiftWindowBack, -600}}) {
    // Zeroed for each case, so the shift read back comes from this click alone.
    JOT_XShift = 0;
    click(c.button);
    EXPECT_EQ(JOT_XShift, c.shift) << c.button;
  }
  JOT_XStart = 500;
  click(kJotGotoButton);
  EXPECT_EQ(JOT_XStart, 0.0);
  EXPECT_EQ(JOT_XRolling, 0);
  click(kJotRollingButton);
  EXPECT_EQ(JOT_XRolling, 1);
}

} // namespace
