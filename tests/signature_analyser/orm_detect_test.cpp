// The measuring rules: signature detection over synthetic live arrays
// (values chosen so that the band edges are exact in 32-bit floats), the
// point-near-segment rule, the golden-versus-live comparison and the
// signature store on the plan table.
#include "signature_analyser/orm_fixture.h"

#include <climits>
#include <cmath>
#include <limits>
#include <set>

namespace {

using orm_test::OrmTest;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

class OrmDetect : public OrmTest {
protected:
  void SetUp() override {
    OrmTest::SetUp();
    ORM_GenVoltage = 1000;       // Vfs = 1 V
    ORM_SeriesResistance = 1024; // Ifs = 2^-10 A
  }
  static constexpr float ifs = 1.0f / 1024;
  // A signature that is not flat: a resistor line.
  static void setLive(float shiftVolts = 0) {
    for (int i = 1; i <= 64; ++i) {
      ORM_LiveVoltage[i] = std::sin(i * 0.098f) + shiftVolts;
      ORM_LiveCurrent[i] = ORM_LiveVoltage[i] * ifs;
    }
  }
  static void setReference() {
    std::copy(std::begin(ORM_LiveVoltage), std::end(ORM_LiveVoltage), std::begin(ORM_PrevVoltage));
    std::copy(std::begin(ORM_LiveCurrent), std::end(ORM_LiveCurrent), std::begin(ORM_PrevCurrent));
  }
};

TEST_F(OrmDetect, FlatCurrentIsAnOpenCircuit) {
  setLive();
  ORM_StableCount = 7;
  for (int i = 1; i <= 64; ++i) ORM_LiveCurrent[i] = 0;
  ORM_PrevVoltage[3] = 42;
  EXPECT_EQ(ORM_DetectSignatureState(), 0);
  EXPECT_EQ(ORM_StableCount, 0);
  EXPECT_EQ(ORM_PrevVoltage[3], 42.0f) << "the reference is not touched";

  // The band's edges belong to it: mean 0, points at +/- p x Ifs.
  const float band = 0.005f * ifs;
  ORM_LiveCurrent[1] = band;
  ORM_LiveCurrent[2] = -band;
  EXPECT_EQ(ORM_DetectSignatureState(), 0);
  ORM_LiveCurrent[1] = std::nextafter(band, 1.0f);
  ORM_LiveCurrent[2] = -ORM_LiveCurrent[1];
  EXPECT_NE(ORM_DetectSignatureState(), 0);

  // Thresholds: the listed texts, and the fallbacks for any other.
  struct Case {
    const char* text;
    float open, stable;
  };
  const Case cases[] = {{"0.25%", 0.0025f, 0.01f}, {"0.50%", 0.005f, 0.005f}, {"1.00%", 0.01f, 0.01f},
                        {"2.00%", 0.0025f, 0.02f}, {"", 0.0025f, 0.01f},       {"0.5%", 0.0025f, 0.01f}};
  for (const Case& c : cases) {
    EXPECT_EQ(ORM_OpenCircuitFraction(c.text), c.open) << c.text;
    EXPECT_EQ(ORM_StabilityFraction(c.text), c.stable) << c.text;
  }
  ORM_OpenCircuitDetectThreshold = "bogus";
  ORM_LiveCurrent[1] = 0.0025f * ifs;
  ORM_LiveCurrent[2] = -0.0025f * ifs;
  EXPECT_EQ(ORM_DetectSignatureState(), 0);
  ORM_LiveCurrent[1] = std::nextafter(0.0025f * ifs, 1.0f);
  ORM_LiveCurrent[2] = -ORM_LiveCurrent[1];
  EXPECT_NE(ORM_DetectSignatureState(), 0);
}

TEST_F(OrmDetect, StableCountsUpAndAMoveResetsIt) {
  setLive();
  setReference();
  for (int k = 1; k <= 3; ++k) {
    EXPECT_EQ(ORM_DetectSignatureState(), 1);
    EXPECT_EQ(ORM_StableCount, k);
  }
  // One voltage point moved past s x Vfs: unstable, new reference, count 0.
  ORM_LiveVoltage[17] += 0.0101f;
  EXPECT_EQ(ORM_DetectSignatureState(), 2);
  EXPECT_EQ(ORM_StableCount, 0);
  EXPECT_EQ(ORM_PrevVoltage[17], ORM_LiveVoltage[17]);
  EXPECT_EQ(ORM_DetectSignatureState(), 1);
  EXPECT_EQ(ORM_StableCount, 1);

  // The stability band's edges belong to it (reference 0, Vfs 1, s 0.01).
  std::fill(std::begin(ORM_PrevVoltage), std::end(ORM_PrevVoltage), 0.0f);
  std::fill(std::begin(ORM_PrevCurrent), std::end(ORM_PrevCurrent), 0.0f);
  for (int i = 1; i <= 64; ++i) {
    ORM_LiveVoltage[i] = i % 2 == 0 ? 0.01f : -0.01f;
    ORM_LiveCurrent[i] = i % 2 == 0 ? 0.01f * ifs : -0.01f * ifs;
  }
  EXPECT_EQ(ORM_DetectSignatureState(), 1);
  ORM_LiveCurrent[5] = std::nextafter(-0.01f * ifs, -1.0f);
  EXPECT_EQ(ORM_DetectSignatureState(), 2);

  // The count never overflows.
  setLive();
  setReference();
  ORM_StableCount = INT_MAX;
  EXPECT_EQ(ORM_DetectSignatureState(), 1);
  EXPECT_EQ(ORM_StableCount, INT_MAX);
}

TEST_F(OrmDetect, ZeroAmplitudeGivesAZeroBand) {
  ORM_GenVoltage = 0;
  setLive();
  setReference();
  EXPECT_EQ(ORM_DetectSignatureState(), 1) << "a current that is not exactly its mean counts as connected";
  ORM_LiveVoltage[9] = std::nextafter(ORM_LiveVoltage[9], 2.0f);
  EXPECT_EQ(ORM_DetectSignatureState(), 2) << "any change is a move";
}

TEST(OrmPointNearSegment, Cases) {
  struct Case {
    const char* what;
    float x1, y1, x2, y2, t, px, py;
    int result;
  };
  const Case cases[] = {
      {"near P1", 0, 0, 10, 0, 1, -0.5f, 0.5f, 1},
      {"near P2", 0, 0, 10, 0, 1, 10.6f, 0, 1},
      {"beyond P2 on the extension", 0, 0, 10, 0, 1, 12, 0, -1},
      {"beyond P1 on the extension", 0, 0, 10, 0, 1, -3, 0, -1},
      {"outside P1's right angle", 0, 0, 10, 0, 1, -1.5f, 0.5f, -1},
      {"above the middle within t", 0, 0, 10, 0, 1, 5, 0.9f, 1},
      {"above the middle beyond t", 0, 0, 10, 0, 1, 5, 1.1f, -1},
      {"below a slanted segment", 2, 3, 20, 30, 2, 12, 16, 1},
      {"on a long segment, the cosine rounding past -1", 0, 0, 10, 0, 1, 6.38599968f, 0, 1},
      {"a zero-length segment, the point on it", 3, 3, 3, 3, 0.5f, 3, 3, 1},
      {"a NaN point", 0, 0, 10, 0, 1, kNaN, 0.5f, -1},
      {"a NaN end", 0, 0, kNaN, 0, 1, 5, 0.5f, -1},
      {"a NaN tolerance", 0, 0, 10, 0, kNaN, 5, 0.5f, -1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ORM_PointNearSegment(c.x1, c.y1, c.x2, c.y2, c.t, c.px, c.py), c.result) << c.what;
  }
  // The case above is the one it says: the law of cosines, in floats,
  // gives a cosine below -1 for a point lying on the segment.
  const float px = 6.38599968f;
  const float a = std::sqrt(px * px), b = std::sqrt((px - 10) * (px - 10)), c = std::sqrt(10.0f * 10.0f);
  EXPECT_LT((a * a + b * b - c * c) / (2 * a * b), -1.0f);
}

// A record in row 2 whose golden block holds the live arrays as they stand.
class OrmCompare : public OrmDetect {
protected:
  void SetUp() override {
    OrmDetect::SetUp();
    ORM_TestPlan = ORM_PlanTable(3, kOrmPlanStartFields);
    ORM_GenResistance = 1024;
    ORM_GenFrequency = 50;
    setGolden();
    ORM_CurrentRecord = 2;
  }
  // Golden: an ellipse (a capacitor), 64 points.
  static void setGolden() {
    for (int i = 1; i <= 64; ++i) {
      const float th = 6.2831853f * i / 64;
      ORM_LiveVoltage[i] = 0.8f * std::sin(th);
      ORM_LiveCurrent[i] = 0.5f * ifs * std::cos(th);
    }
    ORM_StoreSignature(2, 0);
    live();
  }
  static void live() {
    std::copy(std::begin(ORM_LiveVoltage), std::end(ORM_LiveVoltage), std::begin(ORM_PlotTrace.Voltage));
    std::copy(std::begin(ORM_LiveCurrent), std::end(ORM_LiveCurrent), std::begin(ORM_PlotTrace.Current));
  }
  static float compare() {
    ORM_CompareGoldenLive();
    return ORM_Difference;
  }
};

TEST_F(OrmCompare, BisectionResults) {
  EXPECT_EQ(compare(), 0.000152587890625f) << "live = golden";
  // A far excursion in the live trace does not spoil the match.
  ORM_PlotTrace.Voltage[10] = 0.9f;
  ORM_PlotTrace.Current[10] = -0.9f * ifs;
  EXPECT_EQ(compare(), 0.000152587890625f);
  // Far away: never matches.
  for (int i = 1; i <= 64; ++i) ORM_PlotTrace.Voltage[i] += 0.5f;
  EXPECT_EQ(compare(), 19.999847412109375f);
  // Shifted by 3 % of full scale in current: the bisection closes on 3.
  live();
  for (int i = 1; i <= 64; ++i) ORM_PlotTrace.Current[i] += 0.03f * ifs;
  const float d = compare();
  EXPECT_GT(d, 2.99f);
  EXPECT_LT(d, 3.0004f);
  EXPECT_EQ(ORM_CmpGolden.X[16], 100.0f * ORM_TestPlan.floatField(2, ORM_PointVoltageField(16, 0)));
}

// The golden trace is a closed polygon: its closing segment, from the last
// point back to the first, needs a live point near it like any other.
TEST_F(OrmCompare, TheClosingSegmentCounts) {
  // Golden: an open half circle of radius 80 % of full scale, whose
  // closing segment is its diameter.
  for (int i = 1; i <= 64; ++i) {
    const float th = 3.14159265f * static_cast<float>(i - 1) / 63;
    ORM_LiveVoltage[i] = 0.8f * std::cos(th);
    ORM_LiveCurrent[i] = 0.8f * ifs * std::sin(th);
  }
  ORM_StoreSignature(2, 0);
  live();
  // The live trace without the two ends of the diameter: a live point lies
  // on or at the end of every other segment, the nearest to the diameter
  // is 80 x sin(pi / 63) = 3.988 % away from it.
  ORM_PlotTrace.Voltage[1] = ORM_PlotTrace.Voltage[2];
  ORM_PlotTrace.Current[1] = ORM_PlotTrace.Current[2];
  ORM_PlotTrace.Voltage[64] = ORM_PlotTrace.Voltage[63];
  ORM_PlotTrace.Current[64] = ORM_PlotTrace.Current[63];
  const float d = compare();
  EXPECT_GT(d, 3.98f);
  EXPECT_LT(d, 3.995f);
  // One end of the diameter back in the live trace closes it.
  ORM_PlotTrace.Voltage[1] = ORM_LiveVoltage[1];
  ORM_PlotTrace.Current[1] = ORM_LiveCurrent[1];
  EXPECT_EQ(compare(), 0.000152587890625f);
}

TEST_F(OrmCompare, RecordsWithoutAUsableGoldenNeverMatch) {
  struct Case {
    const char* what;
    int field;
    const char* text;
  };
  const Case cases[] = {
      {"no points", kOrmFieldPointCount, "0"},    {"points missing", kOrmFieldPointCount, ""},
      {"a count of -3", kOrmFieldPointCount, "-3"}, {"0 mV", kOrmFieldGenVoltage, "0"},
      {"no mV", kOrmFieldGenVoltage, ""},          {"0 ohms", kOrmFieldGenResistance, "0"},
      {"text for ohms", kOrmFieldGenResistance, "ohms"},
  };
  for (const Case& c : cases) {
    setGolden();
    ORM_TestPlan.setField(2, c.field, c.text);
    EXPECT_EQ(compare(), 19.999847412109375f) << c.what;
  }
  // The header row and a row past the end have no golden signature.
  setGolden();
  for (int row : {1, 4, -1}) {
    ORM_CurrentRecord = row;
    EXPECT_EQ(compare(), 19.999847412109375f) << row;
  }
}

TEST_F(OrmCompare, PointCountsStayInsideTheArraysAndTheRow) {
  // 200 points read as the arrays' 128.
  ORM_TestPlan.setField(2, kOrmFieldPointCount, "200");
  ORM_TestPlan.setField(2, ORM_PointVoltageField(128, 0), "0.5");
  ORM_CmpGolden.X[128] = -1;
  compare();
  EXPECT_EQ(ORM_CmpGolden.X[128], 50.0f);
  EXPECT_EQ(ORM_CmpLive.X[128], 0.0f);

  // A row that holds 100 fields holds 34 points: no more are read.
  ORM_TestPlan = ORM_PlanTable(3, 100);
  for (int f = 1; f <= 100; ++f) ORM_TestPlan.setField(2, f, "1");
  ORM_TestPlan.setField(2, kOrmFieldGenVoltage, "1000");
  ORM_TestPlan.setField(2, kOrmFieldPointCount, "64");
  ORM_CmpGolden.X[35] = -7;
  compare();
  EXPECT_EQ(ORM_CmpGolden.X[34], 100.0f);
  EXPECT_EQ(ORM_CmpGolden.X[35], -7.0f);
}

std::set<int> changedFields(const ORM_PlanTable& before, const ORM_PlanTable& after, int row) {
  std::set<int> changed;
  for (int f = 1; f <= std::max(before.lastField(), after.lastField()); ++f) {
    if (before.field(row, f) != after.field(row, f)) changed.insert(f);
  }
  return changed;
}

std::set<int> blockFields(int o) {
  std::set<int> s;
  for (int k = 1; k <= 7; ++k) s.insert(o + k);
  for (int k = 31; k <= 159; ++k) s.insert(o + k);
  return s;
}

TEST_F(OrmCompare, StoreWritesExactlyItsBlock) {
  ORM_TestPlan = ORM_PlanTable(4, kOrmPlanStartFields);
  for (int f = 1; f <= kOrmPlanStartFields; ++f) ORM_TestPlan.setField(3, f, "x");
  for (int block : {1, 0}) {
    const ORM_PlanTable before = ORM_TestPlan;
    ORM_StoreSignature(3, block);
    EXPECT_EQ(changedFields(before, ORM_TestPlan, 3), blockFields(block == 0 ? 0 : 288)) << block;
  }
  ORM_GenVoltage = 2.5f;
  ORM_GenResistance = 1000.5f;
  ORM_GenFrequency = 51.5f;
  ORM_StoreSignature(3, 7);
  const std::vector<std::string> head = {"3", "2", "mVpk", "1000", "ohms", "52", "Hz"};
  for (int k = 1; k <= 7; ++k) EXPECT_EQ(ORM_TestPlan.field(3, 288 + k), head[k - 1]) << k;
  EXPECT_EQ(ORM_TestPlan.field(3, 319), "64");
  EXPECT_EQ(ORM_TestPlan.field(3, 320), ORM_FloatText(ORM_LiveVoltage[1]));
  EXPECT_EQ(ORM_TestPlan.field(3, 447), ORM_FloatText(ORM_LiveCurrent[64]));

  // Never the header, never outside the table.
  for (int row : {1, 0, -2, 5}) {
    const ORM_PlanTable before = ORM_TestPlan;
    ORM_StoreSignature(row, 0);
    for (int r = 1; r <= 4; ++r) EXPECT_TRUE(changedFields(before, ORM_TestPlan, r).empty()) << row;
    EXPECT_EQ(ORM_TestPlan.lastRow(), 4);
  }
  // A plan too narrow for the block takes none of it.
  ORM_TestPlan = ORM_PlanTable(2, 300);
  ORM_StoreSignature(2, 1);
  EXPECT_EQ(ORM_TestPlan.lastField(), 300);
  for (int f = 1; f <= 300; ++f) EXPECT_EQ(ORM_TestPlan.field(2, f), "") << f;
}

} // namespace
