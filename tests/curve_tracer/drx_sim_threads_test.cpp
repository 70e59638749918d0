// The simulated curve tracer against the program's serial layer: register
// packets in, 32-byte frames out, the calibration memory walk, ramps and
// their end codes, both frame modes and faults on the line.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "link/link.h"
#include "platform/serial.h"
#include "sim/drx_sim.h"

namespace {

using namespace velk_sim;

constexpr int kCom = 61;
constexpr int kPort = 224;

struct Frame {
  uint16_t status = 0, data = 0;
  int32_t ic = 0, vc = 0, vr = 0, vb = 0;
  uint32_t seq = 0;
  bool good = false;
  int phase() const { return status & 3; }
  int endCode() const { return (status >> 4) & 15; }
};

int32_t be32(const uint8_t* p) {
  return static_cast<int32_t>((uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3]);
}

// Reads a frame the way the host does: fifteen big-endian words + 0x5555.
Frame parse(const uint8_t* b) {
  Frame f;
  unsigned sum = 0x5555;
  for (int k = 0; k < 15; ++k) {
    sum += (b[2 * k] << 8) | b[2 * k + 1];
  }
  f.good = (sum & 0xFFFF) == unsigned((b[30] << 8) | b[31]);
  f.status = uint16_t((b[0] << 8) | b[1]);
  f.data = uint16_t((b[2] << 8) | b[3]);
  f.ic = be32(b + 4);
  f.vc = be32(b + 8);
  f.vr = be32(b + 12);
  f.vb = be32(b + 16);
  f.seq = uint32_t(be32(b + 20));
  return f;
}

int64_t wireLimit(int32_t code) { return code < 0 ? code + 0xFFFFFFFFLL : code; }

// The registers of a block sent right after a connect (50 Hz, 300 us pulses).
DrxRegisters connectBlock() {
  DrxRegisters r{};
  r[1] = kDrxHighVoltage | kDrxAfterConnect | kDrxCollectorPulsed | kDrxClampOnIdle;
  r[2] = 469, r[3] = 100, r[4] = 108, r[5] = 1, r[6] = 100, r[7] = 107, r[8] = 92, r[9] = 108;
  r[10] = 103, r[11] = 108, r[18] = 65535, r[19] = 1, r[20] = 100, r[21] = 107, r[22] = 104;
  r[27] = 104, r[28] = 96, r[29] = 103;
  return r;
}

class DrxSimTest : public testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(sim.ok());
    sim.setPaced(false);
    sim.step(0); // from here on device time moves only with step()
    ASSERT_EQ(plat::openSerialPort(kPort, "COM" + std::to_string(kCom), 115200, 250000, 250000), kPort);
  }
  void TearDown() override { plat::closeSerialPort(kPort); }

  void writePackets(const std::vector<std::pair<int, int64_t>>& regs, bool write = true) {
    std::vector<uint8_t> bytes;
    for (const auto& [address, value] : regs) {
      uint8_t p[8];
      BuildRegisterPacket(p, address, value, write);
      bytes.insert(bytes.end(), p, p + 8);
    }
    ASSERT_EQ(plat::writeSerial(kPort, bytes.data(), bytes.size()), int64_t(bytes.size()));
  }
  // Registers 31 down to 0, as the host sends a block.
  void sendBlock(const DrxRegisters& r) {
    const int before = sim.blockCount();
    std::vector<std::pair<int, int64_t>> regs;
    for (int a = 31; a >= 0; --a) {
      regs.emplace_back(a, r[static_cast<std::size_t>(a)]);
    }
    writePackets(regs);
    ASSERT_TRUE(sim.waitFor([&] { return sim.blockCount() == before + 1; }));
  }
  void sendControl(int64_t value) {
    const std::size_t before = sim.controlWrites().size();
    writePackets({{1, value}});
    ASSERT_TRUE(sim.waitFor([&] { return sim.controlWrites().size() == before + 1; }));
  }
  // Reads n frames' worth of bytes (fewer when the time-out passes).
  std::vector<uint8_t> readBytes(std::size_t n, int timeoutMs = 3000) {
    std::vector<uint8_t> buf(n);
    const int64_t got = plat::readSerial(kPort, buf.data(), n, timeoutMs);
    buf.resize(got > 0 ? std::size_t(got) : 0);
    return buf;
  }
  // Advances device time frame by frame and returns the frames sent.
  std::vector<Frame> stepRead(int frames) {
    std::vector<Frame> out;
    while (frames > 0) {
      const int n = std::min(frames, 40); // below what the pty holds unread
      sim.step(n);
      const std::vector<uint8_t> b = readBytes(std::size_t(n) * kDrxFrameBytes);
      for (std::size_t i = 0; i + kDrxFrameBytes <= b.size(); i += kDrxFrameBytes) {
        out.push_back(parse(&b[i]));
      }
      frames -= n;
    }
    return out;
  }
  // Steps until a frame carries an end code; counts the ramping frames.
  struct RampEnd {
    int code = 0, rampFrames = 0;
    Frame last;
  };
  RampEnd runUntilEnd(int maxFrames = 400) {
    RampEnd end;
    for (int i = 0; i < maxFrames; ++i) {
      const std::vector<Frame> f = stepRead(1);
      if (f.empty()) {
        break;
      }
      end.rampFrames += f[0].phase() == 2 ? 1 : 0;
      if (f[0].endCode() != 0) {
        end.code = f[0].endCode();
        end.last = f[0];
        break;
      }
    }
    return end;
  }

  DrxSim sim{kCom};
  const DrxPairs& cal = DrxSimCalibration().pairs;
};

