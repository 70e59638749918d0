// The whole factory sequence end to end: "Auto (1-93)" against the fake
// multimeter and relay fixture and the simulated curve tracer streaming
// through the real link.  The fixture's relays wire the simulator as the
// calibration bench does; the multimeter reads the simulator's step output.
// The file the sequence creates must invert the simulator's hidden DAC/ADC
// model, the instrument must hold it afterwards, and the next connect's
// download must agree.
//
// Nothing here waits on a time that a loaded machine can stretch:
//  - the program's clock moves one frame period with each frame the link
//    hands over, so the sequence's timed steps last as many frames as on the
//    bench however slowly they come, and the link's receive watchdog (no
//    frame for 2 s) cannot run out while the instrument streams;
//  - the simulator's device time waits for the program to take its frames
//    (none is lost, and a ramp's top always reaches an Ic run);
//  - the multimeter has answered before the program reads its reply, and
//    the fixture has set the relays of a step before the sequence goes on.
// A sequence that stops moving fails with the step it stopped at.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>

#include "app/resources/text.h"
#include "curve_tracer/drx_wizard_fixture.h"
#include "link/frame_queue.h"
#include "platform/tcp.h"
#include "sim/bench_servers.h"
#include "sim/drx_sim_calibration.h"

namespace {

constexpr int kCom = 66;
// The program's time per frame: the frame period at the wizard's 50 samples
// a second (its Ic runs sample slower: their waits then last more frames).
constexpr int64_t kFrameMs = 20;
// How far the program's handling may lag the frames on the line before the
// simulator waits for it.
constexpr std::size_t kMostFramesWaiting = 50;
// Bounds on the sequence, on the steady clock: a step that does not end, and
// the whole (short of ctest's time-out, so that the step is reported).
constexpr auto kStepBound = std::chrono::seconds(60);
constexpr auto kSequenceBound = std::chrono::seconds(240);
// The bench's resistors, as prep.txt names them: Rpar, RANGE1-4.
constexpr double kRpar = 563600, kRanges[4] = {22000, 2700, 150, 33};

class AutocalEndToEnd : public drx_test::StreamingWizardTest {
protected:
  AutocalEndToEnd() : StreamingWizardTest(kCom) {}
  void SetUp() override {
    StreamingWizardTest::SetUp();
    ASSERT_TRUE(bench.ok());
    plat::setMsClockForTest([] {
      return 1000000 + kFrameMs * static_cast<int64_t>(DRX_RxRing.Written.load() + DRX_RxRing.Overflows.load());
    });
    // The instrument streams fifty times its own rate: the program's clock
    // follows the frames, so this only shortens the run.
    sim->setSpeed(50);
    sim->waitForReader([] { return Link_QueueWaiting(DRX_RxRing) > kMostFramesWaiting; });
    // A slow ramp: several records above 20 V end an Ic run.
    velk_sim::DrxRampModel ramp;
    ramp.rampFrames = 300;
    ramp.timeoutFrames = -1;
    sim->setRamp(ramp);
    sim->setDut(velk_sim::DrxDut{velk_sim::DrxDutKind::Open});
    // The relays: what the simulator's terminals see, and what the
    // multimeter's input reads.
    bench.fixture->onMask([this](int mask) {
      velk_sim::DrxDut dut;
      dut.kind = velk_sim::DrxDutKind::Open;
      if (mask == 0x03) {
        dut.kind = velk_sim::DrxDutKind::BaseToCollector;
      }
      for (int r = 0; r < 4; ++r) {
        if (mask == (0x10 << r)) {
          dut.kind = velk_sim::DrxDutKind::Resistor;
          dut.ohms = kRanges[r];
        }
      }
      dut.parasiticOhms = kRpar;
      sim->setDut(dut);
    });
    bench.dmm->setSource([this] {
      const velk_sim::DrxAnalog a = sim->state().analog;
      const int mask = bench.fixture->mask();
      return mask == 0x04 ? a.ib : (mask & 0x01) != 0 ? a.vb : 0.0;
    });
    std::ofstream("prep.txt", std::ios::binary) << "563600\r\n22000\r\n2700\r\n150\r\n33\r\n";
    drx_test::InstallSimCalibration();
  }
  void TearDown() override {
    plat::tcpClose(DmmConnection);
    plat::tcpClose(FixtureConnection);
    DmmConnection = FixtureConnection = 0;
    DmmLastRange.clear();
    DRX_DmmReading = 0.0;
    StreamingWizardTest::TearDown();
  }

