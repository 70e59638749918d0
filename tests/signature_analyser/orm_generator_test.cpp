// The generator registers as the simulated analyser receives them (its
// packet log and register file record every write), and the scaling of a
// frame's counts into the live signature.
#include "signature_analyser/orm_fixture.h"

#include <cmath>
#include <limits>

namespace {

using orm_test::OrmTest;
namespace orm = velk_sim::ormsim;

// Drives the send with a link open to the simulated device, so the tests can compare what the
// simulator received with the settings applied.
class OrmGenerator : public OrmTest {
protected:
  void SetUp() override {
    OrmTest::SetUp();
    startSim();
    openLink();
    // Each entry of steps 0 to 10 has its own span, so a span read back names the step chosen:
    // 1005 means step 5. Steps 11 and 12 share 65535 and offset 0, and can't be told apart.
    for (int i = 0; i < 13; ++i) {
      ORM_GenDacSpan[i] = i >= 11 ? 65535 : 1000 + i;
      ORM_GenDacOffset[i] = i >= 11 ? 0 : 1110;
    }
  }
  // Sends with these applied settings; returns the writes received.
  std::vector<orm::Packet> send(float mv, float ohms = 1000, float hz = 50) {
    ORM_GenVoltage = mv;
    ORM_GenResistance = ohms;
    ORM_GenFrequency = hz;
    // Both logs are emptied before the send, so they hold this send alone and not earlier traffic.
    orm::clearPackets();
    velk_sim::ftdisim::clearWrites();
    ORM_SendGeneratorSettings();
    return orm::packets();
  }
  // Reads the value the simulated device holds, not RegisterImage, so a register that was never
  // transmitted shows up.
  static uint32_t reg(int n) { return orm::registerValue(n); }
};

TEST_F(OrmGenerator, AmplitudeSteps) {
  struct Case {
    float mv;
    uint32_t span, offset, reg6;
    bool high;
  };
  const Case cases[] = {
      {0, 1000, 1110, 0, false},       {200, 1001, 1110, 200, false},  {1000, 1005, 1110, 1000, false},
      {2000, 1006, 1110, 2000, true},  {10000, 1010, 1110, 10000, true}, {15000, 65535, 0, 15000, true},
      {20000, 65535, 0, 20000, true},  {999.6f, 1005, 1110, 1000, false}, // rounds to a step
  };
  for (const Case& c : cases) {
    // Bit 5 starts opposite to the expected value and bits 2 and 3 start set, so the send has to
    // change all it is responsible for. Bits 1 and 6 must survive.
    RegisterImage[1] = 2 | 4 | 8 | 64 | (c.high ? 0 : 32);
    send(c.mv);
    EXPECT_EQ(reg(4), c.span) << c.mv;
    EXPECT_EQ(reg(5), c.offset) << c.mv;
    EXPECT_EQ(reg(6), c.reg6) << c.mv;
    EXPECT_EQ(reg(1), static_cast<uint32_t>(2 | 64 | (c.high ? 32 : 0))) << c.mv << ": bits 2, 3 cleared";
  }
  // Off the table: registers 4, 5 and bit 5 keep what they held.
  for (float mv : {300.0f, 2.5f, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()}) {
    RegisterImage[1] = 2 | 32;
    RegisterImage[4] = 4444;
    // A negative image value shows how the word is split: -27575 / 256 truncates to -107, high
    // byte 0x95, and the low byte is 0x49. Plain two's complement would give 0x9449.
    RegisterImage[5] = -27575;
    send(mv);
    EXPECT_EQ(reg(4), 4444u) << mv;
    EXPECT_EQ(reg(5), 0x9549u) << mv << ": the truncating rule";
    EXPECT_EQ(reg(1), 2u | 32u) << mv;
    // A finite amplitude off the table is still sent rounded, 2.5 as 2 (half to even), while NaN
    // and infinity go out as 0.
    EXPECT_EQ(reg(6), std::isfinite(mv) ? static_cast<uint32_t>(std::nearbyint(mv)) : 0u) << mv;
  }
}

TEST_F(OrmGenerator, ResistanceFrequencyScannerAndDc) {
  struct Case {
    const char* model;
    float ohms;
    uint32_t reg8;
    int series;
  };
  const Case cases[] = {
      {"ORM311B", 50, 50, 10000},  {"ORM420", 50, 50, 50},       {"ORM310", 100, 100, 100},
      {"ORM460", 5000, 5000, 5000}, {"ORM310", 5000, 5000, 10000}, {"ORM310", 1000.4f, 1000, 1000},
  };
  for (const Case& c : cases) {
    activeinstrument = c.model;
    // 10000 marks "not changed": a model without the requested range keeps it, though register 8
    // still carries the rounded ohms.
    ORM_SeriesResistance = 10000;
    send(1000, c.ohms);
    EXPECT_EQ(reg(8), c.reg8) << c.model << " " << c.ohms;
    EXPECT_EQ(ORM_SeriesResistance, c.series) << c.model << " " << c.ohms;
  }
  struct Freq {
    float hz;
    int divider, repeat;
  };
  // Divider times repeat is the k that scaling divides by: 100 at 10 and 20 Hz, 80 from 50 Hz up.
  const Freq freqs[] = {{10, 100, 1}, {20, 50, 2}, {50, 20, 4}, {100, 10, 8}, {200, 5, 16}, {500, 2, 40}, {1000, 1, 80}};
  for (const Freq& f : freqs) {
    send(1000, 1000, f.hz);
    EXPECT_EQ(reg(11), static_cast<uint32_t>(f.divider));
    EXPECT_EQ(reg(12), static_cast<uint32_t>(f.repeat));
    EXPECT_EQ(reg(14), static_cast<uint32_t>(f.hz));
    EXPECT_EQ(reg(10), 64u);
  }
  send(1000, 1000, 30);
  EXPECT_EQ(ORM_SampleDivider * ORM_SampleRepeat, 80) << "30 Hz keeps the last table entry";
  EXPECT_EQ(reg(14), 30u);
  EXPECT_EQ(reg(11), 1u);

  ORM_ScanSig = 7;
  ORM_ScanCom = 12;
  ORM_DcGenMode = 2;
  ORM_DcBiasCountsPerVolt = 25831.0f / 20.0f;
  ORM_DcBiasZeroCode = 16282.5f;
  // The code is volts times counts per volt plus the zero code: 10 x 1291.55 + 16282.5 = 29198,
  // and -10 V gives 3367.
  for (float volts : {10.0f, -10.0f}) {
    ORM_DcGenVoltage = volts;
    send(1000);
    EXPECT_EQ(reg(20), volts > 0 ? 29198u : 3367u);
    EXPECT_EQ(reg(21), 16282u) << "half to even";
    EXPECT_EQ(reg(16), 7u);
    EXPECT_EQ(reg(17), 12u);
    EXPECT_EQ(reg(22), 2u);
    EXPECT_EQ(reg(23), 5u);
  }
}

TEST_F(OrmGenerator, FourRunsInOrderEvenForOneChange) {
  send(1000);
  const std::vector<orm::Packet> p = send(1000); // nothing changed
  ASSERT_EQ(p.size(), 24u);
  for (int k = 0; k < 24; ++k) {
    EXPECT_TRUE(p[k].Write);
    EXPECT_EQ(p[k].Address, k);
  }
  EXPECT_EQ(velk_sim::ftdisim::writes().size(), 4u) << "each run is its own write";
  // Registers outside the table go out with what the image holds.
  RegisterImage[3] = -27550;
  send(1000);
  EXPECT_EQ(reg(3), 0x9562u);
}

TEST_F(OrmGenerator, ASendWithoutALinkChangesNothing) {
  Link_CloseUsb();
  RegisterImage[1] = 2 | 4;
  ORM_SeriesResistance = 10000;
  activeinstrument = "ORM420";
  ORM_GenVoltage = 2000;
  ORM_GenResistance = 50;
  ORM_GenFrequency = 10;
  int64_t before[32];
  // The whole image is compared, since a send that edited it before finding the link closed would
  // leave it out of step with the device.
  std::copy(RegisterImage, RegisterImage + 32, before);
  ORM_SendGeneratorSettings();
  EXPECT_TRUE(std::equal(before, before + 32, RegisterImage));
  EXPECT_EQ(ORM_SeriesResistance, 10000);
  EXPECT_EQ(ORM_SampleDivider, 1);
  EXPECT_EQ(ORM_SampleRepeat, 1);
  EXPECT_TRUE(orm::packets().empty());
}

TEST_F(OrmGenerator, ScalingFollowsTheSentFrequencyAndTheCalibration) {
  // The raw and live arrays hold their points at 1 to 64. Channel 0 falls by 8000 counts a point
  // while channel 1 stays level, so the current differs from point to point.
  for (int i = 1; i <= 64; ++i) {
    ORM_RawAdc0[i] = 819200 - 8000 * i;
    ORM_RawAdc1[i] = 819200;
  }
  // Before any calibration every point is (0 V, 0 A).
  ORM_ScaleSamples();
  for (int i = 1; i <= 64; ++i) {
    ASSERT_EQ(ORM_LiveVoltage[i], 0.0f);
    ASSERT_EQ(ORM_LiveCurrent[i], 0.0f);
  }
  ORM_Adc0Gain = ORM_Adc1Gain = 20.0f / 20480.0f;
  // 819200 counts / 80 x 20 / 20480 gives exactly 10 V; with k = 100 the same counts give 8 V.
  send(1000, 1000, 1000); // k = 80
  ORM_ScaleSamples();
  EXPECT_EQ(ORM_LiveVoltage[1], 10.0f);
  EXPECT_GT(ORM_LiveCurrent[1], 0.0f) << "u1 above u0: current into the pin";
  EXPECT_FLOAT_EQ(ORM_LiveCurrent[1], (10.0f - (819200 - 8000) / 80.0f * (20.0f / 20480.0f)) / 1000.0f);
  EXPECT_EQ(ORM_LiveVoltage[0], 0.0f);
  EXPECT_EQ(ORM_LiveVoltage[65], 0.0f) << "only the 64 points";
  send(1000, 1000, 10); // k = 100
  ORM_ScaleSamples();
  EXPECT_EQ(ORM_LiveVoltage[1], 8.0f);
  // The sign follows (u1 - u0) / R.
  ORM_RawAdc0[2] = 819200;
  ORM_RawAdc1[2] = 0;
  ORM_ScaleSamples();
  EXPECT_LT(ORM_LiveCurrent[2], 0.0f);
  EXPECT_EQ(ORM_LiveCurrent[2], -8.0f / 1000.0f);

  // Offsets are in counts and are added before the gain: (-1000 + 10) x 0.5 = -495 V for channel 0
  // and (3000 - 1000) x 0.25 = 500 V for channel 1, which is the voltage reported.
  const ORM_LivePoint p = ORM_ScalePoint(-1000, 3000, 1, 0.5f, 10.0f, 0.25f, -1000.0f, 100);
  EXPECT_EQ(p.Volts, 500.0f);
  EXPECT_EQ(p.Amperes, (500.0f - -495.0f) / 100.0f);
}

} // namespace