TEST(DrxSimData, CalibrationFileStandsForRoundPairs) {
  const DrxCalibration& c = DrxSimCalibration();
  const DrxPairs& p = c.pairs;
  struct Case {
    const char* name;
    DrxPair got, want;
    double tolerance; // relative
  } cases[] = {
      {"Vc", p.vc, {1e-5, 0.01}, 1e-12},          {"Vb", p.vb, {-5e-4, 0.002}, 1e-12},
      {"Ic0", p.ic[0], {1e-9, 1e-7}, 1e-6},       {"Ic1", p.ic[1], {1e-8, -2e-7}, 1e-2},
      {"Ic2", p.ic[2], {1e-7, 4e-6}, 1e-2},       {"Ic3", p.ic[3], {1e-6, -2e-5}, 1e-2},
      {"VbA", p.vbActiveDac, {258, 3230}, 1e-12}, {"VbO", p.vbOffsetDac, {260, 3200}, 1e-12},
      {"IbA0", p.ibActiveDac[0], {7e7, 3225}, 1e-9}, {"IbO0", p.ibOffsetDac[0], {7e7, 3260}, 1e-9},
      {"IbA3", p.ibActiveDac[3], {7e4, 3240}, 1e-9}, {"IbO3", p.ibOffsetDac[3], {7e4, 3250}, 1e-9},
  };
  for (const Case& k : cases) {
    EXPECT_NEAR(k.got.gain, k.want.gain, std::abs(k.want.gain) * k.tolerance) << k.name;
    EXPECT_NEAR(k.got.offset, k.want.offset, std::abs(k.want.offset) * k.tolerance) << k.name;
  }
  EXPECT_NEAR(p.ic[1].gain, 1e-8, 1e-14);

  // The memory image: 71 CR LF lines, then zeros up to 1024 bytes.
  const std::vector<uint8_t> image = DrxCalFileBytes(c.lines);
  ASSERT_EQ(image.size(), 1024u);
  const std::string text(image.begin(), image.end());
  const std::size_t end = text.find('\0');
  EXPECT_EQ(text.substr(0, 14), "10.000\r\n5810\r\n");
  EXPECT_EQ(text.substr(end - 10, 10), "-2000000\r\n");
  EXPECT_EQ(text.find_first_not_of('\0', end), std::string::npos);
  std::size_t lines = 0;
  for (std::size_t at = text.find("\r\n"); at < end; at = text.find("\r\n", at + 2)) {
    ++lines;
  }
  EXPECT_EQ(lines, 71u);

  EXPECT_EQ(DrxAdcCode(p.vc, 10.0), 999000);
  EXPECT_EQ(DrxAdcCode(p.vc, 1e6), 8388607); // saturates
  EXPECT_NEAR(DrxDacQuantity(p.ibActiveDac[0], 3925), 1e-5, 1e-15);
}

