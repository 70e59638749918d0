// The calibration wizard end to end: the real link and communication thread
// against the simulated DRX725 streaming on a pseudo-terminal, the wizard's
// window with the real widgets offscreen and its loop driven by real clicks.
// A full manual calibration (the test reads the simulator's true outputs as
// a bench multimeter would and types them in), CREATE, ERASE and UPLOAD, and
// the next connection's download.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <set>

#include "app/resources/files.h"
#include "app/resources/text.h"
#include "curve_tracer/drx_wizard_fixture.h"

namespace {

constexpr int kCom = 46;
constexpr double kRpar = 560000.0; // the simulated instrument's parasitic resistance

class DrxWizardE2e : public drx_test::StreamingWizardTest {
protected:
  DrxWizardE2e() : StreamingWizardTest(kCom) {}
  void SetUp() override {
    StreamingWizardTest::SetUp();
    sim->setSpeed(20);
    velk_sim::DrxDut link;
    link.kind = velk_sim::DrxDutKind::BaseToCollector; // the fixture's BG&CE to V
    sim->setDut(link);
    drx_test::InstallSimCalibration(); // the instrument's own file, downloaded before
    DRX_WizardIdleWaitMs = 20;
    Open();
  }

  const DRX_WizardControlsType& C = DRX_WizardControls;

