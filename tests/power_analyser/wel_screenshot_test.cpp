// Screenshots of the scope: the picture last handed to the canvas saved as
// a BMP named after the local calendar second, never over an earlier one,
// the save button green for 250 ms, and nothing at all without the folder.
#include <set>

#include "platform/clock.h"
#include "power_analyser/wel_window_fixture.h"
#include "support/bmp.h"

namespace {

TEST(WelScreenshotName, TakesTheFirstFreeName) {
  std::set<std::string> taken;
  auto isTaken = [&](const std::string& n) { return taken.count(n) != 0; };
  EXPECT_EQ(WEL_ScreenshotName(1765288999, isTaken), "savedimages\\1765288999.bmp");
  taken = {"savedimages\\1765288999.bmp", "savedimages\\1765288999-1.bmp"};
  EXPECT_EQ(WEL_ScreenshotName(1765288999, isTaken), "savedimages\\1765288999-2.bmp");
}

class WelScreenshot : public wel_test::WindowTest {
protected:
  int64_t nowMs = 1000000;
  plat::LocalTime now;

  void SetUp() override {
    WindowTest::SetUp();
    now.year = 2026, now.month = 12, now.day = 9, now.hour = 14, now.minute = 3, now.second = 22;
    plat::setMsClockForTest([this] { return nowMs; });
    plat::setLocalTimeForTest([this] { return now; });
    PassUntilLaidOut();
    // A finished picture as the communication thread hands it over.
    ASSERT_NE(plat::createImage(kWelScopeHandedOver, 320, 200, 24, 0x123456), 0);
    plat::startDrawing(kWelScopeHandedOver);
    plat::drawBox(10, 10, 20, 20, 0x0000FF);
    plat::stopDrawing();
  }
  void TearDown() override {
    plat::setMsClockForTest(nullptr);
    plat::setLocalTimeForTest(nullptr);
    WindowTest::TearDown();
  }
  // The save button shows the picture of image `image`.
  static bool ButtonShows(int image) { return wel_test::ControlShows(kWelSaveImageButton, image); }
  std::string Secs() { return std::to_string(plat::secondsNow()); }
};

TEST_F(WelScreenshot, SavesTheHandedOverPictureAndLightsTheButton) {
  ASSERT_TRUE(ButtonShows(kWelImageSaveGrey));
  ASSERT_FALSE(ButtonShows(kWelImageSaveGreen)) << "the two images must differ for this test";
  WEL_SaveImageRequest = 1;
  Pass();
  EXPECT_EQ(WEL_SaveImageRequest, 0);
  const std::string first = "savedimages/" + Secs() + ".bmp";
  ASSERT_TRUE(std::filesystem::exists(first));
  velk_test::Bmp bmp;
  ASSERT_TRUE(velk_test::decodeBmp(velk_test::readFile(first), bmp));
  EXPECT_EQ(bmp.width, 320);
  EXPECT_EQ(bmp.height, 200);
  EXPECT_EQ(bmp.pixel(15, 15), 0x0000FF);
  EXPECT_EQ(bmp.pixel(300, 150), 0x123456);
  EXPECT_TRUE(ButtonShows(kWelImageSaveGreen));

  // A second screenshot in the same second keeps the first.
  nowMs += 100;
  WEL_SaveImageRequest = 1;
  Pass();
  EXPECT_TRUE(std::filesystem::exists("savedimages/" + Secs() + "-1.bmp"));
  nowMs += 249;
  Pass();
  EXPECT_TRUE(ButtonShows(kWelImageSaveGreen)) << "250 ms from the last save";
  nowMs += 1;
  Pass();
  EXPECT_TRUE(ButtonShows(kWelImageSaveGrey));
  EXPECT_TRUE(dialogs.empty());
}

TEST_F(WelScreenshot, WithoutTheFolderNothingIsWrittenOrShown) {
  std::filesystem::remove_all("savedimages");
  WEL_SaveImageRequest = 1;
  Pass();
  EXPECT_EQ(WEL_SaveImageRequest, 0);
  EXPECT_FALSE(std::filesystem::exists("savedimages"));
  EXPECT_TRUE(ButtonShows(kWelImageSaveGrey));
  EXPECT_TRUE(dialogs.empty());
  // Nor without a picture yet.
  std::filesystem::create_directory("savedimages");
  plat::freeImage(kWelScopeHandedOver);
  WEL_SaveImageRequest = 1;
  Pass();
  EXPECT_TRUE(std::filesystem::is_empty("savedimages"));
}

} // namespace
