// The curve tracer as the program runs it, beside a simulated DRX725 that
// streams in real time on "COM<com>": the family's window set up through its
// family entry, the main loop's passes run by the test, the real widgets
// offscreen.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "app/app.h"
#include "curve_tracer/drx_fixture.h"
#include "main/main.h"
#include "platform/gui_testing.h"
#include "sim/drx_sim.h"

namespace drx_test {

class FamilyE2eTest : public EngineTest {
protected:
  explicit FamilyE2eTest(int com) : com_(com) {}
  // Runs before the simulator starts and the window is set up: the test's
  // own files and state.
  virtual void Prepare() {}
  void SetUp() override {
    EngineTest::SetUp();
    plat::setMsClockForTest(nullptr); // real time: the instrument streams
    plat::initGui();
    Prepare();
    sim = std::make_unique<velk_sim::DrxSim>(com_);
    ASSERT_TRUE(sim->ok());
    ASSERT_NE(plat::openWindow(kMainWindow, 0, 0, 500, 500, "VELK", plat::WinNormal), 0);
    family = &FamilyFor("DRX725");
    family->initWindow();
    DRX_ComPort = com_; // the window set-up loaded settings.txt
  }
  void TearDown() override {
    if (LinkRunning.load() == 1 || CommThreadHandle.load() != 0) {
      DRX_StopConnection();
    }
    plat::testing::closeAllWindows();
    sim.reset();
    EngineTest::TearDown();
  }
  // One pass of the main loop (a test may look at what it showed).
  virtual void Pass() { MainLoopPass(*family); }
  // Passes until pred holds (real time, bounded).
  bool RunUntil(const std::function<bool()>& pred, int timeoutMs = velk_sim::kWaitBoundMs) {
    const int64_t end = velk_sim::SteadyMs() + timeoutMs;
    while (!pred()) {
      if (velk_sim::SteadyMs() > end) {
        return false;
      }
      Pass();
    }
    return true;
  }

  const int com_;
  std::unique_ptr<velk_sim::DrxSim> sim;
  const FamilyEntry* family = nullptr;
};

} // namespace drx_test
