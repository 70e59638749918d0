// The panel refresh: the first refresh's state, amplitude matching, values
// that name no item, the images and marks that follow the link and the
// high voltage, and status texts written only when they change.
#include "curve_tracer/drx_window_fixture.h"

namespace {

using drx_test::WindowTest;

class DrxRefresh : public WindowTest {
protected:
  // One pixel stands for the whole image, so a comparison means something only when the two images
  // differ at (30, 11).
  int ShownImagePixel(int control) { return plat::testing::shownPixel(control, 30, 11); }
  int ImagePixel(int image) { return plat::imagePixel(image, 30, 11); }
  // Forces a refresh for changes made straight to the settings variables. A changed link state or
  // status text needs no flag: a plain Pass() picks it up.
  void Refresh() {
    PanelDirty = 1;
    Pass();
  }
};

TEST_F(DrxRefresh, TheFirstRefreshShowsTheStartState) {
  Pass();
  EXPECT_EQ(plat::getText(kDrxStatusText), "Disconnected");
  EXPECT_EQ(plat::getText(kDrxSweepStatusText), "");
  EXPECT_EQ(plat::getText(kDrxEndReasonText), "");
  EXPECT_EQ(ShownImagePixel(kDrxConnectionImage), ImagePixel(kDrxImageNotConnected));
  EXPECT_EQ(ShownImagePixel(kDrxHighVoltageImage), ImagePixel(kDrxImageHvEnable));
  // Without this difference at the sampled pixel, the high voltage checks here and in the link
  // test would pass with the wrong image shown.
  EXPECT_NE(ImagePixel(kDrxImageHvEnable), ImagePixel(kDrxImageHvOn));
  struct Shown {
    int n;
    const char* text;
  };
  for (const Shown& s : {Shown{kDrxRateList, "50Hz"}, Shown{kDrxCollectorModeList, "Pulsed - 300us"},
                         Shown{kDrxStepOutputModeList, "Continuous"}, Shown{kDrxResistanceList, "27 kR"},
                         Shown{kDrxStepsList, "6"}, Shown{kDrxAmplitudeList, "10uA"},
                         Shown{kDrxOffsetUnitList, "mA"}, Shown{kDrxXAxisList, "Vce"},
                         Shown{kDrxYAxisList, "Ic"}}) {
    EXPECT_EQ(Selected(s.n), s.text) << s.n;
  }
  for (const Shown& s : {Shown{kDrxCollectorPolarityButton, "Pos (+)"}, Shown{kDrxStepPolarityButton, "Pos (+)"},
                         Shown{kDrxStepModeButton, "Current"}, Shown{kDrxRunButton, "RUN"}}) {
    EXPECT_EQ(plat::getText(s.n), s.text) << s.n;
  }
  // The start mode is Current, so these are the items of the current amplitude list.
  EXPECT_EQ(Items(kDrxAmplitudeList).size(), 16u);
  EXPECT_EQ(Items(kDrxOffsetUnitList), (std::vector<std::string>{"A", "mA", "uA", "nA"}));
  // Marks: disconnected, the first-start options.
  struct Mark {
    int item;
    bool on;
  };
  // Items 1569 and 1570 are opposites that follow the link: the link test below expects them to
  // swap once LinkRunning is 1.
  for (const Mark& m : {Mark{1569, false}, Mark{1570, true}, Mark{228, true}, Mark{1572, true}, Mark{1573, true},
                        Mark{1574, true}, Mark{1575, false}, Mark{1577, false}, Mark{1578, true},
                        Mark{1581, false}, Mark{1582, true}, Mark{1583, false}}) {
    EXPECT_EQ(plat::menuCheck(kMainMenu, m.item), m.on) << m.item;
  }
  EXPECT_EQ(QueuedEvents(plat::EventControl), 0) << "the refresh raises no control events";
  // Nothing changed: the next passes do not refresh again.
  Pass();
  // The pass takes the request and clears the flag. If it stayed set, every pass would refresh
  // again.
  EXPECT_EQ(PanelDirty, 0);
}

// Matching goes by nearness, not equality: 0.1005 still selects "100mV" and 0.00499 selects "5mA",
// while 0.15 is too far from any item. Zero has an item in the voltage list but none in the
// current list.
TEST_F(DrxRefresh, AmplitudeSelectionByValue) {
  Pass();
  struct Case {
    const char* mode;
    float amplitude;
    const char* selected; // "" for none matching: the selection stays
  };
  // Order matters: each row without a match follows a row of the same mode that has one, so a
  // definite selection is there to be kept. For 0.15 that is "100mV", for a current of 0 it is
  // "5mA".
  const Case cases[] = {
      {"Voltage", 0.0f, "0mV"},   {"Voltage", 0.1005f, "100mV"}, {"Voltage", 0.15f, ""},
      {"Voltage", 2.0f, "2V"},    {"Current", 50e-9f, "50nA"},   {"Current", 0.00499f, "5mA"},
      {"Current", 0.0f, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.amplitude);
    const DRX_AmplitudeList* list = DRX_AmplitudeListFor(c.mode);
    ASSERT_NE(list, nullptr);
    // The two modes keep their amplitudes in separate variables. The conditional below is an
    // lvalue, so the assignment reaches just the variable of the mode under test.
    DRX_StepMode = c.mode;
    (c.mode[0] == 'V' ? DRX_StepAmplitudeV : DRX_StepAmplitudeA) = c.amplitude;
    const std::string before = Selected(kDrxAmplitudeList);
    Refresh();
    // Asking the matcher directly as well tells a wrong match apart from a panel that shows a
    // right match wrongly.
    const int k = DRX_MatchAmplitude(*list, c.amplitude);
    if (c.selected[0] == '\0') {
      EXPECT_EQ(k, -1);
      EXPECT_EQ(Selected(kDrxAmplitudeList), before) << "no item matches: the selection stays";
    } else {
      // Stops the test before -1 could be used as an index into Items.
      ASSERT_GE(k, 0);
      EXPECT_STREQ(list->Items[k].Text, c.selected);
      EXPECT_EQ(Selected(kDrxAmplitudeList), c.selected);
    }
  }
  EXPECT_EQ(DRX_AmplitudeListFor("Diode"), nullptr);
}

TEST_F(DrxRefresh, ValuesThatNameNoItemLeaveTheirControls) {
  Pass();
  // Moves the rate away from its start value of 50Hz first, so that "80Hz" later proves the
  // selection was kept and not reset to the start state.
  DRX_SampleRate = 80;
  Refresh();
  EXPECT_EQ(Selected(kDrxRateList), "80Hz");
  // None of the next four values has an item or a button text, and one refresh has to cope with
  // all of them together.
  DRX_SampleRate = 60;
  DRX_CollectorPolarity = "Sideways";
  DRX_XAxis = "*StepGen";
  DRX_PulseWidth = 150;
  Refresh();
  EXPECT_EQ(Selected(kDrxRateList), "80Hz");
  EXPECT_EQ(plat::getText(kDrxCollectorPolarityButton), "Pos (+)");
  EXPECT_EQ(Selected(kDrxXAxisList), "Vce");
  EXPECT_EQ(Selected(kDrxCollectorModeList), "Pulsed - 300us");
  // A step count of 0 (no item chosen) shows no item.
  DRX_StepCount = 0;
  Refresh();
  // -1 is the list's state for no selection. This differs from the controls above, which keep
  // their last valid choice.
  EXPECT_EQ(plat::getState(kDrxStepsList), -1);
}

TEST_F(DrxRefresh, LinkAndHighVoltageImagesMarksAndRunButton) {
  Pass();
  // Sets the flag directly instead of connecting, which is why the status text checked below still
  // reads "Disconnected".
  LinkRunning = 1;
  DRX_HvState = 3;
  Pass(); // the handler sees the link change
  EXPECT_EQ(ShownImagePixel(kDrxConnectionImage), ImagePixel(kDrxImageConnected));
  EXPECT_TRUE(plat::menuCheck(kMainMenu, 1569));
  EXPECT_FALSE(plat::menuCheck(kMainMenu, 1570));
  EXPECT_EQ(ShownImagePixel(kDrxHighVoltageImage), ImagePixel(kDrxImageHvOn));
  EXPECT_EQ(plat::getText(kDrxStatusText), "Disconnected") << "only the connection writes a new status";
  // The image shows "on" for states 1 and 2 as well as 3, although the live readings stay at "-"
  // in state 2.
  for (int state : {1, 2}) {
    DRX_HvState = state;
    Refresh();
    EXPECT_EQ(ShownImagePixel(kDrxHighVoltageImage), ImagePixel(kDrxImageHvOn)) << state;
  }
  DRX_HvState = 0;
  Refresh();
  EXPECT_EQ(ShownImagePixel(kDrxHighVoltageImage), ImagePixel(kDrxImageHvEnable));

  DRX_SweepState = 3;
  // Called directly, so no pass runs while the sweep state is 3. It is put back to 0 before the
  // next Pass().
  DRX_RefreshPanel();
  EXPECT_EQ(plat::getText(kDrxRunButton), "STOP");
  DRX_SweepState = 0;

  // Puts in a text that differs from the expected one: a pass that merely showed the current
  // status would now write " OK".
  DRX_StatusText = " OK";
  LinkRunning = 0;
  Pass();
  EXPECT_EQ(plat::getText(kDrxStatusText), "Disconnected");
  EXPECT_EQ(ShownImagePixel(kDrxConnectionImage), ImagePixel(kDrxImageNotConnected));
  EXPECT_TRUE(plat::menuCheck(kMainMenu, 1570));
}

TEST_F(DrxRefresh, StatusTextsAreWrittenOnlyWhenTheyChange) {
  Pass();
  // The marker is written behind the program's back, so any later write by the panel, even of an
  // unchanged text, would replace it.
  for (int n : {kDrxStatusText, kDrxSweepStatusText, kDrxEndReasonText}) {
    plat::setText(n, "untouched");
  }
  Refresh();
  for (int n : {kDrxStatusText, kDrxSweepStatusText, kDrxEndReasonText}) {
    EXPECT_EQ(plat::getText(n), "untouched") << n;
  }
  DRX_SweepStatusText = "Ramp done";
  DRX_EndReasonText = "+Vc LIMIT";
  // No PanelDirty here: the two changed texts alone must bring the update, and the unchanged
  // status control must keep its marker.
  Pass(); // the handler compares them with what was shown
  EXPECT_EQ(plat::getText(kDrxSweepStatusText), "Ramp done");
  EXPECT_EQ(plat::getText(kDrxEndReasonText), "+Vc LIMIT");
  EXPECT_EQ(plat::getText(kDrxStatusText), "untouched");
}

} // namespace