TEST(DrxSimData, FramesAndLimitCodesOnTheWire) {
  DrxFrameFields f;
  f.status = 0x800C, f.dataWord = 0x1234, f.ic = 50, f.vc = 500, f.vr = 100, f.vb = -25;
  const std::vector<uint8_t> want = {0x80, 0x0c, 0x12, 0x34, 0, 0, 0, 0x32, 0, 0, 0x01, 0xf4, 0, 0, 0, 0x64,
                                     0xff, 0xff, 0xff, 0xe7, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xea, 0x05};
  const auto got = DrxEncodeFrame(f);
  EXPECT_EQ(std::vector<uint8_t>(got.begin(), got.end()), want);
  const auto zero = DrxEncodeFrame(DrxFrameFields{});
  EXPECT_EQ(zero[30], 0x55);
  EXPECT_EQ(zero[31], 0x55);
  EXPECT_FALSE(parse(DrxEncodeFrame(f, true).data()).good);

  EXPECT_EQ(DrxDecodeLimitCode(0xFFFFFFFE), -1);
  EXPECT_EQ(DrxDecodeLimitCode(0xFF800000), -8388607);
  EXPECT_EQ(DrxDecodeLimitCode(0), 0);
  EXPECT_EQ(DrxDecodeLimitCode(8388607), 8388607);
}

TEST_F(DrxSimTest, IdleFramesWalkTheCalibrationMemory) {
  sendBlock(connectBlock());
  EXPECT_EQ(sim.badPackets(), 0);
  ASSERT_EQ(sim.controlWrites().size(), 1u);
  EXPECT_TRUE(sim.controlWrites()[0].inBlock);
  EXPECT_EQ(sim.state().afterConnects, 1);
  EXPECT_EQ(sim.reg(2), 469);

  const std::vector<Frame> frames = stepRead(1100);
  ASSERT_EQ(frames.size(), 1100u);
  std::vector<int> syncAt;
  for (std::size_t i = 0; i < frames.size(); ++i) {
    ASSERT_TRUE(frames[i].good) << i;
    EXPECT_EQ(frames[i].seq, frames[0].seq + i);
    EXPECT_EQ(frames[i].status & 0x7FFF, 0x4) << i; // idle, high voltage on, not running
    if (frames[i].status & 0x8000) {
      syncAt.push_back(int(i));
    }
  }
  ASSERT_GE(syncAt.size(), 2u);
  EXPECT_EQ(syncAt[1] - syncAt[0], 512);
  std::vector<uint8_t> memory;
  for (int i = syncAt[0]; i < syncAt[0] + 512; ++i) {
    memory.push_back(uint8_t(frames[std::size_t(i)].data & 0xFF)); // frame byte 3 first
    memory.push_back(uint8_t(frames[std::size_t(i)].data >> 8));
  }
  EXPECT_EQ(memory, DrxCalFileBytes(DrxSimCalibration().lines));

  // At rest: 0 V on the collector, sums scaled by the 300 us sample counts.
  EXPECT_EQ(frames[0].vc, DrxAdcCode(cal.vc, 0.0) * 5);
  EXPECT_EQ(frames[0].vr, DrxAdcCode(cal.vc, 0.0));
  EXPECT_EQ(sim.framesSent(), 1100);
}

