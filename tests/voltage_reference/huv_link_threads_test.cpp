// The voltage reference's communication thread against a fast simulated
// HUV72Z while the GUI side connects, disconnects, writes register 1 and
// takes frames as fast as it can (run under ThreadSanitizer too).
#include <gtest/gtest.h>

#include <atomic>

#include "sim/huv_sim.h"
#include "voltage_reference/huv_fixture.h"

namespace {

constexpr int kCom = 62;

TEST(HuvLinkThreads, ReadsRaceDisconnectsAndRegisterWrites) {
  huv_test::ResetHuvState();
  std::atomic<int> boxes{0};
  plat::setDialogHook([&boxes](const plat::DialogRequest&) {
    boxes.fetch_add(1);
    return plat::DialogAnswer{};
  });
  velk_sim::HuvSim sim(kCom, 1);
  ASSERT_TRUE(sim.ok());
  sim.setReportedBytes(256);
  sim.setAdc(velk_sim::HuvRamp{0, 1023, 7});
  HUV_ComPortNumber = kCom;
  CommThreadQuit = 0;
  CommThreadHandle = plat::startThread(HUV_CommThread, 0);
  ASSERT_NE(CommThreadHandle.load(), 0);

  int64_t taken = 0;
  int writes = 0;
  for (int round = 0; round < 40; ++round) {
    HUV_StartConnection();
    ASSERT_EQ(LinkRunning.load(), 1);
    const int64_t until = velk_sim::SteadyMs() + 20;
    while (velk_sim::SteadyMs() < until) {
      while (HUV_TakeFrame()) {
        ++taken;
        // Whole frames only: every ADC lies on the instrument's ramp.
        ASSERT_EQ(HUV_Frame.Adc() % 7, 0) << HUV_Frame.Adc();
        ASSERT_LE(HUV_Frame.Adc(), 1022);
      }
      RegisterImage[kHuvControlRegister] = HUV_BuildControlWord(true, false, round % 2 == 0, round, writes);
      writes += Link_WriteRegisters(kHuvControlRegister, 1, kTransportSerial) ? 1 : 0;
    }
    // What was written arrives before the port goes (an open flushes what a
    // closed port left unsent).
    ASSERT_TRUE(sim.waitFor([&] { return static_cast<int>(sim.packets().size()) >= writes; }))
        << "round " << round << ": the writes never all arrived";
    if (round == 20) {
      // The adapter goes away under the reader; the next connect opens the new one.
      sim.hangUp();
      ASSERT_TRUE(sim.waitFor([] { return LinkRunning.load() == 0; })) << "the hang-up never closed the link";
      ASSERT_TRUE(sim.replug());
      continue;
    }
    HUV_StopConnection();
  }
  EXPECT_GT(taken, 0);
  EXPECT_GT(writes, 0);
  EXPECT_EQ(boxes.load(), 0);
  ASSERT_TRUE(sim.waitFor([&] { return static_cast<int>(sim.packets().size()) >= writes; }))
      << "the writes never all arrived";
  EXPECT_EQ(sim.badPackets(), 0);

  huv_test::StopCommThread();
  plat::setDialogHook({});
  huv_test::ResetHuvState();
}

} // namespace
