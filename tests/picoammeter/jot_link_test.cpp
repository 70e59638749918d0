// The picoammeter link against the simulated instrument on a pty: connect
// and disconnect, the register block on the wire, frames through the
// communication thread, faults on the line and the watchdog.
#include <gtest/gtest.h>

#include "picoammeter/jot_link_rig.h"

namespace {

using jot_test::LinkRig;

class JotLink : public LinkRig {};

TEST_F(JotLink, ConnectSendsOneWholeBlockWithPulseAndLed) {
  Connect();
  EXPECT_TRUE(plat::isSerialPort(kSerialLinkPort));
  const std::vector<uint8_t> wire = sim->hostBytes();
  ASSERT_GE(wire.size(), 256u);
  for (int k = 0; k < 32; ++k) {
    const uint8_t* p = &wire[static_cast<std::size_t>(k) * 8];
    EXPECT_EQ(p[0], 0x80) << k;     // a write, address high byte 0
    EXPECT_EQ(p[1], 31 - k) << k;   // registers 31 down to 0
  }
  EXPECT_EQ(sim->badPackets(), 0);
  ASSERT_EQ(sim->blockCount(), 1);
  const velk_sim::JotRegisters block = sim->blocks()[0];
  EXPECT_EQ(block[1], kJotBitConnect | kJotBitLed);
  EXPECT_EQ(block[2], 10000);
  EXPECT_EQ(block[5], 16);
  EXPECT_EQ(block[7], 15000);
  EXPECT_TRUE(sim->streamingActive());
  EXPECT_TRUE(Messages().empty());

  // Connect while connected: only the receive time is renewed.
  nowMs += 500;
  JOT_StartConnection();
  EXPECT_EQ(LastRxTime.load(), nowMs.load());
  Sleep(50);
  EXPECT_EQ(sim->blockCount(), 1);
}

TEST_F(JotLink, FailedConnectWarnsAndConsumesThePulse) {
  JOT_ComPort = 0; // "COM0": nothing there
  JOT_StartConnection();
  EXPECT_EQ(LinkRunning.load(), 0);
  ASSERT_EQ(Messages().size(), 1u);
  EXPECT_EQ(Messages()[0], "Warning #xxxx USB service unable to start - Please check instrument "
                           "is connected via USB and COM port number is correct.");
  EXPECT_EQ(JOT_ConnectPulse, 0);
  EXPECT_EQ(sim->blockCount(), 0);

  JOT_ComPort = jot_test::kSimCom;
  Connect(); // the next successful connect carries its own pulse
  EXPECT_EQ(sim->blocks().back()[1] & kJotBitConnect, kJotBitConnect);
}

TEST_F(JotLink, DisconnectSendsLedOffAndCloses) {
  Connect();
  JOT_StopConnection();
  EXPECT_EQ(LinkRunning.load(), 0);
  EXPECT_FALSE(plat::isSerialPort(kSerialLinkPort));
  ASSERT_TRUE(sim->waitFor([&] { return sim->blockCount() == 2; }, 3000));
  EXPECT_EQ(sim->blocks()[1][1] & kJotBitLed, 0);
  EXPECT_EQ(sim->blocks()[1][1] & kJotBitConnect, 0);
  EXPECT_TRUE(Messages().empty());

  JOT_StopConnection(); // not connected: said so, nothing sent
  EXPECT_EQ(Messages().back(),
            "Error #xxxx USB service not running - so unable to shutdown device properly");
  EXPECT_EQ(sim->blockCount(), 2);
}

TEST_F(JotLink, FramesReachTheSlotWhole) {
  Connect();
  nowMs += 100;
  sim->sendFrameWithAdc(-4938240);
  ASSERT_TRUE(WaitFrame());
  EXPECT_EQ(LastRxTime.load(), nowMs.load());
  ASSERT_TRUE(JOT_TakeFrame());
  EXPECT_EQ(JOT_SignExtend24(static_cast<uint32_t>(JOT_AdcWord)), -4938240);
  EXPECT_EQ(FrameValid.load(), 0);
  EXPECT_FALSE(JOT_TakeFrame());

  // Two frames waiting at once: both are read, the newer one waits in the
  // slot.  The pty may hand the 32 bytes over in two pieces, so the link's
  // transport is held until both frames wait at the port: the thread then
  // reads them in one go.
  const uint64_t published = JOT_FrameSequence();
  {
    std::lock_guard<std::recursive_mutex> lock(LinkTransportMutex());
    sim->sendBytes([] {
      std::vector<uint8_t> two(32);
      JOT_EncodeFrame(jot_test::FrameWithAdc(11), two.data());
      JOT_EncodeFrame(jot_test::FrameWithAdc(22), two.data() + 16);
      return two;
    }());
    ASSERT_TRUE(sim->waitFor([] { return plat::serialAvailable(kSerialLinkPort) >= 32; }, 3000));
  }
  ASSERT_TRUE(sim->waitFor([&] { return JOT_FrameSequence() > published; }, 3000));
  ASSERT_TRUE(JOT_TakeFrame());
  EXPECT_EQ(JOT_AdcWord, 22);
  EXPECT_EQ(JOT_FrameSequence(), published + 1) << "the older frame was never published";
}

TEST_F(JotLink, CorruptedFrameChangesNothingAndLostBytesRecover) {
  Connect();
  sim->sendFrameWithAdc(100);
  ASSERT_TRUE(WaitFrame());
  const int64_t rxTime = LastRxTime.load();
  const int64_t errors = RxErrorCount.load();
  nowMs += 300;
  sim->corruptNextFrames(1);
  sim->sendFrameWithAdc(200);
  ASSERT_TRUE(sim->waitFor([&] { return RxErrorCount.load() > errors; }, 3000));
  EXPECT_EQ(FrameValid.load(), 0); // the good frame still waiting went with it
  EXPECT_EQ(LastRxTime.load(), rxTime);
  EXPECT_FALSE(JOT_TakeFrame());

  // One byte lost in the middle of a frame: the link finds its feet again.
  for (int fault = 0; fault < 2; ++fault) {
    if (fault == 0) {
      sim->dropByteOfNextFrame();
    } else {
      sim->extraByteBeforeNextFrame();
    }
    for (int code = 301; code <= 304; ++code) {
      sim->sendFrameWithAdc(code);
    }
    ASSERT_TRUE(sim->waitFor([] { return FrameValid.load() == 1 && JOT_TakeFrame() && JOT_AdcWord == 304; }, 3000))
        << "fault " << fault;
  }
  EXPECT_EQ(LinkRunning.load(), 1);
}

TEST_F(JotLink, WatchdogClosesASilentLinkQuietly) {
  Connect();
  const int64_t opened = LastRxTime.load();
  nowMs = opened + 2000; // not yet: strictly more than 2000 ms
  Sleep(300);
  EXPECT_EQ(LinkRunning.load(), 1);
  nowMs = opened + 2001;
  ASSERT_TRUE(WaitLinkDown());
  EXPECT_FALSE(plat::isSerialPort(kSerialLinkPort));
  EXPECT_TRUE(Messages().empty());
  EXPECT_EQ(sim->blockCount(), 1); // no register write from the thread
}

TEST_F(JotLink, HangUpClosesTheLink) {
  Connect();
  sim->hangUp();
  ASSERT_TRUE(WaitLinkDown());
  EXPECT_TRUE(Messages().empty());
}

TEST_F(JotLink, PollsEvery250MsAndTheInstrumentMayAnswerThem) {
  sim->setAnswerPolls(true);
  Connect();
  ASSERT_TRUE(sim->waitFor([&] { return sim->pollCount() >= 1; }, 3000));
  ASSERT_TRUE(WaitFrame()); // the answer to the poll
  Sleep(100);
  EXPECT_EQ(sim->pollCount(), 1); // the clock has not moved
  nowMs += 250;
  ASSERT_TRUE(sim->waitFor([&] { return sim->pollCount() >= 2; }, 3000));
  Sleep(100);
  EXPECT_EQ(sim->pollCount(), 2);
}

TEST_F(JotLink, EraseAndStoreReachTheInstrumentOnce) {
  Connect();
  JOT_EraseStrobe = 1;
  JOT_WriteRegisters();
  JOT_WriteRegisters();
  RegisterImage[30] = 12;
  RegisterImage[31] = 0x00040003;
  JOT_StoreStrobe = 1;
  JOT_WriteRegisters();
  JOT_WriteRegisters();
  ASSERT_TRUE(sim->waitFor([&] { return sim->blockCount() == 5; }, 3000));
  const std::vector<velk_sim::JotRegisters> b = sim->blocks();
  ASSERT_EQ(b.size(), 5u);
  EXPECT_EQ(b[1][1] & kJotBitErase, kJotBitErase);
  EXPECT_EQ(b[1][30], 0xAA55);
  EXPECT_EQ(b[2][1] & kJotBitErase, 0);
  EXPECT_EQ(b[2][30], 0);
  EXPECT_EQ(b[3][1] & kJotBitStore, kJotBitStore);
  EXPECT_EQ(b[3][30], 12);
  EXPECT_EQ(b[3][31], 0x00040003);
  EXPECT_EQ(b[4][1] & kJotBitStore, 0);
  EXPECT_EQ(b[4][30], 12);
}

} // namespace
