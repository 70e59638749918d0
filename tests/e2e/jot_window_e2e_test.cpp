// The picoammeter window end to end: menu items and panel controls chosen
// through the real widgets reach the simulated JOT310 as one register block
// in the same pass of the main loop, the marks follow, and the graph is
// drawn from frames and again right after a resize.
#include <gtest/gtest.h>

#include "app/app.h"
#include "main/main.h"
#include "app/resources/layout.h"
#include "app/settings/settings_keys.h"
#include "link/link.h"
#include "picoammeter/meter/jot.h"
#include "picoammeter/jot_window_fixture.h"
#include "picoammeter/meter/window.h"
#include "platform/gui_testing.h"
#include "platform/clock.h"
#include "platform/platform.h"
#include "platform/thread.h"
#include "sim/jot_sim.h"

namespace {

constexpr int kCom = 43;

class JotWindowE2e : public testing::Test {
protected:
  std::unique_ptr<velk_sim::JotSim> sim;

  void SetUp() override {
    plat::initGui();
    plat::testing::closeAllWindows();
    plat::setDialogHook([](const plat::DialogRequest&) { return plat::DialogAnswer{}; });
    ResetJotWindowState(); // earlier suites of this program share the globals
    sim = std::make_unique<velk_sim::JotSim>(kCom);
    ASSERT_TRUE(sim->ok());
    sim->setStreaming(false); // frames are sent in step with the passes
    sim->setCurrent(37e-9);
    ASSERT_EQ(plat::openWindow(kMainWindow, 0, 0, 500, 500, "VELK", plat::WinNormal), kMainWindow);
    JOT_InitSettleMs = 0; // no settling pause between fixtures
    JOT_InitWindow();
    JOT_ComPort = kCom;
    pass();
    choose(225); // Connect
    ASSERT_EQ(LinkRunning.load(), 1);
    ASSERT_TRUE(sim->waitFor([this] { return sim->blockCount() >= 1; }));
    pass();
  }
  void TearDown() override {
    if (LinkRunning.load() == 1) {
      JOT_StopConnection();
    }
    CommThreadQuit = 1;
    JOT_WakeCommThread();
    EXPECT_TRUE(plat::joinThread(CommThreadHandle, velk_sim::kWaitBoundMs)) << "the communication thread did not end";
    CommThreadHandle = 0;
    sim.reset();
    plat::testing::closeAllWindows();
    plat::setDialogHook({});
    ResetJotWindowState();
  }

  // One pass of the main loop, at once: the loop has no tick, so a pass with
  // nothing to do would sleep until its idle time-out, and the instrument
  // (streaming off) would meanwhile fall silent for the link watchdog.
  void pass() {
    RequestPassAt(plat::msNow());
    MainLoopPass(FamilyFor("JOT310"));
  }
  void choose(int item) {
    ASSERT_TRUE(plat::testing::triggerMenuItem(item));
    pass();
  }
  // The block the change caused, checked to be the only one.
  velk_sim::JotRegisters oneBlockAfter(int before) {
    EXPECT_TRUE(sim->waitFor([&] { return sim->blockCount() >= before + 1; }));
    pass();
    pass();
    EXPECT_EQ(sim->blockCount(), before + 1) << "one block per change";
    return sim->blocks().back();
  }
};

TEST_F(JotWindowE2e, MenuAndPanelChangesReachTheInstrumentInTheSamePass) {
  int before = sim->blockCount();
  choose(1823); // "2Hz (18 bit)"
  velk_sim::JotRegisters r = oneBlockAfter(before);
  EXPECT_EQ(r[2], 50000);
  EXPECT_EQ(r[5], 18);
  EXPECT_TRUE(plat::menuCheck(kMainMenu, 1823));
  EXPECT_EQ(plat::getState(kJotRateList), 0) << "the list follows the menu";

  before = sim->blockCount();
  ASSERT_TRUE(plat::testing::selectItem(kJotRateList, 1, true));
  pass();
  r = oneBlockAfter(before);
  EXPECT_EQ(r[2], 10000);
  EXPECT_EQ(r[5], 16);
  EXPECT_TRUE(plat::menuCheck(kMainMenu, 1824));
  EXPECT_FALSE(plat::menuCheck(kMainMenu, 1823));

  before = sim->blockCount();
  choose(1858); // status LED off
  r = oneBlockAfter(before);
  EXPECT_NE(r[1] & 0x1000, 0);
  EXPECT_FALSE(plat::menuCheck(kMainMenu, 1858));

  before = sim->blockCount();
  ASSERT_TRUE(plat::testing::selectItem(kJotRangeList, 3, true));
  pass();
  r = oneBlockAfter(before);
  EXPECT_EQ(r[3], JOT_RangeRl(4));
  EXPECT_EQ(r[4], JOT_RangePga(4));

  before = sim->blockCount();
  choose(1841); // marker only: nothing for the instrument
  pass();
  EXPECT_EQ(sim->blockCount(), before);
  EXPECT_TRUE(plat::menuCheck(kMainMenu, 1841));
}

TEST_F(JotWindowE2e, GraphFromFramesAndAgainAfterAResize) {
  // One frame per pass, as at the instrument's own rate.
  auto framePass = [this] {
    sim->sendFrame();
    EXPECT_TRUE(sim->waitFor([] { return FrameValid.load() == 1; }));
    pass();
  };
  for (int i = 0; i < 30 && JOT_RecordCount < 3; ++i) {
    framePass();
  }
  ASSERT_GE(JOT_RecordCount, 3);
  // The graph is drawn in a pass with a frame at most once a second.
  JOT_GraphTime = 0;
  framePass();
  EXPECT_EQ(plat::imageWidth(kJotPlotImage), 1106);
  EXPECT_EQ(plat::testing::shownPixel(kJotScopeControl, 500, 50), 0xFFFFFF) << "top edge of the plot";

  plat::resizeWindow(kMainWindow, 1000, 600);
  GeometryChanged = 1; // what the main loop sets on the user's resize
  // Moves within a second are merged: the re-layout comes at most a second
  // later, and the canvas shows a picture of its new size at once, without
  // waiting for the next once-a-second graph refresh.
  JOT_GraphTime = plat::msNow() + 60000;
  const int64_t start = velk_sim::SteadyMs();
  while (plat::controlWidth(kJotScopeControl) != 704 && velk_sim::SteadyMs() - start < 10000) {
    framePass();
  }
  ASSERT_EQ(plat::controlWidth(kJotScopeControl), 704);
  EXPECT_EQ(plat::imageWidth(kJotPlotImage), 704);
  EXPECT_EQ(plat::testing::shownPixel(kJotScopeControl, 400, 50), 0xFFFFFF);
}

} // namespace
