// The test sequencer without a window: auto test, auto capture and auto
// freeze driven pass by pass with the detections a script gives them, the
// sounds they play and the verdicts they write.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "signature_analyser/station_fixture.h"

namespace {

using orm_test::StationTest;

// One pass as the sequencer sees it: the detection of the passes before.
struct Pass {
  int state; // 0 O/C, 1 stable, 2 unstable
  int count; // stable detections in a row
};
constexpr Pass kLifted{0, 0};
Pass Stable(int count) { return {1, count}; }

class OrmSequencer : public StationTest {
protected:
  void SetUp() override {
    StationTest::SetUp();
    ORM_GenVoltage = 1000;
    ORM_GenResistance = 1000;
    ORM_SeriesResistance = 1000;
    ORM_SignatureCaptureDelay = "2 cycles";
    ORM_GoldenVsLiveThreshold = "1.50%";
    ORM_AllowSignatureOverwrite = 0;
    LiveLine(1.0f);
  }

  // A live signature: the line I = V x slope / 1000 over a sine's points.
  static void LiveLine(float slope) {
    for (int i = 1; i <= 64; ++i) {
      const float v = std::sin(6.2831853f * static_cast<float>(i - 1) / 64.0f);
      ORM_LiveVoltage[i] = v;
      ORM_LiveCurrent[i] = v * slope / 1000.0f;
      ORM_PlotTrace.Voltage[i] = ORM_LiveVoltage[i];
      ORM_PlotTrace.Current[i] = ORM_LiveCurrent[i];
    }
  }
  // Every record given the present live signature as its golden one.
  static void CaptureGoldens() {
    for (int r = 2; r <= ORM_TestPlan.lastRow(); ++r) ORM_StoreSignature(r, 0);
  }
  static void Run(const std::vector<Pass>& passes) {
    for (const Pass& p : passes) {
      ORM_SignatureState = p.state;
      ORM_StableCount = p.count;
      ORM_AwaitFreshSignature = 0; // each detection from a fresh frame
      ORM_SequencerBand();
    }
  }
  static std::vector<std::string> Statuses() {
    std::vector<std::string> out;
    for (int r = 2; r <= ORM_TestPlan.lastRow(); ++r) out.push_back(ORM_TestPlan.field(r, kOrmFieldStatus));
    return out;
  }
  void StartRun(int state) {
    ORM_RunState = state;
    ORM_AutoTestStep = ORM_AutoCaptureStep = 0;
    clearSounds();
  }
};

TEST_F(OrmSequencer, AutoTestJudgesEachRecordAfterALiftAndASettle) {
  MakePlan({{"U1", "1", "Untested", "Yes"}, {"U1", "2", "Untested", "Yes"}, {"U2", "1", "Good", "Yes"},
            {"U2", "2", "Untested", "Yes"}});
  CaptureGoldens();
  ORM_CurrentRecord = 1;
  StartRun(3);
  Run({kLifted}); // step 0: record 2 found
  EXPECT_EQ(ORM_CurrentRecord, 2);
  EXPECT_EQ(ORM_AutoTestStep, 1);
  Run({Stable(9)}); // still on the pin: waits for a lift first
  EXPECT_EQ(ORM_AutoTestStep, 1);
  Run({kLifted, {2, 0}, Stable(1)});
  EXPECT_EQ(ORM_AutoTestStep, 2) << "the delay of 2 detections is not reached at 1";
  Run({Stable(2)});
  EXPECT_EQ(ORM_TestPlan.field(2, kOrmFieldStatus), "Good");
  EXPECT_EQ(ORM_TestPlan.field(2, 319), "64") << "the board-under-test signature stored";
  EXPECT_EQ(sounds(), std::vector<int>{2304});
  EXPECT_EQ(RedrawPending, 1);
  Run({Stable(3), Stable(4)});
  EXPECT_EQ(ORM_CurrentRecord, 2) << "the next record only after a lift";
  Run({kLifted}); // step 3 -> record 3
  EXPECT_EQ(ORM_CurrentRecord, 3);

  // Record 3 on a different board: Bad with its sound.
  LiveLine(3.0f);
  Run({kLifted, kLifted, Stable(2)});
  EXPECT_EQ(ORM_TestPlan.field(3, kOrmFieldStatus), "Bad");
  EXPECT_EQ(sounds(), (std::vector<int>{2304, 2305}));
  // Record 4 is Good already: skipped; record 5, then the end.
  LiveLine(1.0f);
  Run({kLifted, kLifted, kLifted, Stable(2), kLifted});
  EXPECT_EQ(Statuses(), (std::vector<std::string>{"Good", "Bad", "Good", "Good"}));
  EXPECT_EQ(ORM_CurrentRecord, 6) << "one above the last row";
  EXPECT_EQ(ORM_RunState, 1);
  EXPECT_EQ(sounds(), (std::vector<int>{2304, 2305, 2304, 2303}));
}

TEST_F(OrmSequencer, RunsThatFindNothingEndAtOnce) {
  const struct {
    const char* name;
    int runState, current;
    std::vector<Rec> plan;
    int endState;
  } cases[] = {
      {"auto test, every record judged", 3, 1, {{"U1", "1", "Good", "Yes"}, {"U1", "2", "Bad", "Yes"}}, 1},
      {"auto test, current record past the end", 3, 4, {{"U1", "1", "Untested", "Yes"}}, 1},
      {"auto capture, every record captured", 4, 1, {{"U1", "1", "Untested", "Yes"}}, 2},
      {"auto capture, current record past the end", 4, 9, {{"U1", "1", "Untested", "No"}}, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MakePlan(c.plan);
    ORM_CurrentRecord = c.current;
    StartRun(c.runState);
    Run({kLifted});
    EXPECT_EQ(ORM_RunState, c.endState);
    EXPECT_EQ(sounds(), std::vector<int>{2303});
    EXPECT_EQ(ORM_CurrentRecord, c.current);
  }
}

TEST_F(OrmSequencer, DelayAndThresholdSettings) {
  const struct {
    const char* delay;
    const char* threshold;
    int firesAt;        // stable count at which the verdict comes
    const char* status; // for an identical signature
  } cases[] = {
      {"2 cycles", "1.50%", 2, "Good"},   {"20 cycles", "0.50%", 20, "Good"},
      {"3 cycles", "1.50%", 5, "Good"},   // not in the list: 5
      {"2 cycles", "1.5%", 2, "Bad"},     // not in the list: threshold 0
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.delay) + " " + c.threshold);
    MakePlan({{"U1", "1", "Untested", "Yes"}});
    CaptureGoldens();
    ORM_SignatureCaptureDelay = c.delay;
    ORM_GoldenVsLiveThreshold = c.threshold;
    ORM_CurrentRecord = 2;
    StartRun(3);
    Run({kLifted, kLifted, Stable(c.firesAt - 1)});
    EXPECT_EQ(ORM_TestPlan.field(2, kOrmFieldStatus), "Untested");
    Run({Stable(c.firesAt)});
    EXPECT_EQ(ORM_TestPlan.field(2, kOrmFieldStatus), c.status);
    EXPECT_GT(ORM_Difference, 0.0f) << "never below the bisection's first step";
  }
}

