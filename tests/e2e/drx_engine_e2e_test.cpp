// The curve tracer end to end: the program's family entry (its window and
// per-pass handler), link and communication thread against the simulated
// DRX725 streaming on a pseudo-terminal, with the real widgets offscreen, the
// real clock and the main loop's own passes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>

#include "app/resources/files.h"
#include "app/resources/text.h"
#include "e2e/drx_family_e2e.h"

namespace {

constexpr int kCom = 45;

std::string SimFileBytes() {
  const std::vector<uint8_t> b = velk_sim::DrxCalFileBytes(velk_sim::DrxSimCalibration().lines);
  return std::string(b.begin(), b.end());
}

class DrxEngineE2e : public drx_test::FamilyE2eTest {
protected:
  DrxEngineE2e() : FamilyE2eTest(kCom) {}
  void SetUp() override {
    FamilyE2eTest::SetUp();
    if (!HasFatalFailure()) {
      Pass();
    }
  }
  void Pass() override {
    MainLoopPass(*family);
    seen.insert(DRX_StatusText);
  }
  void RunFor(int ms) {
    const int64_t end = velk_sim::SteadyMs() + ms;
    while (velk_sim::SteadyMs() < end) {
      Pass();
    }
  }
  void ConnectFromMenu() {
    ASSERT_TRUE(plat::testing::triggerMenuItem(1569));
    Pass();
    ASSERT_EQ(LinkRunning.load(), 1);
  }
  bool Downloaded() { return DRX_CalDownloadState == 14; }