TEST_F(DrxSimTest, CurrentStepRampFollowsTheTransistorToTheVcLimit) {
  DrxRegisters r = connectBlock();
  r[1] = kDrxRun | kDrxStartOneShot | kDrxHighVoltage | kDrxCollectorPulsed;
  r[5] = 500;
  r[13] = DrxAdcCode(cal.vc, 5.0), r[12] = wireLimit(DrxAdcCode(cal.vc, -5.0));
  r[15] = DrxAdcCode(cal.ic[0], 5e-3), r[14] = wireLimit(DrxAdcCode(cal.ic[0], -5e-3));
  r[16] = 3260, r[17] = 3925; // 0 and 10 uA in Ib range 0
  r[23] = 0, r[24] = 0, r[26] = 1;
  sendBlock(r);

  const DrxDut dut; // transistor, beta 100
  const std::vector<Frame> frames = stepRead(110);
  ASSERT_EQ(frames.size(), 110u);
  int ramp = 0;
  for (std::size_t i = 0; i < frames.size(); ++i) {
    const Frame& f = frames[i];
    ASSERT_TRUE(f.good);
    EXPECT_EQ(f.status & 0xC, 0xC) << i; // running with high voltage: live output
    EXPECT_EQ(f.phase(), i < 3 ? 1 : i < 103 ? 2 : i < 106 ? 3 : 0) << i;
    EXPECT_EQ(f.endCode(), i < 102 ? 0 : 4) << i;
    if (f.phase() != 2) {
      continue;
    }
    ++ramp;
    const double vc = 5.0 * ramp / 100;
    EXPECT_NEAR((f.vc / 5) * cal.vc.gain + cal.vc.offset, vc, 1e-5) << i;
    const double ic = (f.ic / 5) * cal.ic[0].gain + cal.ic[0].offset;
    EXPECT_NEAR(ic, DrxDutCollectorAmps(dut, vc, 1e-5, 1), 1.5e-9) << i;
    EXPECT_NEAR((f.vb / 5) * cal.vb.gain + cal.vb.offset, dut.vbe, 1e-3) << i;
  }
  EXPECT_EQ(ramp, 100);
  EXPECT_EQ(frames[102].vc / 5, r[13]); // the end frame sits on the limit

  // The stop flags are reset by register 1 alone.
  sendControl(kDrxResetStopFlags | kDrxHighVoltage);
  EXPECT_FALSE(sim.controlWrites().back().inBlock);
  EXPECT_EQ(stepRead(1).at(0).endCode(), 0);
  EXPECT_EQ(sim.state().rampsStarted, 1);
}

