// The link under several threads: the counted pause, the status poll from a
// communication thread and from two pollers at once, and a link closed by the
// communication thread while the GUI thread uses the EEPROM.
#include "link_fixture.h"

#include "platform/thread.h"

#include <filesystem>
#include <fstream>
#include <iterator>

namespace {

using link_test::LinkTest;
namespace sim = velk_sim::ftdisim;

std::atomic<int64_t> g_passes{0};
std::atomic<int> g_mode{0}; // what the communication thread does each pass

enum Mode { CountOnly, Poll, ReadAndWatchdog };

void commThread(int64_t) {
  while (CommThreadQuit.load() == 0) {
    int64_t pass = g_passes.fetch_add(1);
    Link_AdvanceCommTick();
    if (g_mode == Poll) {
      Link_PollStatus(250, kTransportD2xx);
    } else if (g_mode == ReadAndWatchdog) {
      uint32_t rx = 0, tx = 0, ev = 0, got = 0;
      uint8_t buf[64];
      Link_FtGetStatus(&rx, &tx, &ev);
      Link_FtRead(buf, rx < sizeof buf ? rx : sizeof buf, &got);
      if (pass % 7 == 0 && LinkRunning.load() == 1) {
        Link_CloseUsb(); // as a receive watchdog does
      }
    }
    plat::threadSleep(1);
  }
}

void waitPasses(int64_t n) {
  int64_t target = g_passes.load() + n;
  while (g_passes.load() < target) {
    plat::threadSleep(1);
  }
}

class CommThreadTest : public LinkTest {
protected:
  void start(Mode mode) {
    g_mode = mode;
    g_passes = 0;
    CommThreadQuit = 0;
    CommThreadHandle = plat::startThread(commThread);
    ASSERT_NE(CommThreadHandle.load(), 0);
    waitPasses(2);
  }
  void TearDown() override {
    CommThreadQuit = 1;
    if (CommThreadHandle.load() != 0) {
      EXPECT_TRUE(plat::joinThread(CommThreadHandle.load(), 10000));
    }
    LinkTest::TearDown();
  }
};

TEST_F(CommThreadTest, SuspensionsNest) {
  start(CountOnly);
  int h = CommThreadHandle.load();
  ASSERT_TRUE(plat::suspendThread(h));
  ASSERT_TRUE(plat::suspendThread(h));
  int64_t held = g_passes.load();
  plat::resumeThread(h);
  plat::threadSleep(30);
  EXPECT_EQ(g_passes.load(), held) << "ran after the inner resume";
  plat::resumeThread(h);
  waitPasses(3);
  EXPECT_FALSE(plat::suspendThread(0)) << "no such thread";
  plat::resumeThread(h); // one resume too many changes nothing
  ASSERT_TRUE(plat::suspendThread(h));
  held = g_passes.load();
  plat::threadSleep(30);
  EXPECT_EQ(g_passes.load(), held);
  plat::resumeThread(h);
  waitPasses(3);
}

void selfSuspendingThread(int64_t) {
  int self = CommThreadHandle.load();
  while (CommThreadQuit.load() == 0) {
    plat::suspendThread(self); // counted only: a thread cannot wait on itself
    plat::threadSleep(1);
    plat::resumeThread(self);
    g_passes.fetch_add(1);
  }
}

TEST_F(CommThreadTest, AThreadSuspendingItselfDoesNotStop) {
  g_passes = 0;
  CommThreadHandle = plat::startThread(selfSuspendingThread);
  waitPasses(5);
}

TEST_F(CommThreadTest, PollsEvery250MsByTheClockAndNotWhileClosed) {
  openUsb();
  LastPollTime = now_.load() - 250;
  start(Poll);
  auto polls = [] { return sim::writes().size(); };
  while (polls() < 1) {
    plat::threadSleep(1);
  }
  now_ += 249;
  waitPasses(20);
  EXPECT_EQ(polls(), 1u);
  now_ += 1;
  while (polls() < 2) {
    plat::threadSleep(1);
  }
  for (const auto& w : sim::writes()) {
    EXPECT_EQ(w, (std::vector<uint8_t>{0, 0, 0, 0, 0, 0, 0x55, 0x55}));
  }
  Link_CloseUsb();
  std::size_t before = polls();
  now_ += 1000;
  waitPasses(20);
  EXPECT_EQ(polls(), before) << "closed: no poll";
}

void hammerPolls(int64_t interval) {
  while (CommThreadQuit.load() == 0) {
    Link_PollStatus(interval, kTransportD2xx);
    plat::threadSafePoint();
  }
}

TEST_F(CommThreadTest, TwoPollersNeverTearAPacketNorDoubleAPoll) {
  openUsb();
  // A fixed clock: of all the pollers only one may send.
  LastPollTime = now_.load() - 250;
  int a = plat::startThread(hammerPolls, 250);
  int b = plat::startThread(hammerPolls, 250);
  for (int i = 0; i < 2000; ++i) {
    Link_PollStatus(250, kTransportD2xx);
  }
  EXPECT_EQ(sim::writes().size(), 1u);

  // Now with no interval, while the GUI thread also writes register runs.
  CommThreadQuit = 1;
  ASSERT_TRUE(plat::joinThread(a, 10000));
  ASSERT_TRUE(plat::joinThread(b, 10000));
  CommThreadQuit = 0;
  a = plat::startThread(hammerPolls, 0);
  b = plat::startThread(hammerPolls, 0);
  CommThreadHandle = a;
  for (int i = 0; i < 20; ++i) {
    Link_WriteRegisters(0, -32, kTransportD2xx);
  }
  CommThreadQuit = 1;
  ASSERT_TRUE(plat::joinThread(a, 10000));
  ASSERT_TRUE(plat::joinThread(b, 10000));
  CommThreadHandle = 0;
  int runs = 0;
  for (const auto& w : sim::writes()) {
    ASSERT_TRUE(w.size() == 8 || w.size() == 256) << w.size();
    runs += w.size() == 256;
    for (std::size_t k = 0; k < w.size(); k += 8) {
      ASSERT_TRUE(link_test::checksumOk(&w[k]));
    }
  }
  EXPECT_EQ(runs, 20);
  EXPECT_GT(sim::writes().size(), 21u);
}

TEST_F(CommThreadTest, WatchdogCloseWhileTheGuiUsesTheEeprom) {
  for (int w = 128; w < 1024; ++w) {
    sim::setEepromWord(w, 0x4141);
  }
  sim::setDescriptor("Vantorix", "ORM310");
  openUsb();
  start(ReadAndWatchdog);
  for (int i = 0; i < 100; ++i) {
    if (LinkRunning.load() == 0) {
      Link_OpenUsb(250000);
    }
    sim::feed(std::vector<uint8_t>(40, 0x11));
    Link_ReadEeprom();
    Link_SaveEepromFile("cal.txt");
    RegisterImage[1] = i;
    Link_WriteRegisters(0, -2, kTransportD2xx);
  }
  CommThreadQuit = 1;
  ASSERT_TRUE(plat::joinThread(CommThreadHandle.load(), 10000));
  if (std::filesystem::exists("cal.txt")) {
    std::ifstream in("cal.txt", std::ios::binary);
    std::string saved((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(saved, std::string(1792, 'A')) << "a save was cut short";
  }
  for (const auto& w : sim::writes()) {
    ASSERT_EQ(w.size(), 16u);
  }
}

} // namespace
