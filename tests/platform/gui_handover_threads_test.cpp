// Work that other threads hand to the GUI thread: it runs there, in the
// order each thread handed it over, in whichever loop the GUI thread sits,
// and what the worker wrote before handing over is seen whole.  Runs under
// ThreadSanitizer in CI, which must see the hand-over as one.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "platform/gui_testing.h"
#include "platform/platform.h"
#include "platform/test_wait.h"

namespace {

class GuiHandOver : public ::testing::Test {
protected:
  void SetUp() override {
    plat::initGui();
    plat::testing::closeAllWindows();
    ASSERT_EQ(plat::openWindow(1, 0, 0, 100, 100, "Main", plat::WinNormal), 1);
    plat::testing::takeEvents();
  }
  void TearDown() override { plat::testing::closeAllWindows(); }
};

TEST_F(GuiHandOver, TwoWorkersInOrderWithTheirDataWhileTheMainLoopWaits) {
  constexpr int kItems = 300;
  // Plain (not atomic) data: each worker writes a text, then hands over a
  // call that reads it on the GUI thread.
  struct Worker {
    std::vector<std::string> texts = std::vector<std::string>(kItems);
    std::vector<int> seen;        // GUI thread only
    bool allOnGuiThread = true;   // GUI thread only
  } workers[2];
  int finished = 0; // GUI thread only
  auto work = [&](Worker& w) {
    for (int i = 0; i < kItems; ++i) {
      w.texts[i] = "item " + std::to_string(i);
      plat::runOnGuiThread(
          [&w, i] {
            w.allOnGuiThread = w.allOnGuiThread && plat::onGuiThread();
            w.seen.push_back(w.texts[i] == "item " + std::to_string(i) ? i : -1);
          },
          false);
    }
    // The last call queues an event, which ends the main loop's wait.
    plat::runOnGuiThread(
        [&finished] {
          if (++finished == 2) {
            plat::testing::requestClose(1);
          }
        },
        false);
  };
  std::thread a(work, std::ref(workers[0]));
  std::thread b(work, std::ref(workers[1]));
  // No other event can end this wait: without the hand-over it runs to the
  // bound and returns no event.
  const plat::Event e = plat::waitEvent(velk_test::kWaitBoundMs);
  a.join();
  b.join();
  EXPECT_EQ(e.kind, plat::EventClose) << "the workers' last call never ran";
  std::vector<int> expected(kItems);
  for (int i = 0; i < kItems; ++i) {
    expected[i] = i;
  }
  for (const Worker& w : workers) {
    EXPECT_TRUE(w.allOnGuiThread);
    EXPECT_EQ(w.seen, expected);
  }
}

TEST_F(GuiHandOver, AWaitingCallReturnsAfterItRanInsideANestedLoop) {
  // The GUI thread sits in a message box's own loop; a worker's call that
  // waits for its result runs there, and what it wrote is the worker's to
  // read once the call has returned.
  std::string boxText;   // written on the GUI thread, read by the worker
  std::string readBack;  // worker only, read after join
  std::thread worker([&] {
    plat::runOnGuiThread(
        [&] {
          boxText = plat::testing::openMessageBoxText();
        },
        true);
    readBack = boxText;
    plat::runOnGuiThread([] { plat::testing::answerMessageBox(plat::ResultNo); }, false);
  });
  EXPECT_EQ(plat::messageBox("Question", "Overwrite?", plat::MsgYesNo), plat::ResultNo);
  worker.join();
  EXPECT_EQ(readBack, "Overwrite?");
}

TEST_F(GuiHandOver, OnTheGuiThreadTheWorkRunsAtOnce) {
  int ran = 0;
  plat::runOnGuiThread([&] { ++ran; }, false);
  EXPECT_EQ(ran, 1);
  plat::runOnGuiThread({}, false); // nothing to run: ignored
  EXPECT_EQ(ran, 1);
}

} // namespace
