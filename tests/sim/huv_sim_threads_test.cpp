// The simulated voltage reference, seen through the program's own serial
// layer: frames and their checksum, the EEPROM reported round-robin, control
// words that store locations, and the injected faults.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "link/link.h"
#include "platform/serial.h"
#include "sim/huv_sim.h"

namespace {

using velk_sim::HuvRamp;
using velk_sim::HuvSim;
using Bytes = std::vector<uint8_t>;

constexpr int kCom = 5;
constexpr int kPort = kSerialLinkPort;

TEST(HuvWire, FramesControlWordsAndRamps) {
  const auto f = velk_sim::BuildHuvFrame({1, 564, 0, 0x5A, 10000});
  EXPECT_EQ(Bytes(f.begin(), f.end()), (Bytes{0x01, 0x34, 0x02, 0x00, 0x5A, 0x10, 0x27, 0x1D}));
  const Bytes zeros(8, 0);
  EXPECT_EQ(velk_sim::HuvFrameChecksum(zeros.data()), 0x55);

  struct Word {
    uint32_t word;
    bool stores;
    int location;
    uint16_t data;
  };
  const Word words[] = {
      {0x03E805AD, true, 5, 1000},   // Comms + write flag, location 5, data 1000
      {0xFFFF3FAE, true, 63, 65535}, // Manual + flag at the top of both fields
      {0x0001FFAC, true, 63, 1},     // location 255 folds to 63
      {0x03E80501, false, 0, 0},     // no write flag
      {0x03E805A8, false, 0, 0},     // three of its four bits only
  };
  for (const Word& w : words) {
    const auto store = velk_sim::HuvControlWordStore(w.word);
    ASSERT_EQ(store.has_value(), w.stores) << std::hex << w.word;
    if (w.stores) {
      EXPECT_EQ(store->location, w.location) << std::hex << w.word;
      EXPECT_EQ(store->data, w.data) << std::hex << w.word;
    }
  }

  const HuvRamp up{10, 14, 2}, down{14, 10, 2}, fixed = HuvRamp::Fixed(7);
  const int expectUp[] = {10, 12, 14, 10}, expectDown[] = {14, 12, 10, 14};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(up.at(static_cast<uint64_t>(i)), expectUp[i]);
    EXPECT_EQ(down.at(static_cast<uint64_t>(i)), expectDown[i]);
    EXPECT_EQ(fixed.at(static_cast<uint64_t>(i)), 7);
  }
}

class HuvSimTest : public testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(sim_.ok());
    ASSERT_EQ(plat::openSerialPort(kPort, "COM5", velk_sim::kHuvBaud, 16384, 16384), kPort);
  }
  void TearDown() override { plat::closeSerialPort(kPort); }

  // The next n bytes from the simulator (fewer only when they never come).
  Bytes readBytes(std::size_t n) {
    Bytes b(n);
    const int64_t got = plat::readSerial(kPort, b.data(), n, velk_sim::kWaitBoundMs);
    b.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
    return b;
  }
  // Returns once a whole pass of the simulator's thread begun after the call
  // has ended: an action runs at the top of a pass.
  void SimPass() {
    sim_.sendFrames(0);
    sim_.sendFrames(0);
  }
  void sendPacket(int64_t address, int64_t value) {
    uint8_t p[8];
    BuildRegisterPacket(p, address, value, true);
    ASSERT_EQ(plat::writeSerial(kPort, p, 8), 8);
  }

  HuvSim sim_{kCom, 0}; // frames only when asked for
};

