// DRX_cal.txt and the calibration pairs: the derivation from the file's 71
// numbers, the guard against pairs that cannot be used, and the loader.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "curve_tracer/drx_fixture.h"
#include "sim/drx_sim_calibration.h"

namespace {

using drx_test::EngineTest;
using drx_test::LogLinesWith;

// Binary mode writes "\r\n", zero and 0xFF bytes to disk unchanged. A failed open ends only this
// helper, since ASSERT_NE returns from the function it stands in; the calling test carries on.
void WriteFile(const std::string& path, const std::string& bytes) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}

std::string SimFileBytes() {
  const std::vector<uint8_t> b = velk_sim::DrxCalFileBytes(velk_sim::DrxSimCalibration().lines);
  return std::string(b.begin(), b.end());
}

// The tolerance is relative because gains run from 1e-9 to 7e7. An expected offset of 0 would
// leave no tolerance at all, so the offset has a floor of 1e-12; the gain has none.
void ExpectPair(const DRX_Pair& got, double gain, double offset, const char* name) {
  EXPECT_NEAR(got.Gain, gain, std::abs(gain) * 1e-9) << name;
  EXPECT_NEAR(got.Offset, offset, std::max(std::abs(offset) * 1e-9, 1e-12)) << name;
}

// Leading blanks are skipped and reading stops at the first character that cannot continue a plain
// decimal number. There are no exponents, so "1e3" gives 1, and "0x10" gives the 0 before the x. A
// text without leading digits gives 0, never NaN or infinity.
TEST(DrxCalibration, LineNumbers) {
  const std::pair<const char*, double> cases[] = {
      {"10.000", 10.0}, {"-2.25", -2.25}, {"+1.5", 1.5}, {" 1.5", 1.5},   {"1e3", 1.0},   {"2E-3", 2.0},
      {"1,5", 1.0},     {"abc", 0.0},     {"", 0.0},     {"nan", 0.0},    {"inf", 0.0},   {"0x10", 0.0},
      {"7 V", 7.0},     {".5", 0.5},      {"-", 0.0},    {"12\r", 12.0},  {"\t-3", -3.0}, {"99999999999", 99999999999.0},
  };
  for (const auto& [text, want] : cases) {
    EXPECT_EQ(DRX_CalLineNumber(text), want) << '"' << text << '"';
  }
  // Lines beyond the text read 0.
  const DRX_CalNumbers n = DRX_CalNumbersFromLines({"1", "2", "3"});
  // The index is the file's line number counted from 1, so the third text is n[3] and the last
  // line is n[71].
  EXPECT_EQ(n[3], 3.0);
  EXPECT_EQ(n[4], 0.0);
  EXPECT_EQ(n[71], 0.0);
}

TEST(DrxCalibration, ConsistentFileGivesItsPairs) {
  std::vector<std::string> lines(velk_sim::DrxSimCalibration().lines.begin(),
                                 velk_sim::DrxSimCalibration().lines.end());
  const DRX_CalCoefficientsType c = DRX_DeriveCoefficients(DRX_CalNumbersFromLines(lines));
  // The round values the simulator's file was written from.
  ExpectPair(c.Vc, 1e-5, 0.01, "Vc");
  ExpectPair(c.Vb, -5e-4, 0.002, "Vb");
  ExpectPair(c.VbActiveDac, 258, 3230, "Vb active");
  ExpectPair(c.VbOffsetDac, 260, 3200, "Vb offset");
  // Codes per ampere, falling tenfold from each range to the next.
  const double ibGain[4] = {7e7, 7e6, 7e5, 7e4};
  const double ibActive[4] = {3225, 3235, 3230, 3240}, ibOffset[4] = {3260, 3255, 3245, 3250};
  for (int r = 0; r < 4; ++r) {
    ExpectPair(c.IbActiveDac[r], ibGain[r], ibActive[r], "Ib active");
    ExpectPair(c.IbOffsetDac[r], ibGain[r], ibOffset[r], "Ib offset");
  }
  // These pairs get wider tolerances than ExpectPair allows: a millionth of the gain in range 0,
  // but one percent in range 3.
  EXPECT_NEAR(c.Ic[0].Gain, 1e-9, 1e-15);
  EXPECT_NEAR(c.Ic[0].Offset, 1e-7, 1e-12);
  EXPECT_NEAR(c.Ic[3].Gain, 1e-6, 1e-8);
  EXPECT_NEAR(c.Ic[3].Offset, -2e-5, 2e-7);
}

