// The signature-analyser station operated the way a technician uses it,
// by user events only: clicks on the link image, the ribbon, the board
// panel and the mini-scopes, menu choices, file dialogs answered through
// the dialog hook, and the front-panel buttons of the simulated analyser
// streaming in real time.  The real window offscreen, the real main loop's
// passes, the communication thread.
#include "e2e/orm_controls_e2e_fixture.h"

namespace {

using orm_e2e::OrmControlsE2e;
namespace orm = velk_sim::ormsim;
using orm_e2e::kBoardW;
using orm_e2e::kBoardH;
using orm_e2e::kPinX;
using orm_e2e::kPinY;
using orm_e2e::kPinA;
using orm_e2e::kPinB;
using orm_e2e::kPinC;
using orm_e2e::kPinBChanged;

TEST_F(OrmControlsE2e, CaptureTestSaveAndOpenByTheUser) {
  Start("ORM310");
  // The link image connects; the indicator marks Connect.
  Click(kOrmLinkImage);
  ASSERT_TRUE(RunUntil([] { return LinkRunning.load() == 1 && SettingsSendPending == 0; }));
  Pass();
  EXPECT_TRUE(plat::menuCheck(kMainMenu, 225));
  EXPECT_FALSE(plat::menuCheck(kMainMenu, 226));

  // Auto capture: tick "Edit/Capture signature", click the auto start image.
  Click(kOrmCaptureCheckBox);
  ASSERT_EQ(ORM_RunState, 2);
  clearSounds();
  orm::setProbe(orm::Probe::Lifted);
  Click(kOrmFirstButton);
  ASSERT_EQ(ORM_CurrentRecord, 2);
  Click(kOrmAutoStart);
  ASSERT_TRUE(RunSequence({kPinA, kPinB, kPinC}, ORM_AutoCaptureStep, 2))
      << "run " << ORM_RunState << " step " << ORM_AutoCaptureStep << " record " << ORM_CurrentRecord << " "
      << testing::PrintToString(Field(kOrmFieldSignature)) << " state " << ORM_SignatureState << " probe "
      << orm::probeStepsLeft() << " frames " << orm::framesProduced();
  EXPECT_EQ(sounds(), (std::vector<int>{2302, 2302, 2302, 2303}));

  // Auto test from the first record, on a board whose second pin differs.
  Click(kOrmCaptureCheckBox);
  ASSERT_EQ(ORM_RunState, 1);
  Click(kOrmFirstButton);
  ASSERT_EQ(ORM_CurrentRecord, 2);
  clearSounds();
  Click(kOrmAutoStart);
  ASSERT_TRUE(RunSequence({kPinA, kPinBChanged, kPinC}, ORM_AutoTestStep, 1))
      << "run " << ORM_RunState << " step " << ORM_AutoTestStep << " record " << ORM_CurrentRecord << " "
      << testing::PrintToString(Field(kOrmFieldStatus)) << " state " << ORM_SignatureState << " probe "
      << orm::probeStepsLeft();
  EXPECT_EQ(Field(kOrmFieldStatus), (std::vector<std::string>{"Good", "Bad", "Good"}));
  EXPECT_EQ(sounds(), (std::vector<int>{2304, 2305, 2304, 2303}));

  // File > Save through the dialog, then File > Open of the saved plan.
  const ORM_PlanTable tested = ORM_TestPlan;
  fileAnswer = "saved.qtp";
  Choose(27);
  const std::string saved = velk_test::readFile("saved.qtp");
  EXPECT_NE(saved.find(",Good,"), std::string::npos);
  EXPECT_NE(saved.find(",Bad,"), std::string::npos);
  EXPECT_NE(tested.field(3, ORM_PointVoltageField(1, 1)), "") << "the board-under-test block";
  ORM_TestPlan = ORM_PlanTable();
  Choose(26);
  ASSERT_EQ(ORM_TestPlan.lastRow(), tested.lastRow());
  for (int r = 1; r <= tested.lastRow(); ++r) {
    for (int f = 1; f <= tested.lastField(); ++f) {
      ASSERT_EQ(ORM_TestPlan.field(r, f), tested.field(r, f)) << r << "," << f;
    }
  }
  EXPECT_TRUE(boxes.empty()) << testing::PrintToString(boxes);
}

TEST_F(OrmControlsE2e, FrontPanelButtonsBoardPanelAndClicksThatHitNothing) {
  Start("ORM310");
  Click(kOrmLinkImage);
  ASSERT_TRUE(RunUntil([] { return LinkRunning.load() == 1 && SettingsSendPending == 0; }));
  ASSERT_EQ(orm::registerValue(14), 50u);
  // Button A: "A= Cycle Frequency" moves the instrument from 50 to 100 Hz.
  orm::pressButtons(1, 3);
  ASSERT_TRUE(RunUntil([] { return orm::registerValue(14) == 100u; }));
  // Button B chosen as GOOD/CAPTURE from its list (a drop-down pick, which
  // clicks nothing under it), in capture mode: a signature for record 2.
  ASSERT_TRUE(plat::testing::selectItem(kOrmListButtonB, 10, true));
  Pass();
  Click(kOrmCaptureCheckBox);
  Click(kOrmFirstButton);
  ASSERT_EQ(ORM_CurrentRecord, 2);
  orm::pressButtons(2, 3);
  ASSERT_TRUE(RunUntil([] { return ORM_CurrentRecord == 3; }));
  EXPECT_EQ(ORM_TestPlan.field(2, kOrmFieldSignature), "Yes");
  EXPECT_EQ(LinkRunning.load(), 1);
  // A button pressed from the keyboard acts, and clicks nothing.
  ASSERT_TRUE(plat::testing::keyClickControl(kOrmNextButton));
  Pass();
  EXPECT_EQ(ORM_CurrentRecord, 4);
  EXPECT_EQ(LinkRunning.load(), 1);

  // The board panel: a click on the first pin's marker selects its record;
  // away from every marker the whole board, and back.
  RunUntil([] { return RedrawPending == 0; });
  int x = 0, y = 0;
  OnPanel(kPinX[0], kPinY[0], x, y);
  ASSERT_TRUE(plat::testing::mouseRelease(kMainWindow, x, y));
  Pass();
  Pass();
  EXPECT_EQ(ORM_CurrentRecord, 2);
  OnPanel(kBoardW / 2, kBoardH - 10, x, y);
  ASSERT_TRUE(plat::testing::mouseRelease(kMainWindow, x, y));
  Pass();
  EXPECT_EQ(ORM_PcbZoomOut, 1);
  // A right click on a mini-scope changes nothing; a left click on the
  // first shown one (-1 in this view) steps back... from record 2 it holds.
  Click(kOrmNextButton);
  ASSERT_EQ(ORM_CurrentRecord, 3);
  const int mini = kOrmMiniScope1 + 3; // mini-scope 4: one record back
  ASSERT_TRUE(plat::testing::mouseRelease(kMainWindow, plat::controlWindowX(mini) + 5,
                                          plat::controlWindowY(mini) + 5, true));
  Pass();
  EXPECT_EQ(ORM_CurrentRecord, 3);
  ASSERT_TRUE(plat::testing::mouseRelease(kMainWindow, plat::controlWindowX(mini) + 5,
                                          plat::controlWindowY(mini) + 5));
  Pass();
  EXPECT_EQ(ORM_CurrentRecord, 2);

  // The link image disconnects.
  Click(kOrmLinkImage);
  ASSERT_TRUE(RunUntil([] { return LinkRunning.load() == 0; }));
  EXPECT_TRUE(boxes.empty()) << testing::PrintToString(boxes);
}

// A pick of what a list or the Bad TestTree already shows acts as any other
// pick: the item still highlighted after ">" moved on leads back to its
// record, and the entries a plan's value outside the lists shows apply
// when chosen.
TEST_F(OrmControlsE2e, PickingWhatIsAlreadyShownActs) {
  Start("ORM310");
  for (int r = 2; r <= 4; ++r) {
    ORM_TestPlan.setField(r, kOrmFieldStatus, "Bad");
    ORM_TestPlan.setField(r, kOrmFieldSignature, "Yes");
  }
  Choose(191); // the trees filled again
  int record3 = -1;
  for (int i = 0; i < plat::countItems(kOrmBadTree); ++i) {
    if (plat::itemData(kOrmBadTree, i) == 3) record3 = i;
  }
  ASSERT_GE(record3, 0);
  ASSERT_TRUE(plat::testing::selectItem(kOrmBadTree, record3, true));
  Pass();
  ASSERT_EQ(ORM_CurrentRecord, 3);
  for (bool byMouse : {true, false}) {
    SCOPED_TRACE(byMouse ? "clicked again" : "Return on it");
    Click(kOrmNextButton);
    ASSERT_EQ(ORM_CurrentRecord, 4);
    ASSERT_EQ(plat::getState(kOrmBadTree), record3); // still highlighted
    ASSERT_TRUE(plat::testing::selectItem(kOrmBadTree, record3, byMouse));
    Pass();
    Pass();
    EXPECT_EQ(ORM_CurrentRecord, 3);
  }

  // Record 2 asks for 15000 mV, 4700 ohms and 60 Hz, values no entry
  // holds ("V/R/Hz" is ticked from the start): the lists show the entries
  // their rules give for them.
  ORM_TestPlan.setField(2, 2, "15000");
  ORM_TestPlan.setField(2, 4, "4700");
  ORM_TestPlan.setField(2, 6, "60");
  ASSERT_EQ(plat::getState(kOrmUsePlanSettings), 1);
  Click(kOrmPreviousButton);
  ASSERT_EQ(ORM_CurrentRecord, 2);
  Pass();
  ASSERT_EQ(ORM_GenVoltage, 15000.0f);
  ASSERT_EQ(ORM_GenResistance, 4700.0f);
  ASSERT_EQ(ORM_GenFrequency, 60.0f);
  struct Case {
    int list;
    const char* shown;
    const float& applied;
    float value;
    bool byMouse;
  };
  const Case cases[] = {
      {kOrmListVoltage, "Voltage: 1Vpk", ORM_GenVoltage, 1000.0f, true},
      {kOrmListResistance, "Resistance: 10K ohms", ORM_GenResistance, 10000.0f, false},
      {kOrmListFrequency, "Frequency: 100Hz", ORM_GenFrequency, 100.0f, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shown);
    ASSERT_EQ(plat::getText(c.list), c.shown);
    ASSERT_TRUE(plat::testing::selectItem(c.list, plat::getState(c.list), c.byMouse));
    Pass();
    EXPECT_EQ(c.applied, c.value);
    EXPECT_EQ(plat::getText(c.list), c.shown);
  }
  EXPECT_TRUE(boxes.empty()) << testing::PrintToString(boxes);
}

TEST_F(OrmControlsE2e, ModeViewAndWizard) {
  Start("ORM310");
  // Compact and Advanced resize the window and lay it out again.
  Choose(162);
  Pass();
  const ORM_Size basic = ORM_ModeWindowSize("Basic", "ORM310", plat::menuBarHeight(kMainWindow));
  EXPECT_EQ(plat::windowWidth(kMainWindow), basic.width);
  EXPECT_EQ(plat::windowHeight(kMainWindow), basic.height);
  EXPECT_TRUE(plat::isHidden(kOrmBoardPanel));
  Choose(164);
  Pass();
  EXPECT_EQ(plat::windowWidth(kMainWindow), 1545);
  EXPECT_FALSE(plat::isHidden(kOrmBoardPanel));
  Choose(76);
  Pass();
  EXPECT_TRUE(plat::isHidden(kOrmBoardPanel));
  EXPECT_FALSE(plat::isHidden(kOrmMiniScope1));
  EXPECT_TRUE(plat::menuCheck(kMainMenu, 76));

  // Menu 58 opens the calibration wizard (the link is needed first).
  Click(kOrmLinkImage);
  ASSERT_TRUE(RunUntil([] { return LinkRunning.load() == 1 && SettingsSendPending == 0; }));
  bool wizardOpen = false;
  ORM_WizardPassHook = [&wizardOpen] {
    wizardOpen = wizardOpen || plat::isWindow(kOrmCalWindow);
    plat::testing::requestClose(kOrmCalWindow);
  };
  Choose(58);
  ORM_WizardPassHook = nullptr;
  EXPECT_TRUE(wizardOpen);
  EXPECT_FALSE(plat::isWindow(kOrmCalWindow));
  EXPECT_TRUE(boxes.empty()) << testing::PrintToString(boxes);
}

TEST_F(OrmControlsE2e, Orm460DcGeneratorAndScannerLists) {
  Start("ORM460");
  orm::setPinOnChannel(1, {orm::Part::Open, 0});
  orm::setPinOnChannel(3, kPinA);
  Click(kOrmLinkImage);
  ASSERT_TRUE(RunUntil([] { return LinkRunning.load() == 1 && SettingsSendPending == 0; }));
  // The scanner lists reach registers 16 and 17, and the board channel
  // under the probe follows: channel 3 holds a resistor, 1 nothing.
  ASSERT_TRUE(plat::testing::selectItem(kOrmListScanSig, 3, true));
  Pass();
  ASSERT_TRUE(plat::testing::selectItem(kOrmListScanCom, 5, true));
  Pass();
  ASSERT_TRUE(RunUntil([] { return orm::registerValue(16) == 3u && orm::registerValue(17) == 5u; }))
      << ORM_ScanSig << " " << ORM_ScanCom << " " << ORM_AppliedScanSig << " " << orm::registerValue(16) << " "
      << orm::registerValue(17);
  ASSERT_TRUE(RunUntil([] { return ORM_SignatureState == 1; }));
  ASSERT_TRUE(plat::testing::selectItem(kOrmListScanSig, 1, true));
  ASSERT_TRUE(RunUntil([] { return orm::registerValue(16) == 1u; }));
  ASSERT_TRUE(RunUntil([] { return ORM_SignatureState == 0; }));
  EXPECT_EQ(plat::getState(kOrmListScanSig), 1);
  // The DC generator: mode "DC" at +5 V drives the DC-bias output.
  ASSERT_TRUE(plat::testing::selectItem(kOrmListDcMode, 2, true));
  Pass();
  ASSERT_TRUE(plat::testing::selectItem(kOrmListDcLevel, 5, true)); // " +5.00V"
  Pass();
  ASSERT_TRUE(RunUntil([] { return ORM_AppliedDcGenVoltage == 5.0f && SettingsSendPending == 0; }));
  EXPECT_EQ(ORM_AppliedDcGenMode, 2);
  EXPECT_NEAR(orm::dcBiasVolts(), 5.0, 0.1);
  EXPECT_TRUE(boxes.empty()) << testing::PrintToString(boxes);
}

}  // namespace
