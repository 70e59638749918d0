// ORM_cal.txt: the coefficients a calibration file gives (as a table of file
// texts), the file Store writes, the live ADC average, and the load against
// the simulated instrument's user area.
#include "signature_analyser/orm_fixture.h"

#include <fstream>
#include <sstream>

#include "app/resources/files.h"

namespace {

using orm_test::OrmTest;
namespace sim = velk_sim::ftdisim;

// A full set of points with round results: each ADC channel spans 20480 counts over 20 V, which
// gives a gain of exactly 1/1024.
const char* const kDefaults =
    "DAC@10V=28945\r\nDAC@1V=29550\r\nDAC@0V=1110\r\nDAC@-1V=-27575\r\nDAC@-10V=-27015\r\n"
    "ADC0@10V=10240\r\nADC0@0V=0\r\nADC0@-10V=-10240\r\nADC1@10V=10240\r\nADC1@0V=0\r\nADC1@-10V=-10240\r\n"
    "DCBIAS@10V=29198\r\nDCBIAS@-10V=3367\r\n";

// Goes through a real file, so reading, parsing and deriving are tested together. The previous
// coefficients matter only for an ADC channel whose two points give no gain.
ORM_Coefficients load(const std::string& text, ORM_Coefficients previous = {}) {
  EXPECT_TRUE(WriteFileAtomic("cal.txt", text));
  return ORM_DeriveCoefficients(ORM_ReadCalPoints("cal.txt"), previous);
}

TEST(OrmCalFile, CoefficientsFromFileTexts) {
  const ORM_Coefficients d = load(kDefaults);
  // Steps 1 to 5 are fifths of DAC@1V - DAC@-1V, 29550 + 27575 = 57125. Steps 6 to 10 are 0.2,
  // 0.3, 0.4, 0.5 and 1 times DAC@10V - DAC@-10V, 28945 + 27015 = 55960. The last two are fixed at
  // 65535 with offset 0, whatever the file says.
  const int64_t spans[13] = {0, 11425, 22850, 34275, 45700, 57125, 11192, 16788, 22384, 27980, 55960, 65535, 65535};
  for (int i = 0; i < 13; ++i) {
    EXPECT_EQ(d.Span[i], spans[i]) << ORM_AmplitudeStep[i];
    EXPECT_EQ(d.Offset[i], i >= 11 ? 0 : 1110) << ORM_AmplitudeStep[i];
  }
  EXPECT_EQ(d.Adc0Gain, 0.0009765625f);
  EXPECT_EQ(d.Adc0Offset, 0.0f);
  EXPECT_EQ(d.Adc1Gain, 0.0009765625f);
  // The DC bias in real division: +10 V and -10 V give the calibration points.
  EXPECT_EQ(d.DcCountsPerVolt, 25831.0f / 20.0f);
  // The midpoint of the two bias points, (29198 + 3367) / 2. An integer division would lose the
  // half and put the two checks below off.
  EXPECT_EQ(d.DcZeroCode, 16282.5f);
  EXPECT_EQ(ORM_RoundHalfEven(10.0f * d.DcCountsPerVolt + d.DcZeroCode), 29198);
  EXPECT_EQ(ORM_RoundHalfEven(-10.0f * d.DcCountsPerVolt + d.DcZeroCode), 3367);

  // Every point "--": spans, offsets and DC 0; the ADC coefficients kept.
  ORM_Coefficients before;
  // Four different nonzero values, so a coefficient that was reset or swapped between channels
  // shows up.
  before.Adc0Gain = 0.25f, before.Adc0Offset = 3, before.Adc1Gain = 0.5f, before.Adc1Offset = -4;
  std::string dashes;
  for (const char* k : {"DAC@10V", "DAC@1V", "DAC@0V", "DAC@-1V", "DAC@-10V", "ADC0@10V", "ADC0@-10V", "ADC1@10V",
                        "ADC1@-10V", "DCBIAS@10V", "DCBIAS@-10V"}) {
    dashes += std::string(k) + "=--\r\n";
  }
  const ORM_Coefficients z = load(dashes, before);
  for (int i = 0; i < 11; ++i) {
    EXPECT_EQ(z.Span[i], 0);
    EXPECT_EQ(z.Offset[i], 0);
  }
  EXPECT_EQ(z.Span[12], 65535);
  EXPECT_EQ(z.Adc0Gain, 0.25f);
  EXPECT_EQ(z.Adc0Offset, 3.0f);
  EXPECT_EQ(z.Adc1Gain, 0.5f);
  EXPECT_EQ(z.Adc1Offset, -4.0f);
  EXPECT_EQ(z.DcCountsPerVolt, 0.0f);
  EXPECT_EQ(z.DcZeroCode, 0.0f);
  // An empty file reads the same.
  EXPECT_EQ(load("", before).Adc1Gain, 0.5f);

  // Equal ADC points leave that channel's pair; the other is derived.
  const ORM_Coefficients e = load("ADC0@10V=100\r\nADC0@-10V=100\r\nADC1@10V=20000\r\nADC1@-10V=-480\r\n", before);
  EXPECT_EQ(e.Adc0Gain, 0.25f);
  EXPECT_EQ(e.Adc0Offset, 3.0f);
  EXPECT_EQ(e.Adc1Gain, 20.0f / 20480.0f);
  // This is -10240 + 480 = -9760: adding it to the count at +10 V gives 10240, which times the
  // gain is 10.
  EXPECT_EQ(e.Adc1Offset, -10.0f / (20.0f / 20480.0f) + 480.0f);

  struct Case {
    const char* what;
    const char* text;
    // Expected span of step 5, DAC@1V - DAC@-1V, so two lines are enough for a case.
    int64_t span1000;
  };
  // Fractions are cut toward zero, so 12.7 and -0.9 read as 12 and 0. Text without a leading
  // number reads as 0, hence 0 - (-3) = 3. The huge pair gives 2^62, which fits int64 although the
  // written difference does not.
  const Case cases[] = {
      {"whole numbers stop at the point", "DAC@1V=12.7\r\nDAC@-1V=-0.9\r\n", 12},
      {"the last of two lines wins", "DAC@1V=100\r\nDAC@-1V=0\r\nDAC@1V=300\r\n", 300},
      {"keys in any case", "dac@1v=500\r\nDac@-1V=100\r\n", 400},
      {"a lone LF ends a line", "DAC@1V=7\nDAC@-1V=2\n", 5},
      {"text that starts with no number", "DAC@1V=abc\r\nDAC@-1V=-3\r\n", 3},
      {"huge values do not overflow", "DAC@1V=99999999999999999999\r\nDAC@-1V=-99999999999999999999\r\n",
       4611686018427387904},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(load(c.text).Span[5], c.span1000) << c.what;
  }
  // ORM310 files have no DC keys: both DC coefficients 0.
  const ORM_Coefficients n = load("DAC@1V=29550\r\nDAC@-1V=-27575\r\n");
  EXPECT_EQ(n.DcCountsPerVolt, 0.0f);
  EXPECT_EQ(n.DcZeroCode, 0.0f);
}

TEST(OrmCalFile, StoreWritesTheLinesInOrder) {
  // The texts stand in the order of the file's lines, with the two DC bias points last.
  ORM_CalFileTexts t{"28945", "29550", "1110", "-27575", "-27015", "10240", "3", "-10240",
                     "10200", "-2",   "-10230", "29198", "3367"};
  const plat::LocalTime when{2024, 3, 5, 14, 7, 9};
  const std::string common =
      "Calibration date=05/Mar/2024@14:07:09\r\nDAC@10V=28945\r\nDAC@1V=29550\r\nDAC@0V=1110\r\n"
      "DAC@-1V=-27575\r\nDAC@-10V=-27015\r\nADC0@10V=10240\r\nADC0@0V=3\r\nADC0@-10V=-10240\r\n"
      "ADC1@10V=10200\r\nADC1@0V=-2\r\nADC1@-10V=-10230\r\n50ohm=50\r\n100ohm=100\r\n200ohm=200\r\n"
      "500ohm=500\r\n1Kohm=1000\r\n2Kohm=2000\r\n5Kohm=5000\r\n10Kohm=10000\r\n";
  EXPECT_EQ(ORM_FormatCalFile(t, when, false), common);
  // The flag only appends the two DC bias lines; everything before them stays byte for byte the
  // same.
  EXPECT_EQ(ORM_FormatCalFile(t, when, true), common + "DCBIAS@10V=29198\r\nDCBIAS@-10V=3367\r\n");
  // What it writes reads back as the same points.
  ASSERT_TRUE(WriteFileAtomic("cal.txt", ORM_FormatCalFile(t, when, true)));
  const ORM_CalPoints p = ORM_ReadCalPoints("cal.txt");
  EXPECT_EQ(p.Dac10, 28945);
  EXPECT_EQ(p.DacM1, -27575);
  EXPECT_EQ(p.Adc1AtM10, -10230);
  EXPECT_EQ(p.DcBiasM10, 3367);
}

// Each of the 64 counts is divided by 80, the quotients are summed, and the sum is divided by 64.
// Truncation goes toward zero, so -79 gives 0 and not -1, and 159 gives 1. Dividing first also
// keeps the sum of 64 INT32_MIN counts within 32 bits.
TEST(OrmCalFile, LiveAdcAverageTruncatesBothDivisions) {
  struct Case {
    std::vector<int32_t> counts;
    int average;
  };
  const Case cases[] = {
      {std::vector<int32_t>(64, 8000), 100},
      {std::vector<int32_t>(64, -79), 0},
      {std::vector<int32_t>(64, -80), -1},
      {std::vector<int32_t>(64, 159), 1},
      {std::vector<int32_t>(64, INT32_MIN), INT32_MIN / 80},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ORM_LiveAdcAverage(c.counts.data()), c.average) << c.counts[0];
  }
  std::vector<int32_t> mixed(64, 0);
  mixed[0] = 80 * 63; // 63 / 64 truncates to 0
  EXPECT_EQ(ORM_LiveAdcAverage(mixed.data()), 0);
}

