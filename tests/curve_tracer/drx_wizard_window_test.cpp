// The calibration wizard's window as the tables build it: its controls,
// numbered instructions, calibration fields in file order, what starts
// hidden and selected, and an opening without a link.
#include <gtest/gtest.h>

#include <regex>
#include <set>

#include "curve_tracer/drx_wizard_fixture.h"

namespace {

using drx_test::WizardTest;

// The controls of window 1565 of one kind, in creation order.
std::vector<int> ControlsOfType(int type) {
  std::vector<int> out;
  for (int n : plat::testing::windowControls(kDrxWizardWindow)) {
    if (plat::controlType(n) == type) {
      out.push_back(n);
    }
  }
  return out;
}

// The text control at x, y (0 when none).
int TextAt(int x, int y) {
  for (int n : ControlsOfType(plat::CtlText)) {
    if (plat::controlX(n) == x && plat::controlY(n) == y) {
      return n;
    }
  }
  return 0;
}

class WizardWindowTest : public WizardTest {};

TEST_F(WizardWindowTest, TheTablesBuildEveryControl) {
  const std::vector<int> all = plat::testing::windowControls(kDrxWizardWindow);
  EXPECT_EQ(static_cast<int>(all.size()), C.Created);
  // 1 intro + 8 headings + initial values 3 + connect rows 7 + 22 DAC rows
  // (10 each, 11 with ADC(Vb)) + 2 Vc rows of 9 + Ic section 3 + 4 x 3 +
  // 8 x 8 + save section 12 + DAC adjustment 6 + factory panel 32.
  EXPECT_EQ(all.size(), 388u);
  EXPECT_EQ(plat::windowTitle(kDrxWizardWindow), "Calibrate DRX ADC/DAC");
  EXPECT_EQ(plat::windowWidth(kDrxWizardWindow), 1280);
  EXPECT_EQ(plat::windowHeight(kDrxWizardWindow), 795);

  // The numbered instructions run 1 ... 93 in creation order, the unit
  // label after each DMM field carrying its Cal. instruction's number.
  const std::regex numbered(R"(^(?:(?:V|mA|uA) +)?(\d+)\. )");
  std::vector<int> numbers;
  for (int n : ControlsOfType(plat::CtlText)) {
    std::smatch m;
    const std::string t = plat::getText(n);
    if (std::regex_search(t, m, numbered)) {
      numbers.push_back(std::stoi(m[1]));
    }
  }
  ASSERT_EQ(numbers.size(), 93u);
  for (int i = 0; i < 93; ++i) {
    EXPECT_EQ(numbers[static_cast<std::size_t>(i)], i + 1);
  }
  EXPECT_EQ(plat::getText(TextAt(320, 163)), "V       5. Press ->");
  struct Label {
    int row, x, y;
    const char* text;
  };
  const Label labels[] = {
      {1, 320, 188, "V       8. Press ->"},  {5, 320, 288, "V       20. Press ->"},
      {6, 320, 363, "mA     24. Press ->"}, {13, 320, 538, "mA     45. Press ->"},
      {14, 320, 563, "uA      48. Press ->"}, {21, 320, 738, "uA      69. Press ->"},
      {22, 960, 63, "V     73. Press ->"},  {23, 960, 88, "V     76. Press ->"},
  };
  for (const Label& l : labels) {
    EXPECT_EQ(plat::getText(TextAt(l.x, l.y)), l.text) << DRX_SubStepRows[l.row].Name;
    EXPECT_EQ(plat::controlX(C.Rows[l.row].Dmm) + 60 + 5, l.x);
  }

  EXPECT_EQ(plat::getText(kDrxCreateButton), "CREATE Cal. coefficients");
  EXPECT_EQ(plat::getText(kDrxEraseButton), "ERASE Cal. coefficients");
  EXPECT_EQ(plat::getText(kDrxUploadButton), "UPLOAD Cal. coefficients");
  EXPECT_EQ(plat::getText(554), "++Course Adj.");
  EXPECT_EQ(plat::getText(559), "--Course Adj.");
  for (int n : {kDrxRawDacField, 678, 679, 680, 681, 682}) {
    EXPECT_EQ(plat::controlType(n), plat::CtlEdit);
    EXPECT_EQ(plat::getText(n), "--");
  }
  EXPECT_EQ(plat::getText(C.DmmAddress), "127.0.0.1");
  EXPECT_EQ(plat::getText(C.FixtureAddress), "127.0.0.1");
  EXPECT_EQ(plat::controlType(C.Go), plat::CtlToggle);
  EXPECT_EQ(plat::getText(C.Go), "Go!");
}

TEST_F(WizardWindowTest, TheSeventyOneCalibrationFieldsAreInFileOrder) {
  const std::vector<std::string> initial = {
      "10.000",  "0",      "10.000", "0",      "-10.000", "0",      "-10.000", "0",     "1.250", "0",  "0",
      "-1.250",  "0",      "0",      "20.00",  "0",       "20.00",  "0",       "-20.00", "0",    "-20.00", "0",
      "2.000",   "0",      "2.000",  "0",      "-2.000",  "0",      "-2.000",  "0",     "200.0", "0",  "200.0",
      "0",       "-200.0", "0",      "-200.0", "0",       "20.00",  "0",       "20.00", "0",     "-20.00", "0",
      "-20.00",  "0",      "9.900",  "0",      "-9.900",  "0",      "560000",  "27000", "-1",    "1",  "-1",
      "1",       "2700",   "-1",     "1",      "-1",      "1",      "270",     "-1",    "1",     "-1", "1",
      "27",      "0",      "0",      "0",      "0"};
  ASSERT_EQ(C.CalFields.size(), 71u);
  std::vector<std::string> texts;
  for (int n : C.CalFields) {
    texts.push_back(plat::getText(n));
  }
  EXPECT_EQ(texts, initial);

  // Created in that order: the window's edits, less the factory panel's,
  // are the calibration fields one after another.
  std::set<int> calibration(C.CalFields.begin(), C.CalFields.end());
  std::vector<int> inWindow;
  for (int n : ControlsOfType(plat::CtlEdit)) {
    if (calibration.count(n) != 0) {
      inWindow.push_back(n);
    }
  }
  EXPECT_EQ(inWindow, C.CalFields);
  // The DMM fields and resistor fields take typing; the code fields do not.
  plat::testing::typeText(C.Rows[0].Dmm, "1");
  EXPECT_EQ(plat::getText(C.Rows[0].Dmm), "10.0001");
  plat::testing::typeText(C.Rows[0].Dac, "1");
  EXPECT_EQ(plat::getText(C.Rows[0].Dac), "0");
}

TEST_F(WizardWindowTest, TicksClocksAndTheProgressBarStartHidden) {
  for (const DRX_RowControls& k : C.Rows) {
    EXPECT_TRUE(plat::isHidden(k.TargetTick));
    EXPECT_TRUE(plat::isHidden(k.CalTick));
    EXPECT_TRUE(Shown(k.Target));
    EXPECT_EQ(plat::controlType(k.TargetTick), plat::CtlImage);
  }
  for (const DRX_RunControls& k : C.Runs) {
    EXPECT_TRUE(plat::isHidden(k.CalTick));
    EXPECT_TRUE(plat::isHidden(k.Clock));
    EXPECT_TRUE(Shown(k.Cal));
  }
  for (int n : {kDrxEraseTick, kDrxUploadTick, kDrxCreateTick, C.Progress}) {
    EXPECT_TRUE(plat::isHidden(n)) << n;
  }
  EXPECT_EQ(plat::controlType(C.Progress), plat::CtlProgress);

  // The lists' selections: "10V", none, "Auto (1-93)".
  EXPECT_EQ(plat::countItems(C.DmmRange), 13);
  EXPECT_EQ(plat::getState(C.DmmRange), 2);
  EXPECT_EQ(plat::itemText(C.DmmRange, 2), "10V");
  EXPECT_EQ(plat::countItems(C.RelayList), 8);
  EXPECT_EQ(plat::getState(C.RelayList), -1);
  EXPECT_EQ(plat::getState(C.AutocalRange), 0);
  EXPECT_EQ(plat::itemText(C.AutocalRange, 0), "Auto (1-93)");

  // The average row has no field under the raw DAC field (x 750).
  int averageRow = 0, at750 = 0;
  for (int n : ControlsOfType(plat::CtlEdit)) {
    if (plat::controlY(n) == 685 && plat::controlX(n) >= 650) { // the right half
      ++averageRow;
      at750 += plat::controlX(n) == 750 ? 1 : 0;
    }
  }
  EXPECT_EQ(averageRow, 4);
  EXPECT_EQ(at750, 0);
  EXPECT_EQ(plat::controlX(kDrxRawDacField), 750);
}

TEST_F(WizardWindowTest, AControlNotCreatedNeverActs) {
  // A kept number of a control that failed, and the 0 of a pass without an
  // event: neither is ever an action.
  DRX_WizardControls.Rows[0].Target = kDrxNoControl;
  EXPECT_FALSE(DRX_WizardActs(kDrxNoControl));
  DRX_Wizard.WizardControl = 0;
  EXPECT_FALSE(DRX_WizardActs(0));
  const int blocks = sim->blockCount();
  for (int i = 0; i < 20; ++i) {
    EXPECT_FALSE(Pass());
  }
  EXPECT_EQ(SettledBlocks(), blocks);
  for (const DRX_RowControls& k : C.Rows) {
    EXPECT_TRUE(plat::isHidden(k.TargetTick));
  }
  EXPECT_EQ(Messages().size(), 0u);
}

class WizardOpeningTest : public drx_test::EngineTest {
protected:
  void SetUp() override {
    EngineTest::SetUp();
    plat::initGui();
    drx_test::ResetWizard();
  }
  void TearDown() override {
    plat::testing::closeAllWindows();
    drx_test::ResetWizard();
    EngineTest::TearDown();
  }
};

TEST_F(WizardOpeningTest, WithoutALinkItSaysSoOnceAndCloses) {
  DRX_CalDownloadState = 14;
  RegisterImage[kDrxRegControl] = 0;
  DRX_CalibrateWindow(); // returns without waiting for a close
  EXPECT_EQ(Messages(), std::vector<std::string>{"Info #xxxx|No USB detected - Please connect to device and retry"});
  EXPECT_FALSE(plat::isWindow(kDrxWizardWindow));
  EXPECT_EQ(RegisterImage[kDrxRegControl], 0); // no block was built
  EXPECT_EQ(DRX_StartStopCommand, "Start");
  EXPECT_EQ(DRX_CalDownloadState, 0);
}

// Records left in the ring from a link lost before the wizard was opened
// start the download over, afresh: the run before kept the unit's block in
// force unsaved, and the new run's first state loads the file all the same.
TEST_F(WizardOpeningTest, WithoutALinkTheDownloadStartsAfresh) {
  const drx_test::UnsavedBlockInForce before;
  before.Leave();
  DRX_CalibrateWindow();
  DRX_PublishRecord(drx_test::Rec(0x0004));
  DRX_HandleEvent();
  EXPECT_EQ(DRX_CalDownloadState, 1); // the record went through the first state
  EXPECT_EQ(DRX_CalCoefficients.VbActiveDac.Gain, before.FileGain()) << "the block of the run before the wizard";
}

} // namespace
