// The per-pass handler and its readouts, driven pass by pass with frames put
// into the frame slot as the communication thread would, the link closed and
// the clock fixed.
#include <gtest/gtest.h>

#include <climits>

#include "picoammeter/jot_fixture.h"
#include "platform/gui_testing.h"

namespace {

class JotHandler : public jot_test::EngineTest {
protected:
  void SetUp() override {
    EngineTest::SetUp();
    jot_test::OpenReadoutWindow();
    jot_test::InstallSimCalibration();
    Link_SetPauseHookForTest([this](int phase) {
      if (phase == 0) ++writes;
    });
    Pass(); // the first pass sends (nothing goes out while closed)
    writes = 0;
  }
  void TearDown() override {
    Link_SetPauseHookForTest(nullptr);
    plat::testing::closeAllWindows();
    EngineTest::TearDown();
  }
  void Pass() { JOT_HandleEvent(); }
  // One frame carrying `amps` in the current range, then one pass.
  void FramePass(double amps) {
    CodePass(velk_sim::JotSimAdcCode(amps, JOT_RangeTable[JOT_Range].FullScale));
  }
  void CodePass(int32_t code) {
    JOT_PublishFrame(jot_test::FrameWithAdc(code));
    Pass();
  }
  // Selects a range through the selector index, as the panel does.
  void SelectRange(int range) {
    JOT_RangeIndex = range - 1;
    Pass();
  }
  std::string Text(int n) { return plat::getText(n); }
  // A left click on the control, as the main loop hands it over.
  void Click(int control) {
    ASSERT_TRUE(plat::isControl(control));
    SetClickPosition(plat::controlWindowX(control) + 2, plat::controlWindowY(control) + 2);
    LeftClickPending = 1;
    Pass();
  }
  int writes = 0;
};

TEST_F(JotHandler, ReadoutInTheRangeUnit) {
  SelectRange(4);
  FramePass(1.23456e-6);
  EXPECT_EQ(Text(kJotTextReadout), "1.235");
  EXPECT_EQ(Text(kJotTextReadoutUnit), " uA");
  EXPECT_NEAR(JOT_DisplayedCurrent, 1.235e-6, 1e-18);
  JOT_DecimalPlaces = 0;
  FramePass(1.23456e-6);
  EXPECT_EQ(Text(kJotTextReadout), "1");
}

TEST_F(JotHandler, ZeroCorrectionAndNullAreSubtracted) {
  JOT_Averager = 1;
  JOT_Cal_Range1_Zero = 0.0002;
  FramePass(0.0012);
  EXPECT_EQ(Text(kJotTextReadout), "1.000");
  Click(kJotTextNullMarker); // null on: the present reading becomes zero
  EXPECT_EQ(JOT_NullOn, 1);
  EXPECT_NEAR(JOT_NullValue, 0.001, 1e-15);
  FramePass(0.0015);
  EXPECT_EQ(Text(kJotTextReadout), "0.300");
  Click(kJotTextNullMarker);
  EXPECT_EQ(JOT_NullOn, 0);
  EXPECT_EQ(JOT_NullValue, 0.0);
}

TEST_F(JotHandler, StabilityOverTheLastThreeReadouts) {
  for (int marker : {5, 10}) {
    SCOPED_TRACE(marker);
    JOT_StableMarker = marker;
    JOT_Averager = 1;
    FramePass(0.001);
    FramePass(0.001);
    FramePass(0.00101); // 1010 against a mean of 1003.33
    EXPECT_EQ(Text(kJotTextStability), marker == 5 ? "Unstable " : "Stable ");
  }
  // At the marker itself still stable: only a distance strictly greater is
  // unstable.  The means are exact: 3009 / 3 = 1003 and 2994 / 3 = 998.
  JOT_StableMarker = 5;
  const struct {
    double amps[3];
    const char* shown;
  } edges[] = {
      {{0.001, 0.001001, 0.001008}, "Stable "}, // 1008 - 1003 = 5
      {{0.001, 0.001001, 0.000993}, "Stable "}, // 993 - 998 = -5
      {{0.001, 0.001, 0.001008}, "Unstable "},  // 1008 - 1002.67 = 5.33
  };
  for (const auto& e : edges) {
    for (double a : e.amps) FramePass(a);
    EXPECT_EQ(Text(kJotTextStability), e.shown) << e.amps[2];
  }
  JOT_StableMarker = 0;
  FramePass(0.001);
  EXPECT_EQ(Text(kJotTextStability), "");
  EXPECT_EQ(JOT_StabilityText, "Off");
}

TEST_F(JotHandler, OverloadFromTheRawValue) {
  JOT_Averager = 1;
  FramePass(0.001);
  struct Case {
    int32_t code;
    const char* readout;
    const char* overload;
  };
  const Case cases[] = {
      {-8380001, "+ O/L ", "+Overload"},
      {-8380000, nullptr, ""},
      {8380001, "- O/L ", "-Overload"},
      {8380000, nullptr, ""},
  };
  for (const Case& c : cases) {
    const double max = JOT_MaxCurrent;
    const double min = JOT_MinCurrent;
    CodePass(c.code);
    EXPECT_EQ(JOT_OverloadText, c.overload) << c.code;
    if (c.readout != nullptr) {
      EXPECT_EQ(Text(kJotTextReadout), c.readout);
      EXPECT_EQ(Text(kJotTextStability), "Unstable ");
      EXPECT_EQ(JOT_MaxCurrent, max);
      EXPECT_EQ(JOT_MinCurrent, min);
    } else {
      EXPECT_NE(Text(kJotTextReadout).find('.'), std::string::npos);
    }
  }
  JOT_StableMarker = 0;
  CodePass(-8380001);
  EXPECT_EQ(Text(kJotTextReadout), "+ O/L ");
  EXPECT_EQ(Text(kJotTextStability), "");
}

TEST_F(JotHandler, MaxMinTrackingAndLinkedResets) {
  JOT_Averager = 1;
  FramePass(0.0015);
  EXPECT_EQ(Text(kJotTextMax), "1.500");
  EXPECT_EQ(Text(kJotTextMaxUnit), " mA");
  FramePass(-0.0005);
  EXPECT_EQ(Text(kJotTextMin), "-0.500");
  FramePass(0.001);
  Click(kJotTextMaxReset); // linked: both take the present reading
  EXPECT_DOUBLE_EQ(JOT_MaxCurrent, JOT_Current);
  EXPECT_DOUBLE_EQ(JOT_MinCurrent, JOT_Current);
  FramePass(0.0012);
  FramePass(0.0008);
  JOT_MinMaxLinked = 0;
  Click(kJotTextMinReset);
  EXPECT_DOUBLE_EQ(JOT_MinCurrent, JOT_Current);
  EXPECT_NEAR(JOT_MaxCurrent, 0.0012, 1e-15);
}

TEST_F(JotHandler, ResistanceWithItsUnitAndNoCurrent) {
  SelectRange(4);
  JOT_SourceVolts = 10.0f;
  JOT_Averager = 1;
  JOT_StableMarker = 1000000; // every reading stable: the resistance follows each frame
  FramePass(1.23456e-6);
  EXPECT_EQ(Text(kJotTextResistance), "8.097");
  EXPECT_EQ(Text(kJotTextResistanceUnit), " MR");
  FramePass(1.23456e-6);
  EXPECT_EQ(Text(kJotTextResistanceUnit), " MR");
  // No current: the resistance is unbounded and shown as such.
  FramePass(0.0);
  EXPECT_EQ(Text(kJotTextResistance), "----");
  EXPECT_EQ(Text(kJotTextResistanceUnit), "");
  // And the unit logic comes back from there.
  FramePass(1.23456e-6);
  EXPECT_EQ(Text(kJotTextResistance), "8.097");
  EXPECT_EQ(Text(kJotTextResistanceUnit), " MR");
}

TEST_F(JotHandler, TimeWindowAndTimeTexts) {
  JOT_RecordCount = 754;
  Pass();
  EXPECT_EQ(Text(kJotTextRecordLength), "001:15");
  EXPECT_EQ(JOT_XStart, 154.0); // rolling: the newest 60 s
  EXPECT_EQ(Text(kJotTextGraphStart), "000:15");

  JOT_RecordCount = 1000;
  JOT_XShift = 600; // past the newest records: stops one span before the end
  Pass();
  EXPECT_EQ(JOT_XRolling, 0);
  EXPECT_EQ(JOT_XStart, 400.0);
  EXPECT_EQ(JOT_XShift, 0);
  JOT_XShift = -1000; // before the first record: stops at 0
  Pass();
  EXPECT_EQ(JOT_XStart, 0.0);
  EXPECT_EQ(Text(kJotTextGraphStart), "000:00");
}

TEST_F(JotHandler, OneBlockPerChangedSetting) {
  Pass();
  EXPECT_EQ(writes, 0);
  struct Change {
    const char* name;
    void (*apply)();
  };
  const Change changes[] = {
      {"averager", [] { JOT_Averager = 8; }},
      {"range", [] { JOT_RangeIndex = 5; }},
      {"rate", [] { JOT_SampleRate = 2; }},
      {"polarity", [] { JOT_SourcePolarity = "Negative"; }},
      {"output", [] { JOT_SourceOutput = "On"; }},
      {"volts", [] { JOT_SourceVolts = 12.0f; }},
      {"short", [] { JOT_ShortInput = 1; }},
      {"status LED", [] { JOT_StatusLedOption = 0; }},
      {"calibration window", [] { JOT_LastRangeIndex = -1; }},
  };
  for (const Change& c : changes) {
    writes = 0;
    c.apply();
    Pass();
    Pass();
    EXPECT_EQ(writes, 1) << c.name;
  }
  EXPECT_EQ(JOT_Range, 6);
  EXPECT_EQ(RegisterImage[2], 50000);
  EXPECT_EQ(RegisterImage[7], 15000 - 12 * 125);
}

TEST_F(JotHandler, RollingMeanRestartsAfterARangeChange) {
  JOT_Averager = 4;
  for (int i = 0; i < 4; ++i) FramePass(0.001);
  EXPECT_EQ(JOT_AverageFill, 4);
  JOT_RangeIndex = 1;
  Pass(); // the block goes out; the mean restarts on the next pass
  EXPECT_EQ(JOT_Range, 2);
  Pass();
  EXPECT_EQ(JOT_AverageFill, 0);
  FramePass(0.0001);
  EXPECT_EQ(JOT_AverageFill, 1);
  EXPECT_EQ(Text(kJotTextReadout), "100.000");
}

TEST_F(JotHandler, GraphRedrawsOnlyWithFramesAndAtMostOncePerSecond) {
  FramePass(0.001);
  const int64_t first = JOT_GraphTime;
  EXPECT_EQ(first, nowMs.load());
  nowMs += 500;
  FramePass(0.001);
  EXPECT_EQ(JOT_GraphTime, first);
  nowMs += 1000;
  Pass(); // due, but no frame in this pass
  EXPECT_EQ(JOT_GraphTime, first);
  FramePass(0.001);
  EXPECT_EQ(JOT_GraphTime, nowMs.load());
}

TEST_F(JotHandler, StatusTextSaysTheLinkIsDownUntilItComesBack) {
  JOT_CalStatus = "";
  FramePass(0.001);
  LinkIndicatorState = 99;
  Pass(); // link closed: the indicator says so
  EXPECT_EQ(Text(kJotLinkText), " USB disconnected");
  // A frame that came before the link went down, taken after it, with the
  // loader's tag changed meanwhile: the text still says the link is down.
  JOT_CalStatus = " (CAL#2-1)";
  FramePass(0.001);
  EXPECT_EQ(Text(kJotLinkText), " USB disconnected");
  LinkRunning = 1; // the link comes up (no port behind it in this test)
  Pass();
  EXPECT_EQ(Text(kJotLinkText), " " + JOT_CalStatus);
  LinkRunning = 0;
}

TEST_F(JotHandler, WaitingFramesAreTakenOnePerPassInOrder) {
  const int32_t codes[] = {-1000000, -2000000, -3000000};
  for (int32_t code : codes) {
    JOT_PublishFrame(jot_test::FrameWithAdc(code));
  }
  ClearRequestedPassesDue(INT64_MAX - 1);
  const int64_t frames = FrameCount.load();
  for (int i = 0; i < 3; ++i) {
    Pass();
    EXPECT_EQ(JOT_AdcRaw, codes[i]) << i;
    EXPECT_EQ(JOT_RecordCount, i + 1);
    // Another pass is asked for at once while frames wait, and only then.
    EXPECT_EQ(RequestedPassAt() <= nowMs.load(), i < 2) << i;
    EXPECT_EQ(FrameValid.load(), i < 2 ? 1 : 0) << i;
    ClearRequestedPassesDue(nowMs.load());
  }
  Pass();
  EXPECT_EQ(FrameCount.load(), frames + 3);
}

} // namespace
