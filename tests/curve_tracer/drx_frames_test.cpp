// The curve tracer's 32-byte frames: checksum, decoding, sign extension, and
// the byte stream through the frame finder (damage, stray bytes).
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "curve_tracer/tracer/drx.h"
#include "link/link.h"
#include "sim/drx_sim_device.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Checks the path from raw bytes to a DRX_Record, first for single frames and then for a stream
// cut into reads of various sizes. Frames are 32 bytes long with the checksum in the last two,
// high byte first. Frame and Fields build numbered frames, and FindAll sends them through the
// finder and reads the numbers back. The finder also counts losses in the global RxErrorCount, so
// a test that checks it sets it to 0 before each run.
const Bytes kVector = {0x80, 0x0c, 0x12, 0x34, 0, 0, 0, 0x32, 0, 0, 0x01, 0xf4, 0, 0, 0, 0x64,
                       0xff, 0xff, 0xff, 0xe7, 0, 0, 0, 0,   0, 0, 0,    0,    0, 0, 0xea, 0x05};

Bytes Frame(const velk_sim::DrxFrameFields& f) {
  const auto a = velk_sim::DrxEncodeFrame(f);
  return Bytes(a.begin(), a.end());
}

// Vc carries the number times 5, which FindAll divides out again. The mask keeps the status word's
// top bit clear, and Ic is negative for small numbers: frame 0 gives -100, frame 7 gives -79.
velk_sim::DrxFrameFields Fields(uint32_t seq) {
  velk_sim::DrxFrameFields f;
  f.status = static_cast<uint16_t>(seq & 0x7FFF);
  f.dataWord = static_cast<uint16_t>(seq * 7);
  f.ic = static_cast<int32_t>(seq) * 3 - 100;
  f.vc = static_cast<int32_t>(seq) * 5;
  f.seq = seq;
  return f;
}

TEST(DrxFrames, DecodesTheReferenceFramesAndRejectsEverySingleChangedByte) {
  Bytes zero(32, 0);
  // An all-zero frame has the checksum 0x5555, not 0. Status is set to 99 beforehand, so the
  // comparison with an empty record shows that the decoder overwrote it.
  zero[30] = zero[31] = 0x55;
  DRX_Record r;
  r.Status = 99;
  ASSERT_TRUE(DRX_DecodeFrame(zero.data(), r));
  EXPECT_EQ(r, DRX_Record{});

  ASSERT_EQ(DRX_FrameChecksum(kVector.data()), 0xea05);
  ASSERT_TRUE(DRX_DecodeFrame(kVector.data(), r));
  EXPECT_EQ(r.Status, 0x800C);
  EXPECT_EQ(r.DataWord, 0x1234);
  EXPECT_EQ(r.Ic, 50);
  EXPECT_EQ(r.Vc, 500);
  EXPECT_EQ(r.Vr, 100);
  EXPECT_EQ(r.Vb, -25);

  // Tries the 255 wrong values at each of the 32 positions, 8160 frames in all, the checksum's own
  // bytes included.
  for (std::size_t at = 0; at < kVector.size(); ++at) {
    for (int v = 0; v < 256; ++v) {
      if (v == kVector[at]) {
        continue;
      }
      Bytes changed = kVector;
      changed[at] = static_cast<uint8_t>(v);
      // Starts as a copy of the good record, so a decoder that wrote some fields before refusing
      // the frame would be noticed.
      DRX_Record out = r;
      ASSERT_FALSE(DRX_DecodeFrame(changed.data(), out)) << "byte " << at << " = " << v;
      EXPECT_EQ(out, r); // untouched
    }
  }
}

TEST(DrxFrames, SumsAreSignExtended) {
  struct Case {
    uint8_t b[4];
    int64_t want;
  } cases[] = {{{0xFF, 0xFF, 0xFF, 0xFF}, -1},
               {{0x80, 0x00, 0x00, 0x00}, -2147483648LL},
               {{0x7F, 0xFF, 0xFF, 0xFF}, 2147483647LL},
               {{0x00, 0x00, 0x00, 0x00}, 0}};
  for (const Case& c : cases) {
    Bytes f(32, 0);
    // The four sums lie one after another from byte 4: fields 0 to 3 start at bytes 4, 8, 12 and
    // 16.
    for (int field = 0; field < 4; ++field) {
      std::copy(c.b, c.b + 4, f.begin() + 4 + 4 * field);
    }
    const uint16_t sum = DRX_FrameChecksum(f.data());
    f[30] = static_cast<uint8_t>(sum >> 8);
    f[31] = static_cast<uint8_t>(sum);
    DRX_Record r;
    ASSERT_TRUE(DRX_DecodeFrame(f.data(), r));
    EXPECT_EQ(r.Ic, c.want);
    EXPECT_EQ(r.Vc, c.want);
    EXPECT_EQ(r.Vr, c.want);
    EXPECT_EQ(r.Vb, c.want);
  }
}