TEST(DrxCalibration, ScalingAndGuardedDivisors) {
  DRX_CalNumbers L{};
  L[47] = 1, L[48] = 1, L[49] = -1, L[50] = -1; // Vc: 1 V a code
  // Ib readings in mA (range 3) and uA (range 1) enter in amperes.
  L[15] = 20.00, L[16] = 1000, L[19] = -20.00, L[20] = -1000;
  L[31] = 200.0, L[32] = 1000, L[35] = -200.0, L[36] = -1000;
  // Range 0: Rpar 0 and resistor 0 are 1 ohm each (0.5 ohm in parallel).
  L[51] = 0, L[52] = 0, L[53] = 1, L[54] = 2, L[55] = -1, L[56] = -2;
  // Range 2: equal Ic codes become 1 and 0.
  L[62] = 2, L[63] = 7, L[64] = 4, L[65] = 7, L[66] = 2;
  DRX_CalCoefficientsType c = DRX_DeriveCoefficients(L);
  // 20 mA is 0.02 A, so 2000 codes over 0.04 A give 50000 codes per ampere. In range 1, 2000 codes
  // over 400 uA give 5e6.
  ExpectPair(c.IbActiveDac[3], 50000, 0, "Ib range 3 active (mA)");
  ExpectPair(c.IbActiveDac[1], 5e6, 0, "Ib range 1 active (uA)");
  // The Vc codes span 4 V over 2 Ic codes, so 2 V a code across 0.5 ohm gives 4 A a code.
  ExpectPair(c.Ic[0], 4, 0, "Ic range 0");
  // Rpar still counts as 1 ohm beside the 2 ohm resistor, which makes 2/3 ohm. The gain is then 2
  // / (2/3) = 3, and the offset 6 - 3 = 3.
  const double rEff2 = 1.0 / (1.0 / 1.0 + 1.0 / 2.0);
  ExpectPair(c.Ic[2], (4 - 2) / rEff2, 4 / rEff2 - (4 - 2) / rEff2, "Ic range 2");

  DRX_CalNumbers R{};
  R[47] = 1, R[48] = 1, R[49] = -1, R[50] = -1;
  R[51] = 560000, R[52] = 27000, R[53] = 1, R[54] = 1, R[55] = 0, R[56] = 0;
  c = DRX_DeriveCoefficients(R);
  // The slope here is 1 V a code, so the gain is 1 / R_eff and its inverse is the resistance
  // itself.
  EXPECT_NEAR(1.0 / c.Ic[0].Gain, 25758.09, 0.01); // R_eff of 27 kOhm beside 560 kOhm
}

TEST_F(EngineTest, FileLoadsAsItsLinesWithOrWithoutPadding) {
  const std::string bytes = SimFileBytes();
  ASSERT_EQ(bytes.size(), 1024u);
  WriteFile(kDrxCalFileName, bytes);
  DRX_LoadCalCoefficients();
  const DRX_CalCoefficientsType padded = DRX_CalCoefficients;
  EXPECT_NEAR(padded.Vc.Gain, 1e-5, 1e-15);

  // Back to the default pairs, so that a second load that installed nothing could not pass on the
  // first one's results.
  DRX_CalCoefficients = {};
  WriteFile(kDrxCalFileName, bytes.substr(0, bytes.find('\0')));
  DRX_LoadCalCoefficients();
  // The entries of DRX_PairList point to the pairs, so the two copies must outlive the lists. The
  // same texts go through the same arithmetic, hence the exact comparison.
  DRX_CalCoefficientsType a = padded, b = DRX_CalCoefficients;
  const auto pa = DRX_PairList(a), pb = DRX_PairList(b);
  for (std::size_t i = 0; i < pa.size(); ++i) {
    EXPECT_EQ(pa[i].Pair->Gain, pb[i].Pair->Gain) << pa[i].Name;
    EXPECT_EQ(pa[i].Pair->Offset, pb[i].Pair->Offset) << pa[i].Name;
  }
  EXPECT_TRUE(Messages().empty());
  EXPECT_EQ(LogLinesWith("cannot be used"), 0);
}

