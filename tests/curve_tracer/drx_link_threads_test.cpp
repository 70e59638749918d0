// The curve tracer's two threads: the receive ring's hand-over under load,
// and the real communication thread against the simulated curve tracer on a
// pseudo-terminal (connect, watchdog, a vanished port, a failed open, an
// overrun, damage on the line), with the clock fixed by the test.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include "curve_tracer/drx_fixture.h"
#include "support/comm_pass.h"

namespace {

using drx_test::EngineTest;
using drx_test::LogLinesWith;

// Every field of record n follows from n, so a record put together from two
// frames shows.
DRX_Record Pattern(int64_t n) {
  return drx_test::Rec(n & 0xFFFF, (n * 7) & 0xFFFF, n, -n, n * 3, n ^ 0x5A5A5A);
}

TEST_F(EngineTest, RingHandsOverWholeRecordsInOrder) {
  constexpr int64_t kRecords = 100000;
  std::atomic<int64_t> refused{0};
  std::thread producer([&] {
    for (int64_t n = 1; n <= kRecords; ++n) {
      if (!DRX_PublishRecord(Pattern(n))) {
        refused.fetch_add(1);
      }
      if (n % 4096 == 0) {
        std::this_thread::yield();
      }
    }
  });
  int64_t taken = 0, last = 0;
  bool torn = false, disorder = false;
  const auto take = [&] {
    while (DRX_TakeRecord() == 1) {
      const int64_t n = DRX_CurrentRecord.Ic;
      torn = torn || !(DRX_CurrentRecord == Pattern(n));
      disorder = disorder || n <= last;
      last = n;
      ++taken;
    }
  };
  const int64_t bound = velk_sim::SteadyMs() + velk_sim::kWaitBoundMs;
  while (taken + refused.load() < kRecords) {
    if (velk_sim::SteadyMs() > bound) {
      ADD_FAILURE() << "the records stopped coming after " << taken + refused.load();
      break;
    }
    take();
    std::this_thread::yield();
  }
  producer.join();
  take();
  EXPECT_FALSE(torn);
  EXPECT_FALSE(disorder);
  EXPECT_EQ(taken + refused.load(), kRecords);
  EXPECT_EQ(static_cast<int64_t>(DRX_RxRing.Overflows.load()), refused.load());
  EXPECT_EQ(FrameValid.load(), 0);
}

TEST_F(EngineTest, AFullRingDropsNewFramesAndKeepsTheOldest) {
  std::thread producer([] { // a producer of its own, as each connection's thread is
    for (int64_t n = 1; n <= static_cast<int64_t>(kDrxRingSize) + 5; ++n) {
      EXPECT_EQ(DRX_PublishRecord(Pattern(n)), n <= static_cast<int64_t>(kDrxRingSize)) << n;
    }
  });
  producer.join();
  EXPECT_EQ(DRX_RxRing.Overflows.load(), 5u);
  ASSERT_EQ(DRX_TakeRecord(), 1);
  EXPECT_EQ(DRX_CurrentRecord, Pattern(1)); // the oldest stay, nothing torn
  EXPECT_EQ(LogLinesWith("receive ring full"), 1);
}

// A ring kept full under load: each record the handler takes frees a slot
// that the next frame fills, and the frame after it is refused, 100 times a
// second for 12 s.  The first refusal is logged, then the frames dropped
// since, at most once every 5 s.  Once the handler has caught up, the last
// count is logged too (every dropped frame is counted), and after 5 s
// without a drop a new overrun is logged as one.
TEST_F(EngineTest, ARingFullUnderLoadIsLoggedOnceThenCountedEveryFiveSeconds) {
  std::thread producer([this] { // a producer of its own, as each connection's thread is
    int64_t n = 0;
    while (DRX_PublishRecord(Pattern(++n))) {
    }
    for (int i = 1; i <= 1200; ++i) {
      nowMs += 10;
      ASSERT_EQ(DRX_TakeRecord(), 1);
      ASSERT_TRUE(DRX_PublishRecord(Pattern(++n)));
      ASSERT_FALSE(DRX_PublishRecord(Pattern(++n)));
    }
    // The handler catches up; frames flow for 12 s more.
    while (DRX_TakeRecord() == 1) {
    }
    for (int i = 1; i <= 1200; ++i) {
      nowMs += 10;
      ASSERT_TRUE(DRX_PublishRecord(Pattern(++n)));
      ASSERT_EQ(DRX_TakeRecord(), 1);
    }
    // A new overrun.
    while (DRX_PublishRecord(Pattern(++n))) {
    }
  });
  producer.join();
  EXPECT_EQ(DRX_RxRing.Overflows.load(), 1202u);
  std::vector<std::string> lines;
  ReadTextLines("log.txt", lines);
  std::vector<std::string> ring;
  for (const std::string& l : lines) {
    const std::size_t at = l.find("receive ring full");
    if (at != std::string::npos) {
      ring.push_back(l.substr(at));
    }
  }
  EXPECT_EQ(ring, (std::vector<std::string>{
                      "receive ring full, frames dropped until the handler catches up",
                      "receive ring full: 499 more frames dropped in the last 5 s",
                      "receive ring full: 500 more frames dropped in the last 5 s",
                      "receive ring full: 201 more frames dropped in the last 5 s",
                      "receive ring full, frames dropped until the handler catches up",
                  }));
}

class DrxLinkThreads : public drx_test::SimulatorTest {
protected:
  static constexpr int kCom = 63;
  DrxLinkThreads() : SimulatorTest(kCom) {}
  void TearDown() override {
    if (CommThreadHandle.load() != 0 || LinkRunning.load() == 1) {
      DRX_StopConnection();
    }
    EXPECT_EQ(CommThreadHandle.load(), 0);
    SimulatorTest::TearDown();
  }
  void Connect() {
    const int before = sim->blockCount();
    DRX_StartConnection();
    ASSERT_EQ(LinkRunning.load(), 1);
    ASSERT_TRUE(sim->waitFor([&] { return sim->blockCount() == before + 1; }));
  }
  bool WaitLinkDown() { return sim->waitFor([] { return LinkRunning.load() == 0; }); }
  bool WaitThreadEnded() {
    return sim->waitFor([] { return !plat::threadRunning(CommThreadHandle.load()); });
  }
  // Waits until `count` frames have been handed over since the test began
  // (the ring counts from the start of the process).
  bool WaitRecords(int64_t count) {
    return sim->waitFor([&] { return Handed() >= count; });
  }
  int64_t Handed() const { return static_cast<int64_t>(DRX_RxRing.Written.load() - ringBase); }
  bool WaitCommPass() { return velk_test::WaitCommPass(); }
  // Returns once the program has read everything the simulator sent and
  // handed over every frame in it.
  bool WaitAllTaken() { return sim->waitFor([this] { return sim->unreadBytes() == 0; }) && WaitCommPass(); }