  std::set<std::string> seen; // every DRX_StatusText a pass left
};

TEST_F(DrxEngineE2e, ConnectSendsTheBlockPollsAndDownloadsTheCalibration) {
  sim->setSpeed(20); // 1000 frames a second: a download takes a few seconds
  ConnectFromMenu();
  ASSERT_TRUE(sim->waitFor([&] { return sim->blockCount() == 1; }));

  // The after-connect block, 256 bytes, registers 31 down to 0.
  const int64_t want31to0[32] = {0,  0,   103, 96,  104, 1,   0,  0,   0,   104, 107, 100, 1,   65535, 0,       0,
                                 0,  0,   0,   0,   108, 103, 108, 92, 107, 100, 1,   108, 100, 469,   0x12C00, 0};
  std::vector<uint8_t> block;
  for (int r = 31; r >= 0; --r) {
    uint8_t p[8];
    BuildRegisterPacket(p, r, want31to0[31 - r], true);
    block.insert(block.end(), p, p + 8);
  }
  const std::vector<uint8_t> host = sim->hostBytes();
  EXPECT_NE(std::search(host.begin(), host.end(), block.begin(), block.end()), host.end());
  EXPECT_EQ(std::vector<uint8_t>(block.begin(), block.begin() + 8),
            (std::vector<uint8_t>{0x80, 0x1f, 0, 0, 0, 0, 0xd5, 0x74}));
  EXPECT_EQ(std::vector<uint8_t>(block.end() - 8, block.end()),
            (std::vector<uint8_t>{0x80, 0x00, 0, 0, 0, 0, 0xd5, 0x55}));

  // The calibration block ends up in DRX_cal.txt, rewritten once (the file
  // was missing, so nothing was in force until then), and the status ends
  // " OK".
  ASSERT_TRUE(RunUntil([&] { return Downloaded(); }, 30000));
  std::string file;
  ASSERT_TRUE(ReadFileBytes(kDrxCalFileName, file));
  EXPECT_EQ(file, SimFileBytes());
  EXPECT_EQ(DRX_StatusText, " OK");
  EXPECT_TRUE(seen.count(" OK, CAL#10(SaveNewCalFile)(NotCalibrated)"));
  EXPECT_TRUE(seen.count(" OK, CAL#11(AllGood)"));
  EXPECT_NEAR(DRX_CalCoefficients.Vc.Gain, 1e-5, 1e-15);
  EXPECT_EQ(plat::getText(1586), " OK"); // the panel shows it

  // Polls: read requests for register 0, one each 250 ms: at most one more
  // than the time that passed allows, and they keep coming.
  sim->clearObservations();
  const auto polls = [&] {
    int n = 0;
    for (const auto& p : sim->packets()) {
      n += !p.write && p.address == 0 ? 1 : 0;
    }
    return n;
  };
  const int64_t from = plat::msNow();
  RunFor(1200);
  EXPECT_LE(polls(), (plat::msNow() - from) / 250 + 2); // one may have been on its way
  EXPECT_TRUE(RunUntil([&] { return polls() >= 2; }));
  EXPECT_EQ(sim->badPackets(), 0);
  uint8_t poll[8];
  BuildRegisterPacket(poll, 0, 0, false);
  EXPECT_EQ(std::vector<uint8_t>(poll, poll + 8), (std::vector<uint8_t>{0, 0, 0, 0, 0, 0, 0x55, 0x55}));

  // Disconnect from the menu: the port closes, nothing is sent.
  const int blocks = sim->blockCount();
  ASSERT_TRUE(plat::testing::triggerMenuItem(1570));
  Pass();
  EXPECT_EQ(LinkRunning.load(), 0);
  EXPECT_FALSE(plat::isSerialPort(kSerialLinkPort));
  EXPECT_EQ(sim->blockCount(), blocks);
  Pass();
  EXPECT_EQ(plat::getText(1586), "Disconnected");
}

TEST_F(DrxEngineE2e, AnEqualFileIsNotRewritten) {
  const std::string bytes = SimFileBytes();
  ASSERT_TRUE(WriteFileAtomic(kDrxCalFileName, bytes));
  sim->setSpeed(20);
  ConnectFromMenu();
  ASSERT_TRUE(RunUntil([&] { return Downloaded(); }, 30000));
  EXPECT_FALSE(seen.count(" OK, CAL#10(SaveNewCalFile)"));
  EXPECT_TRUE(seen.count(" OK, CAL#11(AllGood)"));
  std::string file;
  ASSERT_TRUE(ReadFileBytes(kDrxCalFileName, file));
  EXPECT_EQ(file, bytes);
}

// Every frame delivered ten times, then every 100th lost: the download never
// takes the shifted block, and DRX_cal.txt stays as it was.  On a clean line
// the instrument's block replaces it, the old file kept as DRX_cal.txt.bak.
TEST_F(DrxEngineE2e, RepeatedOrLostFramesNeverReachTheFile) {
  std::string old = SimFileBytes();
  old[3] = static_cast<char>(old[3] == '1' ? '2' : '1');
  ASSERT_TRUE(WriteFileAtomic(kDrxCalFileName, old));
  sim->setSpeed(20);
  for (const velk_sim::LineFaults& faults : {velk_sim::LineFaults{10, 0, 0, 0, 1}, velk_sim::LineFaults{1, 100, 0, 0, 1}}) {
    SCOPED_TRACE(faults.repeat);
    sim->setLineFaults(faults);
    if (LinkRunning.load() != 1) {
      ConnectFromMenu();
    }
    const int frames = sim->framesSent();
    ASSERT_TRUE(RunUntil([&] { return sim->framesSent() > frames + 4000; }, 30000));
    std::string file;
    ASSERT_TRUE(ReadFileBytes(kDrxCalFileName, file));
    EXPECT_EQ(file, old);
    EXPECT_FALSE(seen.count(" OK, CAL#8.0(Comp1-2)"));
    EXPECT_FALSE(seen.count(" OK, CAL#10(SaveNewCalFile)"));
  }
  sim->setLineFaults({});
  ASSERT_TRUE(RunUntil([&] { return Downloaded(); }, 30000));
  std::string file, backup;
  ASSERT_TRUE(ReadFileBytes(kDrxCalFileName, file));
  ASSERT_TRUE(ReadFileBytes(kDrxCalBackupName, backup));
  EXPECT_EQ(file, SimFileBytes());
  EXPECT_EQ(backup, old);
  EXPECT_EQ(DRX_StatusText, " OK");
}

// An unreadable DRX_cal.txt (a folder of that name, as root can read any
// file) is left alone: one numbered message, the instrument's calibration in
// use, and the download ends instead of rewriting the file over and over.
// Until the block has been judged nothing is in force, and every progress
// text of the passes says so.
TEST_F(DrxEngineE2e, AnUnreadableFileIsLeftAloneAndTheDownloadEnds) {
  ASSERT_TRUE(std::filesystem::create_directory(kDrxCalFileName));
  sim->setSpeed(20);
  ConnectFromMenu();
  ASSERT_TRUE(RunUntil([&] { return Downloaded(); }, 30000));
  EXPECT_TRUE(std::filesystem::is_directory(kDrxCalFileName));
  EXPECT_TRUE(seen.count(" OK, CAL#0.2(NotCalibrated)"));
  for (const std::string progress : {" OK, CAL#2.0(GotSync1)", " OK, CAL#3.0(PassDone1)", " OK, CAL#5.0(GotSync2)",
                                     " OK, CAL#6.0(PassDone2)", " OK, CAL#8.0(Comp1-2)"}) {
    EXPECT_TRUE(seen.count(progress + "(NotCalibrated)")) << progress;
  }
  for (const char* calibrated : {" OK, CAL#0.0", " OK, CAL#2.1(WaitSync1)", " OK, CAL#2.0(GotSync1)",
                                 " OK, CAL#5.0(GotSync2)", " OK, CAL#8.0(Comp1-2)"}) {
    EXPECT_FALSE(seen.count(calibrated)) << calibrated;
  }
  EXPECT_EQ(DRX_StatusText, " OK, CAL#10(NotSaved)");
  EXPECT_FALSE(seen.count(" OK, CAL#10(SaveNewCalFile)"));
  EXPECT_NEAR(DRX_CalCoefficients.Vc.Gain, 1e-5, 1e-15);
  RunFor(1500);
  EXPECT_EQ(DRX_CalDownloadState, 14);
  std::vector<std::string> messages; // the start-up's own boxes aside
  for (const std::string& m : Messages()) {
    if (m.find("DRX_cal") != std::string::npos) {
      messages.push_back(m);
    }
  }
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_NE(messages[0].find("DRX_cal.txt cannot be read"), std::string::npos) << messages[0];
}

TEST_F(DrxEngineE2e, ACurrentModeRunRecordsOneCurvePerStep) {
  ASSERT_TRUE(WriteFileAtomic(kDrxCalFileName, SimFileBytes()));
  sim->setSpeed(5);
  ConnectFromMenu();
  ASSERT_TRUE(RunUntil([] { return DRX_CalDownloadState >= 2; }));
  DRX_RunStart(DRX_RunTexts{"10uA", "3", "6.5V", "20mA", "0.000", "mA"});
  ASSERT_TRUE(RunUntil([] { return DRX_SweepState != 0; }));
  ASSERT_TRUE(RunUntil([] { return DRX_SweepState == 0; }, 30000));
  EXPECT_EQ(DRX_EndReasonText, "+Vc LIMIT");

  const velk_sim::DrxDut transistor;
  for (int step = 0; step <= 3; ++step) {
    SCOPED_TRACE(step);
    const int64_t n = DRX_SweepPoints.Count[step];
    ASSERT_GT(n, 90);
    double lastVc = -1.0;
    int ramping = 0;
    for (int64_t p = 1; p <= n; ++p) {
      const DRX_SweepPoint& point = DRX_SweepPoints.Points[step][static_cast<std::size_t>(p)];
      EXPECT_DOUBLE_EQ(point.Value[kDrxQSetIb], 1e-5 * step);
      if (point.RampPhase != 2) {
        continue;
      }
      ++ramping;
      const double vc = point.Value[kDrxQVc];
      EXPECT_GE(vc, lastVc - 1e-9) << p;
      lastVc = vc;
      const double ic = velk_sim::DrxDutCollectorAmps(transistor, vc, point.Value[kDrxQSetIb], 1);
      EXPECT_NEAR(point.Value[kDrxQIc], ic, 1e-6) << p;
    }
    EXPECT_GE(ramping, 90);
    // The ramp's end-code record is the step's last point, at the limit.
    const DRX_SweepPoint& last = DRX_SweepPoints.Points[step][static_cast<std::size_t>(n)];
    EXPECT_EQ(last.RampPhase, 2);
    EXPECT_NEAR(last.Value[kDrxQVc], 6.5, 1e-3);
  }
  EXPECT_EQ(DRX_SweepPoints.Count[4], 0);
  EXPECT_EQ(sim->state().rampsStarted, 4);
}

TEST_F(DrxEngineE2e, StopDuringARampEndsWithAManualRequest) {
  ASSERT_TRUE(WriteFileAtomic(kDrxCalFileName, SimFileBytes()));
  velk_sim::DrxRampModel slow;
  slow.rampFrames = 2000;
  slow.timeoutFrames = -1;
  sim->setRamp(slow);
  sim->setSpeed(5);
  ConnectFromMenu();
  DRX_RunStart(DRX_RunTexts{"10uA", "3", "6.5V", "20mA", "0.000", "mA"});
  ASSERT_TRUE(RunUntil([] { return DRX_SweepState == 4 && DRX_PointIndex > 20; }));
  DRX_SweepStop();
  ASSERT_TRUE(RunUntil([] { return DRX_SweepState == 0; }));
  EXPECT_EQ(DRX_EndReasonText, "MANUAL REQUEST");
  EXPECT_EQ(DRX_SweepPoints.Count[1], 0);
  EXPECT_EQ(sim->state().rampsStarted, 1);
}

TEST_F(DrxEngineE2e, SilenceOrAVanishedInstrumentEndsTheLink) {
  ConnectFromMenu();
  ASSERT_TRUE(RunUntil([] { return FrameCount.load() > 5; }));
  sim->setSilent(true);
  const std::size_t packets = sim->packets().size();
  ASSERT_TRUE(RunUntil([] { return LinkRunning.load() == 0; }, 5000));
  for (std::size_t i = packets; i < sim->packets().size(); ++i) {
    EXPECT_FALSE(sim->packets()[i].write) << "a register write after the line fell silent";
  }
  Pass();
  EXPECT_EQ(plat::getText(1586), "Disconnected");

  sim->setSilent(false);
  ConnectFromMenu(); // one request connects again
  ASSERT_TRUE(RunUntil([] { return FrameCount.load() > 10; }));
  sim->hangUp();
  ASSERT_TRUE(RunUntil([] { return LinkRunning.load() == 0; }, 5000));
}

TEST_F(DrxEngineE2e, AFailedOpenTogglesAsTheMenuIsUsed) {
  DRX_ComPort = 96; // nothing behind COM96
  const auto warnings = [&] {
    int n = 0;
    for (const std::string& m : Messages()) {
      n += m.find("USB/COM service unable to start") != std::string::npos ? 1 : 0;
    }
    return n;
  };
  ASSERT_TRUE(plat::testing::triggerMenuItem(1569));
  Pass();
  EXPECT_EQ(warnings(), 1);
  EXPECT_NE(CommThreadHandle.load(), 0); // the thread waits, idle
  ASSERT_TRUE(plat::testing::triggerMenuItem(1569));
  Pass();
  EXPECT_EQ(warnings(), 1);
  EXPECT_EQ(CommThreadHandle.load(), 0); // that request only stopped it
  DRX_ComPort = kCom;
  ConnectFromMenu(); // and the one after connects
}

} // namespace
