// The curve tracer's calibration download tells a differing DRX_cal.txt in
// a box; left up for long (5 s, the technician away), the box is shown once
// and the link stays up: the communication thread reads the frames all the
// while, so its watchdog never ends the link for it.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

#include "app/app.h"
#include "app/resources/files.h"
#include "curve_tracer/drx_fixture.h"
#include "curve_tracer/drx_window_fixture.h"
#include "main/main.h"
#include "platform/gui_testing.h"
#include "support/files.h"

namespace {

constexpr int kCom = 49;

class DrxCalBoxE2e : public drx_test::EngineTest {
protected:
  void SetUp() override {
    EngineTest::SetUp();
    plat::setMsClockForTest(nullptr); // real time: the instrument streams
    plat::initGui();
    plat::testing::closeAllWindows();
    drx_test::ResetWindowState();
    drx_test::SeedWorkingDirectory();
    model = activeinstrument;
    activeinstrument = "DRX725";
    sim = std::make_unique<velk_sim::DrxSim>(kCom);
    ASSERT_TRUE(sim->ok());
    sim->setSpeed(20);
    ASSERT_NE(plat::openWindow(kMainWindow, 0, 0, 500, 500, "VELK", plat::WinNormal), 0);
    family = &FamilyFor("DRX725");
    family->initWindow();
    DRX_ComPort = kCom;
  }
  void TearDown() override {
    if (LinkRunning.load() == 1 || CommThreadHandle.load() != 0) {
      DRX_StopConnection();
    }
    plat::testing::closeAllWindows();
    sim.reset();
    drx_test::ResetWindowState();
    activeinstrument = model;
    EngineTest::TearDown();
  }
  bool RunUntil(const std::function<bool()>& pred, int timeoutMs = 60000) {
    const int64_t end = plat::msNow() + timeoutMs;
    while (!pred()) {
      if (plat::msNow() > end) return false;
      MainLoopPass(*family);
    }
    return true;
  }

  std::unique_ptr<velk_sim::DrxSim> sim;
  const FamilyEntry* family = nullptr;
  std::string model;
};

TEST_F(DrxCalBoxE2e, ADifferingFilesBoxComesOnceAndTheLinkStaysUp) {
  // The local file differs from the instrument's in one value.
  velk_sim::DrxCalLineTexts lines = velk_sim::DrxSimCalibration().lines;
  lines[3] += "1";
  const std::vector<uint8_t> local = velk_sim::DrxCalFileBytes(lines);
  ASSERT_TRUE(WriteFileAtomic(kDrxCalFileName, std::string(local.begin(), local.end())));
  std::vector<std::string> boxes;
  int linkAtBoxEnd = -1;
  plat::setDialogHook([&](const plat::DialogRequest& r) {
    boxes.push_back(r.title + " " + r.text);
    std::this_thread::sleep_for(std::chrono::seconds(5));
    linkAtBoxEnd = LinkRunning.load();
    return plat::DialogAnswer{};
  });
  ASSERT_TRUE(plat::testing::triggerMenuItem(1569));
  MainLoopPass(*family);
  ASSERT_EQ(LinkRunning.load(), 1);
  // The download finds the difference, keeps the file as .bak, says so,
  // then downloads again and ends finding file and instrument equal.
  ASSERT_TRUE(RunUntil([] { return DRX_CalDownloadState == 14; }));
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].rfind("Info #0075 DRX725's calibration differs from DRX_cal.txt", 0), 0u) << boxes[0];
  EXPECT_EQ(linkAtBoxEnd, 1) << "the watchdog was fed while the box was up";
  EXPECT_EQ(LinkRunning.load(), 1);
  EXPECT_EQ(sim->state().afterConnects, 1) << "one connect";
  const std::vector<uint8_t> own = velk_sim::DrxCalFileBytes(velk_sim::DrxSimCalibration().lines);
  EXPECT_EQ(velk_test::readFile(kDrxCalFileName), std::string(own.begin(), own.end()));
}

} // namespace
