// The picoammeter link against the simulated instrument on a pty: connect
// and disconnect, the register block on the wire, frames through the
// communication thread, faults on the line and the watchdog.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "picoammeter/jot_link_rig.h"
#include "support/files.h"

namespace {

using jot_test::LinkRig;

class JotLink : public LinkRig {
protected:
  static std::vector<uint8_t> Frame(int code) {
    std::vector<uint8_t> b(kJotFrameBytes);
    JOT_EncodeFrame(jot_test::FrameWithAdc(code), b.data());
    return b;
  }
  // Writes the frames so that the thread reads them in one go: the link's
  // transport is held until all bytes wait at the port (a pty may otherwise
  // hand them over in pieces).
  void ArriveInOneRead(const std::vector<std::vector<uint8_t>>& frames) {
    std::vector<uint8_t> all;
    for (const auto& f : frames) {
      all.insert(all.end(), f.begin(), f.end());
    }
    std::lock_guard<std::recursive_mutex> lock(LinkTransportMutex());
    const int64_t size = static_cast<int64_t>(all.size());
    sim->sendBytes(std::move(all));
    ASSERT_TRUE(sim->waitFor([&] { return plat::serialAvailable(kSerialLinkPort) >= size; }))
        << "the frames never all waited at the port";
  }
  bool WaitPublished(uint64_t sequence) {
    return sim->waitFor([&] { return JOT_FrameSequence() >= sequence; });
  }
  // Takes every waiting frame, oldest first; their ADC words.
  static std::vector<int> TakeAll() {
    std::vector<int> codes;
    while (JOT_TakeFrame()) {
      codes.push_back(JOT_AdcWord);
    }
    return codes;
  }
};

TEST_F(JotLink, ConnectSendsOneWholeBlockWithPulseAndLed) {
  Connect();
  EXPECT_TRUE(plat::isSerialPort(kSerialLinkPort));
  const std::vector<uint8_t> wire = sim->hostBytes();
  // The communication thread may poll register 0 as soon as the port is
  // open, before the block: skip those read requests.
  std::size_t first = 0;
  while (first + 8 <= wire.size() && (wire[first] & 0x80) == 0) {
    first += 8;
  }
  ASSERT_GE(wire.size(), first + 256u);
  for (int k = 0; k < 32; ++k) {
    const uint8_t* p = &wire[first + static_cast<std::size_t>(k) * 8];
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
  ASSERT_TRUE(WaitAllHandled());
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

  // The log says which device each failed open tried, and why.
  ::setenv("VELK_COM58", "/dev/velk-missing-adapter", 1);
  JOT_ComPort = 58;
  JOT_StartConnection();
  ::unsetenv("VELK_COM58");
  EXPECT_EQ(LinkRunning.load(), 0);
  const std::string log = velk_test::readFile("log.txt");
  EXPECT_NE(log.find("Serial link did not open: COM0: no such port"), std::string::npos) << log;
  EXPECT_NE(log.find("Serial link did not open: COM58 (/dev/velk-missing-adapter): no such device"),
            std::string::npos)
      << log;
  EXPECT_EQ(Messages().size(), 2u); // the user's message text is unchanged
  EXPECT_EQ(Messages()[1], Messages()[0]);

  JOT_ComPort = jot_test::kSimCom;
  Connect(); // the next successful connect carries its own pulse
  EXPECT_EQ(sim->blocks().back()[1] & kJotBitConnect, kJotBitConnect);
}

// The instrument on the port may be another picoammeter than the one whose
// block was read: the Connect starts the loader over, the block counts as
// not read, and until it has been read the file is in force (where the
// file cannot be read, the uncalibrated state), never the values of the
// connection before.
TEST_F(JotLink, AConnectStartsTheLoaderOverWithTheFileOrNothingInForce) {
  JOT_CoefBlock image = {};
  JOT_BuildStoreImage(image, 40500, 10500);
  const std::string file = JOT_FormatCalFile(image);
  const int32_t range1 = velk_sim::JotSimCalibration(1).adcPos;
  for (const bool readable : {true, false}) {
    SCOPED_TRACE(readable ? "the file" : "a file that cannot be read");
    // The connection before: its block read and in force.
    JOT_CalState = 14;
    JOT_CoefBlockUse = JOT_BlockUse::InUse;
    JOT_DacPos40 = 41000;
    JOT_RangeCal[1].AdcPos = 123;
    std::filesystem::remove_all(kJotCalFileName);
    if (readable) {
      velk_test::writeFile(kJotCalFileName, file);
    } else {
      std::filesystem::create_directory(kJotCalFileName);
    }
    Connect();
    EXPECT_EQ(JOT_CalState, 0) << "the loader starts over";
    EXPECT_EQ(JOT_CoefBlockUse, JOT_BlockUse::Unread);
    EXPECT_EQ(JOT_DacPos40, readable ? 40500 : kJotDacPos40Start);
    EXPECT_EQ(JOT_DacNeg40, readable ? 10500 : kJotDacNeg40Start);
    EXPECT_EQ(JOT_RangeCal[1].AdcPos, readable ? range1 : 0);
    JOT_StopConnection();
    ASSERT_TRUE(WaitLinkDown());
  }
  std::filesystem::remove_all(kJotCalFileName);
}

TEST_F(JotLink, DisconnectSendsLedOffAndCloses) {
  Connect();
  JOT_StopConnection();
  EXPECT_EQ(LinkRunning.load(), 0);
  EXPECT_FALSE(plat::isSerialPort(kSerialLinkPort));
  ASSERT_TRUE(sim->waitFor([&] { return sim->blockCount() == 2; })) << "the LED-off block never arrived";
  EXPECT_EQ(sim->blocks()[1][1] & kJotBitLed, 0);
  EXPECT_EQ(sim->blocks()[1][1] & kJotBitConnect, 0);
  EXPECT_TRUE(Messages().empty());

  JOT_StopConnection(); // not connected: said so, nothing sent
  EXPECT_EQ(Messages().back(),
            "Error #xxxx USB service not running - so unable to shutdown device properly");
  EXPECT_EQ(sim->blockCount(), 2);
}

TEST_F(JotLink, FramesReachTheHandlerWholeAndInOrder) {
  Connect();
  nowMs += 100;
  sim->sendFrameWithAdc(-4938240);
  ASSERT_TRUE(WaitFrame());
  EXPECT_EQ(LastRxTime.load(), nowMs.load());
  ASSERT_TRUE(JOT_TakeFrame());
  EXPECT_EQ(JOT_SignExtend24(static_cast<uint32_t>(JOT_AdcWord)), -4938240);
  EXPECT_EQ(FrameValid.load(), 0);
  EXPECT_FALSE(JOT_TakeFrame());

  // Two frames read in one go both reach the handler, oldest first.
  const uint64_t published = JOT_FrameSequence();
  ArriveInOneRead({Frame(11), Frame(22)});
  ASSERT_TRUE(WaitPublished(published + 2));
  EXPECT_EQ(TakeAll(), (std::vector<int>{11, 22}));
}

TEST_F(JotLink, DamagedFrameCostsItselfOnly) {
  Connect();
  // A good frame and a damaged one in one read: the good one stays queued.
  nowMs += 300;
  const int64_t errors = RxErrorCount.load();
  const uint64_t published = JOT_FrameSequence();
  std::vector<uint8_t> bad = Frame(150);
  bad[15] ^= 0x01;
  ArriveInOneRead({Frame(100), bad});
  ASSERT_TRUE(sim->waitFor([&] { return RxErrorCount.load() > errors; })) << "the damaged frame was never counted";
  EXPECT_EQ(LastRxTime.load(), nowMs.load()); // from the good frame only
  nowMs += 100;
  EXPECT_EQ(TakeAll(), (std::vector<int>{100}));

  // The next good frame at the alignment held before is trusted at once.
  sim->sendFrameWithAdc(200);
  ASSERT_TRUE(WaitPublished(published + 2));
  EXPECT_EQ(LastRxTime.load(), nowMs.load());
  EXPECT_EQ(TakeAll(), (std::vector<int>{200}));

  // A byte lost in a frame costs that frame; a stray byte costs none.  The
  // new alignment is trusted after three good frames, then all of them come.
  struct Case {
    int fault; // 0 lost byte, 1 extra byte
    std::vector<int> expected;
  };
  for (const Case& c : {Case{0, {302, 303, 304}}, Case{1, {301, 302, 303, 304}}}) {
    if (c.fault == 0) {
      sim->dropByteOfNextFrame();
    } else {
      sim->extraByteBeforeNextFrame();
    }
    const uint64_t before = JOT_FrameSequence();
    for (int code = 301; code <= 304; ++code) {
      sim->sendFrameWithAdc(code);
    }
    ASSERT_TRUE(WaitPublished(before + c.expected.size())) << "fault " << c.fault;
    EXPECT_EQ(TakeAll(), c.expected) << "fault " << c.fault;
  }
  EXPECT_EQ(LinkRunning.load(), 1);
}

TEST_F(JotLink, WatchdogClosesASilentLinkQuietly) {
  Connect();
  const int64_t opened = LastRxTime.load();
  nowMs = opened + 2000; // not yet: strictly more than 2000 ms
  ASSERT_TRUE(WaitCommPass()) << "the communication thread made no pass";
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
  ASSERT_TRUE(sim->waitFor([&] { return sim->pollCount() >= 1; })) << "the first poll never came";
  ASSERT_TRUE(WaitFrame()); // the answer to the poll
  // A whole pass later, and all it wrote handled: no second poll.
  ASSERT_TRUE(WaitCommPass()) << "the communication thread made no pass";
  ASSERT_TRUE(WaitAllHandled());
  EXPECT_EQ(sim->pollCount(), 1); // the clock has not moved
  nowMs += 250;
  ASSERT_TRUE(sim->waitFor([&] { return sim->pollCount() >= 2; })) << "the poll 250 ms later never came";
  ASSERT_TRUE(WaitCommPass()) << "the communication thread made no pass";
  ASSERT_TRUE(WaitAllHandled());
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
  ASSERT_TRUE(sim->waitFor([&] { return sim->blockCount() == 5; })) << "the four blocks never all arrived";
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