TEST_F(HuvSimTest, FramesCarryTheModelAndTheEepromRoundRobin) {
  std::array<uint8_t, velk_sim::kHuvEepromBytes> image{};
  for (int a = 0; a < velk_sim::kHuvEepromBytes; ++a) {
    image[static_cast<std::size_t>(a)] = static_cast<uint8_t>(a ^ 0x5C);
  }
  sim_.setEeprom(image);
  sim_.setMode(0x42);
  sim_.setAdc(HuvRamp{500, 502, 1});
  sim_.setPwm(HuvRamp::Fixed(70000)); // limited to 16 bits when sent

  struct Pass {
    int reported;
    int frames;
  };
  for (const Pass pass : {Pass{128, 130}, Pass{256, 258}}) {
    sim_.setReportedBytes(pass.reported);
    sim_.slowStart(0); // addresses and ramps from their start
    sim_.sendFrames(pass.frames);
    const Bytes all = readBytes(static_cast<std::size_t>(pass.frames) * 8);
    ASSERT_EQ(all.size(), static_cast<std::size_t>(pass.frames) * 8);
    for (int i = 0; i < pass.frames; ++i) {
      const uint8_t* f = all.data() + 8 * i;
      SCOPED_TRACE(testing::Message() << "frame " << i << " of " << pass.reported);
      ASSERT_EQ(f[7], velk_sim::HuvFrameChecksum(f));
      EXPECT_EQ(f[0], 0x42);
      EXPECT_EQ(f[1] | (f[2] << 8), 500 + i % 3);
      EXPECT_EQ(f[3], i % pass.reported);
      EXPECT_EQ(f[4], image[f[3]]);
      EXPECT_EQ(f[5] | (f[6] << 8), 65535);
    }
  }
}

TEST_F(HuvSimTest, ControlWordsStoreLocationsAndAreLogged) {
  sim_.setEchoControlBits(true);
  const int64_t before = velk_sim::SteadyMs();
  sendPacket(1, 0x03E805AD); // Comms, write flag, location 5 := 1000
  ASSERT_TRUE(sim_.waitFor([&] { return sim_.stores().size() == 1; }));
  EXPECT_EQ(sim_.location(5), 1000);
  EXPECT_EQ(sim_.eeprom()[10], 0xE8);
  EXPECT_EQ(sim_.eeprom()[11], 0x03);

  // A damaged packet is counted once and the next one still lands.
  uint8_t bad[8];
  BuildRegisterPacket(bad, 1, 0x0007062C | 0xAC, true);
  bad[7] ^= 0x40;
  ASSERT_EQ(plat::writeSerial(kPort, bad, 8), 8);
  sendPacket(1, 0x00640602); // Manual, no write flag: nothing stored
  sendPacket(2, 0x1234);     // another register: logged only
  ASSERT_TRUE(sim_.waitFor([&] { return sim_.packets().size() == 3; }));
  EXPECT_EQ(sim_.badPackets(), 1);
  EXPECT_EQ(sim_.stores().size(), 1u);
  EXPECT_EQ(sim_.location(6), 0);
  EXPECT_EQ(sim_.controlWord(), 0x00640602u);

  const auto log = sim_.packets();
  EXPECT_EQ(log[0].address, 1);
  EXPECT_TRUE(log[0].stored);
  EXPECT_EQ(log[0].store.location, 5);
  EXPECT_EQ(log[2].address, 2);
  EXPECT_EQ(log[2].value, 0x1234u);
  EXPECT_GE(log[0].timeMs, before);
  EXPECT_LE(log[0].timeMs, log[2].timeMs);

  // The stored bytes come back in the frames for addresses 10 and 11; the
  // mode byte echoes the Manual bit of the last control word.
  sim_.setMode(0x40);
  sim_.sendFrames(12);
  const Bytes all = readBytes(96);
  ASSERT_EQ(all.size(), 96u);
  EXPECT_EQ(all[0], 0x42);
  EXPECT_EQ(all[8 * 10 + 3], 10);
  EXPECT_EQ(all[8 * 10 + 4], 0xE8);
  EXPECT_EQ(all[8 * 11 + 4], 0x03);
}

