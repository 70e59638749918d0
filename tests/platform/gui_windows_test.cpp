// Windows, the event queue and the loops of child windows.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "platform/gui_testing.h"
#include "platform/platform.h"
#include "platform/test_wait.h"

namespace {

class GuiWindows : public ::testing::Test {
protected:
  void SetUp() override {
    plat::initGui();
    plat::testing::closeAllWindows();
  }
  void TearDown() override { plat::testing::closeAllWindows(); }

  // Every event now queued.
  static std::vector<plat::Event> drain() { return plat::testing::takeEvents(); }
  static int count(const std::vector<plat::Event>& events, int kind) {
    int n = 0;
    for (const auto& e : events) {
      n += e.kind == kind ? 1 : 0;
    }
    return n;
  }
};

TEST_F(GuiWindows, UnknownNumbersDoNothingAndAnyAllocatesFrom100000) {
  EXPECT_FALSE(plat::isWindow(0));
  EXPECT_FALSE(plat::isWindow(77));
  EXPECT_EQ(plat::windowWidth(77), 0);
  EXPECT_EQ(plat::windowTitle(77), "");
  EXPECT_EQ(plat::menuBarHeight(77), 0);
  plat::closeWindow(77);
  plat::resizeWindow(77, 10, 10);
  EXPECT_EQ(plat::openWindow(0, 0, 0, 100, 100, "zero", plat::WinNormal), 0);
  EXPECT_EQ(plat::openWindow(3, 0, 0, 0, 100, "no width", plat::WinNormal), 0);

  const int a = plat::openWindow(plat::Any, 0, 0, 100, 100, "a", plat::WinNormal);
  const int b = plat::openWindow(plat::Any, 0, 0, 100, 100, "b", plat::WinNormal);
  EXPECT_EQ(a, 100000);
  EXPECT_EQ(b, 100001);
  EXPECT_TRUE(plat::isWindow(a));
  plat::closeWindow(a);
  EXPECT_FALSE(plat::isWindow(a));
  EXPECT_TRUE(plat::isWindow(b));
}

TEST_F(GuiWindows, MenuBarSitsInsideTheInnerHeightAndControlsStartBelowIt) {
  ASSERT_EQ(plat::openWindow(1, 40, 30, 500, 400, "Main", plat::WinNormal), 1);
  EXPECT_EQ(plat::windowTitle(1), "Main");
  EXPECT_EQ(plat::menuBarHeight(1), 0);
  ASSERT_EQ(plat::createMenuBar(30, 1), 30);
  plat::menuTitle("File");
  plat::menuItem(146, "About");
  ASSERT_EQ(plat::createText(10, 0, 0, 50, 20, "top left"), 10);
  drain();

  const int bar = plat::menuBarHeight(1);
  EXPECT_GT(bar, 0);
  // The bar is drawn at that height and the controls' area starts under it
  // (a bar laid out while still empty would have no height and be covered).
  EXPECT_EQ(plat::testing::shownMenuBarHeight(1), bar);
  EXPECT_EQ(plat::testing::clientTop(1), bar);
  EXPECT_EQ(plat::windowWidth(1), 500);
  EXPECT_EQ(plat::windowHeight(1), 400); // the bar is inside, not added
  // The text at (0, 0) is the first pixel under the bar: a click there is (0, 0).
  EXPECT_EQ(plat::controlWindowY(10), 0);
  plat::testing::mouseRelease(1, 0, 0);
  const auto events = drain();
  ASSERT_EQ(count(events, plat::EventLeftUp), 1);
  EXPECT_EQ(events.back().x, 0);
  EXPECT_EQ(events.back().y, 0);
  EXPECT_EQ(plat::mouseX(1), 0);
  EXPECT_EQ(plat::mouseY(1), 0);

  // Resizing from code keeps the position and the bar, and raises no event.
  const int x = plat::windowX(1);
  const int y = plat::windowY(1);
  plat::resizeWindow(1, 1402, 732);
  EXPECT_EQ(plat::windowWidth(1), 1402);
  EXPECT_EQ(plat::windowHeight(1), 732);
  EXPECT_EQ(plat::windowX(1), x);
  EXPECT_EQ(plat::windowY(1), y);
  EXPECT_EQ(plat::menuBarHeight(1), bar);
  plat::resizeWindow(1, plat::Keep, 600);
  EXPECT_EQ(plat::windowWidth(1), 1402);
  EXPECT_EQ(plat::windowHeight(1), 600);
  EXPECT_EQ(count(drain(), plat::EventResized), 0);
  plat::setWindowTitle(1, "Renamed");
  EXPECT_EQ(plat::windowTitle(1), "Renamed");
}

TEST_F(GuiWindows, UserMovesAndResizesAreEventsButTheProgramsAreNot) {
  ASSERT_EQ(plat::openWindow(1, 10, 10, 300, 200, "Main", plat::WinNormal), 1);
  plat::setWindowColor(1, 0x2E362E);
  plat::moveWindow(1, 50, 60);
  plat::resizeWindow(1, 320, 220);
  EXPECT_TRUE(drain().empty());
  EXPECT_EQ(plat::windowX(1), 50);
  EXPECT_EQ(plat::windowY(1), 60);

  ASSERT_TRUE(plat::testing::resizeByUser(1, 640, 480));
  auto events = drain();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].kind, plat::EventResized);
  EXPECT_EQ(events[0].window, 1);
  EXPECT_EQ(plat::windowWidth(1), 640);

  ASSERT_TRUE(plat::testing::moveByUser(1, 70, 80));
  events = drain();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].kind, plat::EventMoved);
}

