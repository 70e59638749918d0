// The factory autocal sequence against the fake multimeter and relay
// fixture, on the wizard's injected clock: its table, Go / Stop, one step
// per due pass with the table's waits, hold steps, the end, a failed
// measurement, Prep.
#include <gtest/gtest.h>

#include <fstream>
#include <mutex>
#include <set>

#include "app/resources/graphics.h"
#include "curve_tracer/drx_wizard_fixture.h"
#include "platform/tcp.h"
#include "sim/bench_servers.h"
#include "support/test_dir.h"

namespace {

using K = DRX_AutocalStepKind;
using velk_sim::ScpiDmmServer;

TEST(AutocalTable, StepsFollowTheInstructions) {
  const std::vector<DRX_AutocalStepEntry>& t = DRX_AutocalTable();
  ASSERT_EQ(t.size(), 93u);
  struct Expect {
    int step;
    K kind;
    int arg, waitMs;
    bool hold;
    double scale;
    int decimals;
  };
  const Expect cases[] = {
      {1, K::DefaultValues, 0, 500, false, 0, 0}, {2, K::Code, 1714, 1000, false, 0, 0},
      {3, K::Target, kDrxRowVb1, 10000, false, 0, 0}, {4, K::Code, 1703, 2000, false, 0, 0},
      {5, K::Cal, kDrxRowVb1, 1000, false, 1, 3},  {20, K::Cal, kDrxRowVb6, 1000, false, 1, 3},
      {21, K::Code, 1716, 500, false, 0, 0},       {23, K::Code, 1708, 2000, false, 0, 0},
      {24, K::Cal, kDrxRowIb1, 1000, false, 1e3, 2}, {36, K::Cal, kDrxRowIb1 + 4, 1000, false, 1e3, 3},
      {47, K::Code, 1710, 2000, false, 0, 0},      {48, K::Cal, kDrxRowIb1 + 8, 1000, false, 1e6, 1},
      {69, K::Cal, kDrxRowIb1 + 15, 1000, false, 1e6, 2}, {70, K::Code, 1715, 500, false, 0, 0},
      {71, K::Target, kDrxRowVc1, 15000, false, 0, 0}, {76, K::Cal, kDrxRowVc1 + 1, 1000, false, 1, 3},
      {77, K::Prep, 0, 200, true, 0, 0},           {78, K::Code, 1717, 1000, false, 0, 0},
      {79, K::IcRun, 0, 1000, true, 0, 0},         {87, K::Code, 1720, 1000, false, 0, 0},
      {89, K::IcRun, 7, 1000, true, 0, 0},         {90, K::Button, kDrxCreateButton, 1000, true, 0, 0},
      {91, K::Button, kDrxEraseButton, 1000, true, 0, 0}, {92, K::Button, kDrxUploadButton, 1000, true, 0, 0},
      {93, K::Code, 1721, 1000, false, 0, 0},
  };
  for (const Expect& e : cases) {
    const DRX_AutocalStepEntry& s = t[static_cast<std::size_t>(e.step - 1)];
    EXPECT_EQ(s.Kind, e.kind) << e.step;
    EXPECT_EQ(s.Arg, e.arg) << e.step;
    EXPECT_EQ(s.WaitMs, e.waitMs) << e.step;
    EXPECT_EQ(s.Hold, e.hold) << e.step;
    if (e.kind == K::Cal) {
      EXPECT_EQ(s.Scale, e.scale) << e.step;
      EXPECT_EQ(s.Decimals, e.decimals) << e.step;
    }
  }
}

class AutocalTest : public drx_test::WizardTest {
protected:
  void SetUp() override {
    WizardTest::SetUp();
    ASSERT_TRUE(bench.ok());
    plat::setText(C.DmmAddress, bench.address);
    plat::setText(C.FixtureAddress, bench.address);
  }
  void TearDown() override {
    plat::tcpClose(DmmConnection);
    plat::tcpClose(FixtureConnection);
    DmmConnection = FixtureConnection = 0;
    DmmLastRange.clear();
    DRX_DmmReading = 0.0;
    WizardTest::TearDown();
  }
  // Connects the wizard to the servers and waits until each has taken its
  // connection: the client's connect returns once the kernel has queued it,
  // and a drop asked for before the server took it would drop nothing.
  void Connect(bool dmm, bool fixture) {
    if (dmm) {
      const int before = bench.dmm->accepted();
      Press(C.DmmConnect);
      ASSERT_TRUE(bench.dmm->waitAccepted(before + 1)) << "the multimeter never took the connection";
    }
    if (fixture) {
      const int before = bench.fixture->accepted();
      Press(C.FixtureConnect);
      ASSERT_TRUE(bench.fixture->waitAccepted(before + 1)) << "the fixture never took the connection";
    }
  }
  void Go(int rangeItem) {
    plat::setState(C.AutocalRange, rangeItem);
    Press(C.Go);
  }
  // Moves the clock to `at` and runs one pass; the step number issued in it
  // (0 when none).
  int PassAt(int64_t at) {
    nowMs = at;
    const int before = DRX_Wizard.AutocalStep;
    Pass();
    const int after = DRX_Wizard.AutocalStep;
    return after != before && after != 0 ? before : 0;
  }
  // Feeds 100 records so that the ADC averages are complete.
  void CompleteAverages() {
    for (int i = 0; i < kDrxAverageRecords; ++i) Feed(Samples(1000, 0, -1500));
  }
  std::string Text(int n) { return plat::getText(n); }