// Binary mode keeps the CR LF pairs, so files compare byte for byte. A file that cannot be opened
// reads as an empty string.
std::string fileText(const char* path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Three loads in a row: without a link, with a read that fails, and whole. The first two must
// leave both the file and the coefficients as they were.
TEST_F(OrmTest, LoadCopiesTheInstrumentsFileAndKeepsEverythingWhenItCannot) {
  velk_sim::ormsim::Options o;
  o.UserArea = kDefaults;
  startSim(o);
  ASSERT_TRUE(WriteFileAtomic(kOrmCalFile, "old"));
  ORM_LoadCalibration(); // no link: nothing
  EXPECT_EQ(fileText(kOrmCalFile), "old");
  EXPECT_EQ(ORM_GenDacSpan[5], 0);

  openLink();
  // The calibration text ends well before word 700, yet a failure there still discards the whole
  // read: nothing is applied from the part already received.
  sim::failEepromReadAt(700);
  ORM_LoadCalibration();
  EXPECT_EQ(fileText(kOrmCalFile), "old");
  EXPECT_EQ(ORM_GenDacSpan[5], 0);
  EXPECT_EQ(ORM_Adc0Gain, 0.0f);

  // -1 switches the read fault off again.
  sim::failEepromReadAt(-1);
  ORM_LoadCalibration();
  EXPECT_EQ(fileText(kOrmCalFile), kDefaults);
  // The same span as the file test derives from these points, now in the variables the generator
  // uses.
  EXPECT_EQ(ORM_GenDacSpan[5], 57125);
  EXPECT_EQ(ORM_GenDacOffset[0], 1110);
  EXPECT_EQ(ORM_Adc1Gain, 0.0009765625f);
  EXPECT_EQ(ORM_DcBiasZeroCode, 16282.5f);
}

} // namespace
