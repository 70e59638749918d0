// The 520-byte signature frame: decoding as a table of byte fixtures, and
// the frame reader against the simulated device's receive queue (reads
// made on this, the GUI, thread).
#include "signature_analyser/orm_fixture.h"

namespace {

using orm_test::FrameOf;
using orm_test::OrmTest;
namespace sim = velk_sim::ftdisim;

std::vector<uint8_t> zeros() { return std::vector<uint8_t>(kOrmFrameBytes, 0); }

// Sets the checksum word of a frame (bytes 518-519).
void setChecksum(std::vector<uint8_t>& b, uint16_t word) {
  b[518] = static_cast<uint8_t>(word >> 8);
  b[519] = static_cast<uint8_t>(word);
}

TEST(OrmFrameDecode, ByteFixtures) {
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    bool good;
  };
  std::vector<uint8_t> offByOne = zeros();
  offByOne[3] = 0x10; // word 1 = 0x0010
  setChecksum(offByOne, 0x0011);
  std::vector<uint8_t> matching = offByOne;
  setChecksum(matching, 0x0010);
  std::vector<uint8_t> carries(kOrmFrameBytes, 0xFF); // 259 x 0xFFFF wraps modulo 65536
  setChecksum(carries, static_cast<uint16_t>((259u * 0xFFFFu) & 0xFFFF));
  const Case cases[] = {
      {"all zero", zeros(), true},
      {"checksum one off", offByOne, false},
      {"checksum matching", matching, true},
      {"sum wraps modulo 65536", carries, true},
  };
  for (const Case& c : cases) {
    ORM_Frame f;
    EXPECT_EQ(ORM_DecodeFrame(c.bytes.data(), f), c.good) << c.what;
  }
}

TEST(OrmFrameDecode, FieldsAndByteOrder) {
  std::vector<uint8_t> b = zeros();
  b[0] = 0x12, b[1] = 0x34;                          // header word 0
  b[2] = 0x0C, b[3] = 0x1D;                          // word 1: 3101, the USB rail
  b[5] = 0x02;                                       // word 2: button B
  b[6] = 0xFF, b[7] = 0xFF, b[8] = 0xFF, b[9] = 0xFE; // point 1, channel 0: -2
  b[10] = 0x00, b[11] = 0x0C, b[12] = 0x80, b[13] = 0x00; // point 1, channel 1: 819200
  b[6 + 8 * 63 + 4] = 0x80;                          // point 64, channel 1: INT32_MIN
  setChecksum(b, ORM_FrameChecksum(b.data()));
  ORM_Frame f;
  ASSERT_TRUE(ORM_DecodeFrame(b.data(), f));
  EXPECT_EQ(f.Header[0], 0x1234);
  EXPECT_EQ(f.Header[1], 3101);
  EXPECT_EQ(f.Header[2], 2);
  EXPECT_EQ(f.Adc0[0], -2);
  EXPECT_EQ(f.Adc1[0], 819200);
  EXPECT_EQ(f.Adc1[63], INT32_MIN);
  EXPECT_EQ(f.Adc0[1], 0);
  // Encoding gives the bytes back.
  std::vector<uint8_t> again(kOrmFrameBytes);
  ORM_EncodeFrame(f, again.data());
  EXPECT_EQ(again, b);
  EXPECT_EQ(ORM_UsbErrorText(0x00AB), "USB error: $00AB");
  EXPECT_EQ(ORM_UsbErrorText(0xBEEF), "USB error: $BEEF");
}

class OrmReceive : public OrmTest {
protected:
  void SetUp() override {
    OrmTest::SetUp();
    startSim();
    ASSERT_NE(plat::openWindow(kMainWindow, 0, 0, 400, 300, "VELK", plat::WinNormal), 0);
    plat::createText(kOrmLinkText, 2, 52, 140, 23, "--");
    openLink();
    LastRxTime = 5;
  }
  void TearDown() override {
    plat::closeWindow(kMainWindow);
    OrmTest::TearDown();
  }
  static std::vector<uint8_t> bad(std::vector<uint8_t> frame, uint16_t checksum) {
    setChecksum(frame, checksum);
    return frame;
  }
  static void feed(std::initializer_list<std::vector<uint8_t>> frames) {
    for (const auto& f : frames) sim::feed(f);
  }
  static std::pair<int32_t, int32_t> taken() { return {ORM_RawAdc0[1], ORM_RawAdc1[64]}; }
};

