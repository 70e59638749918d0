// The signature-analyser station operated the way a technician uses it,
// by user events only: clicks on the link image, the ribbon, the board
// panel and the mini-scopes, menu choices, file dialogs answered through
// the dialog hook, and the front-panel buttons of the simulated analyser
// streaming in real time.  The real window offscreen, the real main loop's
// passes, the communication thread.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <thread>

#include "main/main.h"
#include "platform/gui_testing.h"
#include "signature_analyser/station_fixture.h"

namespace {

namespace orm = velk_sim::ormsim;

const orm::Pin kPinA{orm::Part::Resistor, 1000};
const orm::Pin kPinB{orm::Part::Diode, 0};
const orm::Pin kPinC{orm::Part::Resistor, 330};
const orm::Pin kPinBChanged{orm::Part::Resistor, 4700};

// The board picture and where its three pins lie on it.
constexpr int kBoardW = 400, kBoardH = 300;
constexpr int kPinX[3] = {80, 200, 320};
constexpr int kPinY[3] = {150, 80, 220};

class OrmControlsE2e : public orm_test::StationTest {
protected:
  void SetUp() override {
    StationTest::SetUp();
    plat::setDialogHook([this](const plat::DialogRequest& r) {
      plat::DialogAnswer a;
      if (r.kind == plat::DialogOpenFile || r.kind == plat::DialogSaveFile) {
        a.path = fileAnswer;
      } else if (r.kind == plat::DialogColor) {
        a.rgb = colourAnswer;
      } else {
        boxes.push_back(r.title + " " + r.text);
      }
      return a;
    });
  }
  void TearDown() override {
    ORM_WizardPassHook = nullptr;
    plat::testing::closeAllWindows();
    StationTest::TearDown();
  }
  // In the test's folder: a three-record plan on a board picture, named as
  // the plan to open at start, and the settings of an Advanced station.
  void Start(const std::string& model) {
    ASSERT_NE(plat::createImage(9200, kBoardW, kBoardH, 24, 0x305030), 0);
    ASSERT_TRUE(plat::saveImagePng(9200, "testplans/board.png"));
    plat::freeImage(9200);
    MakePlan({{"U1", "1", "Untested", "No"}, {"U1", "2", "Untested", "No"}, {"U2", "1", "Untested", "No"}},
             "testplans\\bench.qtp");
    ORM_TestPlan.setField(1, kOrmHeaderPicture, "testplans\\board.png");
    for (int r = 2; r <= 4; ++r) {
      ORM_TestPlan.setIntegerField(r, kOrmFieldTestX, kPinX[r - 2]);
      ORM_TestPlan.setIntegerField(r, kOrmFieldTestY, kPinY[r - 2]);
      ORM_TestPlan.setIntegerField(r, kOrmFieldViewX, kBoardW / 2);
      ORM_TestPlan.setIntegerField(r, kOrmFieldViewY, kBoardH / 2);
      ORM_TestPlan.setField(r, kOrmFieldZoom, "1");
    }
    ASSERT_TRUE(ORM_WritePlanTable(ORM_TestPlan, "testplans/bench.qtp"));
    ORM_TestPlan = ORM_PlanTable();
    velk_test::writeFile("settings.txt",
                         "ORM_TestPlanFileName=testplans\\bench.qtp\r\nORM_Mode=Advanced\r\n"
                         "ORM_DisplayView=2miniscopes+PCB+TestTree+BadTree\r\n"
                         "ORM_SignatureCaptureDelay=2 cycles\r\n");
    orm::Options o;
    o.Product = "Vantorix " + model;
    o.UserArea = orm::CalFileFor(o.Truth, model == "ORM420" || model == "ORM460");
    startSim(o, orm::Pacing::RealTime);
    orm::setPin(kPinA);
    activeinstrument = model;
    ASSERT_EQ(plat::openWindow(kMainWindow, 0, 0, 500, 500, "VELK", plat::WinNormal), kMainWindow);
    family = &FamilyFor(model);
    family->initWindow();
    ASSERT_NE(CommThreadHandle.load(), 0);
    for (int i = 0; i < 3; ++i) Pass();
    ASSERT_EQ(ORM_TestPlan.lastRow(), 4);
  }
  void Pass() { MainLoopPass(*family); }
  bool RunUntil(const std::function<bool()>& pred, int timeoutMs = 20000) {
    const int64_t end = velk_sim::SteadyMs() + timeoutMs;
    while (!pred()) {
      if (velk_sim::SteadyMs() > end) return false;
      Pass();
    }
    return true;
  }
  // A click on a control, then the passes that take its events.
  void Click(int control) {
    ASSERT_TRUE(plat::testing::clickControl(control)) << control;
    Pass();
    Pass();
  }
  void Choose(int item) {
    ASSERT_TRUE(plat::testing::triggerMenuItem(item)) << item;
    Pass();
  }
  std::vector<std::string> Field(int field) {
    std::vector<std::string> out;
    for (int r = 2; r <= ORM_TestPlan.lastRow(); ++r) out.push_back(ORM_TestPlan.field(r, field));
    return out;
  }
  // Passes until the run state is `until`, the technician's probe following
  // the sequence: lifted while it waits for a lift, on the current record's
  // pin while it waits for a stable signature.
  bool RunSequence(const std::vector<orm::Pin>& pins, const int& step, int until) {
    return RunUntil([&] {
      if (step == 2) {
        orm::setPin(pins[std::clamp(ORM_CurrentRecord - 2, 0, static_cast<int>(pins.size()) - 1)]);
        orm::setProbe(orm::Probe::Settled);
      } else {
        orm::setProbe(orm::Probe::Lifted);
      }
      return ORM_RunState == until;
    });
  }
  // Where picture point (x, y) shows on the board panel, in window 1.
  static void OnPanel(int x, int y, int& wx, int& wy) {
    const int w = plat::controlWidth(kOrmBoardPanel), h = plat::controlHeight(kOrmBoardPanel);
    wx = plat::controlWindowX(kOrmBoardPanel) + (x - ORM_PcbViewLeft) * w / (ORM_PcbViewRight - ORM_PcbViewLeft);
    wy = plat::controlWindowY(kOrmBoardPanel) + (y - ORM_PcbViewTop) * h / (ORM_PcbViewBottom - ORM_PcbViewTop);
  }

  const FamilyEntry* family = nullptr;
  std::string fileAnswer;
  int colourAnswer = -1;
  std::vector<std::string> boxes;
};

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

TEST_F(OrmControlsE2e, ModeViewWizardAndColours) {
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

  // Display Colours: a new scope background picked in the chooser, then a
  // click into the main window closes the window; the big scope shows the
  // colour once the main loop redraws.
  colourAnswer = 0x203040;
  std::thread([] {
    plat::runOnGuiThread(
        [] {
          plat::testing::clickControl(1428);
          plat::testing::activate(kMainWindow);
        },
        false);
  }).join();
  Choose(59);
  EXPECT_FALSE(plat::isWindow(5));
  EXPECT_EQ(ORM_ColourScope1Background, 0x203040);
  EXPECT_TRUE(RunUntil([] { return plat::testing::shownPixel(kOrmBigScope, 3, 3) == 0x203040; }, 10000))
      << plat::testing::shownPixel(kOrmBigScope, 3, 3);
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
