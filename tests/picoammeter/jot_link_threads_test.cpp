// Races between the GUI thread and the picoammeter's communication thread
// (run under ThreadSanitizer in CI): a disconnect while the watchdog fires,
// and polls running while register blocks go out.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "picoammeter/jot_link_rig.h"

namespace {

class JotLinkThreads : public jot_test::LinkRig {};

TEST_F(JotLinkThreads, DisconnectRacingTheWatchdog) {
  for (int round = 0; round < 8; ++round) {
    SCOPED_TRACE(round);
    Connect();
    // The watchdog is due now; the user disconnects at the same moment.
    nowMs += 2001 + round;
    JOT_StopConnection();
    EXPECT_EQ(LinkRunning.load(), 0);
    EXPECT_FALSE(plat::isSerialPort(kSerialLinkPort));
    nowMs += 10;
  }
  // Whichever closed first, the port was closed cleanly every time; a
  // disconnect that found the link already down says so and sends nothing.
  for (const std::string& m : Messages()) {
    EXPECT_EQ(m, "Error #xxxx USB service not running - so unable to shutdown device properly");
  }
}

TEST_F(JotLinkThreads, PollsAndRegisterBlocksNeverInterleave) {
  sim->setAnswerPolls(true);
  Connect();
  std::atomic<bool> stop{false};
  // Time runs fast, so that the thread polls (and frames come back) all the
  // while the GUI writes blocks.
  std::thread clock([&] {
    while (!stop.load()) {
      nowMs += 50;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      LastRxTime = nowMs.load(); // keep the watchdog quiet
    }
  });
  for (int i = 0; i < 10; ++i) {
    JOT_Range = 1 + i % 8;
    JOT_WriteRegisters();
    JOT_TakeFrame();
    // A main-loop pass or two between blocks: the thread polls meanwhile.
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // On a loaded machine the thread may not have had its turn yet: the clock
  // keeps running until it has polled again.
  EXPECT_TRUE(sim->waitFor([&] { return sim->pollCount() > 1; })) << "the thread never polled again";
  stop = true;
  clock.join();
  ASSERT_TRUE(sim->waitFor([&] { return sim->blockCount() == 11; })) << "the ten blocks never all arrived";
  EXPECT_EQ(sim->badPackets(), 0);
  // Every block arrived whole: the last one carries the last range.
  EXPECT_EQ(sim->blocks().back()[3], JOT_RangeRl(2));
  EXPECT_EQ(sim->blocks().back()[4], JOT_RangePga(2));
  EXPECT_EQ(LinkRunning.load(), 1);
}

} // namespace