TEST_F(GuiWindows, AMaximisableWindowWithoutSizingBorderOnlyMaximisesAndRestores) {
  const unsigned flags = plat::WinTitleBar | plat::WinMaximize;
  ASSERT_EQ(plat::openWindow(1356, 0, 0, 640, 380, "Edit/Add Records & Images", flags), 1356);
  ASSERT_EQ(plat::openWindow(5, 0, 0, 300, 200, "Fixed", plat::WinTitleBar), 5);
  drain();

  // Dragging the border changes nothing and says nothing.
  ASSERT_TRUE(plat::testing::resizeByUser(1356, 700, 500));
  plat::delayKeepingEvents(20);
  EXPECT_EQ(plat::windowWidth(1356), 640);
  EXPECT_EQ(plat::windowHeight(1356), 380);
  EXPECT_EQ(count(drain(), plat::EventResized), 0);

  ASSERT_TRUE(plat::testing::maximizeByUser(1356, true));
  plat::delayKeepingEvents(20);
  EXPECT_GT(plat::windowWidth(1356), 640);
  EXPECT_GT(plat::windowHeight(1356), 380);
  EXPECT_EQ(count(drain(), plat::EventResized), 1);

  ASSERT_TRUE(plat::testing::maximizeByUser(1356, false));
  plat::delayKeepingEvents(20);
  EXPECT_EQ(plat::windowWidth(1356), 640);
  EXPECT_EQ(plat::windowHeight(1356), 380);
  EXPECT_EQ(count(drain(), plat::EventResized), 1);

  // The program may still size it; a window without a maximise box stays
  // as the program made it.
  plat::resizeWindow(1356, 600, 300);
  plat::delayKeepingEvents(20);
  EXPECT_EQ(plat::windowWidth(1356), 600);
  EXPECT_TRUE(drain().empty());
  EXPECT_FALSE(plat::testing::maximizeByUser(5, true));
  ASSERT_TRUE(plat::testing::resizeByUser(5, 400, 300));
  EXPECT_EQ(plat::windowWidth(5), 300);
}

TEST_F(GuiWindows, CloseRequestIsAnEventAndTheWindowStaysOpen) {
  ASSERT_EQ(plat::openWindow(1, 0, 0, 300, 200, "Main", plat::WinNormal), 1);
  drain();
  ASSERT_TRUE(plat::testing::requestClose(1));
  plat::Event e = plat::waitEvent(0);
  EXPECT_EQ(e.kind, plat::EventClose);
  EXPECT_EQ(e.window, 1);
  EXPECT_EQ(plat::lastEvent().kind, plat::EventClose);
  EXPECT_TRUE(plat::isWindow(1));
  EXPECT_EQ(plat::windowWidth(1), 300);
}

TEST_F(GuiWindows, ChildWindowLoopSeesItsEventsAndIsDeactivatedByAnotherWindow) {
  ASSERT_EQ(plat::openWindow(1, 0, 0, 500, 500, "Main", plat::WinNormal), 1);
  ASSERT_EQ(plat::openWindow(5, 0, 0, 445, 500, "Display Colours",
                             plat::WinTitleBar | plat::WinScreenCentered | plat::WinNoCloseBox),
            5);
  ASSERT_EQ(plat::createButton(1657, 10, 435, 200, 20, "Set colours: default"), 1657);
  plat::testing::activate(5);
  EXPECT_EQ(plat::activeWindow(), 5);
  drain();

  // The child's own loop, as a modal child window runs it.
  plat::testing::clickControl(1657);
  std::vector<int> seen;
  bool closing = false;
  EXPECT_TRUE(velk_test::WaitUntil([&] { return closing; },
                                   [&] {
                                     const plat::Event e = plat::waitEvent(1);
                                     if (e.kind == plat::EventControl) {
                                       seen.push_back(e.control);
                                       plat::testing::activate(1); // the user clicks on the main window
                                     }
                                     if (e.kind == plat::EventDeactivated && e.window == 5 &&
                                         plat::activeWindow() != 5) {
                                       closing = true;
                                     }
                                   }))
      << "the child's deactivation never came";
  EXPECT_EQ(seen, std::vector<int>{1657});
  EXPECT_EQ(plat::activeWindow(), 1);
  plat::closeWindow(5);
  EXPECT_FALSE(plat::isControl(1657)); // its controls went with it
  for (const auto& e : drain()) {
    EXPECT_NE(e.window, 5) << e.kind; // a closed window reports nothing more
  }
}

