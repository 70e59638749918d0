// The FTDI input wait of a communication thread: what ends it (bytes, a
// close, a wake, a pause, an open) and what it reports, on the simulated
// device.  Every wait is given a deadline a minute away, so a wait that is
// not ended by its event shows up as a wrong result, not as a slow test.
#include "link_fixture.h"

#include "platform/thread.h"
#include "sim/bounded_wait.h"
#include "sim/sim_actions.h"

namespace {

using link_test::LinkTest;
namespace sim = velk_sim::ftdisim;

constexpr int64_t kLongMs = 60000;

std::atomic<int64_t> g_result{-99};
std::atomic<int64_t> g_deadline{0};

void waitOnce(int64_t) { g_result = Link_FtWaitInput(g_deadline.load()); }

class FtdiWaitTest : public LinkTest {
protected:
  // Starts a communication thread that waits once, until `deadline`.
  void startWaiter(int64_t deadline) {
    g_result = -99;
    g_deadline = deadline;
    CommThreadHandle = plat::startThread(waitOnce);
    ASSERT_NE(CommThreadHandle.load(), 0);
  }
  void waitUntilInside() {
    ASSERT_TRUE(velk_sim::WaitUntil(
        [] { return sim::waitersInInput() != 0 || !plat::threadRunning(CommThreadHandle.load()); }))
        << "the thread never came to its wait";
    ASSERT_EQ(sim::waitersInInput(), 1) << "the wait ended early with " << g_result.load();
  }
  int64_t finish() {
    EXPECT_TRUE(plat::joinThread(CommThreadHandle.load(), velk_sim::kWaitBoundMs)) << "the wait did not end";
    CommThreadHandle = 0;
    return g_result.load();
  }
  void TearDown() override {
    if (CommThreadHandle.load() != 0) {
      Link_WakeCommThread();
      EXPECT_TRUE(plat::joinThread(CommThreadHandle.load(), velk_sim::kWaitBoundMs)) << "the wait did not end";
    }
    LinkTest::TearDown();
  }
};

TEST_F(FtdiWaitTest, EndsOnBytesCloseWakeAndPause) {
  struct Case {
    const char* what;
    void (*act)();
    int64_t result;
  } cases[] = {
      {"bytes arrive", [] { sim::feed(std::vector<uint8_t>{1, 2, 3}); }, 3},
      {"the link is closed", [] { Link_CloseUsb(); }, -1},
      {"the thread is woken", [] { Link_WakeCommThread(); }, 0},
      {"the thread is paused",
       [] {
         int h = CommThreadHandle.load();
         EXPECT_TRUE(plat::suspendThread(h, velk_sim::kWaitBoundMs)) << "parked inside the wait";
         plat::resumeThread(h);
       },
       0},
  };
  for (const Case& c : cases) {
    if (LinkRunning.load() == 0) {
      openUsb();
    }
    startWaiter(now_.load() + kLongMs);
    waitUntilInside();
    c.act();
    EXPECT_EQ(finish(), c.result) << c.what;
    uint8_t buf[16];
    uint32_t got = 0;
    Link_FtRead(buf, sizeof buf, &got); // nothing left for the next case
  }
}

TEST_F(FtdiWaitTest, BytesAlreadyQueuedAndAWakeAskedEarlyEndItAtOnce) {
  openUsb();
  sim::feed(std::vector<uint8_t>(7, 0xAA));
  startWaiter(now_.load() + kLongMs);
  EXPECT_EQ(finish(), 7);

  // A wake asked for before the thread waits is kept for its next wait.
  uint8_t buf[16];
  uint32_t got = 0;
  Link_FtRead(buf, sizeof buf, &got);
  startWaiter(now_.load() + kLongMs);
  Link_WakeCommThread();
  EXPECT_EQ(finish(), 0);
}

TEST_F(FtdiWaitTest, WithTheLinkClosedTheThreadParksUntilAnOpenWakesIt) {
  startWaiter(now_.load() + kLongMs);
  plat::threadSleep(5);
  EXPECT_TRUE(Link_OpenUsb(250000));
  // -1: it waited with no device; 0: it had not started waiting before the
  // open, and the open's wake ended its wait on the device.
  int64_t result = finish();
  EXPECT_TRUE(result == -1 || result == 0) << result;
}

TEST_F(FtdiWaitTest, DeadlinesAndAFailedDevice) {
  // The deadline is on the program's clock (set by the test): reached now.
  openUsb();
  startWaiter(now_.load());
  EXPECT_EQ(finish(), 0);

  // Unplugged: the wait sleeps out its time and reports the failure.
  sim::setUnplugged(true);
  startWaiter(now_.load() + 20);
  EXPECT_EQ(finish(), -1);
  // A close still ends it at once.
  startWaiter(now_.load() + kLongMs);
  waitUntilInside();
  Link_CloseUsb();
  EXPECT_EQ(finish(), -1);
}

} // namespace
