// The DAC sub-steps: what each row's target button sends, the DAC
// adjustment, the Cal. buttons, and every sending action refused while the
// link is down.
#include <gtest/gtest.h>

#include "curve_tracer/drx_wizard_fixture.h"

namespace {

using drx_test::Bit;
using drx_test::WizardTest;

class WizardDacTest : public WizardTest {};

TEST_F(WizardDacTest, EachTargetButtonSendsItsRow) {
  Press(C.DefaultValues);
  const std::vector<std::string> defaults = DRX_DefaultCalTexts();
  int blocks = sim->blockCount();
  for (int i = kDrxRowVb1; i < kDrxRowVc1; ++i) {
    const DRX_SubStepRow& row = DRX_SubStepRows[i];
    SCOPED_TRACE(row.Name);
    DRX_PulseWidth = 80; // rows that set the timing bring back 300 us and 50 Hz
    DRX_SampleRate = 10;
    Press(C.Rows[i].Target);
    const velk_sim::DrxRegisters b = Block(++blocks);
    const int64_t code = std::stoll(plat::getText(C.Rows[i].Dac));
    EXPECT_EQ(b[kDrxRegOffsetDac], code);
    EXPECT_EQ(b[kDrxRegActiveDac], code);
    EXPECT_EQ(b[kDrxRegStepMode], row.Kind == DRX_RowKind::Vb ? 0 : 1);
    EXPECT_EQ(b[kDrxRegIbRange], row.IbRange);
    EXPECT_EQ(b[kDrxRegPolarity], 0);
    EXPECT_EQ(b[kDrxRegIcRange], 0);
    const bool active = std::string(row.OutputMode) == "ForceActive";
    EXPECT_EQ(Bit(b, kDrxBitStepForceActive), active);
    EXPECT_EQ(Bit(b, kDrxBitStepForceIdle), !active);
    EXPECT_TRUE(Bit(b, kDrxBitClampForceOff));
    EXPECT_FALSE(Bit(b, kDrxBitClampForceOn));
    EXPECT_EQ(b[kDrxRegSamplePeriod], row.SetsTiming ? 469 : 2344);
    EXPECT_EQ(b[4], row.SetsTiming ? 108 : 104);
    EXPECT_TRUE(Shown(C.Rows[i].TargetTick));
    EXPECT_TRUE(plat::isHidden(C.Rows[i].CalTick));
    EXPECT_EQ(plat::getText(kDrxRawDacField), std::to_string(code));
  }
  // After Default Values the rows start from their table codes: Vb1 5810,
  // Ib5 4595 on range 2, in current mode.
  EXPECT_EQ(defaults[1], "5810");
  const std::vector<velk_sim::DrxRegisters> sent = sim->blocks();
  EXPECT_EQ(sent[1 + kDrxRowVb1][kDrxRegActiveDac], 5810);
  EXPECT_EQ(sent[1 + kDrxRowIb1 + 4][kDrxRegActiveDac], 4595);
  EXPECT_EQ(sent[1 + kDrxRowIb1 + 4][kDrxRegStepMode], 1);
  EXPECT_EQ(sent[1 + kDrxRowIb1 + 4][kDrxRegIbRange], 2);
}

TEST_F(WizardDacTest, TheAdjustmentStaysWithinTheDacsRange) {
  struct Case {
    const char* field;
    int button;
    int64_t sent; // -1: nothing sent
  };
  const Case cases[] = {
      {"65535", 556, -1},   // "+Fine Adj." at the top: nothing
      {"65400", 554, 65535}, // "++Course Adj." clamps
      {"100", 559, 0},      // "--Course Adj." clamps at 0
      {"0", 557, -1},
      {"3000", 555, 3025},
      {"3000", 558, 2975},
      {"3000", 557, 2999},
  };
  int blocks = sim->blockCount();
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.field) + " " + std::to_string(c.button));
    plat::setText(C.Rows[kDrxRowIb1].Dac, c.field);
    Press(C.Rows[kDrxRowIb1].Target);
    ASSERT_TRUE(WaitBlocks(++blocks));
    const std::string shown = plat::getText(kDrxRawDacField);
    Press(c.button);
    if (c.sent < 0) {
      EXPECT_EQ(SettledBlocks(), blocks);
      EXPECT_EQ(plat::getText(kDrxRawDacField), shown);
      continue;
    }
    const velk_sim::DrxRegisters b = Block(++blocks);
    EXPECT_EQ(b[kDrxRegActiveDac], c.sent);
    EXPECT_EQ(b[kDrxRegOffsetDac], c.sent);
    EXPECT_EQ(b[kDrxRegStepMode], 1); // as the last target left it
    EXPECT_EQ(plat::getText(kDrxRawDacField), std::to_string(c.sent));
  }
}

