// The picoammeter's real link and communication thread against the
// simulated picoammeter on a pseudo-terminal ("COM7"), with the clock fixed
// by the test (the watchdog and the 250 ms poll follow it).
#pragma once

#include <memory>

#include "picoammeter/jot_fixture.h"
#include "sim/bounded_wait.h"
#include "support/comm_pass.h"

namespace jot_test {

constexpr int kSimCom = 7;

class LinkRig : public EngineTest {
protected:
  void SetUp() override {
    EngineTest::SetUp();
    plat::initGui();
    sim = std::make_unique<velk_sim::JotSim>(kSimCom);
    writtenBefore = plat::serialBytesWritten();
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
    EXPECT_TRUE(plat::joinThread(CommThreadHandle.load(), velk_sim::kWaitBoundMs))
        << "the communication thread did not end";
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
    ASSERT_TRUE(sim->waitFor([&] { return sim->blockCount() > before; })) << "the connect block never arrived";
  }
  bool WaitFrame() { return sim->waitFor([] { return FrameValid.load() == 1; }); }
  bool WaitLinkDown() { return sim->waitFor([] { return LinkRunning.load() == 0; }); }
  bool WaitCommPass() { return velk_test::WaitCommPass(); }
  // Returns once the instrument has handled every byte written to the line
  // so far.
  bool WaitAllHandled() {
    const uint64_t written = plat::serialBytesWritten() - writtenBefore;
    return sim->waitFor([this, written] { return sim->handled(written); });
  }

  std::unique_ptr<velk_sim::JotSim> sim;
  uint64_t writtenBefore = 0; // bytes written to serial ports before the simulator
};

} // namespace jot_test
