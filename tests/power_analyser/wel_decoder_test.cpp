// The record stream decoder, fed byte vectors on one thread: the tag table,
// the history rows and the ring, the sample pair, resynchronisation and
// shifted streams, the reader's byte counts, and the silence count.
#include "power_analyser/wel_fixture.h"

#include <cmath>
#include <limits>

namespace {

using wel_test::Decode;
using wel_test::Rec;
using wel_test::Recs;
using wel_test::Word;

class WelDecoder : public wel_test::AcquisitionTest {
protected:
  void SetUp() override {
    AcquisitionTest::SetUp();
    // Scales that keep the expected values exact.
    WEL_VoltageScale = 0.5f;
    WEL_CurrentScale = 0.25f;
    for (auto& s : WEL_PowerScales) {
      s = 2.0f;
    }
  }
};

TEST_F(WelDecoder, SignedReadings) {
  EXPECT_EQ(WEL_SignedReading(0), 0);
  EXPECT_EQ(WEL_SignedReading(8388607), 8388607);
  EXPECT_EQ(WEL_SignedReading(8388608), -8388608);
  EXPECT_EQ(WEL_SignedReading(16777215), -1);
}

TEST_F(WelDecoder, EveryTagOfTheTable) {
  struct Case {
    uint8_t tag;
    uint32_t value;
    int column; // of the history row; 0: no column
    float expected;
  } cases[] = {
      {0x8c, 1000, 1, 500.0f},
      {0x8c, 16777215, 1, 8388607.5f}, // Urms takes the unsigned reading
      {0x8b, 400, 2, 100.0f},
      {0x8a, 100, 3, -200.0f},         // P1 negated
      {0x8a, 16777215, 3, 2.0f},
      {0x9b, 100, 4, 200.0f},          // S1 as it comes
      {0x98, 16777215, 5, -2.0f},      // Q1 as it comes
      {0x99, 8388607, 6, -1.0f},       // PF negated
      {0x99, Word(-4194304), 6, 4194304.0f / 8388607.0f},
      {0x8d, 104858, 8, 104858.0f / 8388607.0f * 4000.0f},
      {0x9d, 3, 10, -6.0f},
      {0x9e, Word(-3), 11, 6.0f},
      {0x9f, 5, 12, -10.0f},
      {0x85, 99, 0, 0.0f},
      {0x93, 99, 0, 0.0f},
      {0x82, 99, 0, 0.0f},
      {0xc0, 99, 0, 0.0f},
  };
  for (const Case& c : cases) {
    wel_test::ResetFamily();
    WEL_VoltageScale = 0.5f;
    WEL_CurrentScale = 0.25f;
    for (auto& s : WEL_PowerScales) {
      s = 2.0f;
    }
    WEL_RecordCount = 7;
    EXPECT_EQ(Decode(Rec(c.tag, c.value)), 1);
    for (int col = 0; col < kWelColumns; ++col) {
      const float want = col == c.column ? c.expected : 0.0f;
      EXPECT_EQ(WEL_History[7][col], want) << std::hex << int(c.tag) << " " << c.value << " column " << col;
    }
    EXPECT_EQ(WEL_RecordCount, 7) << std::hex << int(c.tag);
    EXPECT_EQ(WEL_MeasurementTableSequence(), c.tag == 0x9f ? 1u : 0u) << "only 0x9f closes an update";
  }
  // The raw readings the calibration window divides by.
  Decode(Recs({{0x8c, 1234}, {0x8b, 16777215}}));
  EXPECT_EQ(WEL_RawUrms.load(), 1234.0f);
  EXPECT_EQ(WEL_RawIrms.load(), 16777215.0f);
}

TEST_F(WelDecoder, UpdatesFillRowsFromTwoAndWrapAfter65534) {
  Decode(Recs({{0x81, 0}, {0x8c, 10}}));
  EXPECT_EQ(WEL_RecordCount, 2);
  EXPECT_EQ(WEL_History[2][1], 5.0f);
  WEL_RecordCount = 65534;
  Decode(Recs({{0x81, 0}, {0x8c, 20}}));
  EXPECT_EQ(WEL_RecordCount, 1) << "never rests at 65,535";
  EXPECT_EQ(WEL_History[1][1], 10.0f);
  EXPECT_EQ(WEL_History[65535][1], 0.0f);
}

TEST_F(WelDecoder, EnergiesAddOneUpdatePeriodOfEachPower) {
  WEL_UpdatePeriod = 0.5f;
  Decode(Recs({{0x8a, Word(-3600)}, {0x9b, 7200}, {0x98, Word(-1800)}}));
  EXPECT_DOUBLE_EQ(WEL_Energies.WattHours, 7200.0 * 0.5 / 3600.0);
  EXPECT_DOUBLE_EQ(WEL_Energies.VoltAmpHours, 14400.0 * 0.5 / 3600.0);
  EXPECT_DOUBLE_EQ(WEL_Energies.VarHours, -3600.0 * 0.5 / 3600.0);
}

TEST_F(WelDecoder, SamplePairsFillTheRingFromTwoAndWrapAt16000) {
  Decode(Recs({{0xaf, Word(-8)}, {0xb0, 6}}));
  EXPECT_EQ(WEL_WaveIndex, 2);
  EXPECT_EQ(WEL_WaveRing[2][1], 4.0f) << "current = -s x scale x 2";
  EXPECT_EQ(WEL_WaveRing[2][2], 6.0f) << "voltage = s x scale x 2";
  EXPECT_EQ(wel_test::g_triggers.load(), 1) << "the scope trigger runs after each pair";
  WEL_WaveIndex = 16000;
  Decode(Rec(0xb0, 1));
  EXPECT_EQ(WEL_WaveIndex, 1);
  EXPECT_EQ(WEL_WaveRing[1][2], 1.0f);
  EXPECT_EQ(WEL_WaveRing[16001][2], 0.0f);
}

TEST_F(WelDecoder, TheCurrentLatch) {
  Decode(Rec(0xb0, 1));
  EXPECT_EQ(WEL_WaveRing[2][1], 0.0f) << "no 0xaf since the start: a current of 0";
  Decode(Recs({{0xaf, 4}, {0xaf, 8}, {0xb0, 1}, {0xb0, 2}}));
  EXPECT_EQ(WEL_WaveRing[3][1], -4.0f) << "the later 0xaf";
  EXPECT_EQ(WEL_WaveRing[4][1], -4.0f) << "the latch is reused";
}

TEST_F(WelDecoder, PeaksHoldsAndCrestFactors) {
  // A voltage of exactly 0 is non-negative: it reaches the positive peak
  // (here set below 0 to show it) and leaves the negative one alone.
  WEL_Peaks.PosVoltPeak = WEL_Peaks.PosVoltHold = -1.0f;
  WEL_Peaks.NegVoltPeak = WEL_Peaks.NegVoltHold = 1.0f;
  Decode(Rec(0xb0, 0));
  EXPECT_EQ(WEL_Peaks.PosVoltPeak, 0.0f);
  EXPECT_EQ(WEL_Peaks.PosVoltHold, 0.0f);
  EXPECT_EQ(WEL_Peaks.NegVoltPeak, 1.0f);
  EXPECT_EQ(WEL_Peaks.NegVoltHold, 1.0f);
  EXPECT_EQ(WEL_Peaks.VoltCrest, 0.0f) << "an averaged rms of 0 gives 0";

  wel_test::ResetFamily();
  WEL_VoltageScale = 0.5f;
  WEL_CurrentScale = 0.25f;
  WEL_Averages[1] = 100.0f;
  WEL_Averages[2] = 2.0f;
  // Voltages +100 and -141, currents -3 and +3 (samples x 2 x scale).
  Decode(Recs({{0xaf, 6}, {0xb0, 100}, {0xaf, Word(-6)}, {0xb0, Word(-141)}}));
  EXPECT_EQ(WEL_Peaks.PosVoltPeak, 100.0f);
  EXPECT_EQ(WEL_Peaks.NegVoltPeak, -141.0f);
  EXPECT_FLOAT_EQ(WEL_Peaks.VoltCrest, 1.41f);
  EXPECT_EQ(WEL_Peaks.PosAmpHold, 3.0f);
  EXPECT_EQ(WEL_Peaks.NegAmpHold, -3.0f);
  EXPECT_FLOAT_EQ(WEL_Peaks.AmpCrest, 1.5f);
  EXPECT_EQ(WEL_Peaks.AmpPeakHold, -3.0f) << "an equal magnitude keeps the first, with its sign";
}

TEST_F(WelDecoder, FrozenStillUpdatesTheTableButNotTheReadouts) {
  WEL_Frozen = 1;
  Decode(Recs({{0x81, 0}, {0x8c, 10}, {0x9f, 0}}));
  EXPECT_EQ(WEL_MeasurementTableSequence(), 1u);
  EXPECT_EQ(WEL_MeasurementText[1][kWelTextValue], "5.000");
  EXPECT_EQ(wel_test::g_refreshes.load(), 0);
  WEL_Frozen = 0;
  Decode(Recs({{0x81, 0}, {0x9f, 0}}));
  EXPECT_EQ(wel_test::g_refreshes.load(), 1);
}

TEST_F(WelDecoder, ResynchronisationRecords) {
  Decode(Rec(0x00, 0x120034));
  EXPECT_EQ(RxResync.load(), 0) << "a zero data byte: no effect";
  // 00 12 56 34: the next read takes 3 bytes, and the record so formed
  // (its first byte data, here 0x81) keeps 0x34 and is not acted on.
  const std::vector<uint8_t> bytes = {0x00, 0x12, 0x56, 0x34, 0x81, 0x11, 0x22, 0x8c, 0x00, 0x00, 0x04};
  EXPECT_EQ(Decode(bytes), 2) << "11 bytes: two reads, the last 4 wait";
  EXPECT_EQ(WEL_RxRecord[0], 0x81);
  EXPECT_EQ(WEL_RxRecord[3], 0x34);
  EXPECT_EQ(RxResync.load(), 0);
  EXPECT_EQ(WEL_RecordCount, 1) << "the record formed by the 3-byte read was not dispatched";
  // A 3-byte read that again forms a resynchronisation record asks for one more.
  RxResync = 1;
  WEL_RxRecord[3] = 0x77;
  Decode({0x00, 0x12, 0x56, 0x99});
  EXPECT_EQ(RxResync.load(), 1);
}

TEST_F(WelDecoder, TheReaderTakesWholeRecordsFromTheCountItSaw) {
  const std::vector<uint8_t> seven = {0x8c, 0, 0, 2, 0x8c, 0, 0};
  WEL_MemorySource src(seven.data(), 7);
  EXPECT_EQ(WEL_ReadRecords(src), 1);
  EXPECT_EQ(src.Waiting(), 3);
  EXPECT_EQ(WEL_History[1][1], 1.0f);

  RxResync = 1;
  const std::vector<uint8_t> four = {0x11, 0x22, 0x33, 0x44};
  WEL_MemorySource shifted(four.data(), 4);
  EXPECT_EQ(WEL_ReadRecords(shifted), 1) << "one 3-byte read, counted as a record";
  EXPECT_EQ(shifted.Waiting(), 1);
}

// A driver whose count and reads can fail.
class FailingSource : public WEL_ByteSource {
public:
  FailingSource(std::vector<uint8_t> bytes, int64_t readResult) : bytes_(std::move(bytes)), result_(readResult) {}
  int64_t Waiting() override { return static_cast<int64_t>(bytes_.size()); }
  int64_t Read(uint8_t* to, int64_t n) override {
    if (result_ < 0) {
      return -1;
    }
    const int64_t got = std::min(n, result_);
    std::copy(bytes_.begin(), bytes_.begin() + got, to);
    return got;
  }

private:
  std::vector<uint8_t> bytes_;
  int64_t result_;
};

TEST_F(WelDecoder, AFailedOrShortReadDecodesNothingAndTheSilenceRuns) {
  for (int64_t result : {-1, 0, 2, 3}) {
    wel_test::ResetFamily();
    LinkRunning = 1;
    WEL_CommStart(0);
    // The last record came at 10,000 ms; since then the driver fails.
    const std::vector<uint8_t> good = Rec(0x82, 1);
    WEL_MemorySource one(good.data(), 4);
    WEL_CommPass(one, 10000);
    FailingSource failing(Recs({{0x81, 0}, {0x9f, 0}}), result);
    WEL_CommPass(failing, 10050);
    WEL_CommPass(failing, 10101);
    EXPECT_EQ(WEL_NoDataFlag.load(), 0) << result;
    WEL_CommPass(failing, 10102);
    EXPECT_EQ(WEL_NoDataFlag.load(), 1) << result;
    EXPECT_EQ(WEL_RecordCount, 1) << "nothing decoded from a read of " << result;
    EXPECT_EQ(WEL_MeasurementTableSequence(), 0u);
  }
}

// Sample pairs whose values hold a zero byte in each position in turn, so
// that a stream shifted by one, two or three bytes meets a resynchronisation
// record soon, then an update with known values and a last pair.
std::vector<uint8_t> RealigningStream() {
  const uint32_t values[] = {0x123400, 0x123400, 0x120034, 0x120034, 0x001234, 0x001234};
  std::vector<uint8_t> out;
  for (int i = 0; i < 24; ++i) {
    const std::vector<uint8_t> r = Rec(i % 2 == 0 ? 0xaf : 0xb0, values[i % 6]);
    out.insert(out.end(), r.begin(), r.end());
  }
  const std::vector<uint8_t> tail = Recs({{0x81, 0}, {0x8c, 300}, {0x8b, 40}, {0x9f, 0}, {0xaf, 8}, {0xb0, 0x2345}});
  out.insert(out.end(), tail.begin(), tail.end());
  return out;
}

TEST_F(WelDecoder, StreamsShiftedByOneTwoOrThreeBytesRealign) {
  for (int shift = 1; shift <= 3; ++shift) {
    for (bool dropped : {true, false}) {
      SCOPED_TRACE(testing::Message() << shift << (dropped ? " bytes lost" : " bytes extra"));
      wel_test::ResetFamily();
      WEL_VoltageScale = 0.5f;
      WEL_CurrentScale = 0.25f;
      std::vector<uint8_t> bytes = RealigningStream();
      if (dropped) {
        bytes.erase(bytes.begin(), bytes.begin() + shift);
      } else {
        bytes.insert(bytes.begin(), static_cast<std::size_t>(shift), uint8_t{0x5a});
      }
      // Each 3-byte read counts as 4 of the bytes seen waiting: what that
      // leaves is read in the next pass.
      WEL_MemorySource src(bytes.data(), static_cast<int64_t>(bytes.size()));
      WEL_ReadRecords(src);
      WEL_ReadRecords(src);
      EXPECT_LT(src.Waiting(), 4);
      EXPECT_EQ(WEL_RecordCount, 2) << "the update after the pairs was read whole";
      EXPECT_EQ(WEL_History[2][1], 150.0f);
      EXPECT_EQ(WEL_History[2][2], 10.0f);
      EXPECT_EQ(WEL_MeasurementTableSequence(), 1u);
      EXPECT_EQ(WEL_WaveRing[WEL_WaveIndex][2], static_cast<float>(0x2345));
      EXPECT_EQ(WEL_WaveRing[WEL_WaveIndex][1], -4.0f);
      EXPECT_EQ(RxResync.load(), 0);
    }
  }
}

class WelSilence : public wel_test::AcquisitionTest {
protected:
  // One pass at nowMs with these bytes waiting.
  int Pass(int64_t nowMs, const std::vector<uint8_t>& bytes = {}) {
    WEL_MemorySource src(bytes.data(), static_cast<int64_t>(bytes.size()));
    WEL_CommPass(src, nowMs);
    return WEL_NoDataFlag.load();
  }
};

TEST_F(WelSilence, TheFlagRises102MsAfterTheLastRecordAnd5102MsAfterTheStart) {
  LinkRunning = 1;
  WEL_CommStart(0);
  EXPECT_EQ(Pass(5101), 0);
  EXPECT_EQ(Pass(5102), 1) << "no record since the thread started";
  WEL_NoDataFlag = 0; // the handler clears it
  EXPECT_EQ(Pass(5202), 0);
  EXPECT_EQ(Pass(5203), 1) << "again 101 ms later while the silence lasts";

  EXPECT_EQ(Pass(9000, Rec(0xc0, 1)), 0) << "any record clears the flag";
  EXPECT_EQ(WEL_RecordCount, 1);
  EXPECT_EQ(WEL_MeasurementTableSequence(), 0u) << "an unknown tag is data and nothing more";
  EXPECT_EQ(Pass(9101), 0);
  EXPECT_EQ(Pass(9102), 1);
}

TEST_F(WelSilence, ClosedLinksCountButNeverRaise) {
  WEL_CommStart(0);
  EXPECT_EQ(Pass(20000), 0);
  // A link that opens after a long silence raises the flag in its first
  // pass with nothing to read; a record read then clears it again.
  LinkRunning = 1;
  EXPECT_EQ(Pass(20001), 1);
  EXPECT_EQ(Pass(20002, Rec(0x82, 1)), 0);
}

// Records that waited while the thread was away (drawing, paused) longer
// than the silence limit are read before the silence is judged: the flag,
// which the handler may look at any moment, never rises for them.
TEST_F(WelSilence, RecordsWaitingAfterTheThreadsOwnDelayAreNoSilence) {
  class Watching : public WEL_ByteSource {
  public:
    explicit Watching(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {}
    int64_t Waiting() override { return static_cast<int64_t>(bytes_.size() - at_); }
    int64_t Read(uint8_t* to, int64_t n) override {
      flagSeen = std::max(flagSeen, WEL_NoDataFlag.load());
      const int64_t got = std::min<int64_t>(n, Waiting());
      std::copy(bytes_.begin() + at_, bytes_.begin() + at_ + got, to);
      at_ += static_cast<size_t>(got);
      return got;
    }
    int flagSeen = 0;

  private:
    std::vector<uint8_t> bytes_;
    size_t at_ = 0;
  };
  LinkRunning = 1;
  WEL_CommStart(0);
  EXPECT_EQ(Pass(9000, Rec(0x82, 1)), 0);
  Watching late(Recs({{0xaf, 1}, {0xb0, 2}}));
  WEL_CommPass(late, 9300); // the thread back 300 ms later
  EXPECT_EQ(late.flagSeen, 0);
  EXPECT_EQ(WEL_NoDataFlag.load(), 0);
  EXPECT_EQ(Pass(9401), 0);
  EXPECT_EQ(Pass(9402), 1) << "the silence counts from the records read";
}

TEST_F(WelSilence, TheConnectSequenceHoldsTheCount) {
  LinkRunning = 1;
  WEL_CommStart(0);
  WEL_HoldSilence();
  EXPECT_EQ(Pass(60000), 0) << "minutes without records, but a connect is under way";
  EXPECT_EQ(Pass(60500), 0) << "the EEPROM copy and the 250 ms wait";
  WEL_NoDataFlag = 1; // as left from before
  WEL_ReleaseSilence();
  EXPECT_EQ(Pass(61000), 0) << "the count starts afresh, the flag cleared";
  EXPECT_EQ(Pass(61101), 0);
  EXPECT_EQ(Pass(61102), 1);
}

} // namespace
