// The link under several threads: the counted pause, the status poll from a
// communication thread and from two pollers at once, and a link closed by the
// communication thread while the GUI thread uses the EEPROM.
#include "link_fixture.h"

#include "app/messages/messages.h"
#include "platform/thread.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <thread>

#include "sim/bounded_wait.h"
#include "sim/sim_actions.h"
#include "support/files.h"

namespace {

using link_test::LinkTest;
using velk_sim::kWaitBoundMs;
using velk_sim::WaitUntil;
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
  const int64_t target = g_passes.load() + n;
  EXPECT_TRUE(WaitUntil([target] { return g_passes.load() >= target; }))
      << "the communication thread never made " << n << " more passes";
}

// Returns once a thread like the communication thread, held by nobody, has
// made n passes: the communication thread, were it running, would have made
// some meanwhile too.
void passesOfAFreeThread(int n) {
  std::atomic<int> passes{0};
  std::atomic<bool> stop{false};
  std::thread free([&] {
    while (!stop.load()) {
      passes.fetch_add(1);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  EXPECT_TRUE(WaitUntil([&] { return passes.load() >= n; })) << "a free thread never made " << n << " passes";
  stop = true;
  free.join();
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
      EXPECT_TRUE(plat::joinThread(CommThreadHandle.load(), kWaitBoundMs)) << "the communication thread did not end";
    }
    LinkTest::TearDown();
  }
};

TEST_F(CommThreadTest, SuspensionsNest) {
  start(CountOnly);
  int h = CommThreadHandle.load();
  ASSERT_TRUE(plat::suspendThread(h, kWaitBoundMs));
  ASSERT_TRUE(plat::suspendThread(h, kWaitBoundMs));
  int64_t held = g_passes.load();
  plat::resumeThread(h);
  passesOfAFreeThread(3);
  EXPECT_EQ(g_passes.load(), held) << "ran after the inner resume";
  plat::resumeThread(h);
  waitPasses(3);
  EXPECT_FALSE(plat::suspendThread(0)) << "no such thread";
  plat::resumeThread(h); // one resume too many changes nothing
  ASSERT_TRUE(plat::suspendThread(h, kWaitBoundMs));
  held = g_passes.load();
  passesOfAFreeThread(3);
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
  ASSERT_TRUE(WaitUntil([&] { return polls() >= 1; })) << "the first poll never came";
  now_ += 249;
  waitPasses(20);
  EXPECT_EQ(polls(), 1u);
  now_ += 1;
  ASSERT_TRUE(WaitUntil([&] { return polls() >= 2; })) << "the poll 250 ms later never came";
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
  ASSERT_TRUE(plat::joinThread(a, kWaitBoundMs));
  ASSERT_TRUE(plat::joinThread(b, kWaitBoundMs));
  CommThreadQuit = 0;
  a = plat::startThread(hammerPolls, 0);
  b = plat::startThread(hammerPolls, 0);
  CommThreadHandle = a;
  for (int i = 0; i < 20; ++i) {
    Link_WriteRegisters(0, -32, kTransportD2xx);
  }
  CommThreadQuit = 1;
  ASSERT_TRUE(plat::joinThread(a, kWaitBoundMs));
  ASSERT_TRUE(plat::joinThread(b, kWaitBoundMs));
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
  ASSERT_TRUE(plat::joinThread(CommThreadHandle.load(), kWaitBoundMs));
  if (std::filesystem::exists("cal.txt")) {
    std::ifstream in("cal.txt", std::ios::binary);
    std::string saved((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(saved, std::string(1792, 'A')) << "a save was cut short";
  }
  for (const auto& w : sim::writes()) {
    ASSERT_EQ(w.size(), 16u);
  }
}

// ---------------------------------------------------------------- boxes and a close mid-transfer

// A message box as the program shows it, answered by the dialog hook: a box
// asked for by a worker thread is shown once the GUI thread is in a loop
// (its main loop, or a box's own loop); while any box is up, the asking
// thread must hold neither the transport mutex nor the communication thread
// paused.  Every wait is bounded: a broken rule is counted, never hung.
std::atomic<bool> g_guiAway{false}; // the GUI thread is inside a transfer, in no loop
std::atomic<int> g_workerBoxes{0};  // boxes of the communication thread answered
std::atomic<int> g_ruleBroken{0};
std::atomic<bool> g_closeNow{false};
std::atomic<bool> g_closing{false};
std::thread::id g_guiThread;

bool anotherThreadCanTakeTheTransport() {
  auto taken = std::make_shared<std::atomic<bool>>(false);
  std::thread([taken] {
    std::lock_guard<std::recursive_mutex> lk(LinkTransportMutex());
    taken->store(true);
  }).detach();
  return WaitUntil([&] { return taken->load(); });
}

plat::DialogAnswer boxUp(const plat::DialogRequest& r) {
  auto broken = [&](const char* rule) {
    g_ruleBroken++;
    ADD_FAILURE() << rule << ": " << r.title << " " << r.text;
  };
  if (!anotherThreadCanTakeTheTransport()) broken("box shown holding the transport");
  if (std::this_thread::get_id() == g_guiThread) {
    // The box's own loop goes on serving the workers' boxes while it is up.
    const bool away = g_guiAway.exchange(false);
    const int64_t passes = g_passes.load();
    if (!WaitUntil([passes] { return g_passes.load() > passes + 2; })) broken("box shown with the thread paused");
    g_guiAway = away;
  } else {
    if (!WaitUntil([] { return !g_guiAway.load(); })) broken("the GUI thread never came back");
    g_workerBoxes++;
  }
  return plat::DialogAnswer{};
}

// The communication thread of a family with a receive watchdog: asked to
// close, it closes the link and reports the loss in a box of its own.
void watchdogThread(int64_t) {
  while (CommThreadQuit.load() == 0) {
    plat::threadSafePoint();
    g_passes.fetch_add(1);
    if (g_closeNow.exchange(false)) {
      g_closing = true;
      Link_CloseUsb();
      ShowMessage("Warning #00xx Instrument silent, link closed.");
    }
    Link_FtWaitInput(plat::msNow() + 20);
  }
}

TEST_F(CommThreadTest, ClosedByTheCommunicationThreadDuringAnEepromTransfer) {
  g_guiThread = std::this_thread::get_id();
  g_ruleBroken = 0;
  g_guiAway = false;
  g_workerBoxes = 0;
  plat::setDialogHook(boxUp);
  sim::setUserArea(std::string(1792, 'A'));
  sim::setEepromWordTimeUs(100); // a transfer takes ~0.1 s, as on the bench
  g_passes = 0;
  CommThreadHandle = plat::startThread(watchdogThread);
  ASSERT_NE(CommThreadHandle.load(), 0);
  const std::string stored(1792, 'B');

  for (int i = 0; i < 4; ++i) {
    if (LinkRunning.load() == 0) {
      ASSERT_TRUE(Link_OpenUsb(250000));
    }
    velk_test::writeFile("cal.txt", "old");
    const int closeAt = 200 + 150 * i;
    g_closing = false;
    sim::setEepromHook([closeAt](int offset, bool) {
      if (offset == closeAt) {
        g_closeNow = true;
        Link_WakeCommThread();
        EXPECT_TRUE(WaitUntil([] { return g_closing.load(); })) << "the close at word " << closeAt << " never began";
      }
    });
    const bool save = i % 2 == 0;
    g_guiAway = true;
    bool ok = save ? link_test::fileInForce(Link_SaveEepromFile("cal.txt"))
                   : link_test::storeText("store.txt", stored) == EepromSave::Stored;
    g_guiAway = false; // back in the main loop
    // The close's box is answered before the next transfer begins.
    ASSERT_TRUE(WaitUntil([i] { return g_workerBoxes.load() == i + 1; }))
        << "the box of the close at word " << closeAt << " was never answered";
    // A copy-out cut short leaves the local file in force; a store reports failure.
    EXPECT_EQ(ok, save) << "closed at word " << closeAt;
    EXPECT_EQ(LinkRunning.load(), 0);
    if (save) {
      EXPECT_EQ(velk_test::readFile("cal.txt"), "old") << "the file stays as it was";
    } else {
      EXPECT_EQ(sim::eepromWord(1023), 0x4141) << "the words after the close stay as they were";
    }
  }
  sim::setEepromHook(nullptr);
  EXPECT_EQ(g_ruleBroken.load(), 0);
  EXPECT_TRUE(WaitUntil([] { return g_passes.load() > 0; })) << "the communication thread never made a pass";
}

} // namespace
