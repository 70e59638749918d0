// The power analyser's dialogs while the communication thread streams (run
// under ThreadSanitizer in CI): the calibration window's live readings
// arrive from the thread while the window opens and closes, and
// screenshots are saved from the picture handed over while the thread goes
// on drawing the next ones; every file holds one whole picture.
#include <filesystem>

#include "power_analyser/calibration/calibration.h"
#include "power_analyser/wel_window_fixture.h"
#include "support/bmp.h"

namespace {

using velk_sim::SteadyMs;

class WelDialogsThreads : public wel_test::SimWindowTest {
protected:
  void RunFor(int64_t ms) {
    const int64_t end = SteadyMs() + ms;
    while (SteadyMs() < end) {
      RequestPassAt(plat::msNow() + 10);
      MainLoopPass(FamilyFor("WEL310"));
    }
  }
};

TEST_F(WelDialogsThreads, LiveReadingsAndScreenshotsWhileStreaming) {
  const int offThread = plat::testing::offGuiThreadCalls();
  ASSERT_TRUE(plat::testing::clickControl(kWelLinkImage));
  PassAll();
  ASSERT_EQ(LinkRunning.load(), 1);
  ASSERT_TRUE(plat::testing::triggerMenuItem(892)); // 0.1 s updates
  PassAll();

  // The window opens and closes while readings are on their way to it.
  for (int round = 0; round < 6; ++round) {
    ASSERT_TRUE(WEL_OpenCalibrationWindow());
    const int64_t end = SteadyMs() + 150;
    while (SteadyMs() < end) {
      WEL_CalibrationWindowEvent(plat::waitEvent(10));
    }
    WEL_CloseCalibrationWindow();
    RunFor(40);
  }

  // Screenshots while pictures are drawn about four times a second.
  RunFor(500);
  for (int shot = 0; shot < 8; ++shot) {
    WEL_SaveImageRequest = 1;
    RunFor(70);
    ASSERT_TRUE(velk_sim::WaitUntil(
        [&] {
          RunFor(10);
          return WEL_SaveImageRequest == 0; // taken: the next one is a screenshot of its own
        }))
        << "screenshot " << shot << " was never taken";
  }
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator("savedimages")) {
    if (entry.path().extension() != ".bmp") {
      continue;
    }
    ++files;
    velk_test::Bmp bmp;
    ASSERT_TRUE(velk_test::decodeBmp(velk_test::readFile(entry.path().string()), bmp)) << entry.path();
    int volts = 0;
    for (int c : bmp.rgb) {
      volts += c == static_cast<int>(ORM_ColourScopeXTraceLiveSig) ? 1 : 0;
    }
    EXPECT_GT(volts, 100) << entry.path() << ": the trace is drawn on every picture saved";
  }
  EXPECT_EQ(files, 8) << "no two screenshots share a file";
  EXPECT_EQ(plat::testing::offGuiThreadCalls(), offThread) << "a widget was touched off the GUI thread";
  EXPECT_TRUE(dialogs.empty());
}

} // namespace