TEST_F(OrmSequencer, AutoCaptureTakesRecordsWithoutGoldenUnlessOverwriteIsAllowed) {
  for (int overwrite : {0, 1}) {
    SCOPED_TRACE(overwrite);
    MakePlan({{"U1", "1", "Untested", "Yes"}, {"U1", "2", "Untested", "No"}, {"U1", "3", "Good", "No"}});
    ORM_AllowSignatureOverwrite = overwrite;
    ORM_CurrentRecord = 1;
    StartRun(4);
    Run({kLifted});
    EXPECT_EQ(ORM_CurrentRecord, overwrite == 1 ? 2 : 3);
    Run({kLifted, Stable(2)});
    const int captured = ORM_CurrentRecord;
    EXPECT_EQ(ORM_TestPlan.field(captured, kOrmFieldSignature), "Yes");
    EXPECT_EQ(ORM_TestPlan.field(captured, kOrmFieldPointCount), "64");
    EXPECT_EQ(ORM_TestPlan.field(captured, kOrmFieldStatus), "Untested") << "the status is not touched";
    EXPECT_EQ(ORM_CaptureFlashCount, 3);
    EXPECT_EQ(sounds(), std::vector<int>{2302});
    Run({kLifted, kLifted, kLifted, Stable(2), kLifted, kLifted});
    // Overwrite: records 2 and 3 captured (4 is Good); else only record 3.
    EXPECT_EQ(ORM_RunState, 2);
    EXPECT_EQ(sounds().back(), 2303);
    EXPECT_EQ(ORM_TestPlan.field(4, kOrmFieldSignature), "No");
    EXPECT_EQ(ORM_TestPlan.field(3, kOrmFieldSignature), "Yes");
    ORM_AllowSignatureOverwrite = 0;
  }
}

