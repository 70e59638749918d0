// The voltage reference's pure maths: frames, the control word, the
// correction table, the program image and the point-row ordering.
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "link/link.h"
#include "voltage_reference/huv.h"

namespace {

// Rows from (ADC, PWM) texts; the rest stay empty.
HUV_PointRows Rows(std::initializer_list<std::pair<const char*, const char*>> points) {
  // Rows fill from index 0 in list order, and n is not checked, so a list must not hold more
  // points than HUV_PointRows has rows. Temp and the remaining text stay empty.
  HUV_PointRows rows;
  std::size_t n = 0;
  for (const auto& p : points) {
    rows[n].Adc = p.first;
    rows[n].Pwm = p.second;
    ++n;
  }
  return rows;
}

// A correction table built in one expression. The array is not initialised here, so the tests that
// expect 0 throughout also prove that HUV_GenerateTable writes every entry, even with no usable
// row.
struct Table {
  double t[kHuvTableSize];
  explicit Table(const HUV_PointRows& rows) { HUV_GenerateTable(rows, t); }
};

TEST(HuvFrame, DecodesTheFieldsAndRefusesABadSum) {
  // Two-byte fields come low byte first: 0x34, 0x02 is 0x0234 = 564 and 0x10, 0x27 is 0x2710 =
  // 10000. The first seven bytes add up to 0xC8, not 0x1D, so the checksum is more than their bare
  // sum.
  const uint8_t good[8] = {0x01, 0x34, 0x02, 0x00, 0x5A, 0x10, 0x27, 0x1D};
  HUV_FrameFields f;
  ASSERT_TRUE(HUV_DecodeFrame(good, f));
  EXPECT_EQ(f.Mode, 1);
  EXPECT_EQ(f.Adc(), 564);
  EXPECT_EQ(f.EeAddress, 0);
  EXPECT_EQ(f.EeData, 90);
  EXPECT_EQ(f.Pwm(), 10000);
  EXPECT_EQ(f.Checksum, 0x1D);

  const uint8_t bad[8] = {0x01, 0x34, 0x02, 0x00, 0x5A, 0x10, 0x27, 0x1C};
  // Eight zero bytes must be refused too, so a silent line reading as zeros cannot pass for a
  // frame.
  const uint8_t zeros[8] = {};
  for (const uint8_t* b : {bad, zeros}) {
    HUV_FrameFields untouched;
    // The marker 77 shows that a refused frame leaves the caller's fields as they were.
    untouched.Mode = 77;
    EXPECT_FALSE(HUV_DecodeFrame(b, untouched));
    EXPECT_EQ(untouched.Mode, 77);
  }
  // All bytes at their largest: fields read unsigned.
  uint8_t high[8] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0};
  high[7] = HUV_FrameChecksum(high);
  ASSERT_TRUE(HUV_DecodeFrame(high, f));
  EXPECT_EQ(f.Adc(), 65535);
  EXPECT_EQ(f.EeAddress, 255);
}

TEST(HuvControlWord, BitsLimitsAndThePacketOnTheWire) {
  // 1000 = 0x03E8 fills the upper 16 bits and 5 the byte above the lowest. In the low byte the
  // first flag gives 0x01 and the third 0xAC, together 0xAD.
  const uint32_t w = HUV_BuildControlWord(true, false, true, 5, 1000);
  EXPECT_EQ(w, 0x03E805ADu);
  uint8_t packet[8];
  BuildRegisterPacket(packet, 1, w, true);
  // The word travels high byte first, the reverse of the two-byte fields in a received frame.
  EXPECT_EQ(std::vector<uint8_t>(packet, packet + 8),
            (std::vector<uint8_t>{0x80, 0x01, 0x03, 0xE8, 0x05, 0xAD, 0xDE, 0xEB}));

  EXPECT_EQ(HUV_BuildControlWord(false, false, false, 0, 0), 0u);
  EXPECT_EQ(HUV_BuildControlWord(false, true, false, 0, 0), 2u);
  // Numbers out of range are held to their limits instead of spilling into neighbouring bits: 99
  // becomes 63 (0x3F) and -7 becomes 0; below, -1 becomes 0 and 70000 becomes 65535 (0xFFFF).
  EXPECT_EQ(HUV_BuildControlWord(true, true, false, 99, -7), 0x3F03u);
  EXPECT_EQ(HUV_BuildControlWord(false, false, true, -1, 70000), 0xFFFF00ACu);
}