TEST_F(EngineTest, UnusablePairsKeepTheOnesInUse) {
  struct Case {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"placeholder", "new file - this will be populated when calibration data is downloaded from the device\r\n"},
      {"zero block", std::string(1024, '\0')},
      {"erased block", std::string(1024, '\xFF')},
  };
  // The count runs on across the cases: 16, 32, then 48.
  int logged = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DRX_CalCoefficients = {};
    // Values unlike the default gain of 1 show that a refused pair keeps what was in use and is
    // not reset.
    DRX_CalCoefficients.Vb = {2.0, 3.0}; // a pair in use before the load
    WriteFile(kDrxCalFileName, c.bytes);
    DRX_LoadCalCoefficients();
    DRX_CalCoefficientsType now = DRX_CalCoefficients;
    for (const DRX_NamedPair& p : DRX_PairList(now)) {
      EXPECT_TRUE(std::isfinite(p.Pair->Gain) && std::isfinite(p.Pair->Offset)) << p.Name;
    }
    EXPECT_EQ(now.Vb.Gain, 2.0);
    EXPECT_EQ(now.Vb.Offset, 3.0);
    EXPECT_EQ(now.Vc.Gain, 1.0);
    logged += 16;
    EXPECT_EQ(LogLinesWith("cannot be used"), logged); // one line per pair
  }

  // One bad pair among good ones: only that one is kept (and named).
  std::string bytes = SimFileBytes();
  // Skipping 11 line ends leaves the offset of the 12th line's first character.
  const std::size_t line12 = [&] {
    std::size_t at = 0;
    for (int i = 0; i < 11; ++i) {
      at = bytes.find("\r\n", at) + 2;
    }
    return at;
  }();
  // Only the text before the line end is replaced, so the other 70 lines keep their numbers.
  bytes.replace(line12, bytes.find("\r\n", line12) - line12, "1.250"); // -1.25 V read as +1.25 V
  WriteFile(kDrxCalFileName, bytes);
  DRX_CalCoefficients = {};
  DRX_LoadCalCoefficients();
  // The default gain of 1 stays, where the unaltered file would have given -5e-4.
  EXPECT_EQ(DRX_CalCoefficients.Vb.Gain, 1.0);
  EXPECT_NEAR(DRX_CalCoefficients.Vc.Gain, 1e-5, 1e-15);
  EXPECT_EQ(LogLinesWith("cannot be used"), logged + 1);
  // One line from each of the three cases above, and one from this load.
  EXPECT_EQ(LogLinesWith("the Vb calibration cannot be used"), 3 + 1);
  EXPECT_TRUE(Messages().empty());
}

TEST_F(EngineTest, MissingFileShowsItsBoxAndChangesNothing) {
  DRX_CalCoefficients.Vc = {2.0, 0.5};
  DRX_LoadCalCoefficients();
  EXPECT_EQ(Messages(), std::vector<std::string>{"Cannot find DRX_cal.txt|DRX_cal.txt will be rebuilt automatically"});
  EXPECT_EQ(DRX_CalCoefficients.Vc.Gain, 2.0);
  EXPECT_EQ(DRX_CalCoefficients.Vc.Offset, 0.5);
  EXPECT_EQ(LogLinesWith("DRX_cal.txt"), 0); // the box is not logged
}

// Rounding modes differ only on ties: 2.5 gives 2 or 3, while 3.5 gives 4 in both. DRX_ToCode
// saturates at the 32-bit limits. DRX_LimitCode rounds ties to even and stops at 8388607 on both
// sides, so 8388607.6 does not become 8388608. NaN gives 0 in all three.
TEST(DrxCalibration, LimitAndDacCodes) {
  struct Case {
    double value;
    int64_t even, away, limit;
  } cases[] = {
      {2.5, 2, 3, 2},       {-2.5, -2, -3, -2},  {3.5, 4, 4, 4},
      {1e12, 2147483647, 2147483647, 8388607},   {-1e12, -2147483648LL, -2147483648LL, -8388607},
      {NAN, 0, 0, 0},       {INFINITY, 2147483647, 2147483647, 8388607},
      {8388607.6, 8388608, 8388608, 8388607},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DRX_ToCode(c.value, DRX_Rounding::HalfEven), c.even) << c.value;
    EXPECT_EQ(DRX_ToCode(c.value, DRX_Rounding::HalfAwayFromZero), c.away) << c.value;
    EXPECT_EQ(DRX_LimitCode(c.value), c.limit) << c.value;
  }
}

} // namespace