  velk_sim::BenchServers bench;
};

void ExpectNear(const velk_sim::DrxPair& got, const velk_sim::DrxPair& want, double tolerance, const char* name) {
  EXPECT_NEAR(got.gain, want.gain, std::fabs(want.gain) * tolerance) << name << " gain";
  EXPECT_NEAR(got.offset, want.offset, std::fabs(want.gain) * 10 + std::fabs(want.offset) * tolerance)
      << name << " offset";
}

TEST_F(AutocalEndToEnd, FullSequenceCalibratesTheInstrument) {
  Open();
  // The wizard's pauses (the multimeter's settling among them) wait for the
  // bench instead: the multimeter has taken what was sent and answered.
  DRX_WizardWaitHook = [this](int) { EXPECT_TRUE(bench.dmm->sync()) << "the multimeter never took its commands"; };
  const DRX_WizardControlsType& C = DRX_WizardControls;
  plat::setText(C.DmmAddress, bench.address);
  plat::setText(C.FixtureAddress, bench.address);
  // A press and the passes that take its events.
  auto press = [](int n) {
    ASSERT_TRUE(plat::testing::clickControl(n));
    for (int i = 0; i < 5; ++i) DRX_WizardPass();
  };
  press(C.DmmConnect);
  press(C.FixtureConnect);
  ASSERT_NE(DmmConnection, 0);
  ASSERT_NE(FixtureConnection, 0);
  plat::setState(C.AutocalRange, 0);
  press(C.Go);
  ASSERT_EQ(plat::getText(C.Go), "Stop!");

  using Clock = std::chrono::steady_clock;
  const Clock::time_point limit = Clock::now() + kSequenceBound;
  Clock::time_point stepLimit = Clock::now() + kStepBound;
  // VELK_SCREENSHOT_DIR: pictures of the wizard during the sequence, to be
  // looked at by hand.
  const char* pictures = std::getenv("VELK_SCREENSHOT_DIR");
  int step = 0;
  while (DRX_Wizard.AutocalStep != 0) {
    if (pictures != nullptr && DRX_Wizard.AutocalStep != step && (step == 17 || step == 50 || step == 73)) {
      plat::testing::settle();
      plat::testing::saveRenderedWindow(kDrxWizardWindow,
                                        std::string(pictures) + "/wizard-step" + std::to_string(step) + ".png");
    }
    step = DRX_Wizard.AutocalStep;
    DRX_WizardPass();
    ASSERT_TRUE(Messages().empty()) << "step " << step << ": " << ::testing::PrintToString(Messages());
    if (DRX_Wizard.AutocalStep != step) {
      // The relays a step set are in place before the sequence goes on.
      ASSERT_TRUE(bench.fixture->sync()) << "step " << step << ": the fixture never took its commands";
      stepLimit = Clock::now() + kStepBound;
    }
    ASSERT_LT(Clock::now(), stepLimit) << "the sequence stopped at step " << DRX_Wizard.AutocalStep;
    ASSERT_LT(Clock::now(), limit) << "the sequence did not end; at step " << DRX_Wizard.AutocalStep;
  }
  if (pictures != nullptr) {
    plat::testing::settle();
    plat::testing::saveRenderedWindow(kDrxWizardWindow, std::string(pictures) + "/wizard-end.png");
  }
  EXPECT_EQ(bench.fixture->mask(), 0) << "ends with All off";
  for (int tick : {kDrxCreateTick, kDrxEraseTick, kDrxUploadTick}) {
    EXPECT_FALSE(plat::isHidden(tick)) << tick;
  }

  // The file inverts the simulator's model.
  std::string bytes;
  ASSERT_TRUE(ReadFileBytes(kDrxCalFileName, bytes));
  ASSERT_EQ(bytes.size(), 1024u);
  const std::vector<std::string> lines = DRX_CalTextsFromFile(bytes);
  velk_sim::DrxCalLineTexts texts;
  for (int i = 0; i < velk_sim::kDrxCalLines; ++i) texts[static_cast<std::size_t>(i)] = lines[static_cast<std::size_t>(i)];
  const velk_sim::DrxPairs got = velk_sim::DrxCalibrationFromLines(texts).pairs;
  const velk_sim::DrxPairs& want = sim->calibration().pairs;
  ExpectNear(got.vbActiveDac, want.vbActiveDac, 1e-3, "Vb active DAC");
  ExpectNear(got.vbOffsetDac, want.vbOffsetDac, 1e-3, "Vb offset DAC");
  ExpectNear(got.vb, want.vb, 1e-3, "Vb ADC");
  ExpectNear(got.vc, want.vc, 1e-3, "Vc ADC");
  for (int r = 0; r < 4; ++r) {
    ExpectNear(got.ibActiveDac[r], want.ibActiveDac[r], 1e-2, "Ib active DAC");
    ExpectNear(got.ibOffsetDac[r], want.ibOffsetDac[r], 1e-2, "Ib offset DAC");
    EXPECT_NEAR(got.ic[r].gain, want.ic[r].gain, std::fabs(want.ic[r].gain) * 1e-3) << "Ic gain " << r;
  }

  // The instrument holds the file; closing and reconnecting downloads it
  // and finds every copy in agreement, leaving the file (and the backup
  // CREATE kept of the calibration before) as it is.
  std::string backupBefore = "<none>";
  ReadFileBytes(kDrxCalBackupName, backupBefore);
  const velk_sim::DrxCalMemory memory = sim->calMemory();
  EXPECT_EQ(std::string(memory.begin(), memory.end()), bytes);
  ASSERT_TRUE(plat::testing::requestClose(kDrxWizardWindow));
  const Clock::time_point closeLimit = Clock::now() + kStepBound;
  while (!DRX_WizardPass()) {
    ASSERT_LT(Clock::now(), closeLimit) << "the wizard never took its close";
  }
  DRX_WizardClose();
  DRX_StartConnection();
  ASSERT_EQ(LinkRunning.load(), 1);
  bool allGood = false;
  const Clock::time_point end = Clock::now() + kStepBound;
  while (DRX_CalDownloadState != 14 && Clock::now() < end) {
    plat::waitEvent(1);
    while (DRX_TakeRecord() == 1) {
      DRX_ConvertReadings();
      DRX_CalDownloadStep();
      allGood = allGood || DRX_StatusText == " OK, CAL#11(AllGood)";
    }
  }
  EXPECT_TRUE(allGood) << DRX_StatusText;
  std::string after;
  ASSERT_TRUE(ReadFileBytes(kDrxCalFileName, after));
  EXPECT_EQ(after, bytes);
  std::string backupAfter = "<none>";
  ReadFileBytes(kDrxCalBackupName, backupAfter);
  EXPECT_EQ(backupAfter, backupBefore) << "nothing was rewritten";
}

} // namespace
