// The wizard's loop: live values of each record (raw samples, 100-record
// averages, calibrated fields), events that no handler knows, and the
// closing sequence.
#include <gtest/gtest.h>

#include <algorithm>

#include "app/app.h"
#include "curve_tracer/drx_wizard_fixture.h"

namespace {

using drx_test::Bit;
using drx_test::WizardTest;

class WizardLoopTest : public WizardTest {};

TEST_F(WizardLoopTest, EachRecordShowsItsSamplesAndCalibratedValues) {
  DRX_CalCoefficients.Vc = {1e-4, 0.0};
  DRX_CalCoefficients.Ic[0] = {1e-6, 0.0};
  DRX_CalCoefficients.Vb = {-1e-3, 0.0};
  const int64_t frames = FrameCount.load();
  // Sums of five samples divide toward zero: Ic -7 / 5 is -1, not -2.
  Feed(drx_test::Rec(0, 0, -7, 617280, 33, 1250));
  EXPECT_EQ(plat::getText(C.RawAdc[kDrxAdcVc]), "Vc=123456");
  EXPECT_EQ(plat::getText(C.RawAdc[kDrxAdcVr]), "Vr=33");
  EXPECT_EQ(plat::getText(C.RawAdc[kDrxAdcIc]), "Ic=-1");
  EXPECT_EQ(plat::getText(C.RawAdc[kDrxAdcVb]), "Vb=250");
  EXPECT_EQ(plat::getText(678), "0 0 0 0 0");
  EXPECT_EQ(plat::getText(679), "12.346V");
  EXPECT_EQ(plat::getText(680), "0.003V");
  EXPECT_EQ(plat::getText(681), "-0.001mA"); // -1.4 samples x 1e-6 A
  EXPECT_EQ(plat::getText(682), "-0.250V");
  EXPECT_EQ(FrameCount.load(), frames + 1);

  // A pass without a record changes no live field.
  plat::setText(679, "x");
  Pass();
  EXPECT_EQ(plat::getText(679), "x");
  EXPECT_EQ(FrameCount.load(), frames + 1);
}

TEST_F(WizardLoopTest, AveragesChangeOnEveryHundredthRecord) {
  // Samples k and -k for k = 1..100: the means 50.5 and -50.5 show as 50
  // and -50 (toward zero).
  for (int k = 1; k <= 99; ++k) {
    Feed(Samples(k, -k, -k, 2 * k));
    ASSERT_EQ(plat::getText(C.AverageAdc[kDrxAdcVc]), "--") << k;
  }
  Feed(Samples(100, -100, -100, 200));
  EXPECT_EQ(plat::getText(C.AverageAdc[kDrxAdcVc]), "50");
  EXPECT_EQ(plat::getText(C.AverageAdc[kDrxAdcVr]), "101");
  EXPECT_EQ(plat::getText(C.AverageAdc[kDrxAdcIc]), "-50");
  EXPECT_EQ(plat::getText(C.AverageAdc[kDrxAdcVb]), "-50");
  for (int k = 1; k <= 99; ++k) {
    Feed(Samples(7, 0, 0, 0));
    ASSERT_EQ(plat::getText(C.AverageAdc[kDrxAdcVc]), "50");
  }
  Feed(Samples(7, 0, 0, 0));
  EXPECT_EQ(plat::getText(C.AverageAdc[kDrxAdcVc]), "7");
  EXPECT_EQ(DRX_Wizard.AdcAverageText[kDrxAdcVc], "7");
}

TEST_F(WizardLoopTest, RecordsAreTakenInOrderPastTheEndOfTheRing) {
  // More records than the ring holds, a few at a time: each pass takes the
  // oldest, whatever slot it sits in.
  int64_t next = 1;
  for (int64_t k = 1; k <= 1300; ++k) {
    DRX_PublishRecord(Samples(k));
    if (k % 3 == 0) {
      while (Link_QueueWaiting(DRX_RxRing) > 0) {
        Pass();
        ASSERT_EQ(plat::getText(C.RawAdc[kDrxAdcVc]), "Vc=" + std::to_string(next));
        ++next;
      }
    }
  }
  EXPECT_EQ(DRX_RxRing.Overflows.load(), 0u);
}

TEST_F(WizardLoopTest, TypingInADmmFieldActsOnNothing) {
  const int blocks = sim->blockCount();
  ASSERT_TRUE(plat::testing::typeText(C.Rows[0].Dmm, "5"));
  for (int i = 0; i < 4; ++i) {
    Pass();
    EXPECT_EQ(DRX_Wizard.WizardControl, 0);
  }
  EXPECT_EQ(SettledBlocks(), blocks);
  EXPECT_TRUE(plat::isHidden(C.Rows[0].TargetTick));
  EXPECT_TRUE(plat::isHidden(C.Rows[0].CalTick));
  EXPECT_EQ(plat::getText(kDrxRawDacField), "--");
}

TEST_F(WizardLoopTest, ClosingLeavesTheInstrumentIdleAndTheLinkDown) {
  ASSERT_NE(plat::openWindow(kMainWindow, 600, 0, 300, 200, "VELK", plat::WinNormal), 0);
  plat::useWindow(kDrxWizardWindow); // as while the wizard was built
  Press(C.DefaultValues);
  Press(C.Rows[0].Target); // Vb1: step output forced active, clamp forced off
  ASSERT_TRUE(WaitBlocks(2));
  waits.clear();
  ASSERT_TRUE(plat::testing::requestClose(kDrxWizardWindow));
  EXPECT_TRUE(Pass());
  DRX_WizardClose();
  const velk_sim::DrxRegisters last = Block(3);
  EXPECT_TRUE(Bit(last, kDrxBitStop));
  EXPECT_FALSE(Bit(last, kDrxBitRun));
  EXPECT_TRUE(Bit(last, kDrxBitStepPulsed));
  EXPECT_FALSE(Bit(last, kDrxBitStepForceActive) || Bit(last, kDrxBitStepForceIdle));
  EXPECT_TRUE(Bit(last, kDrxBitClampOnIdle));
  EXPECT_FALSE(Bit(last, kDrxBitClampForceOn) || Bit(last, kDrxBitClampForceOff));
  EXPECT_TRUE(Bit(last, kDrxBitHighVoltage));
  EXPECT_EQ(last[kDrxRegStepMode], 0);
  EXPECT_EQ(last[kDrxRegIbRange], 0);
  EXPECT_EQ(last[kDrxRegSamplePeriod], 469);
  EXPECT_EQ(last[4], 108); // 300 us timing
  EXPECT_EQ(last[kDrxRegActiveDac], 5810);
  EXPECT_EQ(waits, (std::vector<int>{250, 500}));
  EXPECT_EQ(LinkRunning.load(), 0);
  EXPECT_FALSE(plat::isSerialPort(kSerialLinkPort));
  EXPECT_FALSE(plat::isWindow(kDrxWizardWindow));
  // The curve tracer's window builds its controls in window 1 again.
  const int later = plat::createText(plat::Any, 0, 0, 50, 20, "later");
  ASSERT_NE(later, 0);
  const std::vector<int> mainControls = plat::testing::windowControls(kMainWindow);
  EXPECT_NE(std::find(mainControls.begin(), mainControls.end(), later), mainControls.end());
}

// The download before the wizard kept the unit's block in force unsaved.
// The wizard works with what that download found; records left in the ring
// as it closes start the download over, afresh: its first state loads the
// file, as any download's does.
class WizardAfterUnsavedBlockTest : public WizardTest {
protected:
  void BeforeStart() override { before.Leave(); }
  const drx_test::UnsavedBlockInForce before;
};

TEST_F(WizardAfterUnsavedBlockTest, ClosingStartsTheDownloadAfresh) {
  EXPECT_EQ(DRX_CalCoefficients.VbActiveDac.Gain, before.UnitGain());
  EXPECT_EQ(DRX_CalFileState, DRX_CalFileUse::UnitsUnsaved);
  ASSERT_TRUE(plat::testing::requestClose(kDrxWizardWindow));
  EXPECT_TRUE(Pass());
  DRX_WizardClose();
  DRX_PublishRecord(drx_test::Rec(0x0004)); // left in the ring
  DRX_HandleEvent();
  EXPECT_EQ(DRX_CalDownloadState, 1); // the record went through the first state
  EXPECT_EQ(DRX_CalCoefficients.VbActiveDac.Gain, before.FileGain()) << "the block of the run before the wizard";
}

TEST_F(WizardLoopTest, TheMainWindowsCloseBoxEndsTheWizardNotTheProgram) {
  ASSERT_NE(plat::openWindow(kMainWindow, 600, 0, 300, 200, "VELK", plat::WinNormal), 0);
  QuitFlag = 0;
  Pass();
  ASSERT_TRUE(plat::testing::requestClose(kMainWindow));
  EXPECT_TRUE(Pass());
  EXPECT_EQ(QuitFlag, 0);
  EXPECT_TRUE(plat::isWindow(kMainWindow));
}

} // namespace