TEST_F(HuvSimTest, ByteFaultsShapeTheNextFrameOnly) {
  sim_.setAdc(HuvRamp::Fixed(0x0234));
  struct Case {
    const char* name;
    std::function<void()> inject;
    std::function<Bytes(const Bytes&)> expect; // from the frame as built
  };
  const Case cases[] = {
      {"drop", [&] { sim_.dropByteOfNextFrame(3); },
       [](Bytes f) { f.erase(f.begin() + 3); return f; }},
      {"insert", [&] { sim_.insertByteBeforeNextFrame(0x99); },
       [](Bytes f) { f.insert(f.begin(), 0x99); return f; }},
      {"corrupt", [&] { sim_.corruptNextFrames(1); },
       [](Bytes f) { f[7] = static_cast<uint8_t>(f[7] + 1); return f; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.inject();
    sim_.sendFrames(2);
    const auto second = sim_.lastFrame();
    Bytes got = readBytes(c.expect(Bytes(8)).size() + 8);
    ASSERT_GE(got.size(), 8u);
    const Bytes tail(got.end() - 8, got.end());
    EXPECT_EQ(tail, Bytes(second.begin(), second.end())) << "the frame after is whole";
    got.resize(got.size() - 8);
    Bytes first(second.begin(), second.end());
    first[3] = static_cast<uint8_t>(first[3] - 1); // the faulty frame reported the address before
    first[4] = 0;
    first[7] = velk_sim::HuvFrameChecksum(first.data());
    EXPECT_EQ(got, c.expect(first));
  }
}

TEST_F(HuvSimTest, SilenceSlowStartHangUpAndReplug) {
  sim_.setLocation(2, 0xBEEF);
  sim_.setFramePeriod(2);
  ASSERT_EQ(readBytes(16).size(), 16u);

  // Silent from the return on, and still silent after a frame period has
  // passed and the simulator has run a pass since.
  sim_.setSilent(true);
  plat::flushSerialInput(kPort);
  const int sent = sim_.framesSent();
  const int64_t silentAt = velk_sim::SteadyMs();
  ASSERT_TRUE(sim_.waitFor([&] { return velk_sim::SteadyMs() > silentAt + 2; }));
  SimPass();
  EXPECT_EQ(sim_.framesSent(), sent);
  EXPECT_EQ(plat::serialAvailable(kPort), 0);

  sim_.slowStart(60000); // nothing for a minute
  sim_.setSilent(false);
  SimPass();
  EXPECT_EQ(sim_.framesSent(), sent);
  sim_.slowStart(1);
  const Bytes first = readBytes(8);
  ASSERT_EQ(first.size(), 8u);
  EXPECT_EQ(first[3], 0) << "a restart reports from address 0";
  sim_.setFramePeriod(0);

  sim_.hangUp();
  EXPECT_FALSE(sim_.ok());
  EXPECT_TRUE(sim_.waitFor([] { return plat::serialAvailable(kPort) == -1; }));
  plat::closeSerialPort(kPort);

  ASSERT_TRUE(sim_.replug());
  EXPECT_EQ(plat::comPortDevice(kCom), sim_.devicePath());
  ASSERT_EQ(plat::openSerialPort(kPort, "COM5", velk_sim::kHuvBaud, 16384, 16384), kPort);
  sim_.slowStart(0);
  sim_.sendFrames(5);
  const Bytes frames = readBytes(40);
  ASSERT_EQ(frames.size(), 40u);
  EXPECT_EQ(frames[8 * 4 + 3], 4);
  EXPECT_EQ(frames[8 * 4 + 4], 0xEF) << "the EEPROM survives the replug";
  EXPECT_EQ(frames[8 * 4 + 7], velk_sim::HuvFrameChecksum(frames.data() + 32));
}

TEST_F(HuvSimTest, FramesNobodyReadsAreLostWithoutBlocking) {
  sim_.sendFrames(1000); // ~8 KB into a pty nobody reads: returns, never blocks
  // The tty has moved what was written into the port's input queue.
  const auto most = static_cast<int64_t>(velk_sim::kHuvMaxUnreadBytes);
  ASSERT_TRUE(sim_.waitFor([most] { return plat::serialAvailable(kPort) > most; }));
  const int sent = sim_.framesSent();
  sim_.sendFrames(100);
  EXPECT_EQ(sim_.framesSent(), sent) << "frames nobody reads are lost";
  plat::closeSerialPort(kPort);
  ASSERT_EQ(plat::openSerialPort(kPort, "COM5", velk_sim::kHuvBaud, 16384, 16384), kPort);
  sim_.sendFrames(1);
  const Bytes f = readBytes(8);
  const auto built = sim_.lastFrame();
  EXPECT_EQ(f, Bytes(built.begin(), built.end())) << "the open dropped what waited";
}

} // namespace
