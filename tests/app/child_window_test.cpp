// The one rule by which child windows end (app/child_window.h), on real
// windows offscreen: the user going elsewhere or a close request ends one, a
// box of the program's own in front does not.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "app/child_window.h"
#include "platform/gui_testing.h"
#include "platform/platform.h"
#include "platform/test_wait.h"

namespace {

constexpr int kMain = 1;
constexpr int kChild = 5;

class ChildWindowTest : public ::testing::Test {
protected:
  void SetUp() override {
    plat::initGui();
    ASSERT_NE(plat::openWindow(kMain, 0, 0, 800, 600, "main", plat::WinTitleBar | plat::WinSystemMenu), 0);
    ASSERT_NE(plat::openWindow(kChild, 100, 100, 300, 200, "child", plat::WinTitleBar | plat::WinSystemMenu), 0);
    ASSERT_TRUE(plat::testing::activate(kChild));
    EXPECT_FALSE(Ends()) << "the main window's deactivation as the child opens";
  }
  void TearDown() override {
    plat::setDialogHook({});
    plat::testing::closeAllWindows();
  }
  // Hands the queued events to the rule; true when one of them ends the child.
  bool Ends() {
    plat::testing::settle();
    bool end = false;
    for (plat::Event e = plat::waitEvent(0); e.kind != plat::EventNone; e = plat::waitEvent(0)) {
      end = ChildWindowEnds(kChild, e) || end;
    }
    return end;
  }
};

TEST_F(ChildWindowTest, EndsWhenTheUserGoesElsewhereOrAsksToClose) {
  ASSERT_TRUE(plat::testing::activate(kMain));
  EXPECT_TRUE(Ends()) << "a click on another window of the program";

  ASSERT_TRUE(plat::testing::activate(kChild));
  EXPECT_FALSE(Ends());
  plat::testing::activateOtherApplication();
  EXPECT_TRUE(Ends()) << "another application in front";

  ASSERT_TRUE(plat::testing::activate(kChild));
  EXPECT_FALSE(Ends());
  ASSERT_TRUE(plat::testing::requestClose(kMain));
  EXPECT_TRUE(Ends()) << "a close request from any window";
  ASSERT_TRUE(plat::testing::requestClose(kChild));
  EXPECT_TRUE(Ends());
}

// A box a worker thread raises while the child window is in front (the GUI
// thread shows it, only the worker waits) takes the activation: the child
// stays open.
TEST_F(ChildWindowTest, ABoxOfTheProgramInFrontKeepsItOpen) {
  plat::setDialogHook({});
  std::thread box([] { plat::messageBox("Error", "Error #0009 'settings.txt' error", plat::MsgOk); });
  const bool opened = velk_test::WaitUntil([] { return !plat::testing::openMessageBoxText().empty(); },
                                           [] {
                                             std::this_thread::sleep_for(std::chrono::milliseconds(2));
                                             plat::testing::settle();
                                           });
  if (!opened) {
    box.detach();
    FAIL() << "the box never opened";
  }
  EXPECT_TRUE(plat::dialogActive());
  EXPECT_FALSE(Ends());
  EXPECT_TRUE(plat::testing::answerMessageBox(plat::ResultOk));
  box.join();
  EXPECT_FALSE(Ends());
}

// A box the child window shows on the GUI thread as it opens, before the
// window system has delivered the child's activation (as under a display
// with no window manager, or offscreen), the child's activation then coming
// in while the box is up: once the box is answered activation goes back to
// the child, not to the window that was active as the box was asked, and
// the child stays open.  Going elsewhere still ends it.
TEST_F(ChildWindowTest, ABoxItShowsAsItOpensKeepsItOpenAndInFront) {
  plat::closeWindow(kChild);
  ASSERT_TRUE(plat::testing::activate(kMain));
  plat::testing::clearEvents();
  ASSERT_NE(plat::openWindow(kChild, 100, 100, 300, 200, "child", plat::WinTitleBar | plat::WinSystemMenu), 0);
  plat::setDialogHook({});
  // Answers the box from inside its loop once it is up and has taken
  // activation, the child's late activation first.  Should the box not take
  // activation within the bound, it is answered all the same (the GUI
  // thread would wait in it for ever) and the test fails.
  struct Person {
    std::atomic<bool> answered{false}, withoutActivation{false}, boxOver{false};
  };
  auto p = std::make_shared<Person>();
  std::thread person([p] {
    const auto late = std::chrono::steady_clock::now() + std::chrono::milliseconds(velk_test::kWaitBoundMs);
    while (!p->answered.load() && !p->boxOver.load()) {
      plat::runOnGuiThread(
          [p, giveUp = std::chrono::steady_clock::now() >= late] {
            if (p->answered.load() || plat::testing::openMessageBoxText().empty()) {
              return;
            }
            const bool active = plat::dialogActive();
            if (!active && !giveUp) {
              return;
            }
            p->withoutActivation = !active;
            plat::testing::activate(kChild);
            p->answered.store(plat::testing::answerMessageBox(plat::ResultOk));
          },
          false);
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  });
  plat::messageBox("Warning #0070", "a partial calibration store", plat::MsgOk | plat::MsgIconWarning);
  p->boxOver = true;
  person.join();
  ASSERT_TRUE(p->answered.load()) << "the box ended without being answered";
  ASSERT_FALSE(p->withoutActivation.load()) << "the box never took activation";
  EXPECT_FALSE(Ends()) << "the box's own activation and its end";
  EXPECT_EQ(plat::activeWindow(), kChild);

  ASSERT_TRUE(plat::testing::activate(kMain));
  EXPECT_TRUE(Ends()) << "a click on the main window";
}

} // namespace