TEST(HuvTextValue, LeadingWholeNumberOrZero) {
  EXPECT_EQ(HUV_TextValue("564"), 564);
  EXPECT_EQ(HUV_TextValue(" -5"), -5);
  EXPECT_EQ(HUV_TextValue("12.9"), 12);
  // "0x10" gives 0 because reading stops at the x; "inf" and "nan" would come out differently from
  // a floating-point parser that accepts them.
  for (const char* zero : {"", "--", "x", "inf", "0x10", "nan"}) {
    EXPECT_EQ(HUV_TextValue(zero), 0) << zero;
  }
  EXPECT_EQ(HUV_TextValue("99999999999999999999999"), INT64_MAX);
}

TEST(HuvGenerate, LinesBetweenPointsFlatBeyond) {
  const Table two(Rows({{"100", "1000"}, {"300", "3000"}}));
  for (int i = 0; i <= 100; ++i) ASSERT_EQ(two.t[i], 1000) << i;
  // The slope is (3000 - 1000) / (300 - 100) = 10 per ADC step, so entry 101 is 1000 + 10.
  EXPECT_EQ(two.t[101], 1010);
  EXPECT_EQ(two.t[150], 1500);
  EXPECT_EQ(two.t[299], 2990);
  for (int i = 300; i <= 1023; ++i) ASSERT_EQ(two.t[i], 3000) << i;
  // The flat stretch ends at 1023; the entry after it stays 0.
  EXPECT_EQ(two.t[1024], 0);

  // The rows' order does not matter; the table runs by ADC.
  const Table reversed(Rows({{"300", "3000"}, {"100", "1000"}}));
  for (int i = 0; i < kHuvTableSize; ++i) ASSERT_EQ(reversed.t[i], two.t[i]) << i;

  const Table one(Rows({{"500", "2000"}}));
  for (int i = 0; i <= 1023; ++i) ASSERT_EQ(one.t[i], 2000) << i;

  // A later row wins at the same ADC.
  HUV_PointRows dup;
  dup[1] = {"400", "1000", "", ""};
  dup[4] = {"400", "1200", "", ""};
  EXPECT_EQ(Table(dup).t[400], 1200);
  EXPECT_EQ(Table(dup).t[0], 1200);
}

TEST(HuvGenerate, RowsOutsideTheRangesAreSkipped) {
  // Usable rows have an ADC of 1 to 1023 and a PWM of 1 to 65535. Each set here has no such row,
  // with values just outside the limits among them, so the whole table is 0.
  for (const HUV_PointRows& rows :
       {Rows({}), Rows({{"0", "100"}}), Rows({{"1024", "100"}}), Rows({{"500", "0"}}), Rows({{"500", "65536"}}),
        Rows({{"-5", "100"}}), Rows({{"x", "100"}}), Rows({{"500", ""}}), Rows({{"2000", "500"}})}) {
    const Table t(rows);
    for (int i = 0; i < kHuvTableSize; ++i) ASSERT_EQ(t.t[i], 0) << rows[0].Adc << "," << rows[0].Pwm << " @" << i;
  }
  // The ends of the ranges count.
  const Table ends(Rows({{"1", "65535"}, {"1023", "1"}}));
  EXPECT_EQ(ends.t[0], 65535);
  EXPECT_EQ(ends.t[1023], 1);
  // A skipped row beside a good one changes nothing.
  const Table mixed(Rows({{"2000", "500"}, {"500", "2000"}}));
  EXPECT_EQ(mixed.t[1023], 2000);
}

TEST(HuvProgramImage, LocationsFromTheTableAndTheRowEnds) {
  HUV_PointRows rows = Rows({{"100", "1000"}, {"300", "3000"}});
  const Table t(rows);
  int p[kHuvLocations + 1];
  HUV_BuildProgramImage(rows, t.t, p);
  EXPECT_EQ(p[0], 100);
  for (int i = 1; i <= 6; ++i) EXPECT_EQ(p[i], 1000) << i;
  // Location i takes table entry 16 * i: location 7 reads entry 112, 1000 + 12 * 10 = 1120, and
  // location 18 reads entry 288. Locations 0 and 63 hold the lowest and highest ADC instead.
  EXPECT_EQ(p[7], 1120);
  EXPECT_EQ(p[18], 2880);
  for (int i = 19; i <= 62; ++i) EXPECT_EQ(p[i], 3000) << i;
  EXPECT_EQ(p[63], 300);
  EXPECT_EQ(p[64], 0);

  // Halves go to the even neighbour: entry 16 is 2.5, then 3.5.
  struct Half {
    const char *lowPwm, *highPwm;
    int location1;
  };
  // Both cases are needed: rounding halves up would turn 2.5 into 3, and rounding them down would
  // turn 3.5 into 3.
  for (const Half& h : {Half{"2", "3", 2}, Half{"3", "4", 4}}) {
    rows = Rows({{"8", h.lowPwm}, {"24", h.highPwm}});
    const Table half(rows);
    EXPECT_EQ(half.t[16], h.location1 == 2 ? 2.5 : 3.5);
    HUV_BuildProgramImage(rows, half.t, p);
    EXPECT_EQ(p[1], h.location1);
  }
}

