// The signature analyser's test station end to end: the real window and
// handler run by the main loop's pass, the communication thread, and the
// simulated analyser streaming in real time while the test moves the probe
// from pin to pin as an operator does; auto capture, auto test with one pin that differs,
// the scanner of an ORM460, and an analyser that falls silent mid-run.
#include <gtest/gtest.h>

#include <functional>

#include "main/main.h"
#include "platform/gui_testing.h"
#include "signature_analyser/station_fixture.h"

namespace {

namespace orm = velk_sim::ormsim;

const orm::Pin kPinA{orm::Part::Resistor, 1000};
const orm::Pin kPinB{orm::Part::Diode, 0};
const orm::Pin kPinC{orm::Part::Resistor, 330};
const orm::Pin kPinBChanged{orm::Part::Resistor, 4700};

class OrmStationE2e : public orm_test::StationTest {
protected:
  void Start(const std::string& model) {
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
  }
  void TearDown() override {
    plat::testing::closeAllWindows();
    StationTest::TearDown();
  }
  // A plan of three records on 1 kohm at 1 V, 50 Hz, made current from its
  // first record on.
  void Plan(const std::vector<Rec>& records) {
    MakePlan(records);
    for (int r = 2; r <= ORM_TestPlan.lastRow(); ++r) {
      ORM_TestPlan.setField(r, kOrmFieldGenResistance, "1000");
    }
    ORM_CurrentRecord = 2;
    ORM_LastShownRecord = 0;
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
  void Connect() {
    ASSERT_TRUE(plat::testing::triggerMenuItem(225));
    Pass();
    ASSERT_EQ(LinkRunning.load(), 1);
    ASSERT_TRUE(RunUntil([] { return SettingsSendPending == 0; }));
    const uint64_t until = ORM_FrameSequence() + 3;
    ASSERT_TRUE(RunUntil([until] { return ORM_FrameSequence() >= until; }));
  }
  std::vector<std::string> Field(int field) {
    std::vector<std::string> out;
    for (int r = 2; r <= ORM_TestPlan.lastRow(); ++r) out.push_back(ORM_TestPlan.field(r, field));
    return out;
  }
  // An operator running an auto sequence from a lifted probe: once the
  // program waits for the probe to settle, touches the pin until the
  // program sounds its capture or verdict, then lifts the probe until it
  // moves on; the run ends in endState.
  void Walk(const std::vector<orm::Pin>& pins, int endState) {
    const int& step = endState == 2 ? ORM_AutoCaptureStep : ORM_AutoTestStep;
    for (const orm::Pin& pin : pins) {
      ASSERT_TRUE(RunUntil([&step] { return step == 2; })) << "record " << ORM_CurrentRecord;
      const std::size_t heard = sounds().size();
      orm::setPin(pin);
      orm::setProbe(orm::Probe::Settled);
      ASSERT_TRUE(RunUntil([&] { return sounds().size() > heard; })) << "record " << ORM_CurrentRecord;
      const int record = ORM_CurrentRecord;
      orm::setProbe(orm::Probe::Lifted);
      ASSERT_TRUE(RunUntil([&] { return ORM_CurrentRecord != record || ORM_RunState == endState; }));
    }
    ASSERT_TRUE(RunUntil([endState] { return ORM_RunState == endState; }));
  }

  const FamilyEntry* family = nullptr;
};

TEST_F(OrmStationE2e, AutoCaptureThenAutoTestFindTheChangedPin) {
  Start("ORM310");
  Plan({{"U1", "1", "Untested", "No"}, {"U1", "2", "Untested", "No"}, {"U2", "1", "Untested", "No"}});
  Connect();
  EXPECT_EQ(orm::registerValue(8), 1000u) << "the record's 1 kohm went out";

  // The live signature on the big scope and the centre mini-scope, with the
  // detection's caption.
  const int live = static_cast<int>(ORM_ColourScopeXTraceLiveSig & 0xFFFFFF);
  auto shows = [live](int control) {
    const int w = plat::controlWidth(control), h = plat::controlHeight(control);
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        if (plat::testing::shownPixel(control, x, y) == live) return true;
      }
    }
    return false;
  };
  EXPECT_TRUE(shows(kOrmBigScope));
  EXPECT_TRUE(shows(kOrmMiniScope1 + 4));
  orm::setProbe(orm::Probe::Moving);
  EXPECT_TRUE(RunUntil([] { return ORM_SignatureState == 2; }));
  orm::setProbe(orm::Probe::Lifted);
  EXPECT_TRUE(RunUntil([] { return ORM_SignatureState == 0; }));

