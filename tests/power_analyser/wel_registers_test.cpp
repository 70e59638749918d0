// The register encodings and the calibration coefficients: the coefficient
// word, registers 4, 5, 11 and 12 from every setting text, WEL_cal.txt as
// read by WEL_LoadCalibration, and the scales of a current range.
#include "power_analyser/wel_fixture.h"

#include <limits>

#include "support/files.h"

namespace {

// A word is x times 0x7FFFFF, rounded, and held as 24-bit two's complement: -1 becomes 0x1000000 -
// 0x7FFFFF = 0x800001, and -1e-7 scales to about -0.84, rounds to -1 and reads 0xFFFFFF. Input
// beyond -1..+1, positive infinity included, is held at the nearer end, and NaN gives 0.
TEST(WelCoefficientWord, SinglePrecisionRoundedHalfToEven) {
  struct Case {
    float x;
    int64_t word;
  } cases[] = {
      {0.0f, 0},
      {0.5f, 4194304}, // 4194303.5 to even
      {1.0f, 0x7FFFFF},
      {2.0f, 0x7FFFFF},
      {-1.0f, 0x800001},
      {-0.5f, 12582912}, // the single-precision sum is already even
      {-1e-7f, 0xFFFFFF},
      {-2.0f, 0x800001}, // held at -1, never wrapping to a positive word
      {-1e30f, 0x800001},
      {std::numeric_limits<float>::quiet_NaN(), 0},
      {std::numeric_limits<float>::infinity(), 0x7FFFFF},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(WEL_CoefficientWord(c.x), c.word) << c.x;
  }
}

// The text "x" matches no option and 0.25 s is no valid period, so such fields leave their
// register bits alone and a row shows what its real setting does. Register 4 counts 4000 per
// second of update period: 2 s gives 8000.
TEST(WelAcquisitionRegisters, EverySettingText) {
  struct Case {
    const char* what;
    WEL_AcquisitionSettings s;
    int64_t reg4, reg5, reg11, reg12;
  };
  // Registers before: 4 = 1234, 11 = 0x1EB85 (60 Hz), 12 = 0xF0C0 | bits
  // that each setting may change.
  auto settings = [](float period, const char* freq, const char* dc, const char* iir, const char* range,
                     float offset = 0.0f) {
    WEL_AcquisitionSettings s;
    s.UpdatePeriod = period;
    s.FundamentalFreq = freq;
    s.DcFilter = dc;
    s.IirFilter = iir;
    s.CurrentRange = range;
    s.ActiveIdcOffset = offset;
    return s;
  };
  // The defaults traced: 0xF1C0 loses bit 8 for VoffIoff (0xF0C0), gains bit 5 for Auto and bit 4
  // for IIR On, and keeps bit 0 clear for 20Arms, which makes 0xF0F0. Auto leaves register 11 at
  // the previous frequency word.
  const Case cases[] = {
      {"defaults", settings(1.0f, "Auto", "VoffIoff", "On", "20Arms"), 4000, 0, 0x1EB85, 0xF0F0},
      {"2 s", settings(2.0f, "x", "x", "x", "x"), 8000, 0, 0x1EB85, 0xF1C0},
      {"0.5 s", settings(0.5f, "x", "x", "x", "x"), 2000, 0, 0x1EB85, 0xF1C0},
      {"0.2 s", settings(0.2f, "x", "x", "x", "x"), 800, 0, 0x1EB85, 0xF1C0},
      {"0.1 s", settings(0.1f, "x", "x", "x", "x"), 400, 0, 0x1EB85, 0xF1C0},
      {"0.25 s is no option", settings(0.25f, "x", "x", "x", "x"), 1234, 0, 0x1EB85, 0xF1C0},
      {"Auto after 60Hz keeps the word", settings(0.25f, "Auto", "x", "x", "x"), 1234, 0, 0x1EB85, 0xF1E0},
      {"50Hz", settings(0.25f, "50Hz", "x", "x", "x"), 1234, 0, 0x19999, 0xF1C0},
      {"60Hz", settings(0.25f, "60Hz", "x", "x", "x"), 1234, 0, 0x1EB85, 0xF1C0},
      {"VonIoff", settings(0.25f, "x", "VonIoff", "x", "x"), 1234, 0, 0x1EB85, 0xF1C0},
      {"VoffIon", settings(0.25f, "x", "VoffIon", "x", "x"), 1234, 0, 0x1EB85, 0xF2C0},
      {"VonIon", settings(0.25f, "x", "VonIon", "x", "x"), 1234, 0, 0x1EB85, 0xF3C0},
      {"VoffIoff", settings(0.25f, "x", "VoffIoff", "x", "x"), 1234, 0, 0x1EB85, 0xF0C0},
      {"IIR Off", settings(0.25f, "x", "x", "Off", "x"), 1234, 0, 0x1EB85, 0xF1C0},
      {"IIR On", settings(0.25f, "x", "x", "On", "x"), 1234, 0, 0x1EB85, 0xF1D0},
      {"4Arms", settings(0.25f, "x", "x", "x", "4Arms", 0.5f), 1234, 4194304, 0x1EB85, 0xF1C1},
      {"20Arms", settings(0.25f, "x", "x", "x", "20Arms", -1.0f), 1234, 0x800001, 0x1EB85, 0xF1C0},
  };
  for (const Case& c : cases) {
    int64_t regs[16] = {};
    regs[4] = 1234;
    regs[11] = 0x1EB85;
    regs[12] = 0xF1C0; // bit 8 (VonIoff) and bit 6 (no setting's) set, bit 5 clear
    // No setting belongs to register 7; the mark shows that the builder leaves it alone.
    regs[7] = 77;
    WEL_BuildAcquisitionRegisters(c.s, regs);
    EXPECT_EQ(regs[4], c.reg4) << c.what;
    EXPECT_EQ(regs[5], c.reg5) << c.what;
    EXPECT_EQ(regs[11], c.reg11) << c.what;
    EXPECT_EQ(regs[12], c.reg12) << std::hex << c.what;
    EXPECT_EQ(regs[7], 77) << c.what;
  }
}

class WelCalibrationFile : public wel_test::AcquisitionTest {};

// A value is parsed, held to -1..+1 and stored. VDCoffset ends as a coefficient word in the
// register image, not as a float: 0.5 gives 4194304, and -2, held at -1, gives 0x800001.
TEST_F(WelCalibrationFile, KeysValuesAndClamps) {
  struct Case {
    const char* what;
    const char* file; // nullptr: no file
    float vrms, idc04, idc20, irms04, irms20;
    int64_t reg7;
  } cases[] = {
      {"the seven lines",
       "CALdate=07/Mar/2026@10:15:00\r\nVDCoffset=0.5\r\nVRMSgain=0.0001\r\nIDC04Aoffset=-0.25\r\n"
       "IDC20Aoffset=0.125\r\nIRMS04Again=0.000001\r\nIRMS20Again=0.000005\r\n",
       0.0001f, -0.25f, 0.125f, 0.000001f, 0.000005f, 4194304},
      {"the last of two lines wins, any case", "VRMSgain=0.5\r\nvrmsgain=0.25\r\n", 0.25f, 0, 0, 0, 0, 0},
      {"clamped to -1..+1", "VRMSgain=1.5\r\nIDC04Aoffset=3\r\nIRMS20Again=-7\r\nVDCoffset=-2\r\n", 1.0f, 1.0f,
       0, 0, -1.0f, 0x800001},
      {"no number reads 0", "VRMSgain=nan\r\nIDC04Aoffset=inf\r\nIDC20Aoffset=Infinity\r\nIRMS04Again=0x1p4\r\n"
                            "IRMS20Again=\r\nVDCoffset=abc\r\n",
       0, 0, 0, 0, 0, 0},
      {"a missing file reads 0", nullptr, 0, 0, 0, 0, 0, 0},
      {"a blank EEPROM's copy reads 0", "\xff\xff\xff\xff\xff\xff", 0, 0, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    wel_test::ResetFamily();
    // The marks 9 and 99 tell a key loaded as 0 from one that was skipped; a loader that passed
    // over missing keys would keep the earlier calibration.
    WEL_VoltageScale = 9.0f;
    IRMS04Again = 9.0f;
    RegisterImage[kWelRegVdcOffset] = 99;
    // The cases share one path, so the previous case's file has to go, or the row without a file
    // would read it.
    std::remove(kWelCalFile);
    if (c.file != nullptr) {
      velk_test::writeFile(kWelCalFile, c.file);
    }
    WEL_LoadCalibration(kWelCalFile);
    EXPECT_EQ(WEL_VoltageScale.load(), c.vrms) << c.what;
    EXPECT_EQ(IDC04Aoffset, c.idc04) << c.what;
    EXPECT_EQ(IDC20Aoffset, c.idc20) << c.what;
    EXPECT_EQ(IRMS04Again, c.irms04) << c.what;
    EXPECT_EQ(IRMS20Again, c.irms20) << c.what;
    EXPECT_EQ(RegisterImage[kWelRegVdcOffset], c.reg7) << c.what;
  }
  EXPECT_TRUE(Messages().empty());
}

// The loader also fills the controls of an open calibration window. Both start as "old", so one
// that the loader passed over would show.
TEST_F(WelCalibrationFile, TheCalibrationWindowShowsTheTextsAsFound) {
  plat::initGui();
  ASSERT_NE(plat::openWindow(944, 0, 0, 400, 300, "cal", plat::WinNormal), 0);
  plat::useWindow(944);
  for (int field : {kWelCalFieldVrmsGain, kWelCalFieldIdc20Offset}) {
    plat::createText(field, 0, 0, 100, 20, "old");
  }
  velk_test::writeFile(kWelCalFile, "VRMSgain=1.5\r\nIDC04Aoffset=0.1\r\n");
  WEL_LoadCalibration(kWelCalFile);
  EXPECT_EQ(plat::getText(kWelCalFieldVrmsGain), "1.5") << "shown before the clamp";
  EXPECT_EQ(WEL_VoltageScale.load(), 1.0f);
  EXPECT_EQ(plat::getText(kWelCalFieldIdc20Offset), "") << "a missing key shows empty";
  plat::closeWindow(944);
}

// Applying a range copies its gain and offset into the active pair and works out the power scales
// again from the voltage scale and the new current scale.
TEST_F(WelCalibrationFile, TheCurrentRangeChoosesScaleAndOffset) {
  WEL_VoltageScale = 0.0001f;
  IRMS04Again = 0.000001f;
  IRMS20Again = 0.000005f;
  IDC04Aoffset = 1.0f; // loaded from 3, clamped
  IDC20Aoffset = -0.5f;
  WEL_Scope1CurrentRange = "4Arms";
  WEL_ApplyCurrentRange();
  EXPECT_EQ(WEL_CurrentScale.load(), 0.000001f);
  EXPECT_EQ(WEL_ActiveIdcOffset, 1.0f);
  // About 0.00336. The exact comparison holds because 33554432 is 2^25, and a power of two adds no
  // rounding in whatever order the factors are multiplied.
  const float power = 0.0001f * 0.000001f * 33554432.0f;
  for (const auto& s : WEL_PowerScales) {
    EXPECT_EQ(s.load(), power);
  }
  WEL_WriteAcquisitionRegisters(); // link closed: nothing sent, the image filled
  // The active offset reaches the image as a coefficient word, 1.0 as 0x7FFFFF, so the range must
  // be applied before the registers are written.
  EXPECT_EQ(RegisterImage[kWelRegIdcOffset], 0x7FFFFF);

  WEL_Scope1CurrentRange = "20Arms";
  WEL_ApplyCurrentRange();
  EXPECT_EQ(WEL_CurrentScale.load(), 0.000005f);
  EXPECT_EQ(WEL_ActiveIdcOffset, -0.5f);
  // Applied after 20Arms, whose gain differs from that of 4Arms, so a silent fall-back to the 4 A
  // gain would show.
  WEL_Scope1CurrentRange = "10Arms";
  WEL_ApplyCurrentRange();
  EXPECT_EQ(WEL_CurrentScale.load(), 0.000005f) << "an unknown range keeps the scale";
}

} // namespace