TEST_F(OrmSequencer, TheScannerMovesOnWithoutALiftAndWaitsForAFreshSignature) {
  MakePlan({{"U1", "1", "Untested", "Yes"}, {"U1", "2", "Untested", "Yes"}, {"U1", "3", "Untested", "Yes"}});
  CaptureGoldens();
  ORM_ScanSig = 3;
  ORM_CurrentRecord = 2;
  StartRun(3);
  Run({Stable(5)}); // step 0
  // An open channel at step 1: 1 -> 3 in one pass, nothing stored.
  Run({kLifted});
  EXPECT_EQ(ORM_AutoTestStep, 3);
  EXPECT_EQ(ORM_TestPlan.field(2, 319), "");
  // Step 3: on to record 3 at once, the detection made stale.
  Run({kLifted});
  EXPECT_EQ(ORM_CurrentRecord, 3);
  EXPECT_EQ(ORM_AutoTestStep, 0);
  EXPECT_EQ(ORM_StableCount, 0);
  EXPECT_EQ(ORM_SignatureState, 2);
  EXPECT_EQ(ORM_AwaitFreshSignature, 1);
  ORM_SequencerBand(); // step 0 finds record 3
  // A lifted reading from before the new channel counts for nothing.
  for (int i = 0; i < 3; ++i) {
    ORM_SignatureState = 0;
    ORM_SequencerBand();
  }
  EXPECT_EQ(ORM_AutoTestStep, 1);
  // A fresh reading of a connected channel: judged, not skipped.
  Run({Stable(1), Stable(2)});
  EXPECT_EQ(ORM_TestPlan.field(3, kOrmFieldStatus), "Good");
  EXPECT_EQ(ORM_TestPlan.field(2, kOrmFieldStatus), "Untested");
  ORM_ScanSig = 0;
}

TEST_F(OrmSequencer, AutoFreezeFreezesGoldenThenDutAndClearsOnTheNextTouch) {
  ORM_AutoFreeze = 1;
  Run({Stable(1)});
  EXPECT_EQ(ORM_AutoFreezeStep, 0);
  Run({Stable(2)});
  EXPECT_EQ(ORM_AutoFreezeStep, 1);
  EXPECT_EQ(ORM_FrozenGolden.Current[16], ORM_LiveCurrent[16]);
  EXPECT_EQ(ORM_CaptureFlashCount, 3);
  EXPECT_EQ(sounds(), std::vector<int>{2302});
  LiveLine(2.0f);
  Run({Stable(5), kLifted});
  EXPECT_EQ(ORM_AutoFreezeStep, 2);
  Run({{2, 0}, Stable(2)});
  EXPECT_EQ(ORM_AutoFreezeStep, 3);
  EXPECT_EQ(ORM_FrozenDut.Current[16], ORM_LiveCurrent[16]);
  EXPECT_NE(ORM_FrozenGolden.Current[16], ORM_FrozenDut.Current[16]);
  Run({Stable(3), kLifted});
  EXPECT_EQ(ORM_AutoFreezeStep, 4);
  Run({kLifted});
  EXPECT_EQ(ORM_AutoFreezeStep, 4);
  Run({{2, 0}}); // the probe touches again
  EXPECT_EQ(ORM_AutoFreezeStep, 0);
  EXPECT_EQ(ORM_FrozenGolden.Current[16], 0.0f);
  EXPECT_EQ(ORM_FrozenDut.Voltage[64], 0.0f);
  EXPECT_EQ(sounds(), std::vector<int>{2302}) << "the DUT freeze makes no sound";
  // Auto freeze runs only in the test state.
  ORM_RunState = 2;
  Run({Stable(9)});
  EXPECT_EQ(ORM_AutoFreezeStep, 0);
  ORM_RunState = 7;
  Run({Stable(9)});
  EXPECT_EQ(ORM_RunState, 1) << "an unknown run state becomes 1";
}

} // namespace
