// The scope background shared between the GUI thread, which changes the
// frame and raises the flag, and a communication thread that redraws it and
// copies the picture under its traces: one lock keeps frame, flag and image
// 2358 in step (run under ThreadSanitizer too).
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "app/resources/layout.h"
#include "platform/platform.h"
#include "platform/test_wait.h"

namespace {

TEST(ScopeBackgroundThreads, RendererAlwaysCopiesAPictureOfTheFrameItSees) {
  plat::initGui();
  {
    std::lock_guard<std::recursive_mutex> lock(ScopeFrameMutex());
    ScopeFrame = ScopeFrameRecord{};
    ScopeFrame.Width = 120;
    ScopeFrame.Height = 80;
    ScopeFrame.Label[5] = "0";
  }
  ScopeBackgroundDirty = 1;
  constexpr int kCopy = 100001; // the renderer's own picture
  std::atomic<bool> done{false};
  std::atomic<int> redraws{0}, mismatches{0};

  // The communication thread's scope step: the redraw takes the lock itself;
  // whenever no redraw is pending, the picture matches the frame.
  std::thread renderer([&] {
    while (!done.load()) {
      if (RedrawScopeBackgroundIfDirty()) {
        redraws.fetch_add(1);
      }
      std::lock_guard<std::recursive_mutex> lock(ScopeFrameMutex());
      if (ScopeBackgroundDirty.load() == 0 && plat::copyImage(kScopeBackgroundImage, kCopy) != 0 &&
          (plat::imageWidth(kCopy) != ScopeFrame.Width || plat::imageHeight(kCopy) != ScopeFrame.Height)) {
        mismatches.fetch_add(1);
      }
    }
  });
  // The GUI thread: layouts and colour changes.
  for (int i = 0; i < 200; ++i) {
    {
      std::lock_guard<std::recursive_mutex> lock(ScopeFrameMutex());
      ScopeFrame.Width = 100 + i % 40;
      ScopeFrame.Height = 60 + i % 25;
      ScopeFrame.Label[5] = std::to_string(i);
      ScopeFrame.GraticuleColour = i * 1000;
      ScopeBackgroundDirty = 1; // in the same section as the change
    }
    std::this_thread::yield();
  }
  // The last change is drawn.
  const bool drawn = velk_test::WaitUntil([] { return ScopeBackgroundDirty.load() == 0; },
                                          [] { std::this_thread::yield(); });
  done = true;
  renderer.join();
  ASSERT_TRUE(drawn) << "the renderer never drew the last change";
  EXPECT_GT(redraws.load(), 0);
  EXPECT_EQ(mismatches.load(), 0);
  EXPECT_EQ(plat::imageWidth(kScopeBackgroundImage), 100 + 199 % 40);
  EXPECT_EQ(plat::imageHeight(kScopeBackgroundImage), 60 + 199 % 25);
  plat::freeImage(kCopy);
}

} // namespace
