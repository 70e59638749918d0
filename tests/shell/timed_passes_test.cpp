// Timers without a tick: a pass a handler asks for comes at the time it asked
// for, with or without a link, and the picoammeter's timed steps (the merged
// re-layout, the calibration loader's steps that need no frame) get their
// passes from their own requests.  Driven on the clock seam (TimedPasses).
#include <gtest/gtest.h>

#include <climits>
#include <vector>

#include "app/app.h"
#include "link/link.h"
#include "main/main.h"
#include "picoammeter/calibration/calibration.h"
#include "picoammeter/jot_window_fixture.h"
#include "shell/timed_passes.h"

using shell_test::TimedPasses;

namespace {

// A family with two timers of its own: each fires in the first pass at or
// after its time, and states its deadline again in every pass while pending.
struct Timers {
  int64_t a = INT64_MAX, b = INT64_MAX;
  std::vector<int64_t> firedA, firedB;
};
Timers g_timers;

void TimersHandler() {
  const int64_t now = plat::msNow();
  if (now >= g_timers.a) {
    g_timers.firedA.push_back(now);
    g_timers.a = INT64_MAX;
  }
  if (now >= g_timers.b) {
    g_timers.firedB.push_back(now);
    g_timers.b = INT64_MAX;
  }
  for (int64_t t : {g_timers.a, g_timers.b}) {
    if (t != INT64_MAX) RequestPassAt(t);
  }
}
void NoInit() {}
const FamilyEntry kTimers{"TIMERS", NoInit, TimersHandler};

TEST(TimedPasses, RequestedPassesComeAtTheirTimeAndALinkAddsNoTick) {
  plat::initGui();
  plat::testing::closeAllWindows();
  ResetAppState();
  g_timers = {};
  LinkRunning = 1; // open and quiet
  TimedPasses loop(kTimers);
  const int64_t t0 = loop.Now();
  g_timers.a = t0 + 250;
  g_timers.b = t0 + 700;
  loop.PassNow();
  const std::vector<int64_t> passes = loop.PassesUntil(t0 + 3000);
  LinkRunning = 0;
  // Each timer at its own time (the later one is not lost when the earlier
  // one's pass releases the requests), then only the idle time-out.
  EXPECT_EQ(passes, (std::vector<int64_t>{t0 + 250, t0 + 700, t0 + 700 + kIdleWaitMs, t0 + 700 + 2 * kIdleWaitMs}));
  EXPECT_EQ(g_timers.firedA, std::vector<int64_t>{t0 + 250});
  EXPECT_EQ(g_timers.firedB, std::vector<int64_t>{t0 + 700});
}

class JotTimedPasses : public JotWindowTest {
protected:
  void SetUp() override {
    ResetAppState(); // LayoutTime as at program start
    JotWindowTest::SetUp();
    plat::testing::clearEvents();
  }
};

TEST_F(JotTimedPasses, LoaderStepsRunAtOnceAndAMergedRelayoutComesRightAfterItsSecond) {
  TimedPasses loop(FamilyFor("JOT310"));
  const int64_t t0 = loop.Now();
  // The first pass lays out; the loader reads JOT_cal.txt in the passes that
  // follow at once, then waits for the instrument's frames.
  loop.PassNow();
  const std::vector<int64_t> startPasses = loop.PassesUntil(t0 + 300);
  EXPECT_EQ(JOT_CalState, 2);
  ASSERT_FALSE(startPasses.empty());
  for (int64_t t : startPasses) EXPECT_EQ(t, t0);
  EXPECT_EQ(GeometryChanged, 0);
  const int64_t laidOutAt = LayoutTime;

  // A resize 300 ms into the same second: merged, laid out once the date
  // clock reaches the next second, within one retry interval of it.
  ASSERT_EQ(loop.IntoSecond(), 300);
  GeometryChanged = 1;
  loop.PassNow();
  EXPECT_EQ(GeometryChanged, 1);
  const int64_t nextSecond = t0 + 1000;
  std::vector<int64_t> passes = loop.PassesUntil(nextSecond + 3000);
  EXPECT_EQ(GeometryChanged, 0);
  EXPECT_EQ(LayoutTime, laidOutAt + 1);
  // Retries until the second turns, the re-layout in the first pass after
  // it, and then nothing pending: the loop sleeps to its idle time-out.
  std::vector<int64_t> expected;
  for (int64_t t = t0 + 300 + kLayoutRetryMs; t < nextSecond + kLayoutRetryMs; t += kLayoutRetryMs) {
    expected.push_back(t);
  }
  const int64_t relayout = expected.back();
  EXPECT_GE(relayout, nextSecond);
  EXPECT_LT(relayout, nextSecond + kLayoutRetryMs);
  for (int64_t t = relayout + kIdleWaitMs; t < nextSecond + 3000; t += kIdleWaitMs) {
    expected.push_back(t);
  }
  EXPECT_EQ(passes, expected);
}

} // namespace
