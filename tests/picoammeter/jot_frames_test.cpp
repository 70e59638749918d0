// Frame format, frame finder and register block of the picoammeter.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "picoammeter/meter/jot.h"
#include "picoammeter/jot_fixture.h"

namespace {

std::vector<uint8_t> Bytes(const JOT_Frame& f) {
  std::vector<uint8_t> b(kJotFrameBytes);
  JOT_EncodeFrame(f, b.data());
  return b;
}

TEST(JotFrame, ChecksumAndFields) {
  uint8_t zeros[16] = {};
  JOT_Frame f;
  EXPECT_TRUE(JOT_DecodeFrame(zeros, f)); // sum 0 is a good frame

  uint8_t ff[16];
  for (int i = 0; i < 15; ++i) ff[i] = 0xFF;
  ff[15] = 0xF1; // 3825 mod 256
  EXPECT_TRUE(JOT_DecodeFrame(ff, f));
  ff[15] = 0xF0;
  EXPECT_FALSE(JOT_DecodeFrame(ff, f));

  const uint8_t sample[16] = {0x30, 0x01, 0x12, 0x34, 0, 0, 0x80, 0x00, 0x00, 1, 2, 3, 4, 5, 6, 0};
  uint8_t b[16];
  std::copy(sample, sample + 16, b);
  b[15] = JOT_FrameChecksum(b);
  ASSERT_TRUE(JOT_DecodeFrame(b, f));
  EXPECT_EQ(f.StatusWord, 0x3001);
  EXPECT_EQ(f.CoefWord, 0x1234);
  EXPECT_EQ(f.AdcWord, 8388608u); // kept as received
  EXPECT_EQ(f.Word9, 0x010203u);
  EXPECT_EQ(f.Word12, 0x040506u);
  b[6] = 0x7F, b[7] = 0xFF, b[8] = 0xFF;
  b[15] = JOT_FrameChecksum(b);
  ASSERT_TRUE(JOT_DecodeFrame(b, f));
  EXPECT_EQ(f.AdcWord, 8388607u);
}

// Feeds a byte stream in chunks of `chunk` and collects the ADC words found.
std::vector<uint32_t> Find(const std::vector<uint8_t>& stream, std::size_t chunk, int* bad) {
  JOT_RxStream rx;
  std::vector<uint32_t> found;
  *bad = 0;
  for (std::size_t at = 0; at < stream.size(); at += chunk) {
    const std::size_t n = std::min(chunk, stream.size() - at);
    JOT_RxAppend(rx, stream.data() + at, n);
    JOT_Frame f;
    for (int r; (r = JOT_RxNextFrame(rx, f)) != 0;) {
      if (r > 0) {
        found.push_back(f.AdcWord);
      } else {
        ++*bad;
      }
    }
  }
  return found;
}

TEST(JotFrameFinder, RecoversAlignmentAfterDamage) {
  struct Case {
    const char* name;
    int damageAt;  // frame index damaged
    int kind;      // 0 none, 1 lost byte, 2 extra byte, 3 bad checksum, 4 noise
    std::vector<uint32_t> expected;
    int64_t errorsLow, errorsHigh; // RxErrorCount: one per frame length lost
  };
  const std::vector<Case> cases = {
      {"clean", -1, 0, {1, 2, 3, 4, 5, 6}, 0, 0},
      // The damaged frame is lost; every later one is found again.
      {"lost byte", 2, 1, {1, 2, 4, 5, 6}, 1, 2},
      {"extra byte", 2, 2, {1, 2, 3, 4, 5, 6}, 1, 2},
      {"bad checksum", 2, 3, {1, 2, 4, 5, 6}, 1, 1},
      // 1600 bytes of line noise are a hundred frame lengths.
      {"noise", 2, 4, {1, 2, 3, 4, 5, 6}, 90, 110},
  };
  std::mt19937 random(5u); // fixed seed: the same noise every run
  std::vector<uint8_t> noise(1600);
  for (auto& x : noise) x = static_cast<uint8_t>(random() >> 24);
  for (const Case& c : cases) {
    std::vector<uint8_t> stream;
    for (uint32_t i = 1; i <= 6; ++i) {
      std::vector<uint8_t> b = Bytes(jot_test::FrameWithAdc(static_cast<int32_t>(i), 0x0100));
      if (static_cast<int>(i) - 1 == c.damageAt) {
        if (c.kind == 1) b.erase(b.begin() + 5);
        if (c.kind == 2) stream.push_back(0xA7);
        if (c.kind == 3) b[15] ^= 0x01;
        if (c.kind == 4) stream.insert(stream.end(), noise.begin(), noise.end());
      }
      stream.insert(stream.end(), b.begin(), b.end());
    }
    for (std::size_t chunk : {std::size_t{1}, std::size_t{7}, std::size_t{16}, stream.size()}) {
      int bad = 0;
      RxErrorCount = 0;
      EXPECT_EQ(Find(stream, chunk, &bad), c.expected) << c.name << " chunk " << chunk;
      EXPECT_EQ(bad, c.kind == 0 ? 0 : 1) << c.name << " chunk " << chunk;
      EXPECT_GE(RxErrorCount.load(), c.errorsLow) << c.name << " chunk " << chunk;
      EXPECT_LE(RxErrorCount.load(), c.errorsHigh) << c.name << " chunk " << chunk;
    }
  }
}

TEST(JotFrameFinder, PartialFrameWaitsAndGarbageStaysBounded) {
  JOT_RxStream rx;
  const std::vector<uint8_t> b = Bytes(jot_test::FrameWithAdc(42));
  JOT_RxAppend(rx, b.data(), 15);
  JOT_Frame f;
  EXPECT_EQ(JOT_RxNextFrame(rx, f), 0); // 15 bytes: nothing yet
  JOT_RxAppend(rx, b.data() + 15, 1);
  ASSERT_EQ(JOT_RxNextFrame(rx, f), 1);
  EXPECT_EQ(f.AdcWord, 42u);

  // Endless noise never yields a frame and never grows the buffer unbounded.
  std::vector<uint8_t> noise(4096);
  uint32_t s = 1;
  for (auto& x : noise) {
    s = s * 1103515245u + 12345u;
    x = static_cast<uint8_t>(s >> 16);
  }
  for (int i = 0; i < 64; ++i) {
    JOT_RxAppend(rx, noise.data(), noise.size());
    while (JOT_RxNextFrame(rx, f) < 0) {
    }
  }
  EXPECT_LT(rx.Bytes.size() - rx.Start, 64u * 1024u + 32u);
}

// Pure line noise (a wrong baud rate, a bad cable) at 115,200 baud: 11,520
// random bytes a second.  With an 8-bit sum and no sync byte a position
// passes one check in 256; a new alignment needs three frames in a row, so a
// false alignment takes about 2^24 bytes (24 minutes) and ten minutes of
// noise may bring one, with a few false frames.  The same noise through a
// finder that trusts two frames in a row (the fault this guards against)
// shows the test can see false frames at all.
TEST(JotFrameFinder, LineNoiseDoesNotPassForReadings) {
  constexpr std::size_t kBytes = 11520u * 600u;
  std::mt19937 random(20240611u); // fixed seed: the same stream every run
  std::vector<uint8_t> noise(kBytes);
  for (auto& b : noise) {
    b = static_cast<uint8_t>(random() >> 24);
  }
  auto count = [&](auto next) {
    int frames = 0;
    for (std::size_t at = 0; at < noise.size(); at += 1440) { // 125 ms reads
      next(noise.data() + at, std::min<std::size_t>(1440, noise.size() - at), frames);
    }
    return frames;
  };
  JOT_RxStream rx;
  const int picoammeter = count([&](const uint8_t* data, std::size_t size, int& frames) {
    JOT_RxAppend(rx, data, size);
    JOT_Frame f;
    for (int r; (r = JOT_RxNextFrame(rx, f)) != 0;) {
      frames += r > 0;
    }
  });
  FrameFinder weak;
  const FrameFormat twoInARow{kJotFrameBytes, [](const uint8_t* f) { return JOT_FrameChecksum(f) == f[15]; }, 2};
  const int weaker = count([&](const uint8_t* data, std::size_t size, int& frames) {
    Link_FinderAppend(weak, data, size);
    const uint8_t* f = nullptr;
    for (int r; (r = Link_FinderNext(weak, twoInARow, &f)) != 0;) {
      frames += r > 0;
    }
  });
  EXPECT_LE(picoammeter, 6) << "false frames in ten minutes of noise";
  EXPECT_GE(weaker, 50) << "two frames in a row let noise through";
}

class JotRegisters : public jot_test::EngineTest {};

TEST_F(JotRegisters, SourceDacCode) {
  struct Case {
    int pos, neg;
    const char* polarity;
    const char* output;
    float volts;
    int code;
  };
  const Case cases[] = {
      {20000, 10000, "Positive", "On", 40.0f, 20000},
      {20000, 10000, "Positive", "On", 10.0f, 16250},
      {20000, 10000, "Negative", "On", 40.0f, 10000},
      {20000, 10000, "Positive", "Off", 33.0f, 15000},
      {20000, 10000, "Sideways", "On", 33.0f, 15000},
      {20001, 10000, "Positive", "On", 0.0f, 15000}, // 15000.5: half to even
      {20003, 10000, "Positive", "On", 0.0f, 15002}, // 15001.5
  };
  for (const Case& c : cases) {
    EXPECT_EQ(JOT_SourceDacCodeFor(c.pos, c.neg, c.polarity, c.output, c.volts), c.code)
        << c.polarity << " " << c.output << " " << c.volts;
  }
}

TEST_F(JotRegisters, BlockContentsFromSettings) {
  struct Case {
    int rate, range;
    int64_t period, resolution, rl, pga;
  };
  const Case cases[] = {
      {10, 1, 10000, 16, 0, 1}, {2, 6, 50000, 18, 2, 8}, {7, 8, 50000, 18, 3, 8},
      {2, 0, 50000, 18, 3, 1},  {2, 9, 50000, 18, 3, 1},
  };
  for (const Case& c : cases) {
    JOT_SampleRate = c.rate;
    JOT_Range = c.range;
    JOT_WriteRegisters(); // link closed: nothing goes out, the image is filled
    EXPECT_EQ(RegisterImage[2], c.period);
    EXPECT_EQ(RegisterImage[5], c.resolution);
    EXPECT_EQ(RegisterImage[3], c.rl);
    EXPECT_EQ(RegisterImage[4], c.pga);
  }
  JOT_ShortInput = 1;
  JOT_DacOverride = 1;
  JOT_DacRaw = 54321;
  JOT_StatusLedOption = 0;
  JOT_LedState = "Off";
  JOT_WriteRegisters();
  EXPECT_EQ(RegisterImage[6], 1);
  EXPECT_EQ(RegisterImage[7], 54321);
  EXPECT_EQ(RegisterImage[1], kJotBitStatusLedOff);
}

TEST_F(JotRegisters, OneShotsAreConsumedEvenWithTheLinkClosed) {
  JOT_ConnectPulse = 1;
  JOT_EraseStrobe = 1;
  JOT_WriteRegisters();
  EXPECT_EQ(RegisterImage[1], kJotBitConnect | kJotBitErase | kJotBitLed);
  EXPECT_EQ(RegisterImage[30], 0); // the erase command is withdrawn after its send
  EXPECT_EQ(JOT_ConnectPulse, 0);
  EXPECT_EQ(JOT_EraseStrobe, 0);
  JOT_WriteRegisters();
  EXPECT_EQ(RegisterImage[1], kJotBitLed);

  RegisterImage[30] = 7; // a STORE's word number stays; bit 15 is withdrawn
  RegisterImage[31] = 0x00020001;
  JOT_StoreStrobe = 1;
  JOT_WriteRegisters();
  EXPECT_EQ(JOT_StoreStrobe, 0);
  EXPECT_EQ(RegisterImage[1], kJotBitLed);
  EXPECT_EQ(RegisterImage[30], 7);
  EXPECT_EQ(RegisterImage[31], 0x00020001);
}

} // namespace
