// The simulated signature analyser on its own: what it makes of register
// packets, its output modes and pacing on the device clock, the physics of
// its frames, buttons and injected faults.  Frames are read straight from
// the simulated device's queue.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "link/link.h"
#include "platform/platform.h"
#include "sim/ftdi_sim.h"
#include "sim/orm_sim.h"
#include "sim/orm_sim_board.h"

namespace {

namespace sim = velk_sim::ftdisim;
namespace orm = velk_sim::ormsim;

struct Frame {
  uint16_t header[3];
  int32_t adc0[64], adc1[64];
  bool good;
};

int32_t be32(const uint8_t* b) {
  return static_cast<int32_t>((uint32_t{b[0]} << 24) | (uint32_t{b[1]} << 16) | (uint32_t{b[2]} << 8) | b[3]);
}

Frame decode(const std::vector<uint8_t>& b, std::size_t at = 0) {
  Frame f{};
  for (int w = 0; w < 3; ++w) f.header[w] = static_cast<uint16_t>((b[at + 2 * w] << 8) | b[at + 2 * w + 1]);
  for (int i = 0; i < 64; ++i) {
    f.adc0[i] = be32(&b[at + 6 + 8 * i]);
    f.adc1[i] = be32(&b[at + 10 + 8 * i]);
  }
  f.good = velk_sim::ormsim::FrameSum(&b[at]) == ((b[at + 518] << 8) | b[at + 519]);
  return f;
}

class OrmSim : public testing::Test {
protected:
  void SetUp() override {
    plat::initGui();
    sim::install();
    plat::setDialogHook([](const plat::DialogRequest&) { return plat::DialogAnswer{}; });
  }
  void TearDown() override {
    orm::stop();
    {
      std::lock_guard<std::recursive_mutex> lk(LinkTransportMutex());
      if (LinkRunning.load() == 1) Link_CloseUsb();
    }
    plat::setDialogHook({});
    sim::uninstall();
  }
  void open(orm::Pacing mode) {
    orm::Options o;
    o.Mode = mode;
    orm::start(o);
    ASSERT_TRUE(Link_OpenUsb(250000));
  }
  static void write(int reg, int64_t value) {
    RegisterImage[reg] = value;
    Link_WriteRegisters(reg, 1, kTransportD2xx);
  }
  // Everything queued now.
  static std::vector<uint8_t> take() {
    std::vector<uint8_t> all(sim::queued());
    uint32_t got = 0;
    if (!all.empty()) Link_FtRead(all.data(), static_cast<uint32_t>(all.size()), &got);
    all.resize(got);
    return all;
  }
};

TEST_F(OrmSim, RegistersAndThePacketLog) {
  open(orm::Pacing::Step);
  write(3, -27575);
  write(6, 1000);
  Link_SendReadRequest(0, kTransportD2xx);
  const uint8_t junk[8] = {0x80, 0x02, 0, 0, 0, 1, 0, 0}; // checksum wrong
  Link_TransportWrite(junk, sizeof junk, kTransportD2xx);
  EXPECT_EQ(orm::registerValue(3), 0x9549u) << "the raw value as received";
  EXPECT_EQ(orm::dacCode(3), static_cast<int16_t>(0x9549));
  EXPECT_EQ(orm::registerValue(6), 1000u);
  const auto log = orm::packets();
  ASSERT_EQ(log.size(), 3u);
  EXPECT_TRUE(log[0].Write);
  EXPECT_EQ(log[0].Address, 3);
  EXPECT_FALSE(log[2].Write) << "a poll is logged too";
  EXPECT_EQ(orm::badPackets(), 1) << "one start position tried; the rest waits for more bytes";
}

TEST_F(OrmSim, OutputModesStartAQuarterSecondAfterRegister1) {
  sim::useManualClock(1000);
  open(orm::Pacing::RealTime);
  // The stream thread answers a clock step on its own: wait until it has.
  auto settle = [] { ASSERT_TRUE(sim::streamCaughtUp()); };
  sim::advanceClock(1000);
  settle();
  EXPECT_EQ(sim::queued(), 0u) << "register 1 clear: nothing";
  write(14, 10);
  write(12, 1);
  write(1, 2);
  sim::advanceClock(240);
  settle();
  EXPECT_EQ(sim::queued(), 0u) << "settling";
  sim::advanceClock(1000); // 10 frames a second at 10 Hz, from 250 ms on
  settle();
  EXPECT_GE(sim::queued(), 7u * 520);
  EXPECT_LE(sim::queued(), 10u * 520);
  EXPECT_EQ(sim::queued() % 520, 0u) << "whole frames";
  take();
  write(1, 0x10); // static output
  EXPECT_TRUE(orm::staticOutput());
  sim::advanceClock(500);
  settle();
  EXPECT_GT(sim::queued(), 0u);
  write(1, 0);
  settle();
  take();
  sim::advanceClock(1000);
  settle();
  EXPECT_EQ(sim::queued(), 0u);
}

TEST_F(OrmSim, FramesCarryTheBoardThroughTheLaws) {
  open(orm::Pacing::Step);
  write(6, 1000);
  write(8, 1000);
  write(11, 20);
  write(12, 4); // k = 80
  orm::setPin({orm::Part::Resistor, 1000});
  orm::step(1);
  const Frame f = decode(take());
  ASSERT_TRUE(f.good);
  EXPECT_NEAR(f.header[1] * 0.0016121271, 5.0, 0.002);
  const orm::Laws laws;
  for (int j = 0; j < 64; ++j) {
    const double u1 = (f.adc1[j] / 80.0 - laws.Adc1.OffsetCounts) / laws.Adc1.CountsPerVolt;
    const double u0 = (f.adc0[j] / 80.0 - laws.Adc0.OffsetCounts) / laws.Adc0.CountsPerVolt;
    const double pin = 0.5 * std::sin(2 * 3.141592653589793 * j / 64);
    EXPECT_NEAR(u1, pin, 0.001) << j;
    EXPECT_NEAR((u1 - u0) / 1000, pin / 1000, 2e-6) << j;
  }
  // The wizard's static output: register 3 through the DAC law, both channels.
  write(1, 0x30);
  write(3, 28945);
  orm::step(1);
  const Frame s = decode(take());
  const double v = orm::outputVolts();
  EXPECT_NEAR(v, (28945 - laws.HighRange.ZeroCode) / laws.HighRange.CodesPerVolt, 1e-9);
  EXPECT_EQ(s.adc0[0], 80 * std::nearbyint(v * laws.Adc0.CountsPerVolt + laws.Adc0.OffsetCounts));
  EXPECT_EQ(s.adc1[63], 80 * std::nearbyint(v * laws.Adc1.CountsPerVolt + laws.Adc1.OffsetCounts));
  write(20, 29198);
  EXPECT_NEAR(orm::dcBiasVolts(), (29198 - laws.DcBias.ZeroCode) / laws.DcBias.CodesPerVolt, 1e-9);
}

TEST_F(OrmSim, ButtonsAndFaults) {
  open(orm::Pacing::Step);
  orm::pressButtons(2, 2);
  orm::step(3);
  std::vector<uint8_t> b = take();
  EXPECT_EQ(decode(b, 0).header[2], 2);
  EXPECT_EQ(decode(b, 520).header[2], 2);
  EXPECT_EQ(decode(b, 1040).header[2], 0) << "released after two frames";

  orm::badChecksumNext(0x00AB);
  orm::step(3);
  b = take();
  EXPECT_FALSE(decode(b, 0).good);
  EXPECT_EQ((b[518] << 8) | b[519], 0x00AB);
  EXPECT_TRUE(decode(b, 520).good);

  orm::dropByteNext();
  orm::step(2);
  EXPECT_EQ(take().size(), 1039u);
  orm::insertByteNext();
  orm::step(1);
  EXPECT_EQ(take().size(), 521u);
  orm::feedPartial(1039);
  b = take();
  ASSERT_EQ(b.size(), 1039u);
  EXPECT_TRUE(decode(b, 0).good);

  orm::setSilent(true);
  orm::step(2);
  EXPECT_EQ(sim::queued(), 0u);
}

// The probe script moves the probe frame by frame; the pin it touches
// replaces the board's pin; a scanner channel's own pin still counts for
// that channel.
TEST_F(OrmSim, TheProbeScriptMovesTheProbeFrameByFrame) {
  open(orm::Pacing::Step);
  write(6, 1000);
  write(8, 1000);
  write(11, 1);
  write(12, 1);
  orm::setPin({orm::Part::Short, 0});
  orm::setPinOnChannel(5, {orm::Part::Resistor, 3000});
  // Peak pin voltage of a frame (point 16 is the sine's top).
  auto peak = [](const Frame& f) {
    const orm::Laws laws;
    return (f.adc1[16] - laws.Adc1.OffsetCounts) / laws.Adc1.CountsPerVolt;
  };
  orm::runProbeScript({orm::Lift(2), orm::Touch({orm::Part::Resistor, 1000}, 3), orm::Lift(1)});
  EXPECT_EQ(orm::probeStepsLeft(), 3);
  orm::step(7);
  const std::vector<uint8_t> b = take();
  ASSERT_EQ(b.size(), 7u * 520);
  const double expected[] = {1.0, 1.0, 0.5, 0.5, 0.5, 1.0, 1.0}; // open, 1k of 1k, open ...
  for (int i = 0; i < 7; ++i) EXPECT_NEAR(peak(decode(b, 520u * i)), expected[i], 0.002) << "frame " << i;
  EXPECT_EQ(orm::probeStepsLeft(), 0);
  // Settled again: the touched pin stays; channel 5 keeps its own.
  orm::setProbe(orm::Probe::Settled);
  orm::step(1);
  EXPECT_NEAR(peak(decode(take())), 0.5, 0.002);
  write(16, 5);
  orm::step(1);
  EXPECT_NEAR(peak(decode(take())), 0.75, 0.002);
}

} // namespace