TEST_F(OrmReceive, EveryQueuedFrameIsReadAndTheLastOneDecides) {
  // The second of three bad: the third's values, FrameValid 1.
  feed({FrameOf(1, 10), bad(FrameOf(2, 20), 0x00AB), FrameOf(3, 30)});
  ORM_ReceiveFrames();
  EXPECT_EQ(plat::getText(kOrmLinkText), "USB error: $00AB");
  EXPECT_NE(LastRxTime.load(), 5);
  ASSERT_TRUE(ORM_TakeFrame());
  EXPECT_EQ(taken(), std::make_pair(3, 30));
  EXPECT_EQ(FrameValid.load(), 0) << "taken";
  EXPECT_FALSE(ORM_TakeFrame());

  // The third bad: its values replace the published ones, FrameValid 0.
  feed({FrameOf(4, 40), FrameOf(5, 50), bad(FrameOf(6, 60), 0x1234)});
  ORM_ReceiveFrames();
  EXPECT_EQ(FrameValid.load(), 0);
  EXPECT_EQ(plat::getText(kOrmLinkText), "USB error: $1234");
  EXPECT_EQ(sim::queued(), 0u);
}

TEST_F(OrmReceive, APartialFrameWaitsInTheQueue) {
  std::vector<uint8_t> two = FrameOf(7, 70);
  const std::vector<uint8_t> second = FrameOf(8, 80);
  two.insert(two.end(), second.begin(), second.end() - 1); // 1039 bytes
  sim::feed(two);
  ORM_ReceiveFrames();
  EXPECT_EQ(sim::queued(), 519u);
  ASSERT_TRUE(ORM_TakeFrame());
  EXPECT_EQ(taken(), std::make_pair(7, 70));
  sim::feed(&second.back(), 1); // the rest arrives: still aligned
  ORM_ReceiveFrames();
  ASSERT_TRUE(ORM_TakeFrame());
  EXPECT_EQ(taken(), std::make_pair(8, 80));
}

TEST_F(OrmReceive, FailedOrShortReadsNeverReplayTheLastFrame) {
  feed({FrameOf(1, 10)});
  ORM_ReceiveFrames();
  const int64_t goodAt = LastRxTime.load();
  ASSERT_EQ(FrameValid.load(), 1);

  // A short read: nothing decoded, the flag down, the time kept.
  feed({FrameOf(2, 20)});
  sim::limitReadCount(300);
  ORM_ReceiveFrames();
  sim::limitReadCount(0);
  EXPECT_EQ(FrameValid.load(), 0);
  EXPECT_EQ(LastRxTime.load(), goodAt);
  EXPECT_FALSE(ORM_TakeFrame());

  // A failing status query counts as an empty queue: nothing read.
  for (int reads = 0; sim::queued() > 0; ++reads) {
    ASSERT_LT(reads, 100) << "the rest of the cut frame never drained";
    uint8_t buf[600];
    uint32_t got = 0;
    Link_FtRead(buf, sizeof buf, &got); // the rest of the cut frame
  }
  feed({FrameOf(3, 30)});
  sim::failStatusCalls(1);
  ORM_ReceiveFrames();
  EXPECT_EQ(sim::queued(), static_cast<size_t>(kOrmFrameBytes));
  EXPECT_EQ(LastRxTime.load(), goodAt);
  // A failed read counts as a bad frame too.
  sim::failReadCalls(1);
  ORM_ReceiveFrames();
  EXPECT_EQ(FrameValid.load(), 0);
  EXPECT_EQ(LastRxTime.load(), goodAt);
  EXPECT_TRUE(messages().empty());
}

TEST_F(OrmReceive, NothingHappensWithTheLinkClosed) {
  feed({FrameOf(1, 10)});
  Link_CloseUsb();
  ORM_ReceiveFrames();
  EXPECT_EQ(FrameValid.load(), 0);
  EXPECT_EQ(LastRxTime.load(), 5);
}

} // namespace