  velk_sim::BenchServers bench;
};

TEST_F(AutocalTest, GoNeedsBothInstruments) {
  Connect(true, false);
  Go(2);
  EXPECT_EQ(Text(C.Go), "Go!");
  EXPECT_EQ(DRX_Wizard.AutocalStep, 0);
  EXPECT_EQ(PassAt(nowMs + 5000), 0);
  EXPECT_TRUE(Messages().empty());
}

// "Auto (2-20)": one step per due pass, strictly after each wait; the Vb
// rows' DMM fields receive the readings; the end shows the last step + 1,
// then "0".
TEST_F(AutocalTest, RangeTwoToTwentyRunsStepByStep) {
  // The end of a sequence plays sound 2304 once.
  StartSoundSystem();
  ASSERT_TRUE(plat::loadSound(2304, (velk_test::sourceDir() / "data/sounds/testgood.wav").string()));
  std::mutex soundsMutex;
  std::vector<int> sounds;
  plat::testing::setSoundSink([&](int n) {
    std::lock_guard<std::mutex> lock(soundsMutex);
    sounds.push_back(n);
  });
  const auto played = [&] {
    std::lock_guard<std::mutex> lock(soundsMutex);
    return sounds;
  };
  Connect(true, true);
  bench.dmm->setValue(9.87654);
  const int64_t t0 = nowMs;
  Go(2);
  EXPECT_EQ(Text(C.Go), "Stop!");
  EXPECT_EQ(PassAt(t0 + 250), 0);
  EXPECT_EQ(Text(C.Countdown), "0.75");
  EXPECT_EQ(PassAt(t0 + 1000), 0) << "due only strictly after the deadline";
  EXPECT_EQ(PassAt(t0 + 1001), 2);
  EXPECT_EQ(Text(C.AutocalStepField), "2");

  int64_t t = t0 + 1001;
  for (int step = 3; step <= 20; ++step) {
    const int wait = DRX_AutocalTable()[static_cast<std::size_t>(step - 2)].WaitMs;
    if (step == 17) CompleteAverages(); // Vb5's Cal. takes the ADC average
    ASSERT_EQ(PassAt(t + wait), 0) << step;
    ASSERT_EQ(PassAt(t + wait + 1), step) << step;
    t += wait + 1;
    ASSERT_EQ(Text(C.Go), "Stop!") << step << " " << ::testing::PrintToString(Messages());
  }
  for (int row = kDrxRowVb1; row < kDrxRowIb1; ++row) {
    EXPECT_EQ(Text(C.Rows[row].Dmm), "9.877") << row;
    EXPECT_TRUE(Shown(C.Rows[row].CalTick)) << row;
  }
  ASSERT_TRUE(bench.fixture->sync());
  EXPECT_EQ(bench.fixture->mask(), 0x01) << "ends on BG to V";
  EXPECT_EQ(bench.dmm->reads(), 6);

  EXPECT_EQ(PassAt(t + 1000), 0);
  EXPECT_TRUE(played().empty()) << "no sound before the end";
  PassAt(t + 1001);
  EXPECT_EQ(Text(C.AutocalStepField), "21");
  EXPECT_EQ(Text(C.Go), "Go!");
  EXPECT_EQ(DRX_Wizard.AutocalStep, 0);
  EXPECT_EQ(played(), std::vector<int>{2304});
  PassAt(t + 1002);
  PassAt(t + 5000);
  EXPECT_EQ(Text(C.AutocalStepField), "0");
  EXPECT_EQ(played(), std::vector<int>{2304}) << "once";
  plat::testing::setSoundSink({});
  EXPECT_TRUE(Messages().empty()) << ::testing::PrintToString(Messages());
}

// Go hides the ticks of the chosen range, as the range table lists them, and
// leaves every other tick as it was.
TEST_F(AutocalTest, GoHidesTheTicksOfItsRange) {
  struct Range {
    const char* text;
    int firstRow, endRow; // sub-step rows whose target and Cal. ticks go
    bool runs;            // the Ic runs' Cal. ticks and run clocks
    bool storage;         // ticks 379, 380, 381
  };
  const Range ranges[6] = {
      {"Auto (1-93)", kDrxRowVb1, kDrxSubStepRows, true, true},
      {"Auto (2-89)", kDrxRowVb1, kDrxSubStepRows, true, false},
      {"Auto (2-20)", kDrxRowVb1, kDrxRowIb1, false, false},
      {"Auto (21-69)", kDrxRowIb1, kDrxRowVc1, false, false},
      {"Auto (70-76)", kDrxRowVc1, kDrxSubStepRows, false, false},
      {"Auto (77-89)", 0, 0, true, false},
  };
  Connect(true, true);
  for (int item = 0; item < 6; ++item) {
    const Range& r = ranges[item];
    SCOPED_TRACE(r.text);
    ASSERT_EQ(plat::itemText(C.AutocalRange, item), r.text);
    std::vector<std::pair<int, bool>> ticks; // tick, hidden by this range
    for (int row = 0; row < kDrxSubStepRows; ++row) {
      const bool hidden = row >= r.firstRow && row < r.endRow;
      ticks.emplace_back(C.Rows[row].TargetTick, hidden);
      ticks.emplace_back(C.Rows[row].CalTick, hidden);
    }
    for (const DRX_RunControls& k : C.Runs) {
      ticks.emplace_back(k.CalTick, r.runs);
      ticks.emplace_back(k.Clock, r.runs);
    }
    for (int n : {kDrxEraseTick, kDrxUploadTick, kDrxCreateTick}) {
      ticks.emplace_back(n, r.storage);
    }
    for (const auto& [tick, hidden] : ticks) {
      ASSERT_TRUE(plat::isControl(tick)) << tick;
      plat::hideControl(tick, false);
    }
    Go(item);
    ASSERT_EQ(Text(C.Go), "Stop!");
    for (const auto& [tick, hidden] : ticks) {
      EXPECT_EQ(plat::isHidden(tick), hidden) << "tick " << tick;
    }
    Press(C.Go); // Stop
    ASSERT_EQ(DRX_Wizard.AutocalStep, 0);
  }
}

// Stop while the sequence's UPLOAD (step 92) is sending: no further step is
// issued, and the transfer goes on, one chunk a pass, to its last chunk.
TEST_F(AutocalTest, StopDuringAnUploadLetsTheTransferFinish) {
  drx_test::InstallSimCalibration();
  drx_test::FileIsUnitsOwn(); // as the unit's download leaves it: not asked about
  sim->setCalMemory(std::vector<uint8_t>(1024, 0xEE)); // what the upload replaces
  Connect(true, true);
  const int64_t t0 = nowMs;
  Go(0);
  DRX_Wizard.AutocalStep = 92; // as if the sequence had come this far
  EXPECT_EQ(PassAt(t0 + 1001), 92);
  ASSERT_EQ(DRX_Wizard.UploadActive, 1);
  ASSERT_EQ(DRX_Wizard.AutocalHold, 1);
  for (int i = 0; i < 10; ++i) Pass();
  const int sentBeforeStop = DRX_Wizard.UploadIndex;
  Press(C.Go); // "Stop!"
  EXPECT_EQ(Text(C.Go), "Go!");
  EXPECT_EQ(DRX_Wizard.AutocalStep, 0);
  EXPECT_EQ(DRX_Wizard.UploadActive, 1) << "the transfer goes on";
  EXPECT_GT(DRX_Wizard.UploadIndex, sentBeforeStop);
  for (int i = 0; i < 300 && DRX_Wizard.UploadActive == 1; ++i) Pass();
  EXPECT_EQ(DRX_Wizard.UploadActive, 0);
  PresentCalMemory(); // the read-back
  EXPECT_FALSE(plat::isHidden(kDrxUploadTick));
  ASSERT_TRUE(sim->waitFor([&] { return sim->state().uploads.size() == 256; }));
  const std::vector<uint8_t> file = velk_sim::DrxCalFileBytes(velk_sim::DrxSimCalibration().lines);
  const velk_sim::DrxCalMemory memory = sim->calMemory();
  EXPECT_EQ(std::vector<uint8_t>(memory.begin(), memory.end()), file);
  EXPECT_EQ(PassAt(t0 + 60000), 0) << "step 93 is not issued";
  ASSERT_TRUE(bench.fixture->sync());
  EXPECT_EQ(bench.fixture->bytes(), "") << "no relay command (step 93's All off)";
}

TEST_F(AutocalTest, AFailedMeasurementStopsTheSequence) {
  Connect(true, true);
  bench.dmm->setReply(ScpiDmmServer::Reply::Overload);
  const int64_t t0 = nowMs;
  Go(2);
  EXPECT_EQ(PassAt(t0 + 1001), 2);
  EXPECT_EQ(PassAt(t0 + 2002), 3);
  EXPECT_EQ(PassAt(t0 + 12003), 0) << "step 4 measured and failed";
  EXPECT_EQ(Messages(), (std::vector<std::string>{"Error|No valid reading from DMM"}));
  EXPECT_EQ(Text(C.Go), "Go!");
  EXPECT_EQ(DRX_Wizard.AutocalStep, 0);
  EXPECT_EQ(PassAt(t0 + 60000), 0);
  EXPECT_EQ(Text(C.Rows[kDrxRowVb1].Dmm), "10.000") << "nothing stale reaches the field";
  EXPECT_FALSE(Shown(C.Rows[kDrxRowVb1].CalTick));

  // A fixture that went away stops a sequence at its next relay step.
  dialogs.clear();
  ASSERT_TRUE(bench.fixture->dropConnection());
  nowMs = t0 + 70000;
  Go(2);
  EXPECT_EQ(PassAt(t0 + 71001), 0);
  EXPECT_EQ(Text(C.Go), "Go!");
  EXPECT_EQ(Text(C.FixtureConnect), "Connect");
  EXPECT_EQ(Messages(), (std::vector<std::string>{"Error|FIXTURE not connected"}));
}

// A hold step waits for its action and its wait; Stop during an Ic run
// issues nothing further while the run goes on to its capture.
TEST_F(AutocalTest, HoldStepsWaitForTheirActionAndStopEndsIssuing) {
  drx_test::InstallSimCalibration();
  std::ofstream("prep.txt", std::ios::binary) << "563600\r\n22000\r\n2700\r\n150\r\n33\r\n";
  Connect(true, true);
  const int64_t t0 = nowMs;
  Go(5); // "Auto (77-89)"
  EXPECT_EQ(PassAt(t0 + 1001), 77);
  EXPECT_EQ(Text(C.Rpar), "563600");
  EXPECT_EQ(Text(C.Resistor[3]), "33");
  EXPECT_EQ(DRX_Wizard.AutocalHold, 0) << "Prep completes at once";
  EXPECT_EQ(PassAt(t0 + 1202), 78);
  ASSERT_TRUE(bench.fixture->sync()); // the fixture's thread has taken it
  EXPECT_EQ(bench.fixture->mask(), 0x10);
  EXPECT_EQ(PassAt(t0 + 2203), 79);
  EXPECT_EQ(DRX_Wizard.IcRunPending[0], 1);
  EXPECT_EQ(DRX_Wizard.AutocalHold, 1);
  EXPECT_EQ(PassAt(t0 + 9000), 0) << "the run has not captured";

  // A record past +20 V captures; the next due pass issues step 80.
  Feed(Samples(2500000, 1000000));
  EXPECT_EQ(DRX_Wizard.IcRunPending[0], 0);
  EXPECT_EQ(DRX_Wizard.AutocalHold, 0);
  EXPECT_EQ(PassAt(t0 + 9001), 80);
  EXPECT_EQ(DRX_Wizard.IcRunPending[1], 1);

  Press(C.Go); // "Stop!"
  EXPECT_EQ(Text(C.Go), "Go!");
  EXPECT_EQ(DRX_Wizard.AutocalStep, 0);
  Feed(Samples(-2500000, -1000000));
  EXPECT_EQ(DRX_Wizard.IcRunPending[1], 0) << "the run went on to its capture";
  EXPECT_EQ(PassAt(t0 + 20000), 0);
  EXPECT_EQ(DRX_Wizard.AutocalStep, 0);
}

TEST_F(AutocalTest, PrepWithAndWithoutItsFile) {
  Press(C.Prep);
  EXPECT_EQ(Messages(), (std::vector<std::string>{std::string("prep.txt is missing|") + kDrxPrepMissingText}));
  EXPECT_EQ(Text(C.Rpar), "560000");

  std::ofstream("prep.txt", std::ios::binary) << "1000\n2000\n3000\n";
  Press(C.Prep);
  EXPECT_EQ(Text(C.Rpar), "1000");
  EXPECT_EQ(Text(C.Resistor[1]), "3000");
  EXPECT_EQ(Text(C.Resistor[2]), "");
  EXPECT_EQ(Text(C.Resistor[3]), "");
}

// The Cal. steps write the reading with their row's scale and decimals.
TEST_F(AutocalTest, CalStepsFormatTheReadingForTheirRow) {
  struct Case {
    int step;
    double reading;
    int row;
    const char* text;
  };
  const Case cases[] = {{24, 0.0199876, kDrxRowIb1, "19.99"},     {36, 0.00199876, kDrxRowIb1 + 4, "1.999"},
                        {48, 0.000199876, kDrxRowIb1 + 8, "199.9"}, {76, -9.87654, kDrxRowVc1 + 1, "-9.877"},
                        {60, 0.0000199876, kDrxRowIb1 + 12, "19.99"}, {5, 10.0004, kDrxRowVb1, "10.000"}};
  for (const Case& c : cases) {
    DRX_DmmReading = c.reading;
    DRX_Wizard.AutocalStep = c.step;
    DRX_Wizard.AutocalLastStep = 93;
    DRX_Wizard.AutocalDeadline = nowMs - 1;
    DRX_AutocalSequencerStep();
    DRX_Wizard.WizardControl = 0;
    EXPECT_EQ(Text(C.Rows[c.row].Dmm), c.text) << c.step;
  }
}

} // namespace
