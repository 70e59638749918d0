// Drawing from several threads: sessions are per thread, and a reader never
// sees a half-drawn picture.  Runs under ThreadSanitizer in CI.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/gui_testing.h"
#include "platform/internal.h"
#include "platform/platform.h"
#include "platform/test_wait.h"

namespace {

// Whether the GUI thread goes on with its side of a test while a worker
// works: until the worker says it is done, or the bound (the worker then
// fails the test rather than hold it for ever).
class WhileWorking {
public:
  explicit WhileWorking(const std::atomic<bool>& done) : done_(done) {}
  bool operator()() const {
    if (done_.load()) {
      return false;
    }
    if (std::chrono::steady_clock::now() > bound_) {
      ADD_FAILURE() << "the worker never finished";
      return false;
    }
    return true;
  }

private:
  const std::atomic<bool>& done_;
  const std::chrono::steady_clock::time_point bound_ =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(velk_test::kWaitBoundMs);
};

// Draws `rounds` full-image boxes on `image`, alternating two colours.
void paintRounds(int image, int rounds, int a, int b) {
  for (int i = 0; i < rounds; ++i) {
    if (!plat::startDrawing(image)) return;
    const int colour = i % 2 == 0 ? a : b;
    for (int y = 0; y < 32; ++y) plat::drawLine(0, y, 31, y, colour); // row by row: slow on purpose
    plat::stopDrawing();
  }
}

} // namespace

TEST(DrawThreads, TwoThreadsDrawOnTwoImages) {
  ASSERT_EQ(plat::createImage(800, 32, 32), 800);
  ASSERT_EQ(plat::createImage(801, 32, 32), 801);
  std::thread one([] { paintRounds(800, 200, 0x0000FF, 0x000011); });
  std::thread two([] { paintRounds(801, 201, 0x00FF00, 0x001100); });
  one.join();
  two.join();
  EXPECT_EQ(plat::imagePixel(800, 31, 31), 0x000011);
  EXPECT_EQ(plat::imagePixel(801, 0, 0), 0x00FF00);
}

TEST(DrawThreads, SnapshotsDuringDrawingAreAlwaysWholePictures) {
  ASSERT_EQ(plat::createImage(802, 32, 32, 24, 0x0000FF), 802);
  std::atomic<bool> done{false};
  std::thread painter([&] {
    paintRounds(802, 300, 0x00FF00, 0x0000FF);
    done = true;
  });
  int torn = 0, taken = 0;
  for (const WhileWorking working(done); working();) {
    const QImage shot = plat::internal::imageSnapshot(802);
    ASSERT_FALSE(shot.isNull());
    const QRgb first = shot.pixel(0, 0);
    for (int y = 0; y < 32; ++y) torn += shot.pixel(31, y) != first;
    ++taken;
    (void)plat::imageWidth(802);
  }
  painter.join();
  EXPECT_EQ(torn, 0);
  EXPECT_GT(taken, 0);
}

// A worker composes pictures (as the power analyser's communication thread
// does its scope) while the GUI thread shows and paints them, and both copy,
// cut, scale and replace the image: every picture shown is whole, and the
// pixels the two share are never written or freed under a reader.
TEST(DrawThreads, PicturesDrawnOnAWorkerAreShownWholeByTheGui) {
  plat::initGui();
  plat::testing::closeAllWindows();
  ASSERT_EQ(plat::openWindow(1, 0, 0, 200, 200, "Main", plat::WinNormal), 1);
  ASSERT_EQ(plat::createImage(820, 64, 48, 24, 0x0000FF), 820);
  ASSERT_EQ(plat::createImageControl(821, 0, 0, 64, 48, 820), 821);
  std::atomic<bool> done{false};
  std::thread worker([&] {
    for (int i = 0; i < 200; ++i) {
      if (plat::startDrawing(820)) {
        plat::drawBox(0, 0, 64, 48, i % 2 == 0 ? 0x00FF00 : 0xFF0000);
        plat::stopDrawing();
      }
      if (i % 10 == 0) {
        plat::copyImage(820, 822);
        plat::grabImage(820, 823, 8, 8, 32, 32);
        plat::resizeImage(823, 16, 16, false);
      }
    }
    done = true;
  });
  int torn = 0, shown = 0;
  const WhileWorking working(done);
  for (int i = 0; working(); ++i) {
    plat::setControlImage(821, 820);
    const int corner = plat::testing::shownPixel(821, 0, 0);
    torn += plat::testing::shownPixel(821, 63, 47) != corner;
    torn += plat::testing::renderedPixel(1, 63, 47) != corner;
    ++shown;
    if (i % 7 == 0) {
      plat::createImage(820, 64, 48, 24, 0x0000FF); // made anew under the worker
      plat::copyImage(822, 824);
    }
  }
  worker.join();
  EXPECT_EQ(torn, 0);
  EXPECT_GT(shown, 0);
  plat::testing::closeAllWindows();
}

TEST(DrawThreads, TextFromAWorkerWhileFontsAreReloaded) {
  plat::initGui();
  ASSERT_EQ(plat::loadFont(810, "Arial", 10), 810);
  ASSERT_EQ(plat::createImage(803, 120, 40), 803);
  // The program measures text on the GUI thread before any worker draws;
  // fontconfig's lazy start-up (uninstrumented, so ThreadSanitizer cannot
  // see its own atomics) is done by then.
  ASSERT_GT(plat::fontTextWidth(810, "warm up"), 0);
  std::atomic<bool> done{false};
  std::thread worker([&] {
    for (int i = 0; i < 100; ++i) {
      ASSERT_TRUE(plat::startDrawing(803));
      plat::drawBox(0, 0, 120, 40, 0);
      plat::drawingFont(810);
      plat::drawText(2, 2, "12.5 mA", 0xFFFFFF);
      plat::drawRotatedText(100, 38, "0:30", 90, 0x00FFFF);
      plat::stopDrawing();
    }
    done = true;
  });
  const WhileWorking working(done);
  for (int i = 0; working(); ++i) {
    plat::loadFont(810, i % 2 == 0 ? "Arial Bold" : "Arial", 10 + i % 3);
    EXPECT_GT(plat::fontTextWidth(810, "12.5 mA"), 0);
  }
  worker.join();
  bool inked = false;
  for (int x = 0; x < 60 && !inked; ++x) {
    for (int y = 0; y < 20 && !inked; ++y) inked = plat::imagePixel(803, x, y) != 0;
  }
  EXPECT_TRUE(inked);
}