TEST_F(GuiWindows, TheEventWatcherSeesEveryEventHandedOverButNotItsOwnLooks) {
  ASSERT_EQ(plat::openWindow(1, 0, 0, 300, 200, "Main", plat::WinNormal), 1);
  ASSERT_EQ(plat::openWindow(1816, 0, 0, 300, 200, "Child", plat::WinNormal), 1816);
  drain();
  std::vector<int> seen; // the kind of event the watcher found handed over
  plat::testing::setEventWatcher([&] {
    seen.push_back(plat::lastEvent().kind);
    plat::queuedEvent(); // a watcher that looks at the queue is not entered again
  });
  // A child window's loop, a burst pass of the main loop, a blocking wait.
  plat::testing::requestClose(1816);
  EXPECT_EQ(plat::waitEvent(0).kind, plat::EventClose);
  plat::testing::requestClose(1);
  EXPECT_EQ(plat::queuedEvent().window, 1);
  EXPECT_EQ(plat::waitEvent(5).kind, plat::EventNone);
  plat::testing::setEventWatcher({});
  plat::waitEvent(0);
  EXPECT_EQ(seen, (std::vector<int>{plat::EventClose, plat::EventClose, plat::EventNone}));
}

TEST_F(GuiWindows, ClosingTheActiveChildGivesActivationBack) {
  ASSERT_EQ(plat::openWindow(1, 0, 0, 500, 500, "Main", plat::WinNormal), 1);
  plat::testing::activate(1);
  ASSERT_EQ(plat::openWindow(1566, 200, 10, 635, 320, "COM port select", plat::WinNormal), 1566);
  plat::testing::activate(1566);
  EXPECT_EQ(plat::activeWindow(), 1566);
  plat::closeWindow(1566);
  plat::testing::settle();
  EXPECT_EQ(plat::activeWindow(), 1);
}

TEST_F(GuiWindows, WakeEndsABlockingWaitFromAnotherThreadWithoutAnEvent) {
  ASSERT_EQ(plat::openWindow(1, 0, 0, 100, 100, "Main", plat::WinNormal), 1);
  drain();
  std::thread t([] { plat::wake(); });
  // Without the wake this would block for a minute (the test would time out).
  const plat::Event e = plat::waitEvent(60000);
  t.join();
  EXPECT_EQ(e.kind, plat::EventNone);
}

TEST_F(GuiWindows, CloseRequestEndsASettlingPauseAndStaysQueued) {
  ASSERT_EQ(plat::openWindow(1, 0, 0, 100, 100, "Main", plat::WinNormal), 1);
  drain();
  // The request arrives while the pause runs, through the toolkit.
  std::thread t([] { plat::runOnGuiThread([] { plat::testing::requestClose(1); }, false); });
  // Without the close ending it, this would last ten minutes (the test times out).
  plat::delayKeepingEvents(600000);
  t.join();
  const std::vector<plat::Event> events = drain();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].kind, plat::EventClose);
  EXPECT_EQ(events[0].window, 1);
}

TEST_F(GuiWindows, RunOnGuiThreadRunsTheWorkOnTheGuiThread) {
  struct Work {
    std::atomic<bool> ran{false}, onGui{false};
  };
  auto work = std::make_shared<Work>(); // outlives a worker left waiting
  std::thread t([work] {
    plat::runOnGuiThread(
        [work] {
          work->onGui = plat::onGuiThread();
          work->ran = true;
        },
        true);
  });
  // The worker's call blocks until the GUI thread has processed it.
  if (!velk_test::WaitUntil([&] { return work->ran.load(); }, [] { plat::waitEvent(10); })) {
    t.detach();
    FAIL() << "the work handed over never ran";
  }
  t.join();
  EXPECT_TRUE(work->onGui.load());
}

} // namespace
