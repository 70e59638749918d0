// The power analyser's communication thread against the simulated WEL310
// streaming in real time (run under ThreadSanitizer in CI): known readings
// end as their texts, faults on the line are recovered from, silence and
// unplugging raise the no-data flag, a connect never does, and a long run
// with the GUI thread changing settings, resetting and writing registers.
#include "power_analyser/wel_fixture.h"

#include <chrono>
#include <memory>
#include <thread>

#include "platform/thread.h"
#include "sim/bounded_wait.h"
#include "sim/ftdi_sim.h"
#include "sim/sim_actions.h"
#include "sim/wel_sim.h"

namespace {

namespace ftdisim = velk_sim::ftdisim;
using velk_sim::WaitUntil;

void Sleep(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

velk_sim::WelSimReadings KnownReadings() {
  velk_sim::WelSimReadings r;
  r.urms = 230.0;
  r.irms = 5.0;
  r.p1 = 1000.0;
  r.s1 = 1150.0;
  r.q1 = 567.89;
  r.pf = 0.87;
  r.frequency = 50.0;
  return r;
}

class WelThreads : public wel_test::AcquisitionTest {
protected:
  void SetUp() override {
    AcquisitionTest::SetUp();
    ftdisim::install();
    sim = std::make_unique<velk_sim::WelSim>();
    sim->setReadings(KnownReadings());
    CommThreadQuit = 0;
    const int tick = CommTick.load();
    CommThreadHandle = plat::startThread(WEL_CommThread, 0);
    ASSERT_NE(CommThreadHandle.load(), 0);
    ASSERT_TRUE(WaitUntil([tick] { return CommTick.load() != tick; })) << "the thread's first pass";
  }
  void TearDown() override {
    CommThreadQuit = 1;
    Link_WakeCommThread();
    EXPECT_TRUE(plat::joinThread(CommThreadHandle.load(), velk_sim::kWaitBoundMs)) << "the thread did not end";
    CommThreadHandle = 0;
    if (LinkRunning.load() == 1) {
      Link_CloseUsb();
    }
    sim.reset();
    ftdisim::reset();
    ftdisim::uninstall();
    AcquisitionTest::TearDown();
  }
  // Connects and applies the settings as the handler's first pass does, at
  // a 0.1 s update period with the newest value shown.
  void Connect() {
    WEL_StartConnection();
    ASSERT_EQ(LinkRunning.load(), 1);
    WEL_UpdatePeriod = 0.1f;
    WEL_ApplyCurrentRange();
    ASSERT_TRUE(WEL_WriteAcquisitionRegisters());
  }
  // Waits for n more update closes.
  static bool WaitUpdates(uint64_t n) {
    const uint64_t until = WEL_MeasurementTableSequence() + n;
    return WaitUntil([until] { return WEL_MeasurementTableSequence() >= until; });
  }
  // Returns once a whole pass of the thread begun after the call has ended
  // (each pass steps CommTick first).
  static bool WaitCommPass() {
    for (int steps = 0; steps < 2; ++steps) {
      const int seen = CommTick.load();
      if (!WaitUntil([seen] { return CommTick.load() != seen; })) {
        return false;
      }
    }
    return true;
  }
  // The rows that the known readings give.
  static bool ShowsKnownReadings(const WEL_TableCopy& t) {
    return t.Text[1][kWelTextValue] == "230.0" && t.Text[2][kWelTextValue] == "5.000" &&
           t.Text[3][kWelTextValue] == "1000" && t.Text[4][kWelTextValue] == "1150" &&
           t.Text[5][kWelTextValue] == "567.9" && t.Text[6][kWelTextValue] == "0.870" &&
           t.Text[8][kWelTextValue] == "50.00";
  }
  // Waits until the table of a new update shows the known readings again.
  static bool RecoversKnownReadings() {
    WEL_TableCopy t;
    return WaitUntil([&] {
      WEL_CopyMeasurementTable(t);
      return ShowsKnownReadings(t);
    });
  }

  std::unique_ptr<velk_sim::WelSim> sim;
};

TEST_F(WelThreads, KnownReadingsEndAsTheirTexts) {
  Connect();
  ASSERT_TRUE(WaitUpdates(3));
  WEL_TableCopy t;
  ASSERT_TRUE(WEL_CopyMeasurementTable(t));
  EXPECT_EQ(t.Text[1][kWelTextValue], "230.0");
  EXPECT_EQ(t.Text[2][kWelTextValue], "5.000");
  EXPECT_EQ(t.Text[3][kWelTextValue], "1000");
  EXPECT_EQ(t.Text[4][kWelTextValue], "1150");
  EXPECT_EQ(t.Text[5][kWelTextValue], "567.9");
  EXPECT_EQ(t.Text[6][kWelTextValue], "0.870");
  EXPECT_EQ(t.Text[8][kWelTextValue], "50.00");
  EXPECT_EQ(t.Text[9][kWelTextValue], "-") << "harmonics only at a 1 s period";
  EXPECT_GT(wel_test::g_triggers.load(), 0);
  EXPECT_GT(wel_test::g_refreshes.load(), 0);
  EXPECT_EQ(WEL_NoDataFlag.load(), 0);
  EXPECT_TRUE(Messages().empty());
}

TEST_F(WelThreads, LineFaultsAreRecoveredFrom) {
  Connect();
  ASSERT_TRUE(RecoversKnownReadings());
  struct Fault {
    const char* what;
    void (*inject)(velk_sim::WelSim&);
  } faults[] = {
      {"an extra byte", [](velk_sim::WelSim& s) { s.insertBytes({0x5a}); }},
      {"two bytes lost", [](velk_sim::WelSim& s) { s.dropBytes(2); }},
      {"a resynchronisation record in step", [](velk_sim::WelSim& s) { s.appendRecords({0x00, 0x12, 0x56, 0x34}); }},
      {"fillers and unknown tags",
       [](velk_sim::WelSim& s) { s.appendRecords({0, 0, 0, 0, 0, 0, 0, 0, 0x85, 1, 2, 3, 0xc0, 4, 5, 6}); }},
      {"a burst of queued updates", [](velk_sim::WelSim& s) { s.burst(20); }},
  };
  for (const Fault& f : faults) {
    const uint64_t before = WEL_MeasurementTableSequence();
    f.inject(*sim);
    ASSERT_TRUE(WaitUpdates(5)) << f.what;
    EXPECT_TRUE(RecoversKnownReadings()) << f.what;
    EXPECT_GT(WEL_MeasurementTableSequence(), before) << f.what;
  }
  EXPECT_EQ(LinkRunning.load(), 1);
}

TEST_F(WelThreads, SilenceAndUnpluggingRaiseTheFlagAndNothingStaleIsDecoded) {
  Connect();
  ASSERT_TRUE(WaitUpdates(2));
  sim->setSilent(true);
  EXPECT_TRUE(WaitUntil([] { return WEL_NoDataFlag.load() == 1; })) << "silence raised no flag";
  // The handler's reconnect: the instrument streams again.
  sim->setSilent(false);
  WEL_StopConnection();
  WEL_StartConnection();
  WEL_NoDataFlag = 0;
  ASSERT_TRUE(WaitUpdates(2));
  EXPECT_EQ(WEL_NoDataFlag.load(), 0);

  ftdisim::setUnplugged(true);
  EXPECT_TRUE(WaitUntil([] { return WEL_NoDataFlag.load() == 1; })) << "unplugging raised no flag";
  const uint64_t closes = WEL_MeasurementTableSequence();
  WEL_NoDataFlag = 0;
  EXPECT_TRUE(WaitUntil([] { return WEL_NoDataFlag.load() == 1; })) << "the silence goes on counting";
  // The stream has sent (and lost) every frame due so far, and the thread
  // has made a whole pass since: nothing stale was there to decode.
  ASSERT_TRUE(ftdisim::streamCaughtUp()) << "the stream never caught up with its clock";
  ASSERT_TRUE(WaitCommPass()) << "the thread made no pass";
  EXPECT_EQ(WEL_MeasurementTableSequence(), closes) << "no update decoded from an unplugged device";
}

TEST_F(WelThreads, AConnectAfterALongIdleIsNotTakenForSilence) {
  // The thread has counted ten minutes of silence with the link closed.
  static std::atomic<int64_t> offset{0};
  plat::setMsClockForTest([] { return velk_sim::SteadyMs() + offset.load(); });
  offset = 600000;
  Link_WakeCommThread();
  ASSERT_TRUE(WaitCommPass()) << "the thread never counted the silence";
  std::atomic<bool> stop{false};
  std::atomic<int> raised{0};
  std::thread watcher([&] {
    while (!stop.load()) {
      raised.fetch_or(WEL_NoDataFlag.load());
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  });
  Connect();
  const bool updates = WaitUpdates(3);
  stop = true;
  watcher.join();
  ASSERT_TRUE(updates) << "no updates came after the connect";
  EXPECT_EQ(raised.load(), 0) << "the connect raised the no-data flag";
}

// Ten seconds (the scenario's length), and on until the updates made
// meanwhile are more than 20 (bounded).
TEST_F(WelThreads, TenSecondsOfSettingsResetsAndRegisterWritesWhileStreaming) {
  Connect();
  ASSERT_TRUE(WaitUpdates(2));
  const uint64_t start = WEL_MeasurementTableSequence();
  WEL_TableCopy copy;
  const int64_t until = velk_sim::SteadyMs() + 10000;
  const int64_t bound = until + velk_sim::kWaitBoundMs;
  auto goOn = [&] {
    const int64_t now = velk_sim::SteadyMs();
    return now < until || (WEL_MeasurementTableSequence() <= start + 20 && now < bound);
  };
  for (int i = 0; goOn(); ++i) {
    WEL_Scope1CurrentRange = i % 2 == 0 ? "4Arms" : "20Arms";
    WEL_UpdatePeriod = i % 3 == 0 ? 1.0f : 0.1f;
    WEL_ApplyCurrentRange();
    WEL_WriteAcquisitionRegisters();
    WEL_ResetRequests[7 + 10 * (i % 2)] = 1;
    WEL_ResetRequests[23 + i % 4] = 1;
    WEL_Frozen = i % 5 == 0 ? 1 : 0;
    for (auto& row : WEL_AveragerParams) {
      row[1] = i % 7;
      row[3] = 10;
    }
    WEL_CopyMeasurementTable(copy);
    (void)WEL_RawUrms.load();
    Sleep(20);
  }
  EXPECT_GT(WEL_MeasurementTableSequence(), start + 20);
  EXPECT_EQ(sim->badPackets(), 0);
  EXPECT_EQ(LinkRunning.load(), 1);
}

} // namespace
