// The panel's events through the real widgets: measurement-type presets,
// axis lists, the shared pulse width, amplitude texts, the step-mode round
// trip, RUN/STOP and the part list's pictures.
#include "curve_tracer/drx_window_fixture.h"

#include "app/resources/layout.h"
#include "app/resources/plot_store.h"
#include "platform/clock.h"

namespace {

using drx_test::WindowTest;

// Plays a user at the curve tracer's panel and checks what the engine's globals and the widgets
// hold afterwards. Pick and Click act on a real control and then run a pass, so the checks that
// follow see both the handler's effect and the refreshed panel. Some tests call DRX_HandleEvent or
// DRX_HandleGadget themselves, to look at the state after a single step. Steps within a test build
// on one another through the DRX_ globals, so their order matters. DrxPartPictures adds its own
// pictures and part table on top of the same set-up.
class DrxEvents : public WindowTest {
protected:
  void SetUp() override {
    WindowTest::SetUp();
    Pass(); // the first refresh fills the lists
  }
  // Compares the whole item text, so "10Hz" can't match "100Hz". A failed ASSERT or FAIL leaves
  // just this helper; the calling test goes on with its next line.
  void Pick(int list, const std::string& text) {
    for (int i = 0; i < plat::countItems(list); ++i) {
      if (plat::itemText(list, i) == text) {
        ASSERT_TRUE(plat::testing::selectItem(list, i, true)) << text;
        Pass();
        return;
      }
    }
    FAIL() << text << " is not an item of " << list;
  }
  void Click(int button) {
    ASSERT_TRUE(plat::testing::clickControl(button));
    Pass();
  }
};

TEST_F(DrxEvents, MeasurementTypesApplyTheirPresetsOnce) {
  struct Case {
    const char* type;
    const char* y;
    const char* x;
    const char* collector;
    const char* step;
    const char* mode;
    bool fixedVds;
  };
  // The engine's reset leaves Positive polarities and Current mode, so the PNP row in front has
  // something to change. The NPN row must stay last: the steps after the loop rely on that type
  // being selected, with a Positive collector.
  const Case cases[] = {
      {"BJT (PNP) - Vce/Ic", "Ic", "Vce", "Negative", "Negative", "Current", false},
      {"FET (N-ch) - Vds/Id", "Id", "Vds", "Positive", "Positive", "Voltage", false},
      {"FET (P-ch) - Vds/Id", "Id", "Vds", "Negative", "Negative", "Voltage", false},
      {"FET (N-ch) - Id/Vgs", "Id", "Vgs*", "Positive", "Positive", "Voltage", true},
      {"FET (P-ch) - Id/Vgs", "Id", "Vgs*", "Negative", "Negative", "Voltage", true},
      {"BJT (NPN) - Vce/Ic", "Ic", "Vce", "Positive", "Positive", "Current", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    Pick(kDrxMeasurementList, c.type);
    EXPECT_EQ(DRX_YAxis, c.y);
    EXPECT_EQ(DRX_XAxis, c.x);
    EXPECT_EQ(DRX_CollectorPolarity, c.collector);
    EXPECT_EQ(DRX_StepPolarity, c.step);
    EXPECT_EQ(DRX_StepMode, c.mode);
    // The fixed Vds label and edit field show for the two Id/Vgs types and are hidden for the
    // other four.
    EXPECT_EQ(plat::isHidden(kDrxFixedVdsLabel), !c.fixedVds);
    EXPECT_EQ(plat::isHidden(kDrxFixedVdsEdit), !c.fixedVds);
    // The refresh shows them.
    EXPECT_EQ(Selected(kDrxXAxisList), c.x);
    EXPECT_EQ(Selected(kDrxYAxisList), c.y);
    EXPECT_EQ(plat::getText(kDrxStepModeButton), c.mode);
  }
  // The same type again applies nothing: a change made since stays.
  DRX_CollectorPolarity = "Negative";
  // The handler is called directly while the list still stands on the NPN type. Had the preset
  // been applied again, the collector would be back at Positive.
  DRX_HandleGadget(kDrxMeasurementList);
  EXPECT_EQ(DRX_CollectorPolarity, "Negative");
  // Another type, then back: applied again.
  Pick(kDrxMeasurementList, "FET (N-ch) - Vds/Id");
  Pick(kDrxMeasurementList, "BJT (NPN) - Vce/Ic");
  EXPECT_EQ(DRX_CollectorPolarity, "Positive");
}

TEST_F(DrxEvents, StepGenAxisFollowsTheStepModeAndPulseWidthIsShared) {
  // "*StepGen" is turned into a real axis name when it is picked. In Current mode it becomes
  // "Ib*", and the list then shows that name as selected.
  Pick(kDrxXAxisList, "*StepGen");
  EXPECT_EQ(DRX_XAxis, "Ib*");
  EXPECT_EQ(Selected(kDrxXAxisList), "Ib*");
  Click(kDrxStepModeButton); // to Voltage: the chosen axis stays
  EXPECT_EQ(DRX_XAxis, "Ib*");
  // The same entry now gives "Vgs*", because the click above changed the mode to Voltage. X keeps
  // the "Ib*" it was given earlier.
  Pick(kDrxYAxisList, "*StepGen");
  EXPECT_EQ(DRX_YAxis, "Vgs*");
  Pick(kDrxYAxisList, "hFE");
  EXPECT_EQ(DRX_YAxis, "hFE");

  // One entry sets two globals: "Pulsed - 80us" gives the mode "Pulsed" and the width 80. The
  // reset width is 300, so 80 is a real change.
  Pick(kDrxCollectorModeList, "Pulsed - 80us");
  EXPECT_EQ(DRX_CollectorMode, "Pulsed");
  EXPECT_EQ(DRX_PulseWidth, 80);
  // The step output list writes the same DRX_PulseWidth, so the collector list, picked at 80us,
  // must move to its 300us entry on the refresh.
  Pick(kDrxStepOutputModeList, "Pulsed - 300us");
  EXPECT_EQ(DRX_PulseWidth, 300);
  EXPECT_EQ(Selected(kDrxCollectorModeList), "Pulsed - 300us") << "the last writer wins";
  Pick(kDrxStepOutputModeList, "Continuous");
  EXPECT_EQ(DRX_StepOutputMode, "Continuous");

  struct Rate {
    const char* text;
    int hz;
  };
  // None of these rates equals the reset value of 50 or the rate before it, so a pick without
  // effect fails its check.
  for (const Rate& r : {Rate{"80Hz", 80}, Rate{"100Hz", 100}, Rate{"10Hz", 10}}) {
    Pick(kDrxRateList, r.text);
    EXPECT_EQ(DRX_SampleRate, r.hz);
  }
  // The range is kept as a number, not as ohms: "24 R" is stored as 3, where the reset value is 0.
  Pick(kDrxResistanceList, "24 R");
  EXPECT_EQ(DRX_IcRange, 3);
  Pick(kDrxStepsList, "12");
  EXPECT_EQ(DRX_StepCount, 12);
  Click(kDrxCollectorPolarityButton);
  EXPECT_EQ(plat::getText(kDrxCollectorPolarityButton), "Neg (-)");
  Click(kDrxStepPolarityButton);
  EXPECT_EQ(DRX_StepPolarity, "Negative");
}

TEST_F(DrxEvents, AmplitudeTextsAndTheStepModeRoundTrip) {
  Pick(kDrxAmplitudeList, "5mA");
  EXPECT_FLOAT_EQ(DRX_StepAmplitudeA, 0.005f);
  // This amplitude stays in DRX_StepAmplitudeA for the rest of the test; the way back to Current
  // mode must find it again as "50nA".
  Pick(kDrxAmplitudeList, "50nA");
  EXPECT_FLOAT_EQ(DRX_StepAmplitudeA, 50e-9f);

  // Empties the queue first, so the count of 0 further down speaks for this mode change alone. A
  // refill that queued a control event would look like a pick by the user.
  plat::testing::clearEvents();
  ASSERT_TRUE(plat::testing::clickControl(kDrxStepModeButton));
  Pass();
  EXPECT_EQ(DRX_StepMode, "Voltage");
  EXPECT_EQ(Items(kDrxAmplitudeList).size(), 9u);
  EXPECT_EQ(Items(kDrxOffsetUnitList), (std::vector<std::string>{"V", "mV", "uV", "nV"}));
  EXPECT_EQ(Selected(kDrxOffsetUnitList), "V");
  EXPECT_EQ(Selected(kDrxAmplitudeList), "100mV") << "the stored 0.1 V";
  EXPECT_EQ(QueuedEvents(plat::EventControl), 0) << "refills raise no events";
  Pick(kDrxAmplitudeList, "500mV");
  EXPECT_FLOAT_EQ(DRX_StepAmplitudeV, 0.5f);
  Pick(kDrxAmplitudeList, "1V");
  EXPECT_FLOAT_EQ(DRX_StepAmplitudeV, 1.0f);
  EXPECT_FLOAT_EQ(DRX_StepAmplitudeA, 50e-9f) << "the other mode's amplitude stays";

  // Back in Current mode the amplitude list is filled anew with 16 entries instead of 9, and its
  // selection comes from the stored 50e-9 A.
  Click(kDrxStepModeButton);
  EXPECT_EQ(DRX_StepMode, "Current");
  EXPECT_EQ(Items(kDrxAmplitudeList).size(), 16u);
  EXPECT_EQ(Selected(kDrxAmplitudeList), "50nA");
  EXPECT_EQ(Selected(kDrxOffsetUnitList), "mA");
  EXPECT_EQ(QueuedEvents(plat::EventControl), 0);
  // A third switch checks the other direction: the 1.0 V stored before is selected again as "1V".
  Click(kDrxStepModeButton);
  EXPECT_EQ(Selected(kDrxAmplitudeList), "1V");
}

TEST_F(DrxEvents, RunStampsTheRunAndStartsItStopWhileRunning) {
  // Single-digit fields show the zero padding, and day 7 with month 3 shows that the day comes
  // first: "07/03/2026".
  plat::setLocalTimeForTest([] { return plat::LocalTime{2026, 3, 7, 9, 5, 4}; });
  // Leftovers of an earlier run, planted so that the checks for an empty label and zero counts
  // prove the start cleared them.
  PlotTraceLabel[3] = "old";
  PlotPointCount[3] = 40;
  DRX_SweepPoints.Count[2] = 17;
  Pick(kDrxStepsList, "3");
  Pick(kDrxAmplitudeList, "20uA");
  LinkRunning = 1; // as connected (no port: the blocks go nowhere)

  plat::testing::clearEvents();
  ASSERT_TRUE(plat::testing::clickControl(kDrxRunButton));
  plat::testing::settle();
  // Takes the click's event by hand so that exactly one call of DRX_HandleEvent lies between the
  // click and the checks. The event's kind reaches that function through the global EventCode.
  const plat::Event ev = plat::waitEvent(0);
  ASSERT_EQ(ev.kind, plat::EventControl);
  EventCode = ev.kind;
  DRX_HandleEvent(); // the click's pass: the run starts
  EXPECT_EQ(DRX_RunTime, "09:05:04");
  EXPECT_EQ(DRX_RunDate, "07/03/2026");
  EXPECT_EQ(PlotTraceLabel[3], "");
  EXPECT_EQ(PlotPointCount[3], 0);
  EXPECT_EQ(DRX_SweepPoints.Count[2], 0);
  EXPECT_EQ(DRX_LastStep, 3);
  // Row 3 belongs to the third step: 3 steps of 20 uA give 60 uA.
  EXPECT_NEAR(DRX_StepTable[3][2], 3 * 20e-6, 1e-15);
  EXPECT_EQ(DRX_EndReasonText, "");
  EXPECT_EQ(plat::getText(kDrxEndReasonText), "---");
  EXPECT_NE(DRX_SweepState, 0) << "the state machine took the request";
  EXPECT_EQ(DRX_RunCommand, "Run");
  EXPECT_EQ(plat::getText(kDrxRunButton), "STOP");
  plat::setLocalTimeForTest(nullptr);

  // A second click while the run goes on stops it, and starts nothing.
  DRX_SweepState = 4;
  // Zeroed so that a start wrongly asked for by the second click would show.
  DRX_StartRequest = 0;
  ASSERT_TRUE(plat::testing::clickControl(kDrxRunButton));
  const std::vector<plat::Event> clicks = plat::testing::takeEvents(plat::EventControl);
  ASSERT_EQ(clicks.size(), 1u);
  // Calls the control's handler without a full DRX_HandleEvent pass, so the stop request is still
  // there to be seen.
  DRX_HandleGadget(clicks[0].control);
  EXPECT_EQ(DRX_StartRequest, 0);
  EXPECT_EQ(DRX_StopRequest, 1);
  EXPECT_EQ(DRX_SweepState, 4) << "the run ends when the instrument reports it";
  // Tabbing onto RUN is no event: neither starts nor stops.
  plat::testing::activate(kMainWindow);
  plat::testing::focusControl(kDrxRunButton);
  EXPECT_EQ(QueuedEvents(plat::EventControl), 0);
}

// RUN with the link down says so, as the other actions that need the
// instrument do, and changes nothing: the last run's curves and stamps stay.
TEST_F(DrxEvents, RunWithoutALinkSaysSoAndChangesNothing) {
  PlotTraceLabel[2] = "20.0 uA";
  PlotPointCount[2] = 40;
  DRX_SweepPoints.Count[2] = 40;
  // The label and its variable get the same text, so a refresh has no reason to change what is
  // shown.
  plat::setText(kDrxEndReasonText, "+Vc LIMIT");
  DRX_EndReasonText = "+Vc LIMIT";
  Click(kDrxRunButton);
  // Click has already run one pass; another gives a delayed effect of the refused run the chance
  // to show.
  Pass();
  EXPECT_EQ(Messages(), (std::vector<std::string>{"Info #xxxx|No USB detected - Please connect to device and retry"}));
  EXPECT_EQ(DRX_SweepState, 0);
  EXPECT_EQ(DRX_StartRequest, 0);
  EXPECT_EQ(DRX_RunCommand, "Idle");
  EXPECT_EQ(DRX_RunTime, "23:59:59");
  EXPECT_EQ(PlotTraceLabel[2], "20.0 uA");
  EXPECT_EQ(PlotPointCount[2], 40);
  EXPECT_EQ(DRX_SweepPoints.Count[2], 40);
  EXPECT_EQ(plat::getText(kDrxEndReasonText), "+Vc LIMIT");
  EXPECT_EQ(plat::getText(kDrxRunButton), "RUN");
  // ResetEngine does not set these two plot arrays itself, so the test puts back what it planted.
  PlotTraceLabel[2].clear();
  PlotPointCount[2] = 0;
}

TEST_F(DrxEvents, TitleIsStoredAsTyped) {
  // Typing adds to the text already in the field, hence the second {DATE} at the end. The
  // placeholders are stored unexpanded.
  ASSERT_TRUE(plat::testing::typeText(kDrxTitleEdit, " {DATE}"));
  Pass();
  EXPECT_EQ(DRX_GraphTitle, "Title Here {DATE} {TIME} {DATE}");
}

// Part pictures: a few pictures of our own in graphics/ and a table naming
// them; the guide is on.
class DrxPartPictures : public DrxEvents {
protected:
  std::string Settings() const override { return "DRX_ConnectionGuide=On\r\n"; }
  void SetUp() override {
    DrxEvents::SetUp();
    MakePicture("graphics/red_part.png", 0x0000FF);
    MakePicture("graphics/nopinout.PNG", 0x00FF00);
    // The stream is a temporary, closed at the end of this statement, so the file is complete
    // before DRX_LoadSemiconductors reads it. The three rows stand for a picture that exists, an
    // empty field and a file that is absent.
    std::ofstream("semiconductors.csv", std::ios::binary)
        << "Name,Kind,Picture\r\nRED1,npn,red_part.png\r\nBLANK,npn,\r\nGONE,pnp,missing.png\r\n";
    // The base set-up has already run its first refresh, so the table is emptied, loaded from the
    // new file and put into the list, in that order.
    SemiconductorTable.clear();
    DRX_LoadSemiconductors();
    DRX_FillPartList();
  }
  // Writes a 12 x 12 picture in one colour, using image 9000 as scratch and freeing it for the
  // next call. It returns void because the ASSERT macros need that.
  static void MakePicture(const char* path, int rgb) {
    ASSERT_NE(plat::createImage(9000, 12, 12, 24, rgb), 0);
    ASSERT_TRUE(plat::saveImagePng(9000, path));
    plat::freeImage(9000);
  }
};

TEST_F(DrxPartPictures, APickShowsThePartsPictureOrTheDefaultOrKeepsThePrevious) {
  Pick(kDrxPartList, "RED1");
  // The 12 x 12 picture is scaled to 282 x 282, both in the control and in the stored image. The
  // pixel probed at 140, 140 lies near the middle.
  EXPECT_EQ(plat::controlWidth(kDrxPinoutControl), 282);
  EXPECT_EQ(plat::controlHeight(kDrxPinoutControl), 282);
  EXPECT_EQ(plat::imageWidth(kDrxPinoutImage), 282);
  EXPECT_EQ(plat::testing::shownPixel(kDrxPinoutControl, 140, 140), 0x0000FF);
  EXPECT_EQ(PanelDirty, 0);

  Pick(kDrxPartList, "BLANK"); // empty field: the "no pin-out" picture
  EXPECT_EQ(plat::testing::shownPixel(kDrxPinoutControl, 140, 140), 0x00FF00);

  Pick(kDrxPartList, "GONE"); // a missing file keeps what is shown
  EXPECT_EQ(plat::testing::shownPixel(kDrxPinoutControl, 140, 140), 0x00FF00);
  // The stored image survives as well: a failed load must not cost the picture loaded before it.
  EXPECT_EQ(plat::imagePixel(kDrxPinoutImage, 5, 5), 0x00FF00);

  // With the guide's column removed the picture is loaded but neither
  // scaled nor shown.
  RightPanelRect.width = 0;
  Pick(kDrxPartList, "RED1");
  // The image is the new one at its own 12 pixels, while the control still shows the green from
  // before.
  EXPECT_EQ(plat::imageWidth(kDrxPinoutImage), 12);
  EXPECT_EQ(plat::testing::shownPixel(kDrxPinoutControl, 140, 140), 0x00FF00);
}

} // namespace
