// The sweep engine: the run start's tables and codes, and the state machine
// driven by scripted records through real handler passes, with the
// simulated curve tracer recording what reaches the instrument.
#include <gtest/gtest.h>

#include <cmath>

#include "app/app.h"
#include "curve_tracer/drx_fixture.h"

namespace {

using drx_test::EngineTest;
using drx_test::Rec;
using drx_test::RecordingLinkTest;

DRX_RunTexts Texts(const char* amplitude, const char* steps, const char* offset = "0.000",
                   const char* unit = "mA", const char* maxV = "13V", const char* maxI = "20mA") {
  return DRX_RunTexts{amplitude, steps, maxV, maxI, offset, unit};
}

// A ramp record: phase 2, the end code in bits 4-7, live high voltage.
DRX_Record Ramp(int endCode = 0, int64_t vc = 0) { return Rec(0x0E | (endCode << 4), 0, 0, vc); }

TEST_F(EngineTest, RunStartStepTablesRangesAndClamp) {
  struct Case {
    const char* name;
    const char* mode;
    const char* polarity;
    DRX_RunTexts texts;
    int clampOption;
    int steps;
    double step;   // column 2 increment per row
    double offset; // column 1
    int ibRange;
    const char* clamp;
  } cases[] = {
      {"voltage", "Voltage", "Positive", Texts("100mV", "5", "0.000", "V"), 1, 5, 0.1, 0, 3, "ClampOff"},
      {"current 2 steps", "Current", "Negative", Texts("10uA", "2"), 1, 2, -1e-5, 0, 0, "ClampOnIdle"},
      {"clamp menu off", "Current", "Negative", Texts("10uA", "2"), 0, 2, -1e-5, 0, 0, "ClampOff"},
      {"current 5 steps", "Current", "Negative", Texts("10uA", "5"), 1, 5, -1e-5, 0, 1, "ClampOnIdle"},
      {"1 mA steps", "Current", "Positive", Texts("1mA", "5"), 1, 5, 1e-3, 0, 3, "ClampOnIdle"},
      {"1 mA offset", "Current", "Negative", Texts("10uA", "5", "1", "mA"), 1, 5, -1e-5, 1e-3, 2, "ClampOff"},
      {"uA offset", "Current", "Positive", Texts("50nA", "3", "2.5", "uA"), 1, 3, 5e-8, 2.5e-6, 0, "ClampOff"},
      {"nA offset", "Current", "Positive", Texts("50nA", "1", "40", "nA"), 1, 1, 5e-8, 4e-8, 0, "ClampOff"},
      {"unit without n/u/m", "Current", "Positive", Texts("1uA", "1", "0.25", "A"), 1, 1, 1e-6, 0.25, 3, "ClampOff"},
      {"no step count", "Current", "Positive", Texts("1uA", ""), 1, 0, 1e-6, 0, 0, "ClampOnIdle"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DRX_StepMode = c.mode;
    DRX_StepPolarity = c.polarity;
    DRX_BaseGate_ClampMenuOption = c.clampOption;
    PanelDirty = 0;
    DRX_RunStart(c.texts);
    for (int k = 0; k <= c.steps; ++k) {
      EXPECT_NEAR(DRX_StepTable[k][1], c.offset, 1e-15) << k;
      EXPECT_NEAR(DRX_StepTable[k][2], c.offset + c.step * k, 1e-12) << k;
      EXPECT_EQ(DRX_StepTable[k][3], std::string(c.mode) == "Voltage" ? 0.0 : 1.0);
    }
    EXPECT_EQ(DRX_IbRange, c.ibRange);
    EXPECT_EQ(DRX_ClampCommand, c.clamp);
    EXPECT_EQ(DRX_LastStep, c.steps);
    EXPECT_EQ(DRX_StartRequest, 1);
    EXPECT_EQ(PanelDirty, 1);
    EXPECT_EQ(DRX_RunCommand, "Run");
    EXPECT_EQ(DRX_StartStopCommand, "Start");
    EXPECT_EQ(DRX_HvCommand, "On");
    EXPECT_EQ(DRX_SweepState, 0); // the state machine takes the request
  }
  DRX_SampleRate = 80;
  DRX_RunStart(Texts("1uA", "1"));
  EXPECT_EQ(DRX_RunRate, 80);
  EXPECT_EQ(DRX_RunRateTimes10, 800);
}

// A steps list that names no count gives 0 steps: a run of step 0 alone.  A
// run without step 0 still records step 1, so its row is written afresh and
// the base-current range covers it; rows above the count keep what they held.
TEST_F(EngineTest, AStepCountOfZeroRunsTheFirstStepOnly) {
  struct Case {
    int zeroStepOption;
    int lastStep;
  } cases[] = {{1, 0}, {0, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.zeroStepOption);
    for (auto& row : DRX_StepTable) {
      row[1] = row[2] = 7.0; // an earlier run's volts
      row[3] = 0.0;
    }
    DRX_BaseGate_ZeroStepOption = c.zeroStepOption;
    DRX_StepMode = "Current";
    DRX_RunStart(Texts("200uA", "", "1", "mA"));
    EXPECT_EQ(DRX_LastStep, c.lastStep);
    for (int k = 0; k <= c.lastStep; ++k) {
      EXPECT_DOUBLE_EQ(DRX_StepTable[k][1], 1e-3) << k;
      EXPECT_DOUBLE_EQ(DRX_StepTable[k][2], 1e-3 + 2e-4 * k) << k;
      EXPECT_EQ(DRX_StepTable[k][3], 1.0) << k;
    }
    EXPECT_EQ(DRX_StepTable[c.lastStep + 1][2], 7.0);
  }
  // The base-current range covers the step the run records.
  DRX_BaseGate_ZeroStepOption = 1;
  DRX_RunStart(Texts("2mA", "", "2", "mA")); // step 0 alone: 2 mA
  EXPECT_EQ(DRX_IbRange, 2);
  DRX_BaseGate_ZeroStepOption = 0;
  DRX_RunStart(Texts("2mA", "", "2", "mA")); // step 1: 4 mA
  EXPECT_EQ(DRX_IbRange, 3);
}

// The texts the panel shows, exactly: the sweep status of each state (state
// 4 by ramp phase) and the end code that ended the last step.
TEST(DrxSweepTexts, StatusAndEndCodeTexts) {
  DRX_SweepStep = 3;
  DRX_PointIndex = 41;
  const std::pair<int, const char*> states[] = {
      {0, "Idling"},
      {1, "Resetting stop flags"},
      {2, "Checking flags reset"},
      {3, "Preparing data: Starting Sweep"},
      {5, "Ramp done"},
      {6, "Run completed"},
  };
  for (const auto& [state, text] : states) {
    EXPECT_EQ(DRX_SweepStatusFor(state), text) << state;
  }
  const char* const phases[] = {"Idling", "Preparing, Step 3/41", "Ramping, Step 3/41", "Discharging"};
  for (int phase = 0; phase < 4; ++phase) {
    DRX_RampPhase = phase;
    EXPECT_EQ(DRX_SweepStatusFor(4), phases[phase]) << phase;
  }
  DRX_RampPhase = 0;
  DRX_SweepStep = 0;
  DRX_PointIndex = 0;

  const char* const codes[16] = {"",
                                 "MANUAL REQUEST",
                                 "TIMEOUT",
                                 "-Vc LIMIT",
                                 "+Vc LIMIT",
                                 "-Ic LIMIT",
                                 "+Ic LIMIT",
                                 "-Ic EXCEPTION",
                                 "+Ic EXCEPTION",
                                 "",
                                 "",
                                 "",
                                 "",
                                 "",
                                 "USB VOLTAGE (min) EXCEEDED",
                                 "USB VOLTAGE (max) EXCEEDED"};
  for (int code = 0; code < 16; ++code) {
    EXPECT_STREQ(DRX_EndReasonTextFor(code), codes[code]) << code;
  }
}

TEST_F(EngineTest, RunStartLimitCodes) {
  struct Case {
    const char* name;
    DRX_Pair vc, ic;
    const char *maxV, *maxI;
    int64_t codes[4]; // -Vc, +Vc, -Ic, +Ic
  } cases[] = {
      {"simulator pairs", {1e-5, 0.01}, {1e-9, 0}, "13V", "7.5mA", {-1301000, 1299000, -7500000, 7500000}},
      {"amperes, clamped", {1e-5, 0.01}, {1e-9, 0}, "6.5V", "1.50A", {-651000, 649000, -8388607, 8388607}},
      {"ties to even", {1, 0.5}, {2, 0}, "3V", "5mA", {-4, 2, 0, 0}},
      {"1A", {1, 0}, {0.25, 0}, "100V", "1A", {-100, 100, -4, 4}},
      {"unusable pair", {0, 0}, {NAN, 0}, "3V", "1A", {-8388607, 8388607, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DRX_CalCoefficients.Vc = c.vc;
    DRX_IcRange = 1;
    DRX_CalCoefficients.Ic[1] = c.ic;
    DRX_RunStart(Texts("1uA", "2", "0", "mA", c.maxV, c.maxI));
    for (int i = 0; i < 4; ++i) {
      EXPECT_EQ(DRX_LimitCodes[i], c.codes[i]) << i;
    }
  }
}

class DrxSweep : public RecordingLinkTest {
protected:
  void SetUp() override {
    RecordingLinkTest::SetUp();
    DRX_PulseWidth = 80; // sums arrive as single samples
  }
  // Runs passes until the machine waits in state 4 (for ramp records) or is
  // idle; a record with end code 0 answers state 2.
  void DriveToRamp() {
    for (int i = 0; i < 20; ++i) {
      if (DRX_SweepState == 4 || (DRX_SweepState == 0 && DRX_StartRequest == 0)) {
        return;
      }
      if (DRX_SweepState == 2 && DRX_EndReason != 0) {
        Feed(Rec(0x0C));
      } else {
        Pass();
      }
    }
    ADD_FAILURE() << "the sweep did not reach a ramp";
  }
  // Feeds one step's ramp: `points` records, then one with the end code.
  void RunRamp(int points, int endCode) {
    ASSERT_EQ(DRX_SweepState, 4);
    for (int p = 0; p < points; ++p) {
      Feed(Ramp(0, 100 * (p + 1)));
    }
    Feed(Ramp(endCode, 100 * (points + 1)));
  }
  int ControlWritesAlone() {
    int n = 0;
    for (const auto& w : sim->controlWrites()) {
      n += w.inBlock ? 0 : 1;
    }
    return n;
  }
};

TEST_F(DrxSweep, StepDacCodesRoundByStepMode) {
  DRX_CalCoefficients.VbOffsetDac = DRX_CalCoefficients.VbActiveDac = {1.0, 0.5};
  DRX_IbRange = 2;
  DRX_CalCoefficients.IbOffsetDac[3] = DRX_CalCoefficients.IbActiveDac[3] = {1.0, 0.5};
  struct Case {
    const char* mode;
    int64_t offsetCode, activeCode;
    double setIb, setVb;
  } cases[] = {{"Voltage", 1, 3, 0.0, 2.0}, {"Current", 0, 2, 2.0, 0.0}};
  for (const Case& c : cases) {
    DRX_StepMode = c.mode;
    DRX_RunStart(Texts("2V", "1", "0", "V"));
    DRX_IbRange = 3; // the run start sets 3 in Voltage mode; the same pairs serve here
    DRX_BaseGate_ZeroStepOption = 0; // step 1: offset 0, step value 2
    DriveToRamp();
    ASSERT_EQ(DRX_SweepState, 4) << c.mode;
    EXPECT_EQ(DRX_StepDacCodes[0], c.offsetCode) << c.mode; // 0.5
    EXPECT_EQ(DRX_StepDacCodes[1], c.activeCode) << c.mode; // 2.5
    EXPECT_EQ(DRX_SetIb, c.setIb);
    EXPECT_EQ(DRX_SetVb, c.setVb);
    ASSERT_TRUE(sim->waitFor([&] { return sim->reg(17) == c.activeCode && sim->reg(16) == c.offsetCode; }));
    Feed(Ramp(1));
    Pass();
    EXPECT_EQ(DRX_SweepState, 0);
    DRX_BaseGate_ZeroStepOption = 1;
  }
}

TEST_F(DrxSweep, ARunRecordsOneCurvePerStep) {
  for (int option : {1, 0}) {
    SCOPED_TRACE(option);
    DRX_BaseGate_ZeroStepOption = option;
    Feed(Rec(0x0C)); // no end code pending in the instrument
    sim->clearObservations();
    const std::size_t packetsBefore = 0;
    DRX_RunStart(Texts("10uA", "6"));
    Pass();
    EXPECT_EQ(DRX_SweepState, 1);
    EXPECT_EQ(DRX_SweepStep, option == 1 ? 0 : 1);
    Pass(); // state 1 with no end code pending: nothing sent
    EXPECT_EQ(DRX_SweepState, 2);
    SettledBlocks(); // everything sent so far has reached the simulator
    EXPECT_EQ(sim->packets().size(), packetsBefore);
    for (int step = option == 1 ? 0 : 1; step <= 6; ++step) {
      DriveToRamp();
      ASSERT_EQ(DRX_SweepStep, step);
      RunRamp(2, 4);
      EXPECT_EQ(DRX_SweepState, 5);
      EXPECT_EQ(DRX_EndReasonText, "+Vc LIMIT");
      Pass();
    }
    EXPECT_EQ(DRX_SweepState, 6);
    Pass();
    EXPECT_EQ(DRX_SweepState, 0);
    for (int step = 0; step < kDrxSteps; ++step) {
      const bool recorded = step <= 6 && step >= (option == 1 ? 0 : 1);
      EXPECT_EQ(DRX_SweepPoints.Count[step], recorded ? 3 : 0) << step;
    }
    // The end-code record is the step's last point; point 0 reads 0.
    EXPECT_EQ(DRX_SweepValue(3, 3, kDrxQVc), 300);
    EXPECT_EQ(DRX_SweepValue(3, 0, kDrxQVc), 0);
    EXPECT_EQ(DRX_SweepValue(3, 1, kDrxQSetIb), DRX_StepTable[3][2]);
    const int steps = option == 1 ? 7 : 6;
    ASSERT_TRUE(sim->waitFor([&] { return sim->blockCount() == steps && ControlWritesAlone() == steps - 1; }));
    EXPECT_EQ(sim->blocks().front()[1] & (kDrxBitRun | kDrxBitStartOneShot), kDrxBitRun | kDrxBitStartOneShot);
    EXPECT_EQ(sim->blocks().back()[1] & (kDrxBitRun | kDrxBitStartOneShot), kDrxBitRun);
  }
}

TEST_F(DrxSweep, ResettingTheStopFlagsSendsRegisterOneAlone) {
  Feed(Rec(0x0C | (3 << 4))); // the instrument reports end code 3
  const int64_t image = RegisterImage[1] = kDrxBitHighVoltage | kDrxBitClampOnIdle | kDrxBitAfterConnect;
  const std::size_t before = sim->packets().size();
  DRX_RunStart(Texts("10uA", "2"));
  Pass(); // 0 -> 1
  Pass(); // 1: register 1 alone
  EXPECT_EQ(DRX_SweepState, 2);
  ASSERT_TRUE(WaitPackets(before + 1));
  SettledBlocks(); // and nothing after it
  const auto packets = sim->packets();
  ASSERT_EQ(packets.size(), before + 1);
  EXPECT_EQ(packets.back().address, 1);
  EXPECT_TRUE(packets.back().write);
  EXPECT_EQ(packets.back().value, image | kDrxBitResetStopFlags);
  EXPECT_EQ(RegisterImage[1], image);
  // State 2 waits for a record with end code 0.
  Pass();
  Feed(Rec(0x0C | (3 << 4)));
  EXPECT_EQ(DRX_SweepState, 2);
  Feed(Rec(0x0C));
  EXPECT_EQ(DRX_SweepState, 3);
}

TEST_F(DrxSweep, EndCodesInARamp) {
  // 9-13 keep the ramp going; 1 ends the run; 2 on the last step ends it.
  DRX_BaseGate_ZeroStepOption = 0;
  DRX_RunStart(Texts("10uA", "2"));
  DriveToRamp();
  for (int code : {9, 10, 11, 12, 13, 0}) {
    Feed(Ramp(code));
    EXPECT_EQ(DRX_SweepState, 4) << code;
  }
  Feed(Ramp(1));
  EXPECT_EQ(DRX_SweepState, 6);
  EXPECT_EQ(DRX_EndReasonText, "MANUAL REQUEST");
  Pass();
  EXPECT_EQ(DRX_SweepState, 0);
  EXPECT_EQ(DRX_SweepPoints.Count[1], 7);
  EXPECT_EQ(DRX_SweepPoints.Count[2], 0);

  DRX_RunStart(Texts("10uA", "1"));
  DriveToRamp();
  RunRamp(0, 2);
  EXPECT_EQ(DRX_EndReasonText, "TIMEOUT");
  Pass();
  EXPECT_EQ(DRX_SweepState, 6);
  for (int code : {14, 15}) {
    DRX_RunStart(Texts("10uA", "1"));
    Pass();
    DriveToRamp();
    RunRamp(0, code);
    EXPECT_EQ(DRX_EndReasonText, DRX_EndReasonTextFor(code));
  }
}

// Every code that ends a step puts its text on the panel's end reason, and
// the run goes on to its next step.
TEST_F(DrxSweep, EachEndCodeEndsTheStepWithItsText) {
  const std::pair<int, const char*> cases[] = {
      {2, "TIMEOUT"},        {3, "-Vc LIMIT"},     {4, "+Vc LIMIT"},
      {5, "-Ic LIMIT"},      {6, "+Ic LIMIT"},     {7, "-Ic EXCEPTION"},
      {8, "+Ic EXCEPTION"},  {14, "USB VOLTAGE (min) EXCEEDED"}, {15, "USB VOLTAGE (max) EXCEEDED"},
  };
  DRX_RunStart(Texts("10uA", "12"));
  for (const auto& [code, text] : cases) {
    SCOPED_TRACE(code);
    DriveToRamp();
    const int step = DRX_SweepStep;
    RunRamp(1, code);
    EXPECT_EQ(DRX_SweepState, 5);
    EXPECT_EQ(DRX_EndReasonText, text);
    Pass();
    EXPECT_EQ(DRX_SweepStep, step + 1);
    EXPECT_EQ(DRX_SweepState, 1);
  }
}

// A run of step count 0 records one curve, its first step's, and ends.
TEST_F(DrxSweep, AStepCountOfZeroRecordsOneCurve) {
  for (int option : {1, 0}) {
    SCOPED_TRACE(option);
    DRX_BaseGate_ZeroStepOption = option;
    DRX_RunStart(Texts("10uA", ""));
    DriveToRamp();
    ASSERT_EQ(DRX_SweepState, 4);
    EXPECT_EQ(DRX_SweepStep, option == 1 ? 0 : 1);
    EXPECT_DOUBLE_EQ(DRX_SetIb, option == 1 ? 0.0 : 1e-5);
    RunRamp(2, 4);
    Pass();
    EXPECT_EQ(DRX_SweepState, 6);
    Pass();
    EXPECT_EQ(DRX_SweepState, 0);
    for (int step = 0; step < kDrxSteps; ++step) {
      EXPECT_EQ(DRX_SweepPoints.Count[step], step == DRX_SweepStep ? 3 : 0) << step;
    }
  }
}

TEST_F(DrxSweep, ALongRampStoresTenThousandPoints) {
  DRX_RunStart(Texts("10uA", "1"));
  DriveToRamp();
  for (int i = 0; i < 10001; ++i) {
    DRX_PublishRecord(Ramp(0, i + 1));
    Pass();
  }
  EXPECT_EQ(DRX_SweepPoints.Count[0], kDrxMaxPoints);
  EXPECT_EQ(DRX_SweepPoints.Dropped, 1);
  EXPECT_EQ(DRX_SweepValue(0, kDrxMaxPoints, kDrxQVc), 10000);
  EXPECT_EQ(DRX_SweepValue(0, kDrxMaxPoints + 1, kDrxQVc), 0);
  // The record that ends the ramp still moves the run on.
  Feed(Ramp(4));
  EXPECT_EQ(DRX_SweepState, 5);
  EXPECT_EQ(DRX_SweepPoints.Dropped, 2);
}

TEST_F(DrxSweep, StopOutsideARampEndsTheRun) {
  Feed(Rec(0x0C | (4 << 4)));
  DRX_RunStart(Texts("10uA", "3"));
  Pass();
  Pass();
  ASSERT_EQ(DRX_SweepState, 2); // waiting for the end code to clear
  const int blocks = SettledBlocks();
  DRX_SweepStop();
  ASSERT_TRUE(sim->waitFor([&] { return sim->blockCount() == blocks + 1; }));
  EXPECT_EQ(sim->blocks().back()[1] & (kDrxBitRun | kDrxBitStop), kDrxBitStop);
  Pass();
  EXPECT_EQ(DRX_SweepState, 6);
  EXPECT_EQ(DRX_SweepStatusFor(6), "Run completed");
  Pass();
  EXPECT_EQ(DRX_SweepState, 0);
  EXPECT_EQ(DRX_SweepPoints.Count[0], 0);
}

TEST_F(DrxSweep, StopDuringARampWaitsForTheManualEndCode) {
  DRX_RunStart(Texts("10uA", "3"));
  DriveToRamp();
  DRX_SweepStop();
  Feed(Ramp(0));
  EXPECT_EQ(DRX_SweepState, 4);
  Feed(Ramp(1));
  EXPECT_EQ(DRX_SweepState, 6);
  EXPECT_EQ(DRX_EndReasonText, "MANUAL REQUEST");
}

TEST_F(DrxSweep, ALinkThatGoesDownReturnsTheSweepToIdle) {
  DRX_RunStart(Texts("10uA", "3"));
  DriveToRamp();
  LinkRunning = 0;
  Pass();
  EXPECT_EQ(DRX_SweepState, 0);
  // RUN pressed with no link: back to idle after one look.
  DRX_RunStart(Texts("10uA", "3"));
  Pass();
  Pass();
  EXPECT_EQ(DRX_SweepState, 0);
  EXPECT_EQ(DRX_StartRequest, 0);
}

TEST_F(DrxSweep, ClicksOnTheConnectionAndHighVoltageImages) {
  plat::openWindow(1, 0, 0, 600, 400, "test", plat::WinNormal);
  plat::useWindow(1);
  plat::createImageControl(kDrxConnectionImage, 0, 23, 142, 23, 0);
  plat::createImageControl(kDrxHighVoltageImage, 146, 23, 142, 23, 0);
  const auto click = [](int control) {
    SetClickPosition(plat::controlWindowX(control) + plat::controlWidth(control),
                     plat::controlWindowY(control) + plat::controlHeight(control)); // the edge counts
    LeftClickPending = 1;
  };
  // High voltage: the start one-shot while the instrument is not running,
  // the stop one-shot while it is; the sweep is left alone.
  Feed(Rec(0x04));
  int blocks = SettledBlocks();
  click(kDrxHighVoltageImage);
  Pass();
  ASSERT_TRUE(sim->waitFor([&] { return sim->blockCount() == blocks + 1; }));
  EXPECT_EQ(sim->blocks().back()[1] & 0xC, kDrxBitStartOneShot);
  Feed(Rec(0x0C));
  DRX_RunStart(Texts("10uA", "3"));
  DriveToRamp();
  blocks = SettledBlocks();
  click(kDrxHighVoltageImage);
  Pass();
  ASSERT_TRUE(sim->waitFor([&] { return sim->blockCount() == blocks + 1; }));
  EXPECT_EQ(sim->blocks().back()[1] & 0xC, kDrxBitStopOneShot);
  EXPECT_EQ(DRX_SweepState, 4);

  // The connection image during a run: idle, and the link toggles (down).
  click(kDrxConnectionImage);
  Pass();
  EXPECT_EQ(DRX_SweepState, 0);
  EXPECT_EQ(LinkRunning.load(), 0);
  EXPECT_FALSE(plat::isSerialPort(kSerialLinkPort));
  plat::closeWindow(1);
}

TEST_F(EngineTest, ChangesRaiseThePanelRefresh) {
  DRX_DetectPanelChanges();
  EXPECT_EQ(PanelDirty, 1); // state -1 seen before: the first pass refreshes
  // With the panel's copies in step nothing more is raised...
  DRX_Connected = DRX_ShownConnected = 0;
  DRX_ShownStatusText = DRX_StatusText;
  DRX_ShownSweepStatus = DRX_SweepStatusText;
  DRX_ShownEndReason = DRX_EndReasonText;
  PanelDirty = 0;
  DRX_DetectPanelChanges();
  EXPECT_EQ(PanelDirty, 0);
  // ...until something shown changes.
  const std::function<void()> changes[] = {
      [] { LinkRunning = 1; }, [] { DRX_SweepState = 3; }, [] { DRX_StatusText = " OK"; },
      [] { DRX_SweepStatusText = "Idling"; }, [] { DRX_EndReasonText = "TIMEOUT"; }};
  for (const auto& change : changes) {
    change();
    DRX_DetectPanelChanges();
    EXPECT_EQ(PanelDirty, 1);
    PanelDirty = 0;
    DRX_ShownStatusText = DRX_StatusText;
    DRX_ShownSweepStatus = DRX_SweepStatusText;
    DRX_ShownEndReason = DRX_EndReasonText;
    DRX_DetectPanelChanges();
    EXPECT_EQ(PanelDirty, 0);
  }
}

TEST_F(EngineTest, PlotRedrawCadence) {
  plat::initGui();
  DRX_HandleEvent();
  EXPECT_EQ(LastRedrawTime, nowMs.load());
  EXPECT_LE(RequestedPassAt(), nowMs.load() + kDrxRedrawIdleMs + 1);
  const int64_t first = LastRedrawTime;
  nowMs += kDrxRedrawIdleMs;
  DRX_HandleEvent();
  EXPECT_EQ(LastRedrawTime, first); // not more than 500 ms yet
  nowMs += 1;
  DRX_HandleEvent();
  EXPECT_EQ(LastRedrawTime, first + kDrxRedrawIdleMs + 1);
  // Recording points (state 4, the link up): every 100 ms.
  LinkRunning = 1;
  DRX_SweepState = 4;
  const int64_t second = LastRedrawTime;
  nowMs += kDrxRedrawRecordingMs + 1;
  DRX_HandleEvent();
  EXPECT_EQ(LastRedrawTime, second + kDrxRedrawRecordingMs + 1);
  ClearRequestedPassesDue(INT64_MAX);
}

} // namespace
