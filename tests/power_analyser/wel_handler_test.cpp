// The power analyser's per-pass handler with the simulated WEL310: the first
// pass, re-layouts with the window geometry saved, clicks on the ribbon and
// the readouts, acquisition settings saved and sent, and the reconnect when
// the stream stops.
#include "power_analyser/wel_window_fixture.h"

#include <mutex>

#include "shell/timed_passes.h"

namespace {

using velk_sim::WaitUntil;

std::string Saved(const std::string& key) {
  Settings_Find("settings.txt", key);
  return SettingValue;
}

// Releases the left button over the centre of a control (or the point of a
// control given in its own co-ordinates) as a person's click does.
void ClickOn(int control, int dx = -1, int dy = -1) {
  const int x = plat::controlWindowX(control) + (dx < 0 ? plat::controlWidth(control) / 2 : dx);
  const int y = plat::controlWindowY(control) + (dy < 0 ? plat::controlHeight(control) / 2 : dy);
  ASSERT_TRUE(plat::testing::mouseRelease(kMainWindow, x, y));
}

class WelHandler : public wel_test::SimWindowTest {
protected:
  void Connect() {
    ASSERT_TRUE(plat::testing::clickControl(kWelLinkImage));
    PassAll();
    ASSERT_EQ(LinkRunning.load(), 1);
  }
};

TEST_F(WelHandler, TheFirstPass) {
  // Hand-edited values: the first pass writes the five settings it holds.
  Settings_Write("settings.txt", "WEL_Scope1UpdateRate", "0.5s");
  WEL_Scope1UpdateRate = "0.5s";
  Settings_Write("settings.txt", "WEL_Scope1IIRFilter", "junk");
  WEL_DisplayView = "Scope+8";
  LinkIndicatorState = 0; // the indicator has nothing to change: step 2's text stays
  Pass();
  EXPECT_EQ(plat::getText(kWelLinkText), "USB disconnected");
  EXPECT_EQ(Saved("WEL_Scope1IIRFilter"), "On");
  EXPECT_EQ(Saved("WEL_Scope1UpdateRate"), "0.5s");
  EXPECT_FLOAT_EQ(WEL_UpdatePeriod.load(), 0.5f);
  EXPECT_EQ(WEL_AcquisitionDirty, 1) << "sent at the first pass with a link";
  EXPECT_TRUE(plat::isHidden(990));
  EXPECT_FALSE(plat::isHidden(kWelScopeCanvas));
  LinkIndicatorState = 1;
  Pass();
  EXPECT_EQ(plat::getText(kWelLinkText), " USB disconnected") << "the indicator's text, with its blank";
  EXPECT_TRUE(sim->packets().empty());
}

TEST_F(WelHandler, ReLayoutAtMostOnceASecondSavesTheGeometry) {
  shell_test::TimedPasses passes(FamilyFor("WEL310"));
  passes.PassNow(); // the first layout, at once
  EXPECT_EQ(GeometryChanged, 0);
  EXPECT_EQ(Saved("MainWindowWidth"), "1531");
  passes.Advance(200);
  plat::resizeWindow(kMainWindow, 1000, 640);
  GeometryChanged = 1; // what the main loop sets for the user's resize
  passes.PassNow();
  EXPECT_EQ(GeometryChanged, 1) << "within the same second";
  plat::resizeWindow(kMainWindow, 1100, 650);
  const std::vector<int64_t> times = passes.PassesUntil(passes.Now() + 1500);
  EXPECT_EQ(GeometryChanged, 0);
  ASSERT_FALSE(times.empty()) << "the wait for the second asks for its own passes";
  EXPECT_EQ(Saved("MainWindowWidth"), "1100") << "the geometry of the moment of the layout";
  EXPECT_EQ(Saved("MainWindowHeight"), "650");
  EXPECT_EQ(Saved("MainWindowX"), std::to_string(plat::windowX(kMainWindow)));
  const int64_t below = 650 - plat::menuBarHeight(kMainWindow);
  EXPECT_EQ(plat::controlWidth(kWelScopeCanvas), WEL_ComputeLayout(1100, below, "Scope+18").Canvas.width);
}

TEST_F(WelHandler, RangeButtonWhileConnectedSavesSwitchesAndSends) {
  Connect();
  EXPECT_EQ(WEL_AcquisitionDirty, 0) << "the settings went out in the pass of the connect";
  const size_t writes = Writes().size();
  EXPECT_EQ(sim->registers()[kWelRegControl] & 1, 0u) << "20 A";
  const float scale20 = WEL_CurrentScale.load();
  ClickOn(kWelRange4A);
  Pass();
  EXPECT_EQ(Saved("WEL_Scope1CurrentRange"), "4Arms");
  EXPECT_EQ(WEL_CurrentScale.load(), IRMS04Again);
  EXPECT_NE(WEL_CurrentScale.load(), scale20);
  EXPECT_TRUE(plat::menuCheck(kMainMenu, 900));
  const auto all = Writes();
  ASSERT_EQ(all.size(), writes + 1);
  ASSERT_EQ(all.back().size(), 16u);
  EXPECT_EQ(all.back()[kWelRegControl].value & 1, 1u);
}

TEST_F(WelHandler, FreezeNeedsALinkAndSettingsWaitForOne) {
  int px = plat::imageWidth(kWelImageFreeze) / 2, py = plat::imageHeight(kWelImageFreeze) / 2;
  const int frozenLook = plat::testing::shownPixel(kWelFreezeButton, px, py);
  ClickOn(kWelFreezeButton);
  Pass();
  EXPECT_EQ(WEL_Frozen.load(), 0);
  EXPECT_EQ(plat::testing::shownPixel(kWelFreezeButton, px, py), frozenLook);

  ASSERT_TRUE(plat::testing::triggerMenuItem(890)); // "0.5s"
  Pass();
  EXPECT_EQ(Saved("WEL_Scope1UpdateRate"), "0.5s");
  EXPECT_FLOAT_EQ(WEL_UpdatePeriod.load(), 0.5f);
  EXPECT_TRUE(sim->packets().empty());
  EXPECT_FALSE(plat::menuCheck(kMainMenu, 890)) << "the marks follow once a link is open";
  Connect();
  EXPECT_EQ(sim->registers()[kWelRegSamplesPerUpdate], 2000u);
  EXPECT_TRUE(plat::menuCheck(kMainMenu, 890));

  ClickOn(kWelFreezeButton);
  Pass();
  EXPECT_EQ(WEL_Frozen.load(), 1);
  EXPECT_EQ(plat::testing::shownPixel(kWelFreezeButton, px, py), plat::imagePixel(kWelImageUnfreeze, px, py));
  ClickOn(kWelSaveImageButton);
  Pass();
  EXPECT_EQ(WEL_SaveImageRequest, 0) << "taken in the same pass";
  ASSERT_TRUE(plat::testing::clickControl(kWelLinkImage)); // disconnect
  PassAll();
  EXPECT_EQ(LinkRunning.load(), 0);
  EXPECT_EQ(WEL_Frozen.load(), 0) << "a closed link ends the freeze";
}

TEST_F(WelHandler, AClickResetsOnlyWhatAVisibleBoxShows) {
  plat::resizeWindow(kMainWindow, 1402, 700 + plat::menuBarHeight(kMainWindow));
  PassUntilLaidOut();
  const int marker17 = WEL_BoxBase(17) + kWelBoxMarker; // +Vpk hold on panel 4
  ASSERT_EQ(WEL_MeasurementSlot[17], 17);
  const int x = plat::controlWindowX(marker17) + 5, y = plat::controlWindowY(marker17) + 5;
  WEL_DisplayView = "Scope+12"; // panel 4 hidden, the canvas over its place
  PassUntilLaidOut();
  ASSERT_TRUE(plat::testing::mouseRelease(kMainWindow, x, y));
  Pass();
  EXPECT_EQ(WEL_ResetRequests[17].load(), 0);
  WEL_DisplayView = "Scope+18";
  PassUntilLaidOut();
  ASSERT_TRUE(plat::testing::mouseRelease(kMainWindow, x, y));
  Pass();
  EXPECT_EQ(WEL_ResetRequests[17].load(), 1);
  EXPECT_EQ(WEL_ResetRequests[18].load(), 0);
}

TEST_F(WelHandler, ReconnectWithTheThreadHeldThroughout) {
  Connect();
  ASSERT_TRUE(WaitUntil([] { return WEL_MeasurementTableSequence() > 0; })) << "no update came";
  const size_t writes = Writes().size();
  // Every register write of the reconnect sees the same pass of the thread.
  std::mutex m;
  std::vector<int> ticks;
  Link_SetPauseHookForTest([&](int) {
    std::lock_guard<std::mutex> lock(m);
    ticks.push_back(CommTick.load());
  });
  // The instrument falls silent: the thread raises the flag.
  sim->setSilent(true);
  ASSERT_TRUE(WaitUntil([] { return WEL_NoDataFlag.load() == 1; })) << "the thread never raised the no-data flag";
  // (The flag itself may rise again at once: the instrument stays silent.)
  ASSERT_TRUE(PassUntil([&] { return Writes().size() >= writes + 5; })) << "the reconnect's writes never came";
  Link_SetPauseHookForTest(nullptr);
  EXPECT_EQ(LinkRunning.load(), 1);
  const auto all = Writes();
  ASSERT_EQ(all.size(), writes + 5)
      << "stop, then all registers, run mode 1, run mode 6; then the settings apply of the calibration read";
  EXPECT_EQ(all[writes][1].value, 0u);
  EXPECT_EQ(all[writes + 3][1].value, 6u);
  EXPECT_EQ(all[writes + 4].size(), 16u);
  ASSERT_EQ(ticks.size(), 10u) << "two hook calls per write";
  for (size_t i = 0; i < 8; ++i) {
    EXPECT_EQ(ticks[i], ticks.front()) << "the thread made a pass during the reconnect";
  }
  const int tick = CommTick.load();
  EXPECT_TRUE(WaitUntil([tick] { return CommTick.load() != tick; })) << "the thread runs again";
  EXPECT_TRUE(dialogs.empty());
}

TEST_F(WelHandler, AReconnectToAnInstrumentThatHasGone) {
  Connect();
  velk_sim::ftdisim::setNoDevice(true);
  sim->setSilent(true);
  ASSERT_TRUE(WaitUntil([] { return WEL_NoDataFlag.load() == 1; })) << "the thread never raised the no-data flag";
  ASSERT_TRUE(PassUntil([] { return LinkRunning.load() == 0; })) << "the link never closed";
  EXPECT_EQ(WEL_NoDataFlag.load(), 0);
  EXPECT_EQ(DialogsTitled("Info #0004"), 1);
  EXPECT_EQ(DialogsTitled("Warning #0037"), 1);
  // The thread was let go: it takes a wake at once.
  const int tick = CommTick.load();
  Link_WakeCommThread();
  EXPECT_TRUE(WaitUntil([tick] { return CommTick.load() != tick; })) << "the thread never took the wake";
  // No further attempt until the user connects again.
  Pass();
  EXPECT_EQ(DialogsTitled("Warning #0037"), 1);
}

} // namespace
