// The collector ADCs: the Vc rows, the Ic runs' limit codes and register
// block, and the capture that ends a run.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "curve_tracer/drx_wizard_fixture.h"

namespace {

using drx_test::Bit;
using drx_test::WizardTest;

TEST(WizardLimitCodes, RoundClampAndRefuse) {
  struct Case {
    DRX_Pair vc, ic;
    float current;
    bool usable;
    int64_t codes[4];
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const Case cases[] = {
      {{1e-5, 0.0}, {1e-9, 0.0}, 0.003f, true, {-2500000, 2500000, -3000000, 3000000}},
      {{1e-5, 0.01}, {1e-6, -2e-5}, 3.0f, true, {-2501000, 2499000, -2999980, 3000020}},
      {{1e-12, 0.0}, {1e-12, 0.0}, 0.3f, true, {-8388607, 8388607, -8388607, 8388607}},
      {{-1e-12, 0.0}, {1e-3, 0.0}, 0.03f, true, {8388607, -8388607, -30, 30}},
      {{0.0, 0.0}, {1e-9, 0.0}, 0.003f, false, {}},
      {{1e-5, 0.0}, {nan, 0.0}, 0.003f, false, {}},
      {{1e-5, inf}, {1e-9, 0.0}, 0.003f, false, {}},
      {{1e-5, 0.0}, {0.0, 1.0}, 0.003f, false, {}},
  };
  for (const Case& c : cases) {
    int64_t out[4] = {7, 7, 7, 7};
    ASSERT_EQ(DRX_RunLimitCodes(c.vc, c.ic, c.current, out), c.usable) << c.vc.Gain << " " << c.ic.Gain;
    for (int i = 0; i < 4; ++i) {
      EXPECT_EQ(out[i], c.usable ? c.codes[i] : 7) << c.vc.Gain << " " << i;
    }
  }
  EXPECT_EQ(DRX_EncodeLimitCode(-2500000), 4292467295);
  // The start pair (no calibration file loaded) never drives a run.
  EXPECT_FALSE(DRX_RunPairReady(DRX_Pair{}));
  EXPECT_TRUE(DRX_RunPairReady(DRX_Pair{1e-5, 0.01}));
}

class WizardRunsTest : public WizardTest {
protected:
  void SetUp() override {
    WizardTest::SetUp();
    // Whole volts in whole ten-thousandths: a sample of 200000 is 20.0 V.
    DRX_CalCoefficients.Vc = {1e-4, 0.0};
    for (DRX_Pair& p : DRX_CalCoefficients.Ic) {
      p = {1e-8, 0.0};
    }
  }
};

TEST_F(WizardRunsTest, ARunStartSendsTheRampAndItsLimits) {
  int blocks = sim->blockCount();
  Press(C.Runs[3].Cal); // Ic2-
  const velk_sim::DrxRegisters b = Block(++blocks);
  EXPECT_TRUE(Bit(b, kDrxBitRun));
  EXPECT_FALSE(Bit(b, kDrxBitStop));
  EXPECT_TRUE(Bit(b, kDrxBitStartOneShot));
  EXPECT_TRUE(Bit(b, kDrxBitCollectorPulsed));
  EXPECT_TRUE(Bit(b, kDrxBitHighVoltage));
  EXPECT_EQ(b[kDrxRegRunRate], 10);
  EXPECT_EQ(b[kDrxRegRunRateTimes10], 100);
  EXPECT_EQ(b[kDrxRegSamplePeriod], 2344);
  EXPECT_EQ(b[22], 104);
  EXPECT_EQ(b[kDrxRegIcRange], 1);
  EXPECT_EQ(b[kDrxRegPolarity], 1);
  EXPECT_EQ(b[kDrxRegIbRange], 0);
  EXPECT_EQ(b[kDrxRegStepMode], 0);
  EXPECT_EQ(b[12], DRX_EncodeLimitCode(-250000));
  EXPECT_EQ(b[13], 250000);
  EXPECT_EQ(b[14], DRX_EncodeLimitCode(-3000000));
  EXPECT_EQ(b[15], 3000000);
  EXPECT_EQ(DRX_Wizard.IcRunPending[3], 1);
  EXPECT_TRUE(plat::isHidden(C.Runs[3].Clock)); // shown from the next record on
  Feed(Samples(0));
  EXPECT_TRUE(Shown(C.Runs[3].Clock));
}

TEST_F(WizardRunsTest, ARunCapturesTheFirstRecordBeyondItsThreshold) {
  struct Case {
    int run;
    int64_t at, beyond; // Vc samples: exactly at the threshold, then beyond it
  };
  for (const Case& c : {Case{0, 200000, 200001}, Case{5, -200000, -200001}}) {
    SCOPED_TRACE(DRX_IcRuns[c.run].Name);
    const DRX_RunControls& k = C.Runs[c.run];
    const std::string ic = plat::getText(k.AdcIc), vc = plat::getText(k.AdcVc);
    Press(k.Cal);
    int blocks = SettledBlocks();
    waits.clear();
    Feed(Samples(c.at / 2, 11));
    Feed(Samples(c.at, 12));
    EXPECT_EQ(DRX_Wizard.IcRunPending[c.run], 1);
    EXPECT_EQ(plat::getText(k.AdcIc), ic);
    EXPECT_EQ(plat::getText(k.AdcVc), vc);
    DRX_Wizard.AutocalHold = 1;
    Feed(Samples(c.beyond, 400013, 0, 5));
    EXPECT_EQ(DRX_Wizard.IcRunPending[c.run], 0);
    EXPECT_EQ(plat::getText(k.AdcIc), "400013"); // the record's own samples, not a mean
    EXPECT_EQ(plat::getText(k.AdcVc), std::to_string(c.beyond));
    const velk_sim::DrxRegisters stop = Block(++blocks);
    EXPECT_TRUE(Bit(stop, kDrxBitStop));
    EXPECT_FALSE(Bit(stop, kDrxBitRun));
    EXPECT_EQ(waits, std::vector<int>{250});
    EXPECT_TRUE(Shown(k.CalTick));
    EXPECT_TRUE(plat::isHidden(k.Clock));
    EXPECT_EQ(DRX_Wizard.AutocalHold, 0);
    Feed(Samples(c.beyond * 2, 1)); // captured once only
    EXPECT_EQ(plat::getText(k.AdcIc), "400013");
    EXPECT_EQ(SettledBlocks(), blocks);
  }
}

// The comparison takes the calibrated Vc as it is: 0.4 uV beyond 20 V is
// beyond it (in single precision it would be 20 V exactly, and the run would
// go on to store a later record's samples).
TEST_F(WizardRunsTest, AReadingJustBeyondTheThresholdCaptures) {
  for (const int run : {0, 5}) {
    SCOPED_TRACE(DRX_IcRuns[run].Name);
    const double sign = DRX_IcRuns[run].Threshold > 0 ? 1.0 : -1.0;
    DRX_CalCoefficients.Vc = {1e-4, sign * 4e-7}; // a sample of +-200000 reads +-20.0000004 V
    Press(C.Runs[run].Cal);
    Feed(Samples(static_cast<int64_t>(sign * 200000), 4321));
    ASSERT_GT(sign * DRX_Readings.Latest.Vc, 20.0);
    EXPECT_LT(sign * DRX_Readings.Latest.Vc, 20.000001);
    EXPECT_EQ(DRX_Wizard.IcRunPending[run], 0);
    EXPECT_EQ(plat::getText(C.Runs[run].AdcIc), "4321");
    Feed(Samples(static_cast<int64_t>(sign * 300000), 999));
    EXPECT_EQ(plat::getText(C.Runs[run].AdcIc), "4321");
  }
}

TEST_F(WizardRunsTest, OnlyRecordsAfterTheStartAndOfTheLastRunCapture) {
  // Records that waited in the ring before the start never capture.
  for (int i = 0; i < 3; ++i) {
    DRX_PublishRecord(Samples(240000, 99));
  }
  Press(C.Runs[0].Cal); // Ic1+; this pass takes the first waiting record
  Pass();
  Pass();
  EXPECT_EQ(DRX_Wizard.IcRunPending[0], 1);
  EXPECT_EQ(plat::getText(C.Runs[0].AdcIc), "-1");

  // A - run started now replaces the + run: a record above -20 V captures
  // neither, and the + run keeps its fields and shows no tick.
  Feed(Samples(0));
  EXPECT_TRUE(Shown(C.Runs[0].Clock));
  Press(C.Runs[1].Cal); // Ic1-
  EXPECT_EQ(DRX_Wizard.IcRunPending[0], 0);
  EXPECT_TRUE(plat::isHidden(C.Runs[0].Clock));
  Feed(Samples(240000, 7));
  EXPECT_EQ(DRX_Wizard.IcRunPending[1], 1);
  Feed(Samples(-240000, -7));
  EXPECT_EQ(DRX_Wizard.IcRunPending[1], 0);
  EXPECT_EQ(plat::getText(C.Runs[1].AdcIc), "-7");
  EXPECT_EQ(plat::getText(C.Runs[0].AdcIc), "-1");
  EXPECT_EQ(plat::getText(C.Runs[0].AdcVc), "1");
  EXPECT_TRUE(plat::isHidden(C.Runs[0].CalTick));
  EXPECT_TRUE(Shown(C.Runs[1].CalTick));
}

TEST_F(WizardRunsTest, ARunRefusesCoefficientsItCannotUse) {
  struct Case {
    const char* what;
    DRX_Pair vc, ic;
  };
  const Case cases[] = {
      {"no calibration file loaded", DRX_Pair{}, DRX_Pair{}},
      {"Ic range never loaded", {1e-4, 0.0}, DRX_Pair{}},
      {"Vc not finite", {std::numeric_limits<double>::quiet_NaN(), 0.0}, {1e-8, 0.0}},
      {"Ic gain 0", {1e-4, 0.0}, {0.0, 0.0}},
  };
  const int blocks = sim->blockCount();
  int refusals = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DRX_CalCoefficients.Vc = c.vc;
    DRX_CalCoefficients.Ic[2] = c.ic;
    Press(C.Runs[4].Cal); // Ic3+
    EXPECT_EQ(MessagesWith("Info #xxxx|Calibration coefficients not valid - CREATE a calibration file before the "
                           "Ic runs"),
              ++refusals);
    EXPECT_EQ(DRX_Wizard.IcRunPending[4], 0);
  }
  EXPECT_EQ(SettledBlocks(), blocks);
}

TEST_F(WizardRunsTest, TheVcRowsDriveTheVbCodesAndStoreTheVcAverage) {
  Press(C.DefaultValues);
  int blocks = sim->blockCount();
  struct Case {
    int row;
    int64_t code, polarity;
  };
  for (const Case& c : {Case{kDrxRowVc1, 5810, 0}, Case{kDrxRowVc1 + 1, 650, 1}}) {
    SCOPED_TRACE(DRX_SubStepRows[c.row].Name);
    DRX_SampleRate = 10;
    Press(C.Rows[c.row].Target);
    const velk_sim::DrxRegisters b = Block(++blocks);
    EXPECT_EQ(b[kDrxRegActiveDac], c.code);
    EXPECT_EQ(b[kDrxRegOffsetDac], c.code);
    EXPECT_EQ(b[kDrxRegPolarity], c.polarity);
    EXPECT_EQ(b[kDrxRegStepMode], 0);
    EXPECT_EQ(b[kDrxRegIbRange], 3);
    EXPECT_EQ(b[kDrxRegIcRange], 0);
    EXPECT_TRUE(Bit(b, kDrxBitStepForceActive));
    EXPECT_TRUE(Bit(b, kDrxBitClampForceOff));
    EXPECT_EQ(b[kDrxRegSamplePeriod], 469);
    EXPECT_TRUE(Shown(C.Rows[c.row].TargetTick));
    EXPECT_EQ(plat::getText(kDrxRawDacField), std::to_string(c.code));
  }
  // Cal. before a complete average is refused; then it copies the average.
  Press(C.Rows[kDrxRowVc1].Cal);
  EXPECT_EQ(MessagesWith("ADC average not ready"), 1);
  EXPECT_EQ(plat::getText(C.Rows[kDrxRowVc1].Adc), "662000");
  EXPECT_TRUE(plat::isHidden(C.Rows[kDrxRowVc1].CalTick));
  for (int k = 0; k < 100; ++k) {
    Feed(Samples(-990000));
  }
  Press(C.Rows[kDrxRowVc1 + 1].Cal);
  EXPECT_EQ(plat::getText(C.Rows[kDrxRowVc1 + 1].Adc), "-990000");
  EXPECT_TRUE(Shown(C.Rows[kDrxRowVc1 + 1].CalTick));
  EXPECT_EQ(SettledBlocks(), blocks);
}

} // namespace
