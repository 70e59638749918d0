// The Display Colours window opened from the station's menu while the
// simulated analyser streams: a scope colour picked in the chooser, a click
// into the main window closing it, and the big scope redrawn in the new
// colour.  The clicks in the window come from a helper thread through the
// GUI thread's queue, which ThreadSanitizer cannot follow inside the
// toolkit: this test is left out of the threaded runs.
#include <atomic>
#include <chrono>
#include <thread>

#include "e2e/orm_controls_e2e_fixture.h"

namespace {

using orm_e2e::OrmControlsE2e;

TEST_F(OrmControlsE2e, DisplayColoursFromTheMenu) {
  Start("ORM310");
  plat::testing::activate(kMainWindow);
  ASSERT_TRUE(RunUntil([] { return plat::activeWindow() == kMainWindow; }));
  for (int i = 0; i < 5; ++i) Pass();

  colourAnswer = 0x203040;
  // The user's clicks, given once the window and its buttons are there: the
  // window's own loop runs them.  Nothing here waits for the GUI thread.
  static std::atomic<bool> clicked;
  clicked = false;
  std::thread user([] {
    const int64_t end = velk_sim::SteadyMs() + 60000;
    while (!clicked && velk_sim::SteadyMs() < end) {
      plat::runOnGuiThread(
          [] {
            if (!clicked && plat::isWindow(5) && plat::isControl(1428) && !plat::isHidden(1428)) {
              clicked = true;
              plat::testing::clickControl(1428);
              plat::testing::activate(kMainWindow);
            }
          },
          false);
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  });
  Choose(59);
  user.join();
  EXPECT_FALSE(plat::isWindow(5));
  EXPECT_EQ(ORM_ColourScope1Background, 0x203040);
  EXPECT_NE(velk_test::readFile("settings.txt").find("ORM_ColourScope1Background=2109504\r\n"), std::string::npos);
  EXPECT_TRUE(RunUntil([] { return plat::testing::shownPixel(kOrmBigScope, 3, 3) == 0x203040; }, 10000))
      << plat::testing::shownPixel(kOrmBigScope, 3, 3);
  EXPECT_TRUE(boxes.empty()) << testing::PrintToString(boxes);
}

}  // namespace
