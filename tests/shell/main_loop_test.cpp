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

TEST_F(MainLoop, MouseClicksAnywhereInWindowOneAreClicks) {
  ASSERT_TRUE(plat::testing::clickControl(kButton));
  PassUntil(plat::EventControl);
  EXPECT_EQ(g_seen.left, 1);

  g_seen = {};
  ASSERT_TRUE(plat::testing::mouseRelease(1, 250, 300)); // background
  PassUntil(plat::EventLeftUp);
  EXPECT_EQ(g_seen.left, 1);
  EXPECT_EQ(g_seen.mouseX, 250);
  EXPECT_EQ(g_seen.mouseY, 300);

  ASSERT_TRUE(plat::testing::mouseRelease(1, 250, 300, true));
  PassUntil(plat::EventRightUp);
  EXPECT_EQ(g_seen.right, 1);
  EXPECT_EQ(g_seen.left, 0);
}

TEST_F(MainLoop, CloseOfActiveWindowOneQuitsAfterTheHandlerSawIt) {
  ASSERT_TRUE(plat::testing::requestClose(1));
  PassUntil(plat::EventClose);
  EXPECT_EQ(QuitFlag, 1);
  EXPECT_EQ(ActiveWindowNo, 1);
}

TEST_F(MainLoop, WaitFollowsLinkLayoutAndRequestedPasses) {
  const int64_t now = 1'000'000;
  EXPECT_EQ(MainLoopWaitMs(now), kIdleWaitMs);
  GeometryChanged = 1;
  EXPECT_EQ(MainLoopWaitMs(now), kLayoutTickMs);
  GeometryChanged = 0;
  LinkRunning = 1;
  EXPECT_EQ(MainLoopWaitMs(now), kLinkTickMs);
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
