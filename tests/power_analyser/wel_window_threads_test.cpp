// The power analyser's window while the communication thread streams (run
// under ThreadSanitizer in CI): the thread composes readout texts and scope
// pictures and the GUI thread shows them, while the window is resized, the
// view switched, the scope's settings and colours changed and the display
// frozen and let go; no widget is touched from the thread.
#include "power_analyser/wel_window_fixture.h"

#include <mutex>
#include <string>

#include "platform/clock.h"

namespace {

using velk_sim::SteadyMs;
using velk_sim::WaitUntil;

class WelWindowThreads : public wel_test::SimWindowTest {
protected:
  // Main-loop passes, each waiting as the loop does, for `ms`.
  static std::string ScopeFrameSize() {
    std::lock_guard<std::recursive_mutex> lock(ScopeFrameMutex());
    return std::to_string(ScopeFrame.Width) + "x" + std::to_string(ScopeFrame.Height);
  }
  void RunFor(int64_t ms) {
    const int64_t end = SteadyMs() + ms;
    while (SteadyMs() < end) {
      RequestPassAt(plat::msNow() + 10);
      MainLoopPass(FamilyFor("WEL310"));
    }
  }
};

TEST_F(WelWindowThreads, PicturesAndReadoutsWhileTheWindowChanges) {
  const int offThread = plat::testing::offGuiThreadCalls();
  velk_sim::WelSimWaveform w;
  w.voltageHarmonics = {{3, 0.05}, {5, 0.03}};
  w.currentHarmonics = {{3, 0.3}, {5, 0.1}};
  w.lagDegrees = 30;
  sim->setWaveform(w);
  ASSERT_TRUE(plat::testing::clickControl(kWelLinkImage));
  PassAll();
  ASSERT_EQ(LinkRunning.load(), 1);
  ASSERT_TRUE(plat::testing::triggerMenuItem(892)); // 0.1 s updates
  PassAll();

  const uint64_t pictures = WEL_ScopePictures.load();
  const int sizes[][2] = {{1402, 722}, {1000, 600}, {1531, 710}, {700, 400}};
  const int views[] = {81, 82, 79, 76, 82};
  const int settings[] = {917, 906, 937, 916, 905, 938, 904, 903};
  for (int step = 0; step < 16; ++step) {
    plat::resizeWindow(kMainWindow, sizes[step % 4][0], sizes[step % 4][1]);
    GeometryChanged = 1;
    ASSERT_TRUE(plat::testing::triggerMenuItem(settings[step % 8]));
    if (step % 3 == 0) {
      ASSERT_TRUE(plat::testing::triggerMenuItem(views[step / 3 % 5]));
    }
    if (step % 4 == 1) {
      ScopeBackgroundDirty = 1; // as a colour change does
    }
    if (step % 5 == 2) {
      WEL_Frozen = WEL_Frozen.load() == 0 ? 1 : 0;
    }
    RunFor(250);
  }
  WEL_Frozen = 0;
  ASSERT_TRUE(plat::testing::triggerMenuItem(82));
  RunFor(1200); // the last layout is made and pictures of its size follow
  EXPECT_TRUE(WaitUntil([&] {
    RunFor(50);
    return WEL_ScopePictures.load() >= pictures + 10;
  })) << "the pictures stopped coming: " << WEL_ScopePictures.load() - pictures << " since the changes began";
  EXPECT_EQ(LinkRunning.load(), 1);
  EXPECT_NE(plat::getText(WEL_BoxBase(1) + kWelBoxValue), "-.---");
  EXPECT_EQ(plat::getText(WEL_BoxBase(1) + kWelBoxName), "Urms");
  // The canvas's width is read at each check: a re-layout may still be due.
  const uint64_t before = WEL_ScopePictures.load();
  EXPECT_TRUE(WaitUntil(
      [&] {
        RunFor(50);
        return plat::testing::shownPixel(kWelScopeCanvas, plat::controlWidth(kWelScopeCanvas) - 1, 0) != -1;
      }))
      << "a picture of the canvas's size is shown: " << WEL_ScopePictures.load() - before
      << " pictures meanwhile; canvas " << plat::controlWidth(kWelScopeCanvas) << "x"
      << plat::controlHeight(kWelScopeCanvas) << ", picture " << plat::imageWidth(kWelScopePicture) << "x"
      << plat::imageHeight(kWelScopePicture) << ", frame " << ScopeFrameSize() << ", frozen " << WEL_Frozen.load()
      << ", link " << LinkRunning.load() << ", canvas hidden " << plat::isHidden(kWelScopeCanvas);
  EXPECT_EQ(plat::testing::offGuiThreadCalls(), offThread) << "a widget was touched off the GUI thread";
  EXPECT_TRUE(dialogs.empty());
}

} // namespace
