// The picoammeter's real link and communication thread against the
// simulated picoammeter on a pseudo-terminal ("COM7"), with the clock fixed
// by the test (the watchdog and the 250 ms poll follow it).
#pragma once

#include <chrono>
#include <memory>
#include <thread>

#include "picoammeter/jot_fixture.h"

namespace jot_test {

constexpr int kSimCom = 7;

class LinkRig : public EngineTest {
protected:
  void SetUp() override {
    EngineTest::SetUp();
    plat::initGui();
    sim = std::make_unique<velk_sim::JotSim>(kSimCom);
    ASSERT_TRUE(sim->ok());
    sim->setStreaming(false);
    JOT_ComPort = kSimCom;
    InstallSimCalibration();
    CommThreadQuit = 0;
    CommThreadHandle = plat::startThread(JOT_CommThread, 0);
    ASSERT_NE(CommThreadHandle.load(), 0);
  }
  void TearDown() override {
    {
      std::lock_guard<std::recursive_mutex> lock(LinkTransportMutex());
      plat::closeSerialPort(kSerialLinkPort);
      LinkRunning = 0;
    }
    CommThreadQuit = 1;
    JOT_WakeCommThread();
    EXPECT_TRUE(plat::joinThread(CommThreadHandle.load(), 5000));
    CommThreadHandle = 0;
    CommThreadQuit = 0;
    sim.reset();
    EngineTest::TearDown();
  }
  // Connects and waits until the simulator has the connect block.
  void Connect() {
    const int before = sim->blockCount();
    JOT_StartConnection();
    ASSERT_EQ(LinkRunning.load(), 1);
    ASSERT_TRUE(sim->waitFor([&] { return sim->blockCount() > before; }, 3000));
  }
  bool WaitFrame(int timeoutMs = 3000) {
    return sim->waitFor([] { return FrameValid.load() == 1; }, timeoutMs);
  }
  bool WaitLinkDown(int timeoutMs = 3000) {
    return sim->waitFor([] { return LinkRunning.load() == 0; }, timeoutMs);
  }
  static void Sleep(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

  std::unique_ptr<velk_sim::JotSim> sim;
};

} // namespace jot_test