  uint64_t ringBase = DRX_RxRing.Written.load();
};

TEST_F(DrxLinkThreads, ConnectSendsTheBlockAndFramesReachTheRing) {
  Connect();
  EXPECT_EQ(DRX_StatusText, " OK");
  EXPECT_EQ(sim->state().afterConnects, 1);
  EXPECT_TRUE(plat::threadRunning(CommThreadHandle.load()));
  ASSERT_TRUE(sim->waitFor([&] { return sim->pollCount() >= 1; }));

  // Frames arrive in reads of any size; damage on the line costs the
  // damaged frame only, a stray byte none.
  sim->step(10);
  ASSERT_TRUE(WaitRecords(10));
  sim->corruptNextFrames(1);
  sim->step(5);
  ASSERT_TRUE(WaitRecords(14));
  sim->insertStrayByte();
  sim->step(5);
  ASSERT_TRUE(WaitRecords(19));
  ASSERT_TRUE(WaitAllTaken());
  EXPECT_EQ(Handed(), 19);
  EXPECT_EQ(RxErrorCount.load(), 2);
  int taken = 0;
  while (DRX_TakeRecord() == 1) {
    ++taken;
  }
  EXPECT_EQ(taken, 19);
  EXPECT_EQ(DRX_DecodeStatus(DRX_CurrentRecord.Status).HvState, 1); // high voltage on, not running

  // A register write on the GUI thread while the thread waits on the port.
  const int before = sim->blockCount();
  DRX_WriteRegisters();
  ASSERT_TRUE(sim->waitFor([&] { return sim->blockCount() == before + 1; }));
  EXPECT_EQ(sim->badPackets(), 0);
}

TEST_F(DrxLinkThreads, SilenceEndsTheLinkWithoutARegisterWrite) {
  Connect();
  const std::size_t packets = sim->packets().size();
  nowMs += 2000;
  ASSERT_TRUE(WaitCommPass()); // the watchdog has looked at the clock
  EXPECT_EQ(LinkRunning.load(), 1); // not more than 2000 ms yet
  nowMs += 1;
  ASSERT_TRUE(WaitLinkDown());
  ASSERT_TRUE(WaitThreadEnded());
  EXPECT_FALSE(plat::isSerialPort(kSerialLinkPort));
  SettledBlocks(); // all the thread wrote has reached the simulator
  for (std::size_t i = packets; i < sim->packets().size(); ++i) {
    EXPECT_FALSE(sim->packets()[i].write); // polls only
  }
  // One request connects again.
  Connect();
}

TEST_F(DrxLinkThreads, AVanishedPortEndsTheLink) {
  Connect();
  sim->hangUp();
  ASSERT_TRUE(WaitLinkDown());
  ASSERT_TRUE(WaitThreadEnded());
  EXPECT_EQ(LogLinesWith("serial port gone"), 1);
  // The next request connects at once (to a new instrument on the port).
  sim.reset();
  sim = std::make_unique<velk_sim::DrxSim>(kCom);
  sim->setPaced(false);
  Connect();
}

TEST_F(DrxLinkThreads, AFailedOpenLeavesTheThreadForTheNextRequestToStop) {
  DRX_ComPort = 97; // nothing behind COM97
  DRX_StartConnection();
  EXPECT_EQ(LinkRunning.load(), 0);
  EXPECT_TRUE(plat::threadRunning(CommThreadHandle.load()));
  ASSERT_EQ(Messages().size(), 1u);
  EXPECT_NE(Messages()[0].find("USB/COM service unable to start"), std::string::npos);
  DRX_StartConnection(); // only stops the idle thread
  EXPECT_EQ(CommThreadHandle.load(), 0);
  EXPECT_EQ(Messages().size(), 1u);
  DRX_ComPort = kCom;
  Connect(); // the one after that connects
}

TEST_F(DrxLinkThreads, DisconnectRacingTheWatchdog) {
  for (int i = 0; i < 10; ++i) {
    SCOPED_TRACE(i);
    Connect();
    nowMs += 2001;
    DRX_WakeCommThread(); // the watchdog runs now, on the thread...
    DRX_StopConnection(); // ...while the GUI disconnects
    EXPECT_EQ(LinkRunning.load(), 0);
    EXPECT_EQ(CommThreadHandle.load(), 0);
    EXPECT_FALSE(plat::isSerialPort(kSerialLinkPort));
  }
}

TEST_F(DrxLinkThreads, AnOverrunDropsFramesAndSaysSoOnce) {
  Connect();
  sim->burst(static_cast<int>(kDrxRingSize) + 200);
  ASSERT_TRUE(sim->waitFor([] { return DRX_RxRing.Overflows.load() >= 200; }));
  EXPECT_EQ(DRX_RxRing.Overflows.load(), 200u);
  EXPECT_EQ(LogLinesWith("receive ring full"), 1);
  EXPECT_EQ(LinkRunning.load(), 1); // the line is alive all the same
}

} // namespace