  // Auto capture: a golden signature for each pin as the probe touches it.
  clearSounds();
  ORM_RunState = 4;
  Walk({kPinA, kPinB, kPinC}, 2);
  EXPECT_EQ(sounds(), (std::vector<int>{2302, 2302, 2302, 2303}));
  EXPECT_EQ(Field(kOrmFieldSignature), (std::vector<std::string>{"Yes", "Yes", "Yes"}));
  EXPECT_EQ(Field(kOrmFieldStatus), (std::vector<std::string>{"Untested", "Untested", "Untested"}));
  // One past the last record, which the next trace band holds at the last.
  EXPECT_EQ(ORM_CurrentRecord, 4);

  // Auto test on a board whose second pin differs.
  clearSounds();
  ORM_CurrentRecord = 2;
  ORM_RunState = 3;
  Walk({kPinA, kPinBChanged, kPinC}, 1);
  EXPECT_EQ(Field(kOrmFieldStatus), (std::vector<std::string>{"Good", "Bad", "Good"}));
  EXPECT_EQ(sounds(), (std::vector<int>{2304, 2305, 2304, 2303}));
  Pass();
  EXPECT_EQ(plat::getText(kOrmGoodPercent), "66.67%");
  EXPECT_EQ(plat::getText(kOrmBadPercent), "33.33%");
  ASSERT_EQ(plat::countItems(kOrmBadTree), 2);
  EXPECT_EQ(plat::itemText(kOrmBadTree, 1), "U1, Pin 2");
  EXPECT_EQ(plat::itemData(kOrmBadTree, 1), 3);
}

// Record 2 asks for an open scanner channel, record 3 for a connected one:
// the open one is skipped, the connected one judged on its own signature
// (never on the open channel's last detection).
TEST_F(OrmStationE2e, TheScannerSkipsAnOpenChannelAndJudgesTheNext) {
  Start("ORM460");
  Plan({{"U1", "1", "Untested", "No"}, {"U1", "2", "Untested", "No"}});
  ORM_TestPlan.setField(2, kOrmFieldScanSig, "1");
  ORM_TestPlan.setField(3, kOrmFieldScanSig, "2");
  orm::setPinOnChannel(1, {orm::Part::Open, 0});
  orm::setPinOnChannel(2, kPinA);
  Connect();

  ORM_RunState = 4;
  ASSERT_TRUE(RunUntil([] { return ORM_RunState == 2; }));
  EXPECT_EQ(Field(kOrmFieldSignature), (std::vector<std::string>{"No", "Yes"}));

  ORM_TestPlan.setField(2, kOrmFieldSignature, "Yes"); // an empty golden signature
  ORM_CurrentRecord = 2;
  clearSounds();
  ORM_RunState = 3;
  ASSERT_TRUE(RunUntil([] { return ORM_RunState == 1; }));
  EXPECT_EQ(Field(kOrmFieldStatus), (std::vector<std::string>{"Untested", "Good"}));
  EXPECT_EQ(sounds(), (std::vector<int>{2304, 2303}));
  EXPECT_EQ(orm::registerValue(16), 2u);
}

TEST_F(OrmStationE2e, AnAnalyserThatFallsSilentClosesTheLinkAndTheRunWaits) {
  Start("ORM310");
  Plan({{"U1", "1", "Untested", "Yes"}, {"U1", "2", "Untested", "Yes"}});
  Connect();
  orm::setProbe(orm::Probe::Lifted);
  ORM_RunState = 3;
  ASSERT_TRUE(RunUntil([] { return ORM_AutoTestStep == 2; }));
  orm::setSilent(true);
  ASSERT_TRUE(RunUntil([] { return LinkRunning.load() == 0; }, 5000));
  for (int i = 0; i < 3; ++i) Pass();
  EXPECT_EQ(ORM_RunState, 3);
  EXPECT_EQ(ORM_AutoTestStep, 2);
  EXPECT_EQ(Field(kOrmFieldStatus), (std::vector<std::string>{"Untested", "Untested"}));
  EXPECT_NE(velk_test::readFile("log.txt").find("ORM_StopConnection()"), std::string::npos);
  EXPECT_TRUE(messages().empty()) << testing::PrintToString(messages());
}

} // namespace
