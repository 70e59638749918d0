// One pass of the main loop: the event record it fills (click routing, close,
// geometry) and the wait it chooses between passes.
#include <gtest/gtest.h>

#include <climits>

#include "app/app.h"
#include "main/main.h"
#include "link/link.h"
#include "platform/clock.h"
#include "platform/gui_testing.h"
#include "platform/platform.h"

namespace {

struct Seen {
  int passes = 0, event = 0, left = 0, right = 0, mouseX = -1, mouseY = -1;
};
Seen g_seen;

// A family that records what each pass handed it and clears the flags, as
// every family handler does.
void RecordingHandler() {
  ++g_seen.passes;
  g_seen.event = EventCode;
  g_seen.left = LeftClickPending;
  g_seen.right = RightClickPending;
  g_seen.mouseX = MouseX();
  g_seen.mouseY = MouseY();
  LeftClickPending = 0;
  RightClickPending = 0;
}
void NoInit() {}
const FamilyEntry kRecorder{"REC", NoInit, RecordingHandler};

class MainLoop : public testing::Test {
 protected:
  static constexpr int kEdit = 10, kButton = 11;
  void SetUp() override {
    plat::initGui();
    plat::testing::closeAllWindows();
    ResetAppState();
    g_seen = {};
    plat::openWindow(1, 0, 0, 500, 400, "loop", plat::WinNormal);
    plat::createEdit(kEdit, 10, 10, 120, 23, "");
    plat::createButton(kButton, 10, 50, 120, 23, "Go");
    plat::testing::activate(1);
    plat::testing::clearEvents();
  }
  void TearDown() override { plat::testing::closeAllWindows(); }
  // Runs passes until one handed over an event of `kind` (bounded).
  void PassUntil(int kind) {
    for (int i = 0; i < 20; ++i) {
      MainLoopPass(kRecorder);
      if (g_seen.event == kind) return;
    }
    FAIL() << "no event " << kind;
  }
};

TEST_F(MainLoop, KeyboardControlEventsAreNoClicks) {
  // The pointer rests over a hit-test region at (300, 200) while the user
  // types and presses the button with the space bar.
  ASSERT_TRUE(plat::testing::mouseRelease(1, 300, 200));
  PassUntil(plat::EventLeftUp);
  ASSERT_EQ(g_seen.left, 1);

  ASSERT_TRUE(plat::testing::typeText(kEdit, "5"));
  PassUntil(plat::EventControl);
  EXPECT_EQ(g_seen.left, 0);

  ASSERT_TRUE(plat::testing::keyClickControl(kButton));
  PassUntil(plat::EventControl);
  EXPECT_EQ(g_seen.left, 0);
}

TEST_F(MainLoop, OnePhysicalClickIsOneClickPassAtTheReleasePoint) {
  // A button: its control event in one pass, the click with the release
  // point in the next, and no other click pass.
  ASSERT_TRUE(plat::testing::clickControl(kButton));
  int clicks = 0, controlPasses = 0;
  for (int i = 0; i < 4; ++i) {
    RequestPassAt(plat::msNow()); // no idle wait once the events are handled
    MainLoopPass(kRecorder);
    if (g_seen.event == plat::EventControl) {
      ++controlPasses;
      EXPECT_EQ(g_seen.left, 0);
    }
    if (g_seen.left == 1) {
      ++clicks;
      EXPECT_EQ(g_seen.mouseX, 10 + 60); // the button's centre
      EXPECT_EQ(g_seen.mouseY, 50 + 11);
    }
  }
  EXPECT_EQ(controlPasses, 1);
  EXPECT_EQ(clicks, 1);

  // The background, then a right click elsewhere: each keeps its own point,
  // whatever the pointer does afterwards.
  ASSERT_TRUE(plat::testing::mouseRelease(1, 250, 300));
  ASSERT_TRUE(plat::testing::mouseRelease(1, 400, 20, true));
  PassUntil(plat::EventLeftUp);
  EXPECT_EQ(g_seen.left, 1);
  EXPECT_EQ(g_seen.mouseX, 250);
  EXPECT_EQ(g_seen.mouseY, 300);
  PassUntil(plat::EventRightUp);
  EXPECT_EQ(g_seen.right, 1);
  EXPECT_EQ(g_seen.left, 0);
  EXPECT_EQ(g_seen.mouseX, 400);
  EXPECT_EQ(g_seen.mouseY, 20);
}

TEST_F(MainLoop, ReleasesOutsideWindowOnesClientAreaHitNothing) {
  ASSERT_TRUE(plat::testing::mouseRelease(1, 250, 300));
  PassUntil(plat::EventLeftUp);
  // A release in another window: no click in window 1, and the position of
  // the earlier click is gone.
  plat::openWindow(2, 600, 0, 200, 200, "other", plat::WinNormal);
  plat::testing::clearEvents();
  ASSERT_TRUE(plat::testing::mouseRelease(2, 50, 50));
  PassUntil(plat::EventLeftUp);
  EXPECT_EQ(g_seen.left, 0);
  EXPECT_EQ(g_seen.mouseX, -1);
  EXPECT_EQ(g_seen.mouseY, -1);
}

TEST_F(MainLoop, DropDownPickIsNoClickWhereverThePointerRests) {
  const int kCombo = 12;
  plat::useWindow(1);
  plat::createCombo(kCombo, 10, 90, 120, 23);
  plat::addItem(kCombo, -1, "a");
  plat::addItem(kCombo, -1, "b");
  // The pointer rests over a hit-test region at (300, 200).
  ASSERT_TRUE(plat::testing::mouseRelease(1, 300, 200, true));
  PassUntil(plat::EventRightUp);
  ASSERT_TRUE(plat::testing::selectItem(kCombo, 1, true));
  PassUntil(plat::EventControl);
  EXPECT_EQ(g_seen.left, 0);
}

TEST_F(MainLoop, CloseOfActiveWindowOneQuitsAfterTheHandlerSawIt) {
  ASSERT_TRUE(plat::testing::requestClose(1));
  PassUntil(plat::EventClose);
  EXPECT_EQ(QuitFlag, 1);
  EXPECT_EQ(ActiveWindowNo, 1);
}

TEST_F(MainLoop, WaitFollowsOnlyRequestedPassesNotTheLinkOrTheLayout) {
  const int64_t now = 1'000'000;
  EXPECT_EQ(MainLoopWaitMs(now), kIdleWaitMs);
  GeometryChanged = 1; // the handler asks for its own layout pass
  LinkRunning = 1;     // no tick while a link is open
  EXPECT_EQ(MainLoopWaitMs(now), kIdleWaitMs);
  GeometryChanged = 0;
  LinkRunning = 0;
  RequestPassAt(now + 20);
  RequestPassAt(now + 700); // a later request does not postpone the earlier one
  EXPECT_EQ(MainLoopWaitMs(now), 20);
  EXPECT_EQ(MainLoopWaitMs(now + 50), 0); // overdue: no wait
  ClearRequestedPassesDue(now + 20);
  EXPECT_EQ(RequestedPassAt(), INT64_MAX);
  EXPECT_EQ(MainLoopWaitMs(now), kIdleWaitMs);
}

TEST_F(MainLoop, RequestedPassIsReleasedByThePassThatServesIt) {
  RequestPassAt(plat::msNow());
  MainLoopPass(kRecorder);
  EXPECT_EQ(g_seen.passes, 1);
  EXPECT_EQ(RequestedPassAt(), INT64_MAX);
}

} // namespace