TEST(HuvProgramImage, EndPointsFromRawRowsHeldToSixteenBits) {
  struct Case {
    HUV_PointRows rows;
    int lo, hi;
  };
  HUV_PointRows gap; // empty rows count as 0 and never lower lo
  gap[3] = {"250", "", "", ""};
  gap[7] = {"90", "", "", ""};
  const Case cases[] = {
      {Rows({}), 0, 0},
      {Rows({{"2000", "500"}}), 2000, 2000},
      {Rows({{"-5", "100"}, {"300", "3000"}}), 0, 300},
      {Rows({{"70000", "1"}}), 65535, 65535},
      {Rows({{"-5", "1"}}), 0, 0},
      {gap, 90, 250},
  };
  // An all-zero table keeps locations 1 to 62 at 0, so the end points can only come from the rows,
  // including rows such as ADC 2000 that the table skips.
  const Table zero(Rows({}));
  for (const Case& c : cases) {
    int p[kHuvLocations + 1];
    HUV_BuildProgramImage(c.rows, zero.t, p);
    EXPECT_EQ(p[0], c.lo) << c.rows[0].Adc;
    EXPECT_EQ(p[63], c.hi) << c.rows[0].Adc;
    for (int i = 1; i <= 62; ++i) ASSERT_EQ(p[i], 0);
  }
}

// The member pointer picks which text to collect, so one helper can check that each column moved
// along with the ADC.
std::vector<std::string> Column(const HUV_PointRows& rows, std::string HUV_PointRow::*field) {
  std::vector<std::string> out;
  for (const HUV_PointRow& r : rows) out.push_back(r.*field);
  return out;
}

TEST(HuvPointRows, OrderingMovesWholeRowsEmptiesLast) {
  HUV_PointRows rows;
  rows[0] = {"300", "3", "3V", "30C"};
  rows[1] = {"", "x", "xV", "xC"};
  rows[2] = {"100", "1", "1V", "10C"};
  rows[3] = {"200", "2", "2V", "20C"};
  // Starting at -1, which is not an expected result, shows that both values are really written.
  int64_t lo = -1, hi = -1;
  HUV_PointRange(rows, lo, hi);
  EXPECT_EQ(lo, 100);
  EXPECT_EQ(hi, 300);
  HUV_OrderAllRows(rows);
  const std::vector<std::string> adc = {"100", "200", "300", "", "", "", "", "", "", ""};
  EXPECT_EQ(Column(rows, &HUV_PointRow::Adc), adc);
  EXPECT_EQ(Column(rows, &HUV_PointRow::Pwm), (std::vector<std::string>{"1", "2", "3", "x", "", "", "", "", "", ""}));
  EXPECT_EQ(Column(rows, &HUV_PointRow::Temp),
            (std::vector<std::string>{"10C", "20C", "30C", "xC", "", "", "", "", "", ""}));

  // Equal values keep their order; "0" is a value, not empty.
  rows = HUV_PointRows{};
  rows[0] = {"5", "first", "", ""};
  rows[1] = {"", "", "", ""};
  rows[2] = {"5", "second", "", ""};
  rows[3] = {"0", "zero", "", ""};
  HUV_OrderAllRows(rows);
  EXPECT_EQ(Column(rows, &HUV_PointRow::Pwm),
            (std::vector<std::string>{"zero", "first", "second", "", "", "", "", "", "", ""}));

  // One pair: empty lower row stays; empty upper row swaps.
  HUV_PointRow upper{"", "u", "", ""}, lower{"7", "l", "", ""};
  EXPECT_TRUE(HUV_OrderPointRows(upper, lower));
  // The swap left the "7" row in upper, which the next call relies on: a filled row above an empty
  // one is already in order, so it returns false.
  EXPECT_EQ(upper.Pwm, "l");
  HUV_PointRow empty{"", "e", "", ""};
  EXPECT_FALSE(HUV_OrderPointRows(upper, empty));
}

TEST(HuvPointRows, RangeStartsFromRowOne) {
  HUV_PointRows rows;
  rows[1].Adc = "100";
  rows[2].Adc = "200";
  int64_t lo = -1, hi = -1;
  HUV_PointRange(rows, lo, hi);
  // Unlike location 0 of the program image, where an empty first row is passed over, the low end
  // here starts from the first row's value. Later empty rows do not lower it, as the 100 below
  // shows.
  EXPECT_EQ(lo, 0); // row 1 empty reads 0
  EXPECT_EQ(hi, 200);
  rows[0].Adc = "150";
  HUV_PointRange(rows, lo, hi);
  EXPECT_EQ(lo, 100);
  EXPECT_EQ(hi, 200);
}

} // namespace
