// The curve tracer's frames while a sweep waits on them: the program's
// family entry, link and communication thread against the simulated DRX725
// streaming on a pseudo-terminal in real time.  The loop's own decision after
// each read that handed frames over is watched: the idle stream is gathered,
// a sweep's records never are.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>

#include "app/resources/files.h"
#include "e2e/drx_family_e2e.h"
#include "link/serial_loop.h"

namespace {

constexpr int kCom = 47;

std::atomic<int64_t> g_gathered{0}; // reads followed by a gathering wait
std::atomic<int64_t> g_atOnce{0};   // reads followed straight by the wait on the port

void Observe(bool gathers) { (gathers ? g_gathered : g_atOnce).fetch_add(1); }

class DrxHandOver : public drx_test::FamilyE2eTest {
protected:
  DrxHandOver() : FamilyE2eTest(kCom) {}
  void SetUp() override {
    FamilyE2eTest::SetUp();
    g_gathered = 0;
    g_atOnce = 0;
    Link_SetSerialGatherObserverForTest(Observe);
  }
  void TearDown() override {
    if (LinkRunning.load() == 1 || CommThreadHandle.load() != 0) {
      DRX_StopConnection(); // before the observer goes: the thread may still report
    }
    Link_SetSerialGatherObserverForTest(nullptr);
    FamilyE2eTest::TearDown();
  }
};

TEST_F(DrxHandOver, AFrameArrivingWhileASweepWaitsIsHandedOverWithoutAGatheringWait) {
  // Calibrated and downloaded already: the connected stream (a frame every
  // 20 ms) is only shown, and is gathered.
  drx_test::InstallSimCalibration();
  DRX_CalDownloadState = 14;
  velk_sim::DrxRampModel ramp;
  ramp.rampFrames = 20;
  ramp.timeoutFrames = -1;
  sim->setRamp(ramp);
  ASSERT_TRUE(plat::testing::triggerMenuItem(1569)); // Connect
  ASSERT_TRUE(RunUntil([] { return LinkRunning.load() == 1 && g_gathered.load() >= 3; }));

  // A run: once its first step records, every read hands its frames over
  // with no gathering wait after it, through the ramp's end, the reset of
  // the end code and the next step's block, up to the third step's records.
  DRX_RunStart(DRX_RunTexts{"10uA", "3", "6.5V", "20mA", "0.000", "mA"});
  ASSERT_TRUE(RunUntil([] { return DRX_SweepState == 4 && DRX_PointIndex >= 1; }));
  const int64_t gathered = g_gathered.load();
  const int64_t atOnce = g_atOnce.load();
  ASSERT_TRUE(RunUntil([] { return DRX_SweepStep >= 2 && DRX_SweepState == 4 && DRX_PointIndex >= 1; }));
  EXPECT_EQ(g_gathered.load(), gathered) << "a sweep's frames were held back";
  EXPECT_GT(g_atOnce.load(), atOnce) << "the records were read as they came";

  // The run over, the stream is gathered again.
  ASSERT_TRUE(RunUntil([] { return DRX_SweepState == 0; }));
  const int64_t after = g_gathered.load();
  EXPECT_TRUE(RunUntil([after] { return g_gathered.load() > after; }));
}

} // namespace