// Runs a stream through the finder in reads of `chunk` bytes; returns the
// frames' sequence numbers (kept in the Vc sum / 5) and the drop reports.
struct Found {
  std::vector<int64_t> seq;
  int dropped = 0;
};
Found FindAll(const Bytes& stream, std::size_t chunk) {
  DRX_RxStream rx;
  DRX_RxReset(rx);
  Found out;
  for (std::size_t at = 0; at < stream.size(); at += chunk) {
    DRX_RxAppend(rx, stream.data() + at, std::min(chunk, stream.size() - at));
    DRX_Record r;
    // One read can complete several frames, so the finder is asked until it returns 0, which means
    // more bytes are needed. A positive result is a frame in r, a negative one a reported loss.
    for (int k; (k = DRX_RxNextFrame(rx, r)) != 0;) {
      if (k > 0) {
        out.seq.push_back(r.Vc / 5);
      } else {
        ++out.dropped;
      }
    }
  }
  return out;
}

TEST(DrxFrames, FinderDropsDamagedFramesAndAbsorbsAStrayByte) {
  struct Case {
    const char* name;
    int damaged;  // frame index whose checksum is off, -1 none
    int strayAt;  // a stray byte before this frame, -1 none
    std::vector<int64_t> want;
  } cases[] = {
      {"clean", -1, -1, {0, 1, 2, 3, 4, 5, 6, 7}},
      {"damaged frame", 3, -1, {0, 1, 2, 4, 5, 6, 7}},
      {"stray byte", -1, 3, {0, 1, 2, 3, 4, 5, 6, 7}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes stream;
    for (uint32_t i = 0; i < 8; ++i) {
      if (static_cast<int>(i) == c.strayAt) {
        stream.push_back(0xA5);
      }
      Bytes f = Frame(Fields(i));
      if (static_cast<int>(i) == c.damaged) {
        // Flips one checksum bit and leaves the length alone, so the frames behind it stay in
        // step.
        f[31] ^= 1;
      }
      stream.insert(stream.end(), f.begin(), f.end());
    }
    // Reads of 1 and 7 bytes split frames across calls, 32 matches the frame length, and the last
    // size delivers the whole stream at once. The result must not depend on the cut.
    for (std::size_t chunk : {std::size_t{1}, std::size_t{7}, std::size_t{32}, stream.size()}) {
      RxErrorCount = 0;
      const Found found = FindAll(stream, chunk);
      EXPECT_EQ(found.seq, c.want) << "reads of " << chunk;
      // A stray byte costs no frame, yet it is reported as one loss, just as a damaged frame is.
      const int losses = c.damaged >= 0 || c.strayAt >= 0 ? 1 : 0;
      EXPECT_EQ(found.dropped, losses);
      EXPECT_EQ(RxErrorCount.load(), losses);
    }
  }
}

// Line noise between frames counts one rejected frame per 32 bytes.
TEST(DrxFrames, NoiseCountsOneErrorPerFrameLength) {
  std::mt19937 random(3u); // fixed seed: the same noise every run
  Bytes stream;
  for (uint32_t i = 0; i < 8; ++i) {
    if (i == 4) {
      // 3200 bytes of noise are 100 frame lengths, so about 100 errors are expected; the bounds
      // below allow ten either way. Frame 4 follows directly and must still be found.
      for (int k = 0; k < 3200; ++k) stream.push_back(static_cast<uint8_t>(random() >> 24));
    }
    const Bytes f = Frame(Fields(i));
    stream.insert(stream.end(), f.begin(), f.end());
  }
  RxErrorCount = 0;
  const Found found = FindAll(stream, 64);
  EXPECT_EQ(found.seq, (std::vector<int64_t>{0, 1, 2, 3, 4, 5, 6, 7}));
  EXPECT_GE(RxErrorCount.load(), 90);
  EXPECT_LE(RxErrorCount.load(), 110);
}

} // namespace