TEST_F(DrxSimTest, RampsEndWithTheirCodes) {
  const int32_t ic8mA = DrxAdcCode(cal.ic[0], 8e-3); // never reached here
  DrxRegisters base = connectBlock();
  base[1] = kDrxRun | kDrxStartOneShot | kDrxHighVoltage;
  base[5] = 500, base[26] = 1, base[17] = 3925;
  base[13] = DrxAdcCode(cal.vc, 5.0), base[12] = wireLimit(DrxAdcCode(cal.vc, -3.0));
  base[15] = ic8mA, base[14] = wireLimit(-ic8mA);

  DrxDut resistor;
  resistor.kind = DrxDutKind::Resistor;
  resistor.ohms = 1000;
  struct Case {
    const char* name;
    DrxDut dut;
    int64_t control, polarity, icLimit, timeout;
    bool stopAfter10;
    int code, rampFrames;
    double lastVc;
  } cases[] = {
      // 2 mA through 1 kOhm at 2 V: 40 of the 100 frames to 5 V.
      {"+Ic limit", resistor, base[1], 0, DrxAdcCode(cal.ic[0], 2e-3), 500, false, 6, 40, 2.0},
      // No high voltage: the collector stays at 0 V until the time-out.
      {"time-out", DrxDut{}, kDrxRun | kDrxStartOneShot, 0, ic8mA, 20, false, 2, 20, 0.0},
      {"-Vc limit", resistor, base[1], 1, ic8mA, 500, false, 3, 100, -3.0},
      // Stopped at 0.5 V: the next frame already discharges (2/3 of the way).
      {"stop", resistor, base[1], 0, ic8mA, 500, true, 1, 10, 0.5 * 2 / 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sim.setDut(c.dut);
    DrxRegisters r = base;
    r[1] = c.control, r[25] = c.polarity, r[15] = c.icLimit, r[5] = c.timeout;
    sendBlock(r);
    if (c.stopAfter10) {
      stepRead(3 + 10);
      sendControl(kDrxStop | kDrxHighVoltage);
    }
    const RampEnd end = runUntilEnd();
    EXPECT_EQ(end.code, c.code);
    EXPECT_EQ(end.rampFrames + (c.stopAfter10 ? 10 : 0), c.rampFrames);
    EXPECT_NEAR((end.last.vc / 5) * cal.vc.gain + cal.vc.offset, c.lastVc, 1e-4);
    stepRead(10); // discharge; the next run starts from rest
  }
  EXPECT_EQ(sim.state().rampsStarted, 4);
  EXPECT_EQ(sim.state().phase, 0);
}

TEST_F(DrxSimTest, InjectedEndCodesAndLongRamps) {
  DrxRampModel ramp;
  ramp.rampFrames = 10050;
  ramp.timeoutFrames = -1;
  sim.setRamp(ramp);
  DrxRegisters r = connectBlock();
  r[1] = kDrxRun | kDrxStartOneShot | kDrxHighVoltage;
  r[13] = DrxAdcCode(cal.vc, 5.0), r[15] = DrxAdcCode(cal.ic[0], 5e-3);
  sendBlock(r);
  sim.showEndCode(11, 2); // shown while the ramp goes on
  std::vector<Frame> f = stepRead(4);
  EXPECT_EQ(f[0].endCode(), 11);
  EXPECT_EQ(f[1].endCode(), 11);
  EXPECT_EQ(f[2].endCode(), 0);
  EXPECT_EQ(sim.state().phase, 2);
  sim.setSilent(true); // device time goes on without frames
  sim.step(10040);
  sim.setSilent(false);
  EXPECT_EQ(sim.state().phase, 2);
  EXPECT_EQ(sim.state().endCode, 0);
  sim.endRamp(15);
  f = stepRead(2);
  EXPECT_EQ(f[0].endCode(), 15);
  EXPECT_EQ(f[1].phase(), 3);
}

TEST_F(DrxSimTest, AnswersPollsInPollMode) {
  sim.setFrameMode(DrxSim::FrameMode::AnswerPolls);
  sendBlock(connectBlock());
  sim.step(5); // time passes, nothing streamed
  EXPECT_TRUE(readBytes(1, 50).empty());
  writePackets({{0, 0}, {0, 0}, {0, 0}}, false);
  std::vector<uint8_t> b = readBytes(3 * kDrxFrameBytes);
  ASSERT_EQ(b.size(), 3u * kDrxFrameBytes);
  for (int i = 0; i < 3; ++i) {
    EXPECT_TRUE(parse(&b[std::size_t(i) * kDrxFrameBytes]).good);
  }
  EXPECT_EQ(sim.pollCount(), 3);
  EXPECT_EQ(sim.packets().back().write, false);

  sim.setSilent(true);
  writePackets({{0, 0}}, false);
  ASSERT_TRUE(sim.waitFor([&] { return sim.pollCount() == 4; }));
  EXPECT_TRUE(readBytes(1, 50).empty());
}

TEST_F(DrxSimTest, FaultsOnTheLine) {
  sendBlock(connectBlock());
  sim.corruptNextFrames(1);
  std::vector<Frame> f = stepRead(2);
  EXPECT_FALSE(f[0].good);
  EXPECT_TRUE(f[1].good);

  sim.dropNextFrames(2);
  sim.step(3);
  std::vector<uint8_t> b = readBytes(kDrxFrameBytes);
  EXPECT_EQ(parse(b.data()).seq, f[1].seq + 3);

  sim.insertStrayByte();
  sim.step(1);
  b = readBytes(kDrxFrameBytes + 1);
  ASSERT_EQ(b.size(), kDrxFrameBytes + 1u);
  EXPECT_FALSE(parse(b.data()).good);
  EXPECT_TRUE(parse(b.data() + 1).good);

  sim.burst(100); // faster than any pacing: the reader sees them all
  EXPECT_EQ(readBytes(100u * kDrxFrameBytes).size(), 100u * kDrxFrameBytes);

  sim.hangUp();
  uint8_t byte;
  EXPECT_EQ(plat::readSerial(kPort, &byte, 1, 100), -1);
}

TEST_F(DrxSimTest, CalibrationMemoryFaultsEraseAndUpload) {
  sendBlock(connectBlock());
  const std::vector<uint8_t> image = DrxCalFileBytes(DrxSimCalibration().lines);
  sim.corruptCalByteOnce(1023, 0x5A);
  const std::size_t last = (511 + 512 - sim.state().walkPosition % 512) % 512; // frame of pair 511
  std::vector<Frame> f = stepRead(1024);
  EXPECT_EQ(f[last].data, 0x5A00 | image[1022]); // the first pass only
  EXPECT_EQ(f[last + 512].data, (image[1023] << 8) | image[1022]);

  sim.setSyncBit(false);
  for (const Frame& x : stepRead(600)) {
    EXPECT_EQ(x.status & 0x8000, 0);
  }

  DrxRegisters r = connectBlock();
  r[1] = kDrxErase | kDrxHighVoltage; // without the key: nothing happens
  sendBlock(r);
  EXPECT_EQ(sim.state().refusedErases, 1);
  EXPECT_EQ(sim.calMemory()[0], image[0]);
  r[30] = kDrxEraseKey;
  sendBlock(r);
  EXPECT_EQ(sim.state().erases, 1);
  DrxCalMemory erased;
  erased.fill(kDrxErasedByte);
  EXPECT_EQ(sim.calMemory(), erased);

  r[1] = kDrxUpload | kDrxHighVoltage, r[30] = 8, r[31] = 0x44332211;
  sendBlock(r);
  const DrxCalMemory m = sim.calMemory();
  EXPECT_EQ(std::vector<uint8_t>(m.begin() + 7, m.begin() + 13),
            (std::vector<uint8_t>{0xFF, 0x11, 0x22, 0x33, 0x44, 0xFF}));
  ASSERT_EQ(sim.state().uploads.size(), 1u);
  EXPECT_EQ(sim.state().uploads[0].index, 8);
}

TEST_F(DrxSimTest, TheCalibrationWiringsOfTheStepGeneratorAndCollector) {
  // Base joined to collector: the Vc ADC reads the step generator's output
  // (+10 V on the active DAC), no collector current flows.
  DrxDut link;
  link.kind = DrxDutKind::BaseToCollector;
  sim.setDut(link);
  DrxRegisters r = connectBlock();
  r[1] = kDrxStepForceActive | kDrxClampForceOff | kDrxHighVoltage;
  r[16] = r[17] = 5810, r[24] = 3, r[26] = 0;
  sendBlock(r);
  Frame f = stepRead(1).at(0);
  EXPECT_EQ(f.vc / 5, DrxAdcCode(cal.vc, 10.0));
  EXPECT_EQ(f.vb / 5, DrxAdcCode(cal.vb, 10.0));
  EXPECT_EQ(f.ic / 5, DrxAdcCode(cal.ic[0], 0.0));

  // A resistor ramp reads the resistor in parallel with the parasitic one.
  DrxDut resistor;
  resistor.kind = DrxDutKind::Resistor;
  resistor.ohms = 27000;
  resistor.parasiticOhms = 560000;
  sim.setDut(resistor);
  r = connectBlock();
  r[1] = kDrxRun | kDrxStartOneShot | kDrxHighVoltage | kDrxCollectorPulsed;
  r[5] = 500;
  r[13] = DrxAdcCode(cal.vc, 25.0), r[15] = DrxAdcCode(cal.ic[0], 3e-3);
  sendBlock(r);
  const std::vector<Frame> frames = stepRead(90);
  f = frames.back();
  ASSERT_EQ(f.phase(), 2);
  const double vc = (f.vc / 5) * cal.vc.gain + cal.vc.offset;
  EXPECT_NEAR((f.ic / 5) * cal.ic[0].gain + cal.ic[0].offset, vc / 27000 + vc / 560000, 2e-9);
}

TEST_F(DrxSimTest, PacedByATestClockAndSpeed) {
  sendBlock(connectBlock()); // 469 ticks: 20.01 ms a frame
  // Owned by the clock as well: the simulator's thread may read it until the
  // fixture ends the simulator, after this body has returned.
  const auto now = std::make_shared<std::atomic<int64_t>>(1000);
  sim.setClock([now] { return now->load(); });
  sim.setSpeed(10);
  sim.setPaced(true);
  sim.step(0);
  *now += 100; // 1 s of device time
  ASSERT_TRUE(sim.waitFor([&] { return sim.framesSent() == 49; }));
  EXPECT_EQ(readBytes(49u * kDrxFrameBytes).size(), 49u * kDrxFrameBytes);
  EXPECT_TRUE(readBytes(1, 30).empty());
}

} // namespace