TEST_F(WizardDacTest, AFieldBeyondTheRangeIsClampedBeforeTheOneSend) {
  int blocks = sim->blockCount();
  plat::setText(C.Rows[0].Dac, "70000");
  Press(C.Rows[0].Target);
  EXPECT_EQ(Block(++blocks)[kDrxRegActiveDac], 65535);
  EXPECT_EQ(SettledBlocks(), blocks);
  plat::setText(C.Rows[0].Dac, "-5");
  Press(C.Rows[0].Target);
  EXPECT_EQ(Block(++blocks)[kDrxRegActiveDac], 0);
  plat::setText(C.Rows[0].Dac, "abc");
  Press(C.Rows[0].Target);
  EXPECT_EQ(Block(++blocks)[kDrxRegActiveDac], 0);
  EXPECT_EQ(SettledBlocks(), blocks);
}

TEST_F(WizardDacTest, CalStoresTheStepCodeAndVb5TheVbAverage) {
  // Without its target button a Cal. takes the code the last action left.
  plat::setText(C.Rows[0].Dac, "4000");
  Press(C.Rows[0].Target);
  Press(555);
  const int blocks = SettledBlocks();
  Press(C.Rows[8].Cal); // Ib3
  EXPECT_EQ(plat::getText(C.Rows[8].Dac), "4025");
  EXPECT_TRUE(Shown(C.Rows[8].CalTick));
  EXPECT_EQ(SettledBlocks(), blocks); // a Cal. sends nothing

  // Vb5 before a block of 100 records is refused: no tick, no "--" stored.
  Press(C.Rows[kDrxRowVb5].Cal);
  EXPECT_EQ(MessagesWith("Info #xxxx|ADC average not ready - wait for the average, then press Cal. again"), 1);
  EXPECT_TRUE(plat::isHidden(C.Rows[kDrxRowVb5].CalTick));
  EXPECT_EQ(plat::getText(C.Rows[kDrxRowVb5].Adc), "0");
  EXPECT_EQ(plat::getText(C.Rows[kDrxRowVb5].Dac), "0");
  for (int k = 0; k < 100; ++k) {
    Feed(Samples(0, 0, -2496 + (k % 2)));
  }
  Press(C.Rows[kDrxRowVb5].Cal);
  EXPECT_EQ(plat::getText(C.Rows[kDrxRowVb5].Adc), "-2495"); // -2495.5 toward zero
  EXPECT_EQ(plat::getText(C.Rows[kDrxRowVb5].Dac), "4025");
  EXPECT_TRUE(Shown(C.Rows[kDrxRowVb5].CalTick));
}

TEST_F(WizardDacTest, EverySendingActionRefusesWithoutALink) {
  drx_test::InstallSimCalibration(); // the runs would have usable coefficients
  LinkRunning = 0;
  const int blocks = sim->blockCount();
  struct Action {
    const char* name;
    int control, tick;
  };
  const Action actions[] = {
      {"Vb1 target", C.Rows[0].Target, C.Rows[0].TargetTick},
      {"Ib5 target", C.Rows[kDrxRowIb1 + 4].Target, C.Rows[kDrxRowIb1 + 4].TargetTick},
      {"++Course Adj.", 554, kDrxNoControl},
      {"Vc1 target", C.Rows[kDrxRowVc1].Target, C.Rows[kDrxRowVc1].TargetTick},
      {"Ic2+ run", C.Runs[2].Cal, C.Runs[2].Clock},
      {"ERASE", kDrxEraseButton, kDrxEraseTick},
      {"UPLOAD", kDrxUploadButton, kDrxUploadTick},
  };
  int refusals = 0;
  for (const Action& a : actions) {
    SCOPED_TRACE(a.name);
    Press(a.control);
    Pass();
    EXPECT_EQ(MessagesWith("Info #xxxx|No USB detected - Please connect to device and retry"), ++refusals);
    EXPECT_FALSE(Shown(a.tick));
    EXPECT_FALSE(Shown(C.Progress));
    EXPECT_EQ(DRX_Wizard.UploadActive, 0);
    EXPECT_EQ(DRX_Wizard.IcRunPending[2], 0);
  }
  EXPECT_EQ(plat::getText(kDrxRawDacField), "--");
  EXPECT_EQ(SettledBlocks(), blocks);
}

} // namespace
