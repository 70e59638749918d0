// Coefficient packing, the cache file's format and the loading of its lines.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>

#include "picoammeter/calibration/calibration.h"
#include "support/files.h"

namespace {

// Binary mode keeps the line ends exactly as given, where text mode on Windows would turn \n into
// \r\n. The stream closes as the function returns, so the file is complete for the next read.
void spit(const char* path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

// Compares the stored bytes because == would take -0.0 and 0.0 as equal and hide a lost sign bit.
bool sameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// 70000 = 1 * 65536 + 4464, so the low word 4464 comes first and the high word 1 second. For -5
// the two's complement 0xFFFFFFFB splits into 0xFFFB and 0xFFFF.
TEST(CalPacking, Int32WordsAreLowFirstTwosComplement) {
  struct Case {
    int32_t value;
    uint16_t low, high;
  } cases[] = {{-5, 0xFFFB, 0xFFFF}, {0, 0, 0}, {70000, 4464, 1},
               {INT32_MIN, 0x0000, 0x8000}, {INT32_MAX, 0xFFFF, 0x7FFF}};
  for (const auto& c : cases) {
    uint16_t w[2];
    JOT_PackInt32(c.value, w);
    EXPECT_EQ(w[0], c.low) << c.value;
    EXPECT_EQ(w[1], c.high) << c.value;
    // Joins the table's words, not the packed ones, so matching mistakes in packing and joining
    // can't cancel out.
    EXPECT_EQ(JOT_JoinInt32(c.low, c.high), c.value);
  }
}

TEST(CalPacking, DoublesRoundTripBitForBit) {
  const double values[] = {0.002, -0.0, std::numeric_limits<double>::denorm_min(),
                           -2.5e-10, 1e300, std::numeric_limits<double>::infinity()};
  for (double v : values) {
    uint16_t w[4];
    JOT_PackDouble(v, w);
    EXPECT_TRUE(sameBits(JOT_JoinDouble(w), v)) << v;
  }
  uint16_t one[4];
  JOT_PackDouble(1.0, one); // 0x3FF0000000000000: the sign/exponent word comes last
  EXPECT_EQ(one[0], 0);
  EXPECT_EQ(one[3], 0x3FF0);
}

TEST(CalPacking, StoreImageLayout) {
  for (int r = 1; r <= 8; ++r) {
    JOT_RangeCal[r] = {r * 100, -r, r * 1e-3, -r * 1e-3};
  }
  JOT_CoefBlock image;
  // The fill makes untouched entries visible: words 2, 3, 100 and 101 must be written as 0, while
  // word 102 must keep the pattern.
  std::fill(std::begin(image), std::end(image), 0xAAAA);
  JOT_BuildStoreImage(image, 60000, 5000);
  EXPECT_EQ(image[0], 60000);
  // Word n of the block lies at index 2 * n, so the second word is found at 2, not at 1.
  EXPECT_EQ(image[2], 5000);
  for (int word : {2, 3, 100, 101}) {
    EXPECT_EQ(image[2 * word], 0) << word;
  }
  EXPECT_EQ(image[2 * 102], 0xAAAA) << "words past 101 are not the host's";
  // Range 8 occupies words 88..99.
  uint16_t words[12];
  for (int i = 0; i < 12; ++i) {
    // A range takes 12 words, two for each integer and four for each double. Range 1 starts at
    // word 4, so range 8 starts at 4 + 7 * 12 = 88.
    words[i] = image[2 * (88 + i)];
  }
  const JOT_RangeCalRecord back = JOT_RangeCalFromWords(words);
  EXPECT_EQ(back.AdcPos, 800);
  EXPECT_EQ(back.AdcNeg, -8);
  EXPECT_TRUE(sameBits(back.CurNeg, -8e-3));
  // The table is global, so it is cleared for the tests that run after this one.
  for (auto& rc : JOT_RangeCal) {
    rc = {};
  }
}

TEST(CalFile, FormatIs256UnsignedLinesWithCrLf) {
  JOT_CoefBlock block = {};
  block[0] = 65535;
  block[2] = 7;
  // Index 510 is word 255, the last of the block, so its 100 must end the text.
  block[510] = 100;
  const std::string text = JOT_FormatCalFile(block);
  EXPECT_EQ(text.substr(0, 15), "65535\r\n7\r\n0\r\n0\r");
  EXPECT_EQ(text.substr(text.size() - 8), "0\r\n100\r\n");
  std::size_t lines = 0;
  for (std::size_t p = 0; (p = text.find("\r\n", p)) != std::string::npos; p += 2) {
    ++lines;
  }
  EXPECT_EQ(lines, 256u);
}

TEST(CalFile, LoadTakesLowWordsAndKeepsMissingDacCodes) {
  std::vector<std::string> lines(100, "0");
  lines[4] = "70000"; // range 1 AdcPos low word
  lines[5] = "0";
  lines[6] = "65531"; // AdcNeg = -5
  lines[7] = "65535";
  JOT_DacPos40 = 20000;
  JOT_DacNeg40 = 10000;
  lines[0] = "99999999999"; // taken as it stands, limited to int
  lines[1] = "abc";         // no number: the code stays
  JOT_LoadCalLines(lines);
  EXPECT_EQ(JOT_RangeCal[1].AdcPos, 4464);
  EXPECT_EQ(JOT_RangeCal[1].AdcNeg, -5);
  EXPECT_EQ(JOT_DacPos40, INT_MAX);
  EXPECT_EQ(JOT_DacNeg40, 10000);

  // A short file: missing range values load as 0, missing DAC lines keep.
  JOT_RangeCal[8].CurNeg = 1.0;
  // The two kinds of value differ on a short file. Range values are overwritten with 0, which is
  // why CurNeg is set to 1.0 first, while a DAC code without a line keeps its old value.
  JOT_LoadCalLines({"123"});
  EXPECT_EQ(JOT_DacPos40, 123);
  EXPECT_EQ(JOT_DacNeg40, 10000);
  EXPECT_EQ(JOT_RangeCal[8].CurNeg, 0.0);
  EXPECT_EQ(JOT_RangeCal[1].AdcPos, 0);
  JOT_DacPos40 = 20000;
}

TEST(CalFile, ReadsAnyLineEndAndCreatesOnlyWhenMissing) {
  std::vector<std::string> lines;
  EXPECT_FALSE(JOT_ReadCalLines(256, lines));
  // One file mixes \r\n, \n and a lone \r, and its last line has no end at all. The \r\n must
  // count as one line end, or an empty line would appear after the 1.
  spit("JOT_cal.txt", "1\r\n2\n3\r4");
  ASSERT_TRUE(JOT_ReadCalLines(256, lines));
  EXPECT_EQ(lines, (std::vector<std::string>{"1", "2", "3", "4"}));
  ASSERT_TRUE(JOT_ReadCalLines(2, lines));
  EXPECT_EQ(lines.size(), 2u);
  // The 120 characters past the cut are dropped and don't become a line of their own, which would
  // shift each later word by one.
  spit("JOT_cal.txt", std::string(200, '7') + "\r\n5\r\n");
  ASSERT_TRUE(JOT_ReadCalLines(256, lines));
  EXPECT_EQ(lines, (std::vector<std::string>{std::string(80, '7'), "5"})) << "a line is cut at 80 characters";
  // For a file that exists the call succeeds without touching it: the text is still there in full,
  // including the part that reading cuts off.
  EXPECT_TRUE(JOT_CreateCalFileIfMissing());
  EXPECT_EQ(velk_test::readFile("JOT_cal.txt"), std::string(200, '7') + "\r\n5\r\n");
  std::filesystem::remove("JOT_cal.txt");
  EXPECT_TRUE(JOT_CreateCalFileIfMissing());
  EXPECT_TRUE(std::filesystem::exists("JOT_cal.txt"));
  EXPECT_EQ(std::filesystem::file_size("JOT_cal.txt"), 0u);
}

// A JOT_cal.txt that exists but cannot be read (here a folder) reads as no
// file and is never replaced by an empty one.
TEST(CalFile, AnUnreadableFileIsNeitherReadNorCreated) {
  std::filesystem::create_directory("JOT_cal.txt");
  // The leftover entry shows that a failed read empties the list, so a caller can't go on with
  // lines from an earlier read.
  std::vector<std::string> lines{"left"};
  EXPECT_FALSE(JOT_ReadCalLines(256, lines));
  EXPECT_TRUE(lines.empty());
  EXPECT_FALSE(JOT_CreateCalFileIfMissing());
  EXPECT_TRUE(std::filesystem::is_directory("JOT_cal.txt"));
}

} // namespace
