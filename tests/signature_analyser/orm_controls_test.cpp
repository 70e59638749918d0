// The station's control actions on the real window: generator steps per
// model, the component walks, GOOD/CAPTURE and BAD over mode, check box,
// link and current record, Reset test, the freeze captions, the DC level
// list and the scanner lists, tree selection and the auto-start image.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "signature_analyser/station_fixture.h"

namespace {

using orm_test::StationTest;

// Durations the handlers asked ORM_Pause for, in call order. It has namespace scope so that the
// captureless lambda in SetUp can write to it.
std::vector<int> g_pauses;

class OrmControls : public StationTest {
protected:
  void SetUp() override {
    StationTest::SetUp();
    g_pauses.clear();
    // Pauses are recorded instead of waited for, so the results test can run its 64 combinations
    // without delay and still check the length of each pause.
    ORM_Pause = [](int ms) { g_pauses.push_back(ms); };
  }
  // ORM_Pause and LinkRunning are globals that outlive the test object, so both go back to their
  // idle values before the base class tears down.
  void TearDown() override {
    ORM_Pause = plat::delayKeepingEvents;
    LinkRunning = 0;
    StationTest::TearDown();
  }
  // The user clicks a control; the pass hands its event to the handler.
  void Click(int control) {
    // A failed ASSERT in a helper leaves only the helper: Pass() is skipped, but the calling test
    // runs on to its next line.
    ASSERT_TRUE(plat::testing::clickControl(control)) << control;
    Pass();
  }
  void Select(int control, int index) {
    ASSERT_TRUE(plat::testing::selectItem(control, index, true)) << control;
    Pass();
  }
  // Every queued event handed to the station's handler, one a pass.
  static void Pass() {
    // The window settles first so that events raised by the click or selection are already queued
    // when the loop starts to drain them. The loop ends at the first EventNone.
    plat::testing::settle();
    for (plat::Event ev = plat::waitEvent(0); ev.kind != plat::EventNone; ev = plat::waitEvent(0)) {
      // ORM_HandleEvent takes no argument and reads the event from this global, so it has to be
      // set before each call.
      EventCode = ev.kind;
      ORM_HandleEvent();
    }
    // Some tests call ORM_HandleEvent directly after a Select; clearing the code keeps that extra
    // pass from handling the last event a second time.
    EventCode = 0;
  }
};

// ---------------------------------------------------------------- generator steps

struct StepCase {
  // One step: the start value and cycle direction before the gadget call, and the requested value
  // and direction expected after it. The control number decides which of the three quantities the
  // values belong to.
  const char* model;
  int control;
  float from;
  const char* direction;
  float to;
  const char* directionAfter;
};

// The gadget handler is called directly, without a window, so the cases check only the step
// tables. The direction is compared for voltage and frequency too, which must leave it alone.
TEST_F(OrmControls, GeneratorStepsPerModel) {
  const StepCase cases[] = {
      // Voltage: from the requested value; wraps 10000 -> 200, "V+"/"V-" hold at the ends.
      {"ORM310", 1372, 200, "Down", 400, "Down"},
      {"ORM310", 1372, 10000, "Down", 200, "Down"},
      {"ORM310", 1373, 10000, "Down", 10000, "Down"},
      {"ORM310", 1373, 5000, "Down", 10000, "Down"},
      {"ORM310", 1374, 200, "Down", 200, "Down"},
      {"ORM310", 1374, 1000, "Down", 800, "Down"},
      {"ORM310", 1373, 15000, "Down", 15000, "Down"}, // not in the table: stays
      {"ORM310", 1372, 20000, "Down", 20000, "Down"},
      {"ORM310", 1373, 999.6f, "Down", 2000, "Down"}, // the start value is rounded
      // Resistance, three steps: the cycle wraps and never turns.
      {"ORM310", 1376, 100, "Down", 1000, "Down"},
      {"ORM311B", 1376, 10000, "Down", 100, "Down"},
      {"ORM310", 1377, 10000, "Down", 10000, "Down"},
      {"ORM310", 1378, 100, "Down", 100, "Down"},
      {"ORM310", 1378, 10000, "Down", 1000, "Down"},
      {"ORM310", 1376, 5000, "Down", 5000, "Down"}, // an eight-step value on a three-step model
      // Resistance, eight steps: the cycle turns at 50 and at 10000.
      {"ORM420", 1376, 50, "Down", 100, "Up"},
      {"ORM420", 1376, 10000, "Up", 5000, "Down"},
      {"ORM460", 1376, 200, "Up", 500, "Up"},
      {"ORM460", 1377, 10000, "Down", 10000, "Down"},
      {"ORM460", 1378, 50, "Down", 50, "Down"},
      {"ORM420", 1378, 300, "Down", 300, "Down"},
      // Frequency: wraps 1000 -> 10.
      {"ORM310", 1380, 1000, "Down", 10, "Down"},
      {"ORM310", 1380, 50, "Down", 100, "Down"},
      {"ORM460", 1381, 1000, "Down", 1000, "Down"},
      {"ORM460", 1382, 10, "Down", 10, "Down"},
      {"ORM310", 1382, 200, "Down", 100, "Down"},
  };
  for (const StepCase& c : cases) {
    SCOPED_TRACE(std::string(c.model) + " " + std::to_string(c.control) + " from " + std::to_string(c.from));
    activeinstrument = c.model;
    ORM_ResistanceCycleDirection = c.direction;
    // The two quantities not under test request -1, a value found in none of the cases, so a step
    // that started from the wrong request would not give the expected result.
    ORM_ReqGenVoltage = ORM_ReqGenResistance = ORM_ReqGenFrequency = -1;
    // Resistance and frequency steps start from the applied value, so it is set here for both.
    // Voltage steps start from the request, which the branch below sets. For 1376 on ORM310, an
    // applied 100 gives a request of 1000.
    ORM_GenResistance = ORM_GenFrequency = c.from;
    // Frequency is the default target; the voltage and resistance branches point this at their own
    // request, and controls 1380 to 1382 fall through to the last branch.
    float* requested = &ORM_ReqGenFrequency;
    if (c.control >= 1372 && c.control <= 1374) {
      ORM_ReqGenVoltage = c.from;
      requested = &ORM_ReqGenVoltage;
    } else if (c.control >= 1376 && c.control <= 1378) {
      ORM_ReqGenResistance = c.from;
      requested = &ORM_ReqGenResistance;
    } else {
      ORM_ReqGenFrequency = c.from;
    }
    ORM_HandleGadget(c.control);
    // Exact comparison is fine here, as the expected values are whole numbers that a float holds
    // exactly. The 999.6 case counts as 1000 and so steps to 2000.
    EXPECT_EQ(*requested, c.to);
    EXPECT_EQ(ORM_ResistanceCycleDirection, c.directionAfter);
  }
}

TEST_F(OrmControls, TheEightStepCycleRunsDownAndTurns) {
  activeinstrument = "ORM420";
  // No direction needs setting: a step from 10000 turns the cycle to "Down" whatever it was
  // before.
  ORM_GenResistance = 10000;
  std::vector<float> seen;
  for (int i = 0; i < 8; ++i) {
    ORM_HandleGadget(1376);
    seen.push_back(ORM_ReqGenResistance);
    // Without this copy every step would start from 10000 again and request 5000 eight times. The
    // seventh step reaches 50, and the eighth turns there and goes up to 100.
    ORM_GenResistance = ORM_ReqGenResistance; // applied in the pass
  }
  EXPECT_EQ(seen, (std::vector<float>{5000, 2000, 1000, 500, 200, 100, 50, 100}));
  EXPECT_EQ(ORM_ResistanceCycleDirection, "Up");
}

TEST_F(OrmControls, TwoStepsInOnePass) {
  // Voltage steps start from the requested value and add up; resistance and
  // frequency steps start from the applied value and do not.
  activeinstrument = "ORM420";
  ORM_ReqGenVoltage = 1000;
  ORM_GenResistance = ORM_ReqGenResistance = 1000;
  ORM_GenFrequency = ORM_ReqGenFrequency = 50;
  for (int i = 0; i < 2; ++i) {
    ORM_HandleGadget(1373);
    ORM_HandleGadget(1377);
    ORM_HandleGadget(1380);
  }
  // Voltage goes 1000, 2000, 3000. Resistance computes 1000 to 2000 twice and frequency 50 to 100
  // twice, because their applied values do not change between the calls.
  EXPECT_EQ(ORM_ReqGenVoltage, 3000);
  EXPECT_EQ(ORM_ReqGenResistance, 2000);
  EXPECT_EQ(ORM_ReqGenFrequency, 100);
}

TEST_F(OrmControls, GeneratorListsByTheUser) {
  BuildWindow("ORM460");
  Select(kOrmListVoltage, 9);
  Select(kOrmListResistance, 7);
  Select(kOrmListFrequency, 0);
  // The selections only reach the requested values; this further pass, with no event pending,
  // applies them to the generator values checked below.
  ORM_HandleEvent();
  EXPECT_EQ(ORM_GenVoltage, 10000);
  EXPECT_EQ(ORM_GenResistance, 50);
  EXPECT_EQ(ORM_GenFrequency, 10);
}

// ---------------------------------------------------------------- moving through the plan

TEST_F(OrmControls, ComponentWalks) {
  // Rows 2-4 U1, 5-6 U2, 7 R1.
  MakePlan({{"U1", "1", "Untested", "Yes"},
            {"U1", "2", "Untested", "Yes"},
            {"U1", "3", "Untested", "Yes"},
            {"U2", "1", "Untested", "Yes"},
            {"U2", "2", "Untested", "Yes"},
            {"R1", "1", "Untested", "Yes"}});
  struct Walk {
    int control, from, to;
  };
  // 1408 goes to the first row of the next component, 1409 to the first row of the previous one:
  // from 6 (U2) to 2, from 7 (R1) to 5. Within the first component 1409 goes to that component's
  // first row, and on the header it stays at 1.
  const Walk walks[] = {
      {1408, 3, 5}, {1408, 2, 5}, {1408, 6, 7}, {1408, 7, 7}, {1408, 1, 2},
      {1409, 6, 2}, {1409, 5, 2}, {1409, 3, 2}, {1409, 7, 5}, {1409, 2, 2}, {1409, 1, 1},
  };
  for (const Walk& w : walks) {
    ORM_CurrentRecord = w.from;
    RedrawPending = 0;
    ORM_HandleGadget(w.control);
    EXPECT_EQ(ORM_CurrentRecord, w.to) << w.control << " from " << w.from;
    // A redraw is asked for even when the walk ends where it began, as from 7 to 7.
    EXPECT_EQ(RedrawPending, 1);
  }
  // First, Last, next and previous; on a plan without records "First" goes
  // to 2 and "Last" to 1.
  const Walk steps[] = {{1404, 6, 2}, {1405, 3, 7}, {1406, 7, 7}, {1407, 2, 1}, {1406, 4, 5}};
  for (const Walk& w : steps) {
    ORM_CurrentRecord = w.from;
    ORM_HandleGadget(w.control);
    EXPECT_EQ(ORM_CurrentRecord, w.to) << w.control << " from " << w.from;
  }
  // With only the header left the last row is 1, so "First" puts the current record one past the
  // table. Code that uses the current record has to allow for such a row.
  MakePlan({});
  ORM_HandleGadget(1404);
  EXPECT_EQ(ORM_CurrentRecord, 2);
  ORM_HandleGadget(1405);
  EXPECT_EQ(ORM_CurrentRecord, 1);
}

TEST_F(OrmControls, TreeSelectionMovesToTheItemsRowWithinThePlan) {
  velk_test::writeFile("settings.txt", "ORM_Mode=Advanced\r\nORM_DisplayView=3miniscopes+TestTree\r\n");
  BuildWindow();
  MakePlan({{"U1", "1", "Untested", "Yes"}, {"U1", "2", "Good", "Yes"}, {"R1", "1", "Bad", "Yes"}});
  ORM_CurrentRecord = 2;
  ORM_UpdateMenuState();
  // The pin item of U1 pin 2 (title, U1, pin 1, pin 2).
  int item = -1;
  // Each tree item carries its plan row as item data. Row 1 is the header, so the second record,
  // U1 pin 2, is row 3.
  for (int i = 0; i < plat::countItems(kOrmTestTree); ++i) {
    if (plat::itemData(kOrmTestTree, i) == 3) item = i;
  }
  ASSERT_GE(item, 0);
  Select(kOrmTestTree, item);
  EXPECT_EQ(ORM_CurrentRecord, 3);
  // An item left from a longer plan names a row beyond the table.
  plat::setItemData(kOrmTestTree, item, 40);
  // The item is already selected from the step above; deselecting it first makes the second Select
  // a real change. Its row 40 is then held at 4, the last row of a three-record plan.
  plat::setState(kOrmTestTree, -1);
  Select(kOrmTestTree, item);
  EXPECT_EQ(ORM_CurrentRecord, 4);
}

// ---------------------------------------------------------------- results

TEST_F(OrmControls, GoodCaptureAndBadWriteOnlyIntoRecords) {
  BuildWindow();
  struct Case {
    const char* mode;
    int capture;   // check box 1412
    int link;
    int control;   // 1414 GOOD/CAPTURE, 1415 BAD
  };
  std::vector<Case> cases;
  // Two modes, two check box states, two link states and two controls give 16 cases; each is run
  // on four current rows.
  for (const char* mode : {"Advanced", "Basic"}) {
    for (int capture : {0, 1}) {
      for (int link : {0, 1}) {
        for (int control : {1414, 1415}) cases.push_back({mode, capture, link, control});
      }
    }
  }
  for (const Case& c : cases) {
    for (int current : {1, 2, 4, 5}) { // header, first, last, past the end
      SCOPED_TRACE(std::string(c.mode) + " box " + std::to_string(c.capture) + " link " + std::to_string(c.link) +
                   " control " + std::to_string(c.control) + " current " + std::to_string(current));
      // A fresh plan for each run, with every signature at "No", so that a capture shows as a
      // change to "Yes" and no earlier run's result is left in the table.
      MakePlan({{"U1", "1", "Untested", "No"}, {"U1", "2", "Untested", "No"}, {"U1", "3", "Untested", "No"}});
      // The row-by-row comparison below needs this copy to stay unchanged while the handler writes
      // to ORM_TestPlan.
      const ORM_PlanTable before = ORM_TestPlan;
      ORM_Mode = c.mode;
      plat::setState(kOrmCaptureCheckBox, c.capture);
      LinkRunning = c.link;
      ORM_CurrentRecord = current;
      ORM_LiveVoltage[1] = 0.25f;
      clearMessages();
      g_pauses.clear();
      ORM_HandleGadget(c.control);
      LinkRunning = 0;

      const bool advanced = std::string(c.mode) == "Advanced";
      const bool onRecord = current >= 2 && current <= 4;
      const bool capture = c.control == 1414 && advanced && c.capture == 1 && c.link == 1 && onRecord;
      const bool good = c.control == 1414 && advanced && c.capture == 0 && onRecord;
      // BAD does not depend on the mode: it writes in Basic as well, where GOOD does nothing. It
      // does need the capture box clear.
      const bool bad = c.control == 1415 && c.capture == 0 && onRecord;
      // The current row plays no part in the refusal: the message also comes on the header and
      // past the end, since the link is checked before the row matters.
      const bool refused = c.control == 1414 && advanced && c.capture == 1 && c.link == 0;
      EXPECT_EQ(messages().size(), refused ? 1u : 0u);
      if (refused && !messages().empty()) {
        EXPECT_EQ(messages()[0],
                  "Info #0054 Instrument not connected, cannot capture signature - no ORM connected");
      }
      for (int row = 1; row <= before.lastRow(); ++row) {
        // Only the row that was written may differ. All other rows, the header included, must
        // match the copy in every field.
        if (row == current && (capture || good || bad)) continue;
        for (int f = 1; f <= 447; ++f) {
          ASSERT_EQ(ORM_TestPlan.field(row, f), before.field(row, f)) << "row " << row << " field " << f;
        }
      }
      EXPECT_EQ(ORM_TestPlan.lastRow(), before.lastRow());
      if (capture) {
        EXPECT_EQ(ORM_TestPlan.field(current, kOrmFieldSignature), "Yes");
        EXPECT_NE(ORM_TestPlan.field(current, ORM_PointVoltageField(1, 0)), "");
        // The handler moves on to the next record but holds at the last row: 2 goes to 3, while 4
        // stays 4.
        EXPECT_EQ(ORM_CurrentRecord, std::min(current + 1, 4));
        EXPECT_EQ(g_pauses, std::vector<int>{250});
        EXPECT_EQ(ORM_CaptureFlashCount, 3);
      } else if (good || bad) {
        EXPECT_EQ(ORM_TestPlan.field(current, kOrmFieldStatus), good ? "Good" : "Bad");
        // A test result goes to the point fields with second index 1, a capture to those with
        // index 0, so testing a pin leaves its captured signature as it was.
        EXPECT_NE(ORM_TestPlan.field(current, ORM_PointVoltageField(1, 1)), "");
        EXPECT_EQ(ORM_TestPlan.field(current, kOrmFieldSignature), "No");
        EXPECT_EQ(ORM_CurrentRecord, std::min(current + 1, 4));
        EXPECT_EQ(g_pauses, std::vector<int>{150});
      } else {
        EXPECT_EQ(ORM_CurrentRecord, current);
        EXPECT_TRUE(g_pauses.empty());
      }
      // A capture leaves this at 3; it is cleared so that the next run starts without a flash in
      // progress.
      ORM_CaptureFlashCount = 0;
    }
  }
}

TEST_F(OrmControls, ResetTestAnsweredNoThenYes) {
  velk_test::writeFile("settings.txt", "ORM_Mode=Advanced\r\n");
  BuildWindow();
  MakePlan({{"U1", "1", "Good", "Yes"}, {"U1", "2", "Bad", "Yes"}, {"R1", "1", "NoTest", "Yes"}});
  ORM_CurrentRecord = 3;
  ORM_UpdateMenuState();
  std::vector<std::string> boxes;
  // The hook holds this by reference, so changing it between the two clicks changes the answer to
  // the next box.
  int answer = plat::ResultNo;
  plat::setDialogHook([&](const plat::DialogRequest& r) {
    boxes.push_back(r.title + "|" + r.text);
    plat::DialogAnswer a;
    a.result = answer;
    return a;
  });
  Click(kOrmResetTest);
  ASSERT_EQ(boxes, std::vector<std::string>{"RESET ALL TEST RESULTS|Do you want to reset all test results?"});
  EXPECT_EQ(ORM_TestPlan.field(2, kOrmFieldStatus), "Good");
  EXPECT_EQ(ORM_CurrentRecord, 3);
  answer = plat::ResultYes;
  Click(kOrmResetTest);
  // Every status is reset, "NoTest" included, while the header's own status field stays empty.
  for (int r = 2; r <= 4; ++r) EXPECT_EQ(ORM_TestPlan.field(r, kOrmFieldStatus), "Untested") << r;
  EXPECT_EQ(ORM_TestPlan.field(1, kOrmFieldStatus), "");
  EXPECT_EQ(ORM_CurrentRecord, 2);
  EXPECT_EQ(plat::getText(kOrmGoodPercent), "0.00%");
  EXPECT_GT(plat::countItems(kOrmTestTree), 0) << "the refresh fills the tree again";
}

TEST_F(OrmControls, FreezeTogglesCaptionsAndTraces) {
  BuildWindow();
  ORM_Mode = "Basic";
  ORM_UpdateMenuState();
  ORM_LiveVoltage[5] = 1.5f;
  ORM_LiveCurrent[5] = 0.002f;
  Click(kOrmFreezeGolden);
  EXPECT_EQ(plat::getText(kOrmFreezeGolden), "Golden Frozen");
  EXPECT_EQ(ORM_FrozenGolden.Voltage[5], 1.5f);
  Click(kOrmFreezeDut);
  EXPECT_EQ(plat::getText(kOrmFreezeDut), "  DUT   Frozen");
  EXPECT_EQ(ORM_FrozenDut.Current[5], 0.002f);
  Click(kOrmFreezeGolden);
  EXPECT_EQ(plat::getText(kOrmFreezeGolden), "Freeze Golden");
  // Unfreezing clears the stored trace to zero, and only its own: the DUT trace frozen above keeps
  // its values.
  EXPECT_EQ(ORM_FrozenGolden.Voltage[5], 0.0f);
  EXPECT_EQ(ORM_FrozenDut.Current[5], 0.002f);
  Click(kOrmFreezeDut);
  EXPECT_EQ(plat::getText(kOrmFreezeDut), " Freeze   DUT ");
  EXPECT_EQ(ORM_FrozenDut.Current[5], 0.0f);
}

// ---------------------------------------------------------------- run state

TEST_F(OrmControls, RunStateCheckBoxAutoStartAndAutoFreeze) {
  BuildWindow();
  // A record to test and one to capture, so that neither auto run ends at
  // once.
  MakePlan({{"U1", "1", "Untested", "Yes"}, {"U1", "2", "Untested", "No"}});
  ORM_CurrentRecord = 2;
  ORM_Mode = "Advanced";
  ORM_UpdateMenuState();
  Pass();
  struct Step {
    int control;
    int runState;
  };
  // Auto start switches between 1 and 3 with the box clear and between 2 and 4 with it ticked; the
  // box itself switches between the idle states 1 and 2.
  const Step steps[] = {{kOrmAutoStart, 3}, {kOrmAutoStart, 1}, {kOrmCaptureCheckBox, 2},
                        {kOrmAutoStart, 4}, {kOrmAutoStart, 2}, {kOrmCaptureCheckBox, 1}};
  for (const Step& s : steps) {
    // Both steps start away from 0, so the reset on stopping can be seen. After a start or a box
    // change they are not checked.
    ORM_AutoTestStep = ORM_AutoCaptureStep = 2;
    Click(s.control);
    EXPECT_EQ(ORM_RunState, s.runState) << s.control;
    if (s.control == kOrmAutoStart && s.runState <= 2) {
      EXPECT_EQ(ORM_AutoTestStep, 0) << "stopping resets both sequences";
      EXPECT_EQ(ORM_AutoCaptureStep, 0);
    }
  }
  // A right click on an image control is no click.
  ASSERT_TRUE(plat::testing::clickControl(kOrmAutoStart, true));
  Pass();
  EXPECT_EQ(ORM_RunState, 1);

  ORM_Mode = "Basic";
  ORM_UpdateMenuState();
  // A step other than 0, to show that switching auto freeze on restarts its sequence.
  ORM_AutoFreezeStep = 3;
  Click(kOrmAutoFreezeToggle);
  EXPECT_EQ(ORM_AutoFreeze, 1);
  EXPECT_EQ(ORM_AutoFreezeStep, 0);
  Click(kOrmAutoFreezeToggle);
  EXPECT_EQ(ORM_AutoFreeze, 0);
}

// Starting an auto run (the run state becoming 3 or 4) restarts the stable
// count, so that its first decision waits for a full delay; other changes
// of the run state keep it.
TEST_F(OrmControls, StartingAnAutoRunRestartsTheStableCount) {
  BuildWindow();
  MakePlan({{"U1", "1", "Untested", "Yes"}, {"U1", "2", "Untested", "No"}});
  ORM_CurrentRecord = 2;
  ORM_Mode = "Advanced";
  ORM_UpdateMenuState();
  Pass();
  const struct {
    int control;
    int runState;
    int stableCount;
  } steps[] = {{kOrmAutoStart, 3, 0}, {kOrmAutoStart, 1, 7}, {kOrmCaptureCheckBox, 2, 7},
               {kOrmAutoStart, 4, 0}, {kOrmAutoStart, 2, 7}, {kOrmCaptureCheckBox, 1, 7}};
  for (const auto& s : steps) {
    SCOPED_TRACE(s.runState);
    ORM_StableCount = 7;
    Click(s.control);
    EXPECT_EQ(ORM_RunState, s.runState);
    EXPECT_EQ(ORM_StableCount, s.stableCount);
  }
}

// "Edit/Add Records" opens the editor only in capture mode, and the station
// is redrawn after it closes.
TEST_F(OrmControls, EditRecordsOpensTheEditorOnlyWhileCaptureIsTicked) {
  BuildWindow();
  MakePlan({{"U1", "1", "Untested", "Yes"}});
  int passes = 0;
  // Runs on each pass of the editor's own loop. The close request ends that loop, so
  // ORM_HandleGadget can return to the test.
  ORM_EditorPassHook = [&passes] {
    ++passes;
    RedrawPending = 0; // only the caller's request counts
    plat::testing::requestClose(kOrmEditorWindow);
  };
  for (int ticked : {0, 1}) {
    SCOPED_TRACE(ticked);
    passes = 0;
    RedrawPending = 0;
    plat::setState(kOrmCaptureCheckBox, ticked);
    ORM_HandleGadget(kOrmEditRecords);
    EXPECT_EQ(passes > 0, ticked == 1) << "the editor ran";
    EXPECT_EQ(RedrawPending, ticked);
    EXPECT_FALSE(plat::isWindow(kOrmEditorWindow));
  }
  // The hook refers to the local counter, so it must be removed before the test returns.
  ORM_EditorPassHook = nullptr;
}

TEST_F(OrmControls, ButtonIndicatorsRunTheirFunctions) {
  BuildWindow();
  // The frequency cycle starts from the applied value, so both are set; the voltage cycle below
  // needs only its request.
  ORM_GenFrequency = ORM_ReqGenFrequency = 50;
  Click(kOrmButtonAIndicator); // "A= Cycle Frequency"
  EXPECT_EQ(ORM_ReqGenFrequency, 100);
  ORM_ReqGenVoltage = 1000;
  Click(kOrmButtonBIndicator); // "B= Cycle Voltage"
  EXPECT_EQ(ORM_ReqGenVoltage, 2000);
}

// ---------------------------------------------------------------- DC generator and scanner

TEST_F(OrmControls, DcLevelOfEveryEntry) {
  const std::vector<std::string> entries = ORM_RibbonListEntries(kOrmListDcLevel, "ORM460");
  // In list order, falling from 10 to -10 in 40 entries, with quarter-volt steps between 3 and -3
  // and the extra 3.3 after 4.
  const float volts[] = {10,    9,     8,     7,     6,     5,     4,     3.3f,  3,     2.75f,
                         2.5f,  2.25f, 2,     1.75f, 1.5f,  1.25f, 1,     0.75f, 0.5f,  0.25f,
                         0,     -0.25f, -0.5f, -0.75f, -1,  -1.25f, -1.5f, -1.75f, -2,  -2.25f,
                         -2.5f, -2.75f, -3,    -4,    -5,    -6,    -7,    -8,    -9,    -10};
  // The loop indexes volts by the number of entries, so a length mismatch has to stop the test
  // here.
  ASSERT_EQ(entries.size(), std::size(volts));
  for (std::size_t i = 0; i < entries.size(); ++i) {
    EXPECT_FLOAT_EQ(ORM_DcLevelOfText(entries[i]), volts[i]) << "'" << entries[i] << "'";
  }
}

TEST_F(OrmControls, DcGeneratorAndScannerLists) {
  BuildWindow("ORM460");
  Select(kOrmListDcMode, 3);
  EXPECT_EQ(ORM_DcGenMode, 3);
  // Indexes count from 0: entry 20 is 0 V, so 21 is the first negative level.
  Select(kOrmListDcLevel, 21);
  EXPECT_FLOAT_EQ(ORM_DcGenVoltage, -0.25f);
  Select(kOrmListScanSig, 12);
  EXPECT_EQ(ORM_ScanSig, 12);
  Select(kOrmListScanCom, 40);
  EXPECT_EQ(ORM_ScanCom, 40);
  ORM_HandleEvent(); // the apply band
  EXPECT_EQ(ORM_AppliedScanSig, 12);
  // Applying the scanner channels must leave the user's choice showing in both lists.
  EXPECT_EQ(plat::getState(kOrmListScanSig), 12);
  EXPECT_EQ(plat::getState(kOrmListScanCom), 40);
}

}  // namespace