  void Press(int n) {
    ASSERT_TRUE(plat::testing::clickControl(n)) << n;
    DRX_WizardPass();
    plat::testing::clearEvents();
  }
  // A press that sends a block, and the block in force in the instrument.
  void PressAndSend(int n) {
    const int blocks = sim->blockCount();
    Press(n);
    ASSERT_TRUE(sim->waitFor([&] { return sim->blockCount() > blocks; }));
  }
  // Records enough for a complete 100-record average of what the
  // instrument shows now (frames already on their way are older).
  void Settle() {
    const uint64_t from = DRX_RxRing.Written.load();
    ASSERT_TRUE(RunUntil([&] { return DRX_RxRing.Taken.load() >= from + 300; }));
  }
  void Type(int field, const std::string& text) {
    plat::setText(field, "");
    ASSERT_TRUE(plat::testing::typeText(field, text));
    for (int i = 0; i < 2 * static_cast<int>(text.size()) + 2; ++i) {
      DRX_WizardPass(); // the edit events reach the loop and do nothing
    }
    ASSERT_EQ(plat::getText(field), text);
  }
  // What the bench multimeter reads for a sub-step row, in its unit and
  // with the row's decimals.
  std::string DmmReading(int row) {
    const velk_sim::DrxAnalog a = sim->state().analog;
    const DRX_SubStepRow& r = DRX_SubStepRows[row];
    if (r.Kind == DRX_RowKind::Vc) {
      return FormatFixed(a.vc, 3);
    }
    if (r.Kind == DRX_RowKind::Vb) {
      return FormatFixed(a.vb, 3);
    }
    static const double scale[4] = {1e6, 1e6, 1e3, 1e3};
    static const int decimals[4] = {2, 1, 3, 2};
    return FormatFixed(a.ib * scale[r.IbRange], decimals[r.IbRange]);
  }
  void CalibrateRow(int row) {
    SCOPED_TRACE(DRX_SubStepRows[row].Name);
    PressAndSend(C.Rows[row].Target);
    if (DRX_SubStepRows[row].AdcField) {
      Settle();
    }
    Type(C.Rows[row].Dmm, DmmReading(row));
    Press(C.Rows[row].Cal);
    ASSERT_TRUE(plat::isControl(C.Rows[row].CalTick) && !plat::isHidden(C.Rows[row].CalTick));
  }
  void IcRun(int run, double ohms) {
    SCOPED_TRACE(DRX_IcRuns[run].Name);
    velk_sim::DrxDut resistor;
    resistor.kind = velk_sim::DrxDutKind::Resistor;
    resistor.ohms = ohms;
    resistor.parasiticOhms = kRpar;
    sim->setDut(resistor);
    Press(C.Runs[run].Cal);
    ASSERT_EQ(DRX_Wizard.IcRunPending[run], 1);
    ASSERT_TRUE(RunUntil([&] { return DRX_Wizard.IcRunPending[run] == 0; }));
    EXPECT_FALSE(plat::isHidden(C.Runs[run].CalTick));
  }
};

void ExpectPair(const char* name, const DRX_Pair& got, const velk_sim::DrxPair& want, double gainRel, double offsetAbs) {
  EXPECT_NEAR(got.Gain, want.gain, std::fabs(want.gain) * gainRel) << name;
  EXPECT_NEAR(got.Offset, want.offset, offsetAbs) << name;
}

TEST_F(DrxWizardE2e, AManualCalibrationRecoversTheInstrumentsModelAndStoresIt) {
  Press(C.DefaultValues);
  for (int row = kDrxRowVb1; row < kDrxSubStepRows; ++row) {
    CalibrateRow(row);
  }

  // Ic1+ into 27 kohm on CE range 0: the first record beyond +20.0 V is
  // captured, with that record's own samples.
  // The resistors on the bench and the parasitic resistance, typed in
  // (Default Values put the kit's nominal values there).
  const double resistors[4] = {27000, 2700, 270, 27};
  Type(C.Rpar, "560000");
  for (int range = 0; range < 4; ++range) {
    Type(C.Resistor[range], FormatInteger(static_cast<int64_t>(resistors[range])));
  }
  IcRun(0, resistors[0]);
  const velk_sim::DrxPairs& truth = velk_sim::DrxSimCalibration().pairs;
  int64_t firstVc = 0, firstIc = 0;
  for (const velk_sim::DrxSentFrame& f : sim->sentFrames()) {
    const double volts = (f.fields.vc / 5) * truth.vc.gain + truth.vc.offset;
    if (static_cast<float>(volts) > 20.0f) {
      firstVc = f.fields.vc / 5;
      firstIc = f.fields.ic / 5;
      break;
    }
  }
  EXPECT_EQ(plat::getText(C.Runs[0].AdcVc), std::to_string(firstVc));
  EXPECT_EQ(plat::getText(C.Runs[0].AdcIc), std::to_string(firstIc));
  for (int run = 1; run < kDrxIcRuns; ++run) {
    IcRun(run, resistors[run / 2]);
  }

  // A wrong resistor: the ramp ends at the current limit below 20 V and
  // the run stays pending.
  velk_sim::DrxDut wrong;
  wrong.kind = velk_sim::DrxDutKind::Resistor;
  wrong.ohms = 27;
  sim->setDut(wrong);
  const int ramps = sim->state().rampsStarted;
  Press(C.Runs[0].Cal);
  ASSERT_TRUE(RunUntil([&] { return sim->state().rampsStarted > ramps && sim->state().phase == 0; }));
  Settle();
  EXPECT_EQ(sim->state().endCode, 6); // +Ic LIMIT
  EXPECT_EQ(DRX_Wizard.IcRunPending[0], 1);
  EXPECT_FALSE(plat::isHidden(C.Runs[0].Clock));
  EXPECT_TRUE(plat::isHidden(C.Runs[0].CalTick));

  // CREATE: the file's coefficients invert the simulator's hidden model.
  Press(kDrxCreateButton);
  std::vector<std::string> lines;
  ASSERT_TRUE(ReadTextLines(kDrxCalFileName, lines));
  DRX_CalCoefficientsType got = DRX_DeriveCoefficients(DRX_CalNumbersFromLines(lines));
  ExpectPair("Vb active DAC", got.VbActiveDac, truth.vbActiveDac, 1e-3, 1.0);
  ExpectPair("Vb offset DAC", got.VbOffsetDac, truth.vbOffsetDac, 1e-3, 1.0);
  for (int r = 0; r < 4; ++r) {
    ExpectPair("Ib active DAC", got.IbActiveDac[r], truth.ibActiveDac[r], 1e-3, 1.0);
    ExpectPair("Ib offset DAC", got.IbOffsetDac[r], truth.ibOffsetDac[r], 1e-3, 1.0);
    ExpectPair("Ic", got.Ic[r], truth.ic[r], 1e-3, 3.0 * std::fabs(truth.ic[r].gain));
  }
  ExpectPair("Vc", got.Vc, truth.vc, 1e-4, 1e-3);
  ExpectPair("Vb", got.Vb, truth.vb, 2e-3, 2e-3);
  EXPECT_NEAR(DRX_CalCoefficients.Vc.Gain, got.Vc.Gain, 1e-18); // in use at once

  // ERASE then UPLOAD: the instrument's memory is the file.
  std::string file;
  ASSERT_TRUE(ReadFileBytes(kDrxCalFileName, file));
  ASSERT_EQ(file.size(), 1024u);
  PressAndSend(kDrxEraseButton);
  EXPECT_EQ(sim->state().erases, 1);
  Press(kDrxUploadButton);
  ASSERT_TRUE(RunUntil([] { return DRX_Wizard.UploadActive == 0; }, 60000));
  EXPECT_TRUE(plat::isHidden(kDrxUploadTick)) << "no tick before the block is read back";
  ASSERT_TRUE(RunUntil([] { return DRX_UploadReadBackRunning.load() == 0; }, 60000));
  EXPECT_FALSE(plat::isHidden(kDrxUploadTick));
  ASSERT_TRUE(sim->waitFor([&] { return sim->state().uploads.size() == 256; }));
  const velk_sim::DrxCalMemory memory = sim->calMemory();
  EXPECT_EQ(std::string(memory.begin(), memory.end()), file);

  // Closing: the link goes down; the next connection downloads the block,
  // finds it equal to the file and leaves the file alone.
  ASSERT_TRUE(plat::testing::requestClose(kDrxWizardWindow));
  ASSERT_TRUE(RunUntil([] { return DRX_Wizard.WizardQuit == 1; }, 2000));
  DRX_WizardClose();
  EXPECT_EQ(LinkRunning.load(), 0);
  EXPECT_EQ(DRX_CalDownloadState, 0);
  DRX_StartConnection();
  ASSERT_EQ(LinkRunning.load(), 1);
  std::set<std::string> seen;
  const int64_t end = velk_sim::SteadyMs() + velk_sim::kWaitBoundMs;
  while (DRX_CalDownloadState != 14 && velk_sim::SteadyMs() < end) {
    if (Link_QueueWaiting(DRX_RxRing) == 0) {
      plat::waitEvent(2); // as the main loop: no wait while records wait
    }
    DRX_HandleEvent();
    seen.insert(DRX_StatusText);
  }
  EXPECT_EQ(DRX_CalDownloadState, 14);
  EXPECT_TRUE(seen.count(" OK, CAL#11(AllGood)"));
  EXPECT_FALSE(seen.count(" OK, CAL#10(SaveNewCalFile)"));
  std::string after;
  ASSERT_TRUE(ReadFileBytes(kDrxCalFileName, after));
  EXPECT_EQ(after, file);
}

TEST_F(DrxWizardE2e, ALinkLostDuringAnUploadStopsItWithTheMessage) {
  Press(C.DefaultValues);
  Press(kDrxCreateButton);
  sim->hangUpAfterUploads(10);
  Press(kDrxUploadButton);
  ASSERT_TRUE(RunUntil([] { return DRX_Wizard.UploadActive == 0; }, 20000));
  EXPECT_EQ(LinkRunning.load(), 0);
  int unverified = 0;
  for (const std::string& m : Messages()) {
    unverified += m.rfind("Error #0067|", 0) == 0 ? 1 : 0;
  }
  EXPECT_EQ(unverified, 1);
  EXPECT_TRUE(plat::isHidden(kDrxUploadTick));
  EXPECT_TRUE(plat::isHidden(C.Progress));
  EXPECT_GE(sim->state().uploads.size(), 10u);
  EXPECT_LT(sim->state().uploads.size(), 256u);

  // Closing with the link gone: nothing more to send, the window closes.
  ASSERT_TRUE(plat::testing::requestClose(kDrxWizardWindow));
  ASSERT_TRUE(RunUntil([] { return DRX_Wizard.WizardQuit == 1; }, 2000));
  DRX_WizardClose();
  EXPECT_FALSE(plat::isWindow(kDrxWizardWindow));
}

} // namespace
